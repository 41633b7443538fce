// The fake side of the platform seam. Single-threaded: the tests that use it
// drive the reader and the filter from the test's own thread.
#include "fake_platform.h"

#include <stdlib.h>
#include <string.h>

namespace fake {
namespace {

struct State {
  uint32_t now = 0;
  std::vector<Chunk> chunks;
  size_t next = 0;
  End end = End::Close;
  int receiveCalls = 0;
  std::vector<Post> posts;
  std::map<std::string, ProfileFile> profiles;
  std::vector<std::string> writes;
};

State &S() {
  static State state;
  return state;
}

} // namespace

void Reset() { S() = State(); }
void SetTime(uint32_t ms) { S().now = ms; }
uint32_t Time() { return S().now; }

void ScriptReceives(std::vector<Chunk> chunks, End end) {
  S().chunks = std::move(chunks);
  S().next = 0;
  S().end = end;
}

int ReceiveCalls() { return S().receiveCalls; }
const std::vector<Post> &Posts() { return S().posts; }

std::vector<std::string> PostedNames() {
  std::vector<std::string> names;
  for (const Post &post : S().posts) names.push_back(post.text);
  return names;
}

std::map<std::string, ProfileFile> &Profiles() { return S().profiles; }
std::vector<std::string> ProfileWrites() { return S().writes; }

} // namespace fake

using fake::S;

uint32_t PlatTickCount() { return S().now; }

void PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  S().posts.push_back({window, message, wParam, lParam,
                       reinterpret_cast<const char *>(lParam), S().now});
}

int32_t PlatReceive(PlatSocket, char *buffer, int32_t capacity) {
  fake::State &s = S();
  ++s.receiveCalls;
  if (s.next >= s.chunks.size()) return s.end == fake::End::Close ? 0 : -1;
  fake::Chunk &chunk = s.chunks[s.next];
  s.now += chunk.advanceMs;
  chunk.advanceMs = 0;
  const size_t n = chunk.bytes.size() < static_cast<size_t>(capacity)
                       ? chunk.bytes.size()
                       : static_cast<size_t>(capacity);
  memcpy(buffer, chunk.bytes.data(), n);
  chunk.bytes.erase(0, n);
  if (chunk.bytes.empty()) ++s.next;
  return static_cast<int32_t>(n);
}

bool PlatWideToAnsi(const uint16_t *wide, char *out, uint32_t outSize) {
  // Enough for tests: code units below 0x80 map to themselves, others to '?'.
  uint32_t n = 0;
  while (wide[n] != 0) ++n;
  if (n + 1 > outSize) return false;
  for (uint32_t i = 0; i <= n; ++i)
    out[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
  return true;
}

void PlatProfileReadText(const char *file, const char *section,
                         const char *key, const char *fallback, char *out,
                         uint32_t outSize) {
  const std::string *value = nullptr;
  auto f = S().profiles.find(file);
  if (f != S().profiles.end()) {
    auto sec = f->second.find(section);
    if (sec != f->second.end()) {
      auto k = sec->second.find(key);
      if (k != sec->second.end()) value = &k->second;
    }
  }
  // Like the Windows reader: the text is cut to outSize - 1 characters.
  const char *text = value ? value->c_str() : fallback;
  if (outSize == 0) return;
  size_t n = strlen(text);
  if (n > outSize - 1) n = outSize - 1;
  memmove(out, text, n);
  out[n] = '\0';
}

int32_t PlatProfileReadInt(const char *file, const char *section,
                           const char *key, int32_t fallback) {
  char text[64];
  PlatProfileReadText(file, section, key, "", text, sizeof text);
  if (text[0] == '\0') return fallback;
  return static_cast<int32_t>(atoi(text));
}

void PlatProfileWriteText(const char *file, const char *section,
                          const char *key, const char *value) {
  S().profiles[file][section][key] = value;
  S().writes.push_back(std::string(key) + "=" + value);
}
