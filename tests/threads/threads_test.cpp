// The lifecycle with real threads, for ThreadSanitizer (and, in the native
// build, AddressSanitizer): the host starts and stops the module again and
// again while other threads hand it new windows, edit its delays in the
// options dialog (whose live view reads the running client at every tick
// of its timer, while the file's press rules change under each save), tell
// it the machine woke, read the names it posted, and serve it lines, drop
// its connections and go down and up again. What the host's threads and
// the worker share (the run state, the window, the name store's writer,
// the trace, the settings the worker puts in force) is then touched from
// every side at once; the sanitizer, not an assertion, is what finds a
// race. The run is bounded by its count of starts, not by time; a second
// case lets a worker that ends by itself (its host's window gone) meet the
// host's stop.
//
// Map: the world's settings and windows; the helper threads; the run; what
// must hold at its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RcModule.h"
#include "connection/machine_state.h"
#include "thread_world.h"

namespace {

const int kStarts = 100;
const char16_t kSettings[] = u"threads.ini";
// The helpers' paces, short beside a start and stop so that each lands in
// many of them.
const auto kLinePace = std::chrono::microseconds(300);
const auto kSwapPace = std::chrono::microseconds(700);
const auto kDialogPace = std::chrono::milliseconds(2);
const auto kWakePace = std::chrono::milliseconds(3);
const auto kOutagePace = std::chrono::milliseconds(15);
// How long the last threads (a lookup, a trace writer) may take to end.
const int kSettleSteps = 500;
const auto kSettleStep = std::chrono::milliseconds(10);

PlatWindow Window(int i) {
  return reinterpret_cast<PlatWindow>(static_cast<uintptr_t>(0x1000 + i));
}

void HandOver(PlatWindow window) {
  RcModuleInfo info = {};
  info.cbSize = RC_MODULE_INFO_SIZE;
  info.hwndNotify = window;
  info.settingsPath = reinterpret_cast<const RcWideChar *>(kSettings);
  RcGetInfo(&info);
}

// Runs body again and again, pace apart, until done.
std::thread Helper(std::atomic<bool> &done, std::chrono::microseconds pace,
                   void (*body)(int)) {
  return std::thread([&done, pace, body] {
    for (int i = 0; !done.load(); ++i) {
      body(i);
      std::this_thread::sleep_for(pace);
    }
  });
}

TEST(Threads, StartsStopsSwapsAndEditsFromOtherThreads) {
  world::SetKey(kSettings, "Trace", "threads-trace.txt");
  world::SetKey(kSettings, "Release", "KEY_VOL");
  world::SetWindow(Window(0), true);
  world::SetWindow(Window(1), true);
  HandOver(Window(0));

  std::atomic<bool> done{false};
  std::vector<std::thread> helpers;
  helpers.push_back(Helper(done, kLinePace, [](int i) {
    world::Send(i % 3 == 0 ? "1 00 KEY_VOL TV\n" : "2 0" +
                std::to_string(i % 10) + " KEY_OK" + std::to_string(i % 7) +
                " TV\n");
    if (i % 97 == 0) world::DropAll();
  }));
  helpers.push_back(Helper(done, kSwapPace, [](int i) {
    HandOver(Window(i % 2));
    world::TakePosted();
  }));
  // Before each of the dialog's saves, another program's edit of the file:
  // a NoRepeat button that comes and goes, so that each save puts a change
  // of the press rules in force in the worker while the dialog ticks.
  world::BeforeEachSave([] {
    static int saves = 0;
    if (++saves % 2 != 0) world::SetKey(kSettings, "NoRepeat", "KEY_OK3");
    else world::RemoveKey(kSettings, "NoRepeat");
  });
  helpers.push_back(Helper(done, kDialogPace, [](int i) {
    world::SetDialogDelays(std::to_string(100 + i % 900), std::to_string(i % 300));
    RcShowDialog(nullptr);
  }));
  helpers.push_back(Helper(done, kWakePace, [](int) { world::RaiseWake(); }));
  helpers.push_back(Helper(done, kOutagePace, [](int i) {
    world::SetServerUp(i % 4 != 3);
  }));

  // The host: a literal address and a name taking turns, so that stops
  // land on lookups as well as on connections. A start is refused while
  // the dialog works on a client of its own.
  int started = 0;
  for (int start = 0; start < kStarts; ++start) {
    world::SetKey(kSettings, "Host", start % 2 ? "server.test" : "127.0.0.1");
    started += RcStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(start % 7));
    RcStop();
  }
  done = true;
  for (std::thread &helper : helpers) helper.join();
  RcStop();
  for (int i = 0; i < kSettleSteps && world::StatusThreads() != 0; ++i)
    std::this_thread::sleep_for(kSettleStep);

  EXPECT_GT(started, 0);
  EXPECT_EQ(world::StatusThreads(), 0);
  EXPECT_GT(world::Posts(Window(0)) + world::Posts(Window(1)), 0u);
  EXPECT_NE(world::Files().find("connected to 127.0.0.1:8765"),
            std::string::npos);
  EXPECT_NE(world::Key(kSettings, "Delay1"), "");
}

// The host's window is gone without RcStop: the worker lets go of the
// socket library and the trace by itself, after the window's grace, while
// lines come and the host's stop lands about then, before or after.
TEST(Threads, AWorkerThatEndsByItselfMeetsTheStop) {
  const auto kGrace = std::chrono::milliseconds(kWindowGraceMs);
  const int kRounds = 2;
  world::SetKey(kSettings, "Host", "127.0.0.1");
  world::SetServerUp(true);
  std::atomic<bool> done{false};
  std::thread server = Helper(done, kLinePace, [](int) {
    world::Send("1 00 KEY_OK TV\n");
  });
  for (int round = 0; round < kRounds; ++round) {
    const PlatWindow window = Window(10 + round);
    world::SetWindow(window, true);
    HandOver(window);
    EXPECT_EQ(RcStart(), 1);
    world::SetWindow(window, false);
    std::this_thread::sleep_for(kGrace + std::chrono::milliseconds(round * 20));
    RcStop();
  }
  done = true;
  server.join();
  for (int i = 0; i < kSettleSteps && world::StatusThreads() != 0; ++i)
    std::this_thread::sleep_for(kSettleStep);
  EXPECT_EQ(world::StatusThreads(), 0);
}

} // namespace
