// The replay tool's side of the platform seam: the clock is the time of the
// line being judged (or of the deadline being met), a post is kept for the
// tool to print, and the profile calls read the settings given on the
// command line or in an INI file.
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>

#include "platform/platform.h"
#include "replay.h"

namespace {
uint32_t gNow = 0;
ReplayPosts gPosts = {};
std::map<std::string, std::string> gKeys;

std::string Trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
} // namespace

void SetReplayKey(const std::string &key, const std::string &value) {
  gKeys[key] = value;
}

bool ReadReplayIni(const char *path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      inSection = line == "[QuorvelClient]";
      continue;
    }
    const size_t equals = line.find('=');
    if (inSection && equals != std::string::npos)
      gKeys[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
  }
  return true;
}

void SetReplayNow(uint32_t ms) { gNow = ms; }

void TakeReplayPosts(ReplayPosts *out) {
  *out = gPosts;
  gPosts.count = 0;
  gPosts.lost = 0;
}

// C linkage, as the seam declares it: a definition here that drifted from
// the seam's type fails the build instead of leaving the weak stub in force.
extern "C" {

uint32_t PlatTickCount() { return gNow; }

// Every post reaches the host: lParam is the name's stored copy.
bool PlatPostMessage(PlatWindow, uint32_t, uintptr_t, intptr_t lParam) {
  if (gPosts.count == kReplayPostSlots) {
    ++gPosts.lost;
    return true;
  }
  gPosts.post[gPosts.count++] = {reinterpret_cast<const char *>(lParam), gNow};
  return true;
}

// The keys as "key=value" lines, in the tool's order; what does not fit
// is left out, as the key list does.
uint32_t PlatProfileReadSection(const PlatWideChar *, const char *, char *out,
                                uint32_t outSize) {
  uint32_t at = 0;
  for (const auto &key : gKeys) {
    const std::string line = key.first + "=" + key.second;
    if (at + line.size() + 2 > outSize) break;
    memcpy(out + at, line.c_str(), line.size() + 1);
    at += static_cast<uint32_t>(line.size()) + 1;
  }
  if (outSize >= 1) out[at < outSize ? at : outSize - 1] = '\0';
  return at;
}

} // extern "C"
