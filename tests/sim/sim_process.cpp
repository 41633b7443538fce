// The host's process as the world plays it across loads of the module: the
// name store's block and the pages the system gives of it (now and then it
// has none to give), the names behind the posts the host's queue took,
// which stay readable for the life of the process, a FreeLibrary and a
// reload (a new load's record over the old one's bytes, spoilt first, as
// unloaded memory is gone), and a gone window's handle value given to a
// window of another process.
//
// Map: the oracles the model shares with the seam; the block and its
// pages; the names of posts, checked and kept; the reload; the names read
// again; a handle reused.
#include <string.h>

#include <algorithm>
#include <new>

#include "interface/module_record.h"
#include "sim_world.h"

namespace sim {

namespace {

// The world's decisions on the process's memory, a component of their own.
const uint64_t kPagesComponent = 0x20;
// The system refuses this many page requests in a thousand.
const uint32_t kPagesRefusedPerMille = 120;
// The posts whose names the host reads again.
const size_t kNamesKept = 64;
// What unloaded memory reads as in this world.
const int kSpoilt = 0xA5;

bool ReachesHost(void *world) {
  const World &w = *static_cast<const World *>(world);
  if (w.window == 0) return true;
  for (uintptr_t foreign : w.foreignWindows)
    if (foreign == w.window) return false;
  return true;
}

const World::Block *BlockOf(const World &w, const void *at) {
  const char *p = static_cast<const char *>(at);
  for (const World::Block &b : w.reserved)
    if (p >= b.base && p < b.base + b.size) return &b;
  return nullptr;
}

} // namespace

void SetProcessOracles(World &w) {
  model::WorldOracles oracles;
  oracles.reachesHost = ReachesHost;
  oracles.pageGiven = PageGiven;
  w.model.SetOracles(oracles);
}

// Drawn from the load and the request's number alone, so that the model and
// the seam get the same answer whenever they ask. The model asks for the
// hold names of rules it puts in force before the module keeps them (or,
// at a start, after the host's thread kept them, whose requests are always
// given): in which order their names are kept is the module's own.
bool PageGiven(void *world, uint64_t nth, bool holdNames) {
  World &w = *static_cast<World *>(world);
  if (holdNames) w.holdNameRequests.insert(nth);
  if (w.holdNameRequests.count(nth) != 0) return true;
  Random r(Random::Key(w.seed, kPagesComponent, (w.load << 20) + nth));
  return !r.Chance(kPagesRefusedPerMille);
}

void *ReserveBlock(World &w, uint32_t size) {
  w.blocks.emplace_back(new char[size]());
  w.reserved.push_back(World::Block{w.blocks.back().get(), size, 0});
  return w.blocks.back().get();
}

bool CommitPages(World &w, void *at, uint32_t size) {
  World::Block *block = const_cast<World::Block *>(BlockOf(w, at));
  if (block == nullptr || static_cast<char *>(at) + size > block->base + block->size) {
    Violation(w, "a commit outside every reserved block");
    return false;
  }
  if (!PageGiven(&w, w.pageRequests++, !w.inWorker)) {
    ++w.pagesRefused;
    Log(w, "the system gives no memory for %u bytes of the name store", size);
    w.lastError = 8; // ERROR_NOT_ENOUGH_MEMORY
    return false;
  }
  const uint32_t end = static_cast<uint32_t>(static_cast<char *>(at) - block->base) + size;
  if (end > block->committed) block->committed = end;
  return true;
}

// The text behind a post's lParam: inside the pages the system gave, and
// the name posted.
void CheckPostedName(World &w, const char *kept, const std::string &name,
                     bool accepted) {
  const World::Block *block = BlockOf(w, kept);
  if (block == nullptr) {
    Violation(w, "%s posted from memory that is not the name store's block",
              name.c_str());
    return;
  }
  if (kept + name.size() + 1 > block->base + block->committed) {
    Violation(w, "%s posted from a page of the block that was never given",
              name.c_str());
    return;
  }
  if (!accepted) return;
  if (w.postedNames.size() < kNamesKept) {
    w.postedNames.push_back({kept, name});
  } else {
    w.postedNames[w.postedNext] = {kept, name};
    w.postedNext = (w.postedNext + 1) % kNamesKept;
  }
}

// A FreeLibrary after a stop and a LoadLibrary: a load of its own only once
// no thread of the module holds it (a lookup that still hangs keeps the
// module loaded, and the reload then finds the same load). The host gives
// its window to the new load before it starts it.
bool Reload(World &w) {
  for (const Thread &t : w.threads)
    if (!t.ended) {
      Log(w, "FreeLibrary and LoadLibrary: a thread of the module still holds the load");
      return false;
    }
  memset(static_cast<void *>(&gModule), kSpoilt, sizeof gModule);
  new (&gModule) ModuleRecord();
  ++w.load;
  ++w.reloads;
  w.pageRequests = 0;
  w.holdNameRequests.clear();
  w.model.Reload();
  Log(w, "FreeLibrary and LoadLibrary: load %llu",
      static_cast<unsigned long long>(w.load));
  ReadPostedNames(w);
  return true;
}

void ReadPostedNames(World &w) {
  for (const auto &posted : w.postedNames)
    if (memcmp(posted.first, posted.second.c_str(), posted.second.size() + 1) != 0) {
      Violation(w, "the text behind an earlier post of %s has changed",
                posted.second.c_str());
      return;
    }
}

// A release the model predicts no post of, its handle another process's
// window's, is owed no more.
void DropReleasesNotMade(World &w) {
  for (const std::string &button : w.model.releasesNotMade) {
    auto at = std::find(w.owed.begin(), w.owed.end(), button);
    if (at != w.owed.end()) w.owed.erase(at);
  }
  w.model.releasesNotMade.clear();
}

void ReuseWindowHandle(World &w) {
  w.foreignWindows.push_back(w.window);
  ++w.handlesReused;
  Log(w, "another process's window takes the gone window's handle");
}

} // namespace sim
