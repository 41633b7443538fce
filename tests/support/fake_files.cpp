// The fake side of the platform seam: the settings file's profile calls,
// the trace's files and the debug output, over the fake's state
// (fake_state.h; tests use fake_platform.h).
#include <string.h>

#include "fake_state.h"

using fake::Call;
using fake::Fails;
using fake::S;

bool PlatProfileWriteText(const PlatWideChar *file, const char *section,
                          const char *key, const char *value) {
  // A failed write returns before both the store and the list of writes, so that list holds
  // successful writes only.
  if (Fails(Call::ProfileWrite)) return false;
  S().profiles[fake::Utf8(file)][section][key] = value;
  S().writes.push_back(std::string(key) + "=" + value);
  return true;
}

void PlatProfileReadWide(const PlatWideChar *file, const char *section,
                         const char *key, PlatWideChar *out, uint32_t outSize) {
  // With no room at all, outSize - 1 below would wrap to a huge number and the terminator would
  // land outside the buffer.
  if (outSize == 0) return;
  std::string text;
  auto f = S().profiles.find(fake::Utf8(file));
  if (f != S().profiles.end()) {
    auto sec = f->second.find(section);
    if (sec != f->second.end()) {
      auto k = sec->second.find(key);
      if (k != sec->second.end()) text = k->second;
    }
  }
  const std::u16string wide = fake::Utf16(text);
  // One unit is kept for the terminator: with outSize 4, "hello" becomes "hel". A missing file,
  // section or key reads as an empty string.
  const size_t n = wide.size() < outSize - 1 ? wide.size() : outSize - 1;
  memcpy(out, wide.data(), n * sizeof *out);
  out[n] = 0;
}

// Like the Windows reader: "key=value" lines in the store's order, cut as
// the key list is.
uint32_t PlatProfileReadSection(const PlatWideChar *file, const char *section,
                                char *out, uint32_t outSize) {
  Fails(Call::ProfileSection); // for its count and its hook
  std::string list;
  auto f = S().profiles.find(fake::Utf8(file));
  if (f != S().profiles.end()) {
    auto sec = f->second.find(section);
    if (sec != f->second.end())
      for (const auto &key : sec->second)
        list += key.first + "=" + key.second + '\0';
  }
  if (outSize < 2) return 0;
  // The list's closing null needs one more byte. "A=1" and "B=2" with their nulls take 8, so
  // outSize 9 holds them, while outSize 8 keeps 6 bytes, ends in two nulls and returns 6.
  if (list.size() + 1 > outSize) {
    memcpy(out, list.data(), outSize - 2);
    out[outSize - 2] = out[outSize - 1] = '\0';
    return outSize - 2;
  }
  memcpy(out, list.data(), list.size());
  out[list.size()] = '\0';
  // Without an entry there is no entry's null before the closing one, so the second is written
  // here.
  if (list.empty()) out[1] = '\0';
  return static_cast<uint32_t>(list.size());
}

bool PlatFileAppend(const PlatWideChar *path, const char *text,
                    uint32_t length, uint64_t *sizeAfter) {
  if (Fails(Call::FileAppend)) return false;
  // The first append creates the file, even when length is 0.
  std::string &file = S().files[fake::Utf8(path)];
  file.append(text, length);
  *sizeAfter = file.size();
  return true;
}
bool PlatFileReplace(const PlatWideChar *from, const PlatWideChar *to) {
  auto found = S().files.find(fake::Utf8(from));
  if (found == S().files.end()) return false;
  // The text is copied first because the erase ends the entry that found points to.
  const std::string text = found->second;
  S().files.erase(found);
  S().files[fake::Utf8(to)] = text;
  return true;
}
void PlatDebugOutput(const char *text) { S().debugLines.push_back(text); }
void PlatDebugOutputWide(const PlatWideChar *text) {
  S().debugLines.push_back(fake::Utf8(text));
}
void PlatGetLocalTime(PlatLocalTime *out) {
  // Minutes, seconds and milliseconds follow the fake clock: 3723004 gives 2, 3 and 4. The other
  // fields stay fixed, so the time wraps after an hour.
  const uint32_t now = S().now;
  *out = {2026, 12, 23, 10, static_cast<uint16_t>(now / 60000 % 60),
          static_cast<uint16_t>(now / 1000 % 60),
          static_cast<uint16_t>(now % 1000)};
}
