// A scripted stand-in for the platform, for native tests: a clock the test
// sets, receives that replay a list of byte chunks and then a close or an
// error, recorded posts, and an in-memory INI store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

struct Post {
  PlatWindow window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  std::string text; // the name lParam pointed at when it was posted
  uint32_t time;
};

// One scripted receive: the clock moves by advanceMs, then the bytes are
// delivered (cut to the reader's capacity, the rest coming next time).
struct Chunk {
  std::string bytes;
  uint32_t advanceMs = 0;
};

enum class End { Close, Error };

// Clock, script, posts and profile back to empty; the clock to 0.
void Reset();

void SetTime(uint32_t ms);
uint32_t Time();

void ScriptReceives(std::vector<Chunk> chunks, End end = End::Close);
// Number of PlatReceive calls so far.
int ReceiveCalls();

const std::vector<Post> &Posts();
std::vector<std::string> PostedNames();

// file -> section -> key -> value.
using ProfileFile = std::map<std::string, std::map<std::string, std::string>>;
std::map<std::string, ProfileFile> &Profiles();
// Lines written in order of the writes, as "key=value", for one section.
std::vector<std::string> ProfileWrites();

} // namespace fake
