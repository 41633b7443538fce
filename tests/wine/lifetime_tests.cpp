// What a host may count on over time, through the exports only: the text
// behind a button's lParam outlives the module (a button still queued at
// RcStop and FreeLibrary reads right, and still does beside the names a
// later load posts; loads take no more memory than the names they post),
// and a window destroyed and replaced through RcGetInfo keeps the buttons
// coming.
//
// Map: taking button messages from the queue without reading them; reading
// a name only from memory that is there; the process's committed memory;
// the module's loads and unloads; the fixture; the cases (queued at
// unload, loads take only their names' pages, a window swap).
//
// These cases need new names posted, so they live in a program that sends
// few distinct names: the hostile cases fill the process's name store, and
// a name new to a full store is never posted.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "RcModule.h"
#include "connection/connection_limits.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "presses/name_store.h"
#include "test_server.h"

namespace {

// Wide bounds: they catch a button that never comes, not a slow machine.
const DWORD kArriveMs = 5000;
const DWORD kUnloadMs = 5000;
const DWORD kPollMs = 20;
const char kModuleName[] = "QuorvelClient.RcModule";
// The gap a host that rebuilds its window leaves between the two.
const DWORD kSwapGapMs = 300;
// Past the grace by this much, the worker would have ended if it were to.
const DWORD kPastGraceMs = 1000;
// A load that posts a name commits a page of its name store for it
// (kNameStorePageBytes); anything the loads leaked beside that (a client, a
// stream, a whole store) would be at least this much per load. The slack
// is for the system's own heaps, which a run of loads may grow once.
const SIZE_T kSlackBytes = 64 * 1024;
const int kReloads = 20;
// Room for a region's state and protection as text.
const size_t kWhatSize = 64;

// A button message as it sits in the queue: its lParam not yet read.
struct Posted {
  WPARAM wParam;
  LPARAM lParam;
};

// Takes button messages for window out of the queue, neither dispatching
// nor reading them, until taken holds count or timeoutMs have gone by.
void TakeButtons(HWND window, size_t count, DWORD timeoutMs,
                 std::vector<Posted> &taken) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (taken.size() < count &&
           PeekMessageA(&msg, window, RC_BUTTON_MESSAGE, RC_BUTTON_MESSAGE,
                        PM_REMOVE))
      taken.push_back({msg.wParam, msg.lParam});
    const DWORD elapsed = GetTickCount() - start;
    if (taken.size() >= count || elapsed >= timeoutMs) return;
    // Polled as well: a wait only wakes for input that is new to it.
    const DWORD left = timeoutMs - elapsed;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, left < kPollMs ? left : kPollMs,
                              QS_POSTMESSAGE);
  }
}

// Waits until a button message for window is in the queue, leaving it
// there.
bool ButtonQueued(HWND window, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  MSG msg;
  while (!PeekMessageA(&msg, window, RC_BUTTON_MESSAGE, RC_BUTTON_MESSAGE,
                       PM_NOREMOVE)) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

bool Readable(DWORD protect) {
  if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
  return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                     PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                     PAGE_EXECUTE_WRITECOPY)) != 0;
}

// The posted text at lParam is name: checked to be committed, readable
// memory holding a NUL within its region first, so that text the module
// took away with it is a failure and not a crash.
::testing::AssertionResult NameAt(LPARAM lParam, const std::string &name) {
  const char *text = reinterpret_cast<const char *>(lParam);
  MEMORY_BASIC_INFORMATION region = {};
  if (VirtualQuery(text, &region, sizeof region) == 0)
    return ::testing::AssertionFailure()
           << "VirtualQuery failed at " << static_cast<const void *>(text)
           << " (error " << GetLastError() << ")";
  if (region.State != MEM_COMMIT || !Readable(region.Protect)) {
    char what[kWhatSize];
    snprintf(what, sizeof what, "state %#lx, protection %#lx",
             static_cast<unsigned long>(region.State),
             static_cast<unsigned long>(region.Protect));
    return ::testing::AssertionFailure()
           << "the text of \"" << name << "\" at "
           << static_cast<const void *>(text)
           << " is no longer readable memory (" << what << ")";
  }
  const char *end = static_cast<const char *>(region.BaseAddress) +
                    region.RegionSize;
  const void *nul = memchr(text, '\0', static_cast<size_t>(end - text));
  if (nul == nullptr)
    return ::testing::AssertionFailure()
           << "no NUL after " << static_cast<const void *>(text)
           << " within its region";
  const std::string read(text, static_cast<const char *>(nul));
  if (read != name)
    return ::testing::AssertionFailure()
           << "read \"" << read << "\" where \"" << name << "\" was posted";
  return ::testing::AssertionSuccess();
}

// The process's committed memory outside images: private memory (heaps,
// stacks, the name stores) and views of sections alike.
SIZE_T CommittedBytes() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  SIZE_T committed = 0;
  const char *at = static_cast<const char *>(system.lpMinimumApplicationAddress);
  const char *last = static_cast<const char *>(system.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  while (at < last && VirtualQuery(at, &region, sizeof region) != 0) {
    if (region.State == MEM_COMMIT && region.Type != MEM_IMAGE)
      committed += region.RegionSize;
    at = static_cast<const char *>(region.BaseAddress) + region.RegionSize;
  }
  return committed;
}

// Drops the program's reference and waits until the module is out of the
// process (its worker, when one ends, lets go of its own reference last).
bool UnloadedForReal() {
  UnloadModule();
  const DWORD start = GetTickCount();
  while (GetModuleHandleA(kModuleName) != nullptr) {
    if (GetTickCount() - start >= kUnloadMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

std::string Lines(const std::vector<std::string> &names) {
  std::string bytes;
  for (const std::string &name : names) bytes += TestServer::ButtonLine(name);
  return bytes;
}

class Lifetime : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(server.Start(), 0);
    ini = TestDirectory("lifetime") + "\\host.ini";
  }
  void TearDown() override {
    // The later cases of the program need the module loaded.
    if (Module().handle == nullptr) LoadModule(ModulePath());
    if (Module().stop != nullptr) Module().stop();
  }
  // Starts the module on window and waits until it is connected.
  void Connect(HostWindow &window) {
    server.DropAll(); // no connection of an earlier load is counted
    ConfigureModule(window, ini, "127.0.0.1", server.Port());
    ASSERT_EQ(Module().start(), 1);
    ASSERT_TRUE(server.WaitClients(1, kArriveMs));
  }
  TestServer server;
  HostWindow host;
  std::string ini;
};

// Buttons still in the host's queue when it stops and unloads the module
// read right afterwards; a new load posts a name sent before and a new
// one right, from a store of its own, and the old text stays as it was
// beside them.
TEST_F(Lifetime, AButtonQueuedAtUnloadReadsRightAfterAndAcrossAReload) {
  ASSERT_TRUE(UnloadedForReal())
      << "the module stayed loaded when the program let go of it";
  ASSERT_TRUE(LoadModule(ModulePath()));
  ASSERT_NO_FATAL_FAILURE(Connect(host));
  // Distinct names pass the repeat rule at once. The host takes the first
  // ones out without reading them, and leaves the last one in its queue.
  const std::vector<std::string> held = {
      "LIFETIME_PLAY", "LIFETIME_STOP",
      "LIFETIME_A_LONGER_NAME_OF_FORTY_LETTERS_"};
  const std::string queued = "LIFETIME_QUEUED";
  std::vector<Posted> posted;
  server.Send(Lines(held));
  TakeButtons(host.Handle(), held.size(), kArriveMs, posted);
  ASSERT_EQ(posted.size(), held.size());
  server.SendButton(queued);
  ASSERT_TRUE(ButtonQueued(host.Handle(), kArriveMs));

  Module().stop();
  ASSERT_TRUE(UnloadedForReal()) << "the module stayed loaded after FreeLibrary";

  TakeButtons(host.Handle(), held.size() + 1, kArriveMs, posted);
  ASSERT_EQ(posted.size(), held.size() + 1);
  std::vector<std::string> sent = held;
  sent.push_back(queued);
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("after the unload: " + sent[i]);
    EXPECT_EQ(posted[i].wParam, static_cast<WPARAM>(RC_BUTTON_EVENT));
    EXPECT_TRUE(NameAt(posted[i].lParam, sent[i]));
  }

  ASSERT_TRUE(LoadModule(ModulePath()));
  ASSERT_NO_FATAL_FAILURE(Connect(host));
  const std::string fresh = "LIFETIME_NEW";
  std::vector<Posted> again;
  server.Send(Lines({held[0], fresh}));
  TakeButtons(host.Handle(), 2, kArriveMs, again);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(NameAt(again[0].lParam, held[0]));
  EXPECT_TRUE(NameAt(again[1].lParam, fresh));
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("after the reload: " + sent[i]);
    EXPECT_TRUE(NameAt(posted[i].lParam, sent[i]));
  }
}

// Loading, starting, posting a name, stopping and unloading the module
// again and again keeps only what each load's names need: a page of its
// store each, which stays for the host's queued messages, and nothing else.
TEST_F(Lifetime, ReloadsKeepOnlyTheirNamesPages) {
  // One round first, so that whatever the first load and its threads make
  // of the system once is counted before.
  ASSERT_NO_FATAL_FAILURE(Connect(host));
  server.SendButton("RELOAD_FIRST");
  ASSERT_EQ(host.WaitForButtons(1, kArriveMs).size(), 1u);
  Module().stop();
  const SIZE_T before = CommittedBytes();
  for (int i = 0; i < kReloads; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(UnloadedForReal());
    ASSERT_TRUE(LoadModule(ModulePath()));
    ASSERT_NO_FATAL_FAILURE(Connect(host));
    server.SendButton("RELOAD_" + std::to_string(i));
    ASSERT_EQ(host.WaitForButtons(2 + i, kArriveMs).size(),
              static_cast<size_t>(2 + i));
    Module().stop();
  }
  const SIZE_T after = CommittedBytes();
  const SIZE_T grown = after > before ? after - before : 0;
  printf("figure reload_committed_growth %lu bytes for %d loads\n",
         static_cast<unsigned long>(grown), kReloads);
  EXPECT_LE(grown, kReloads * kNameStorePageBytes + kSlackBytes)
      << kReloads << " loads kept " << grown << " bytes of committed memory";
}

// A host destroys its window, posts fail meanwhile, and it hands over a new
// one a moment later: the buttons reach the new window, and still do past
// the grace time, so the worker has not ended.
TEST_F(Lifetime, AWindowHandedOverAfterTheOldOneIsGoneGetsTheButtons) {
  std::unique_ptr<HostWindow> first(new HostWindow);
  ASSERT_NO_FATAL_FAILURE(Connect(*first));
  server.SendButton("SWAP_BEFORE");
  ASSERT_EQ(first->WaitForButtons(1, kArriveMs).size(), 1u);

  const HWND gone = first->Handle();
  first.reset(); // DestroyWindow
  ASSERT_FALSE(IsWindow(gone));
  const DWORD goneAt = GetTickCount();
  // Posted to the gone window and lost; the module sees its post fail.
  server.SendButton("SWAP_LOST");
  Sleep(kSwapGapMs);
  HostWindow second;
  ASSERT_NE(second.Handle(), gone);
  HandOver(second.Handle(), Wide(ini).c_str());

  server.SendButton("SWAP_AFTER");
  EXPECT_EQ(second.WaitForButtons(1, kArriveMs).size(), 1u)
      << "no button reached the window handed over " << kSwapGapMs
      << " ms after the old one went";
  while (GetTickCount() - goneAt < kWindowGraceMs + kPastGraceMs)
    second.Pump(kPollMs);
  server.SendButton("SWAP_LATER");
  const std::vector<Received> &got = second.WaitForButtons(2, kArriveMs);
  ASSERT_EQ(got.size(), 2u) << "the worker ended after the grace time";
  EXPECT_EQ(got[0].name, "SWAP_AFTER");
  EXPECT_EQ(got[1].name, "SWAP_LATER");
}

} // namespace
