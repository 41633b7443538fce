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
  Net net;
  std::vector<Attempt> attempts;
  size_t nextAttempt = 0;
  void (*atEnd)(void *) = nullptr;
  void *atEndContext = nullptr;
  PlatSocket nextSocket = 100;
  std::vector<PlatSocket> open;
  PlatThreadProc proc = nullptr;
  void *parameter = nullptr;
  bool threadPending = false;
  bool signalRaised = false;
  Dialog dialog;
};

State &S() {
  static State state;
  return state;
}

} // namespace

void Reset() { S() = State(); }
void SetTime(uint32_t ms) { S().now = ms; }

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

Net &Network() { return S().net; }
Dialog &Dialogs() { return S().dialog; }

void ScriptAttempts(std::vector<Attempt> attempts, void (*atEnd)(void *),
                    void *context) {
  S().attempts = std::move(attempts);
  S().nextAttempt = 0;
  S().atEnd = atEnd;
  S().atEndContext = context;
}

void RunThread() {
  if (!S().threadPending) return;
  S().threadPending = false;
  S().proc(S().parameter);
}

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

// A fake thread handle and signal: non-null tokens.
PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter) {
  S().proc = proc;
  S().parameter = parameter;
  S().threadPending = true;
  ++S().net.threadsStarted;
  return reinterpret_cast<PlatThread>(0x7001);
}
// A thread that has not run yet runs to its end while it is waited for.
bool PlatThreadWait(PlatThread, uint32_t) {
  fake::RunThread();
  return true;
}
void PlatThreadKill(PlatThread) { ++S().net.threadsKilled; }
void PlatThreadClose(PlatThread) {}

PlatSignal PlatSignalCreate() {
  S().signalRaised = false;
  return reinterpret_cast<PlatSignal>(0x7002);
}
void PlatSignalRaise(PlatSignal) { S().signalRaised = true; }
bool PlatSignalWait(PlatSignal, uint32_t timeoutMs) {
  S().net.pauses.push_back(timeoutMs);
  S().now += S().signalRaised ? 0 : timeoutMs;
  return S().signalRaised;
}
void PlatSignalClose(PlatSignal) {}

bool PlatNetStartup(void *, size_t) {
  ++S().net.startups;
  return !S().net.startupFails;
}
void PlatNetCleanup() { ++S().net.cleanups; }

PlatSocket PlatSocketOpen() {
  const PlatSocket socket = S().nextSocket++;
  S().open.push_back(socket);
  S().net.opened.push_back(socket);
  return socket;
}

bool PlatResolve(const char *, uint32_t *address) {
  *address = 0x0100007f;
  return S().net.resolvable;
}

bool PlatConnect(PlatSocket, uint32_t, uint16_t) {
  fake::State &s = S();
  if (s.nextAttempt >= s.attempts.size()) {
    if (s.atEnd != nullptr) {
      void (*atEnd)(void *) = s.atEnd;
      s.atEnd = nullptr;
      atEnd(s.atEndContext);
    }
    return false;
  }
  fake::Attempt &attempt = s.attempts[s.nextAttempt++];
  if (attempt.accepted) fake::ScriptReceives(attempt.chunks, attempt.end);
  return attempt.accepted;
}

void PlatSocketClose(PlatSocket socket) {
  fake::State &s = S();
  s.net.closed.push_back(socket);
  for (size_t i = 0; i < s.open.size(); ++i) {
    if (s.open[i] == socket) {
      s.open.erase(s.open.begin() + i);
      return;
    }
  }
  ++s.net.badCloses;
}

void PlatRunDialog(PlatInstance, PlatWindow, uint32_t templateId,
                   PlatDialogHandler handler) {
  fake::Dialog &d = S().dialog;
  PlatDialog token = reinterpret_cast<PlatDialog>(0x7003);
  d.templateId = templateId;
  ++d.runs;
  d.open = true;
  handler(token, kDialogInit, 0);
  d.atInit = d.fields;
  if (d.whileOpen != nullptr) d.whileOpen();
  for (const fake::DialogStep &step : d.steps) {
    if (!d.open) break;
    if (step.command == 0)
      d.fields[step.controlId] = step.text;
    else
      handler(token, kDialogCommand, step.command);
  }
  d.open = false;
}

void PlatDialogSetText(PlatDialog, uint32_t controlId, const char *text) {
  S().dialog.fields[controlId] = text;
}

// Like GetDlgItemText: at most maxCount - 1 characters and the NUL.
void PlatDialogGetText(PlatDialog, uint32_t controlId, char *text,
                       uint32_t maxCount) {
  if (maxCount == 0) return;
  const std::string &value = S().dialog.fields[controlId];
  const size_t n = value.size() < maxCount - 1 ? value.size() : maxCount - 1;
  memcpy(text, value.data(), n);
  text[n] = '\0';
}

void PlatDialogClose(PlatDialog, uint32_t result) {
  S().dialog.open = false;
  S().dialog.result = result;
}
