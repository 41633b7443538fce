// The host as the world plays it, and one seed's run: it writes settings
// (changed between starts; sim_settings.cpp), starts and stops the client
// at any moment (also during a lookup, mid-press, while the worker is in
// the middle of a call), restarts it while it runs, loses its window and
// finds another (within and past the grace), is slow to empty its queue;
// meanwhile the machine is loaded now and then, and sleeps (the clock
// jumps, and the system may say so).
//
// Map: the host's calls as RcStart, RcStop and RcGetInfo make them, with
// what is checked around them; the world made afresh for a seed; the run:
// the host's next doings, one after another.
#include <inttypes.h>

#include <algorithm>
#include <new>
#include <stdio.h>
#include <stdlib.h>

#include "connection/settings_in_force.h"
#include "RcModule.h"
#include "interface/module_record.h"
#include "sim_world.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define SIM_KEPT(client) __lsan_ignore_object(client)
#endif
#endif
#ifndef SIM_KEPT
#define SIM_KEPT(client) (void)(client)
#endif

namespace sim {

namespace {

// The stop's bound: the worker wakes at once wherever it waits; streams
// whose cancelled operations never complete add the wait for them.
const uint64_t kStopBoundMs = 100;
// How long the host's window may be gone before the worker may end.
const uint64_t kWindowGraceMs = 2000;
// Another program edits the settings file this far apart at most.
const uint64_t kEditSpacingMs = 600000;
// Of the host's stops, those followed by a FreeLibrary and a reload; of
// its windows that go, those whose handle value another process's window
// is given.
const uint32_t kReloadPerMille = 150;
const uint32_t kHandleReusedPerMille = 300;

size_t LeftStreams(const World &w) {
  size_t left = 0;
  for (const Stream &s : w.streams) left += s.left;
  return left;
}

// A stop that finds the worker waiting in a collect (an attempt's cancelled
// connect, at its limit) waits for that collect to end as well, and one
// whose trace's writer is still busy with a slow file lets it finish for
// up to the trace's close wait.
const uint64_t kTraceCloseMs = 50;
bool WriterBusy(const World &w) {
  for (const World::TraceRecord &t : w.traces)
    if (t.trace != nullptr && !w.threads[t.thread].ended) return true;
  return false;
}
uint64_t StopBound(const World &w, size_t leftBefore, bool collecting,
                   bool writerBusy) {
  return kStopBoundMs + (LeftStreams(w) > leftBefore ? kLongestCollectMs : 0) +
         (collecting ? kLongestCollectMs : 0) + (writerBusy ? kTraceCloseMs : 0);
}

const char *const kButtons[] = {"KEY_OK",   "KEY_UP",   "KEY_DOWN",
                                "KEY_VOLUMEUP", "KEY_VOLUMEDOWN", "KEY_PLAY",
                                "KEY_POWER", "KEY_MUTE", "KEY_1", "KEY_BACK"};
const char *const kRemotes[] = {"TV", "Hifi", "DVD", "Car remote"};

// Before a stop: a worker that waits (the host's calls mostly come between
// its steps) has posted all it was to post. One that the stop finds in the
// middle of a call finishes what it does: what it posts meanwhile must be
// what the model predicted, up to where it stops. A press under way at the
// stop has no release.
void BeforeStop(World &w) {
  FlushHeld(w);
  w.dialogOverRunning = false;
  if (!w.preempted && !w.model.expected.empty())
    Violation(w, "the model predicts %s, which the worker never posted",
              w.model.expected.front().name.c_str());
  w.preempted = false;
  w.model.Stop();
  w.stopping = true;
}

// A client whose streams the system never gave back is kept for good, by
// design (what may still write into it must find it there).
void AfterStop(World &w, RcClient *stopped) {
  w.deadWakeAt = kNever;
  if (stopped != nullptr && LeftStreams(w) > w.leftAtStart) SIM_KEPT(stopped);
  w.stopping = false;
  w.untold = -1;
  w.heldBytes.clear();
  // Predictions the stop cut short were never attempted: the host queue's
  // verdicts go on from the attempts made.
  w.model.attempts = w.postAttempts;
  w.model.expected.clear();
  w.owed.clear();
}

} // namespace

// The most a start or stop may take: both waits for a collect, and the
// trace's close.
uint64_t LongestStopBoundMs() {
  return kStopBoundMs + 2 * kLongestCollectMs + kTraceCloseMs;
}

// A host's RcStart, before it is made and after it returns: the running
// client's stop, the settings the new one reads, the stop's bound.
void BeginStart(World &w, bool newSettings, HostCall &call) {
  call.wasRunning = w.running;
  if (call.wasRunning) BeforeStop(w);
  if (newSettings || w.stats.starts == 0) {
    WriteSettings(w, w.fileOptions);
    PutTraceKey(w);
  }
  // What the file means now (the dialog and other programs may have
  // written it since): at a start a bad value is the default.
  call.options = w.fileOptions;
  call.options.bad.clear();
  call.text = SectionText(w);
  w.startReading = &call;
  w.running = false; // the old client's worker ends as a stopped one
  Log(w, "RcStart%s", call.wasRunning ? " while running" : "");
  call.at = w.now;
  call.left = LeftStreams(w);
  call.collecting = w.collecting;
  call.writerBusy = WriterBusy(w);
  call.old = gModule.currentClient;
}

void EndStart(World &w, HostCall &call, bool started) {
  w.startReading = nullptr;
  if (!started) Violation(w, "RcStart failed");
  if (call.wasRunning) AfterStop(w, call.old);
  w.leftAtStart = LeftStreams(w);
  // The new worker has not run yet: the model starts with it.
  w.model.Start(call.options, call.text);
  w.folderReadDue = w.dialogReadDue = false;
  if (call.wasRunning) {
    if (w.now - call.at >
        StopBound(w, call.left, call.collecting, call.writerBusy))
      Violation(w, "RcStart took %" PRIu64 " ms to stop the running client",
                w.now - call.at);
    for (size_t i = 0; i < w.streams.size(); ++i)
      if (!w.streams[i].closed) Violation(w, "stream %zu still open after the stop", i);
  }
  w.running = true;
  // An options dialog open meanwhile over the host's client goes on over
  // this one: its view follows it, and its saves count for it at once.
  if (w.dialogOpen) w.dialogOverRunning = true;
  w.dropAt = kNever;
  w.wakeIdle = false;
  w.lastIdleWake = kNever;
  ++w.stats.starts;
}

// A host's RcStop of the running client, before and after.
void BeginStop(World &w, HostCall &call) {
  BeforeStop(w);
  Log(w, "RcStop");
  call.at = w.now;
  call.left = LeftStreams(w);
  call.collecting = w.collecting;
  call.writerBusy = WriterBusy(w);
  call.old = gModule.currentClient;
  w.running = false;
}

void EndStop(World &w, HostCall &call) {
  AfterStop(w, call.old);
  if (w.now - call.at > StopBound(w, call.left, call.collecting, call.writerBusy))
    Violation(w, "RcStop took %" PRIu64 " ms", w.now - call.at);
  CheckStopped(w);
  ++w.stats.stops;
}

namespace {

void Start(World &w, bool newSettings) {
  // The temporary client of the options dialog open on the other thread is
  // not the host's to replace: RcStart refuses, and nothing changes.
  if (w.dialogOnSecond && w.dialogTemporary) {
    Log(w, "RcStart while the options dialog holds its temporary client");
    w.firstInCall = true;
    const bool started = RcStart() != 0;
    w.firstInCall = false;
    if (started)
      Violation(w, "RcStart started a client while the options dialog held "
                "its temporary one");
    return;
  }
  HostCall call;
  BeginStart(w, newSettings, call);
  MaybeCallBeside(w);
  w.firstInCall = true;
  const bool started = RcStart() != 0;
  w.firstInCall = false;
  EndStart(w, call, started);
}

void Stop(World &w) {
  HostCall call;
  BeginStop(w, call);
  MaybeCallBeside(w);
  w.firstInCall = true;
  RcStop();
  w.firstInCall = false;
  EndStop(w, call);
}

void GiveWindow(World &w, uintptr_t window) {
  // Now and then a careless host hands over a window of another process,
  // which the module refuses: it posts to no window then.
  if (w.host.Chance(30)) {
    window = w.nextWindow++;
    w.foreignWindows.push_back(window);
    Log(w, "the host hands over a window of another process");
    w.window = 0;
    // For a running client the host's window has gone now.
    if (w.windowGoneAt == kNever) w.windowGoneAt = w.Tick64();
  } else {
    w.window = window;
    // A worker that looked while the window was gone past its grace may act
    // on that look a moment after the new one came.
    if (w.windowGoneAt != kNever && w.Tick64() - w.windowGoneAt >= kWindowGraceMs)
      w.longAbsenceEnd = w.Tick64();
    w.windowGoneAt = kNever;
  }
  RcModuleInfo info = {};
  info.cbSize = sizeof info;
  info.hwndNotify = reinterpret_cast<RcWindow>(window);
  info.settingsPath = reinterpret_cast<const RcWideChar *>(u"C:\\host\\host.ini");
  if (!RcGetInfo(&info)) Violation(w, "RcGetInfo refused a good record");
}

// Of the host's options dialogs, those opened on a second thread of the
// host's, beside the first.
const uint32_t kDialogBesidePerMille = 500;

// The options dialog, over the running client or the file (which then
// holds the delays typed, for the next start), on this thread or on a
// second one. While one is open on the second thread, this thread's
// RcShowDialog returns at once: one dialog at a time.
void ShowDialog(World &w) {
  const bool beside = w.host.Chance(kDialogBesidePerMille);
  if (w.dialogOnSecond) {
    Log(w, "RcShowDialog while the other thread's dialog is open");
    RcShowDialog(reinterpret_cast<RcWindow>(w.window));
    return;
  }
  if (beside && !SecondHostBusy(w)) {
    ShowDialogBeside(w);
    return;
  }
  Log(w, "RcShowDialog%s", w.running ? " over the running client" : "");
  RcShowDialog(reinterpret_cast<RcWindow>(w.window));
}

uintptr_t NewWindow(World &w) {
  const uintptr_t window = w.nextWindow++;
  w.liveWindows.push_back(window);
  return window;
}

// The host's stop or restart from its dialog's loop.
void ActDuringDialog(World &w) {
  if (!w.running) return;
  Log(w, "the host acts from its dialog's loop");
  if (w.host.Chance(300))
    Start(w, w.host.Chance(500));
  else
    Stop(w);
}

} // namespace

World::World(uint64_t seedValue)
    : seed(seedValue), server(Random::Key(seedValue, kServer, 0)),
      network(Random::Key(seedValue, kNetwork, 0)),
      host(Random::Key(seedValue, kHost, 0)),
      clock(Random::Key(seedValue, kClock, 0)),
      settings(Random::Key(seedValue, kSettings, 0)),
      model(PostAccepted, this) {}

void RunSeed(World &w, uint64_t durationMs) {
  w.hostDuringDialog = ActDuringDialog;
  w.model.noteContext = &w;
  w.model.note = [](void *world, const std::string &line, const char *what) {
    std::string shown = line.substr(0, 60);
    for (char &c : shown)
      if (c < ' ' || c > '~') c = '?';
    Log(*static_cast<World *>(world), "line \"%s\": %s", shown.c_str(), what);
  };
  // A fresh load of the module in a fresh process.
  new (&gModule) ModuleRecord();
  SetProcessOracles(w);
  // The tick count starts anywhere, most often shortly before its wrap.
  w.tickStart = w.host.Chance(700)
                    ? (1ull << 32) - w.host.Range(0, durationMs)
                    : w.host.Below(1ull << 32);
  w.awakeStart = w.host.Below(1ull << 32);
  w.coarseTick = w.clock.Chance(500);
  for (const char *b : kButtons) w.buttons.push_back(b);
  for (const char *r : kRemotes) w.remotes.push_back(r);
  w.literal4 = {PlatAddress{kFamilyIPv4, 0, 0, {127, 0, 0, 1}}, Route::kServer};
  w.literal6 = {PlatAddress{kFamilyIPv6, 0, 0, {}}, Route::kServer};
  w.literal6.address.bytes[15] = 1;
  NewNames(w);
  Log(w, "seed %" PRIu64 ": %" PRIu64 " min, tick count from %u%s", w.seed,
      durationMs / 60000, w.Tick(), w.coarseTick ? " in 15-16 ms steps" : "");
  // Most hosts hand their window over first; some start without one.
  if (!w.host.Chance(30)) GiveWindow(w, NewWindow(w));
  Start(w, true);

  uint64_t nextStop = w.host.Range(20000, 400000);
  uint64_t nextWindow = w.host.Range(60000, 1500000);
  uint64_t nextSlow = w.host.Range(60000, 3000000);
  uint64_t nextJump = w.host.Range(60000, 3000000);
  uint64_t nextLoad = w.host.Range(10000, 1200000);
  uint64_t nextDialog = w.host.Range(60000, 3000000);
  uint64_t nextEdit = w.host.Range(kEditSpacingMs / 10, kEditSpacingMs);
  uint64_t startAt = kNever, windowBackAt = kNever, slowEnd = kNever;
  uint64_t stepAt = kNever;
  while (!w.violated && w.now < durationMs) {
    const uint64_t next = std::min({nextStop, nextWindow, nextSlow, nextJump,
                                    nextLoad, nextDialog, nextEdit, stepAt,
                                    startAt, windowBackAt, slowEnd, durationMs,
                                    w.firstDuringDialogAt});
    // The dialog's thread may ask for this thread's call meanwhile.
    RunUntil(w, next, [](World &world) {
      return world.now >= world.firstDuringDialogAt;
    });
    // This thread makes its next call once the second host thread's call
    // has returned: the world settles one call at a time.
    WaitForSecondHost(w);
    if (w.violated) break;
    // A client the second thread stopped is started again, as after the
    // host's own stops.
    if (w.secondStopped) {
      w.secondStopped = false;
      if (!w.running && startAt == kNever) startAt = w.now + w.host.Skewed(1, 20000);
    }
    if (w.preempted) {
      // The host stops or restarts while the worker is mid-call.
      Log(w, "the host acts while the worker is mid-call");
      if (w.host.Chance(300)) {
        Start(w, w.host.Chance(500));
      } else {
        Stop(w);
        if (startAt == kNever) startAt = w.now + w.host.Skewed(1, 20000);
      }
      continue;
    }
    if (w.now >= durationMs) break;
    if (w.now >= w.firstDuringDialogAt) {
      // This thread calls in while the dialog is open on the other: a stop,
      // a start or restart, its window given again, or a dialog of its own.
      w.firstDuringDialogAt = kNever;
      const uint64_t what = w.host.Below(10);
      const bool again = w.host.Chance(600);
      const uint64_t nextIn = w.host.Range(200, 8000);
      if (!w.dialogOnSecond) continue;
      ++w.stats.callsDuringDialog;
      Log(w, "the first host thread calls in while the dialog is open");
      if (what < 3 && w.running) {
        Stop(w);
        if (startAt == kNever) startAt = w.now + w.host.Skewed(1, 20000);
      } else if (what < 7) {
        Start(w, what == 6);
      } else if (what < 9) {
        if (w.window != 0 && windowBackAt == kNever) GiveWindow(w, w.window);
      } else {
        ShowDialog(w);
      }
      if (again && w.dialogOnSecond) w.firstDuringDialogAt = w.now + nextIn;
      continue;
    }
    if (w.now >= stepAt) {
      stepAt = kNever;
      SecondStep(w);
    } else if (w.now >= nextEdit) {
      nextEdit = w.now + w.host.Range(kEditSpacingMs / 10, kEditSpacingMs);
      if (stepAt == kNever) EditSettings(w, &stepAt);
    } else if (w.now >= startAt) {
      startAt = kNever;
      Start(w, w.host.Chance(600));
    } else if (w.now >= nextStop) {
      nextStop = w.now + w.host.Range(20000, 400000);
      if (w.running && w.host.Chance(250)) {
        Start(w, w.host.Chance(500));
      } else if (w.running) {
        Stop(w);
        // Now and then the host unloads the module after the stop and
        // loads it again, giving the new load its window.
        if (!SecondHostBusy(w) && w.host.Chance(kReloadPerMille) && Reload(w))
          GiveWindow(w, WindowLive(w) ? w.window : 0);
        startAt = w.now + w.host.Skewed(1, 20000);
        if (startAt >= nextStop) startAt = nextStop - 1;
      } else if (startAt == kNever) {
        Start(w, true);
      }
    } else if (w.now >= windowBackAt) {
      windowBackAt = kNever;
      ++w.stats.windowChanges;
      Log(w, "the host has a window again");
      GiveWindow(w, NewWindow(w));
    } else if (w.now >= nextWindow) {
      nextWindow = w.now + w.host.Range(60000, 1500000);
      if (windowBackAt == kNever && w.window != 0) {
        w.liveWindows.clear();
        w.windowGoneAt = w.Tick64();
        w.reachExcused = true;
        // Now and then the thread that made it ends with it: the worker
        // learns of it at once, and otherwise by a post or a look.
        const bool withThread = w.host.Chance(500);
        if (withThread)
          for (const auto &thread : w.windowThreads)
            if (thread.first == w.window && !w.signals[thread.second].closed)
              RaiseSignal(w, thread.second);
        // Now and then another process's window is given its handle value.
        if (w.host.Chance(kHandleReusedPerMille)) ReuseWindowHandle(w);
        const bool past = w.host.Chance(500);
        windowBackAt = w.now + (past ? w.host.Range(2500, 20000)
                                     : w.host.Range(20, 1800));
        Log(w, "the host's window goes%s (%s the grace)",
            withThread ? " with its thread" : "", past ? "past" : "within");
      }
    } else if (w.now >= slowEnd) {
      slowEnd = kNever;
      w.refusePerMille = 0;
      Log(w, "the host takes every post again");
    } else if (w.now >= nextSlow) {
      nextSlow = w.now + w.host.Range(60000, 3000000);
      w.refusePerMille = static_cast<uint32_t>(w.host.Range(300, 950));
      slowEnd = w.now + w.host.Range(5000, 60000);
      Log(w, "the host is slow: its queue refuses %u posts in 1000",
          w.refusePerMille);
    } else if (w.now >= nextJump) {
      nextJump = w.now + w.host.Range(60000, 3000000);
      const uint64_t sleep = w.host.Skewed(1000, 3 * 3600 * 1000);
      w.jumped += sleep;
      w.lastJumpAt = w.now;
      w.reachExcused = true;
      ++w.stats.jumps;
      // The server's machine may have gone meanwhile.
      const bool gone = w.host.Chance(300);
      Log(w, "the machine sleeps %" PRIu64 " s%s", sleep / 1000,
          gone ? "; its connections died meanwhile" : "");
      bool told = false;
      for (const World::Watch &watch : w.watches)
        if (watch.open && !watch.stub) {
          RaiseSignal(w, watch.signal);
          told = true;
        }
      if (gone)
        for (size_t i = 0; i < w.connections.size(); ++i) {
          Connection &c = w.connections[i];
          if (!c.live || c.end != PeerEnd::kNone) continue;
          c.end = PeerEnd::kVanished;
          w.Schedule(w.now + 1, EventKind::kKeepAliveEnd, static_cast<int32_t>(i));
          // (A candidate of the fail-back is let go, not read.)
          if (w.streams[c.stream].reading && !w.streams[c.stream].candidate &&
              w.running) {
            w.deadWakeAt = w.now;
            w.deadWakeTold = told;
            w.deadWakeStream = c.stream;
          }
        }
    } else if (w.now >= nextDialog) {
      nextDialog = w.now + w.host.Range(60000, 3000000);
      ++w.stats.dialogs;
      ShowDialog(w);
    } else if (w.now >= nextLoad) {
      nextLoad = w.now + w.host.Range(10000, 1200000);
      w.loadPerMille = w.loadPerMille ? 0 : static_cast<uint32_t>(w.host.Range(20, 300));
    }
  }
  if (w.violated) {
    // The worker stopped where the violation found it and never runs
    // again: its client is let go here.
    if (!w.worker.ended && gModule.currentClient != nullptr) {
      CloseSettingsInForce(gModule.currentClient->settingsInForce);
      DestroyClient(gModule.currentClient);
    }
    return;
  }
  // The host's last stop has no call of another thread beside it: an
  // options dialog open there is closed first.
  WaitForDialogBeside(w);
  if (w.violated) return;
  w.hostEnds = true;
  if (w.running) Stop(w);
  // Lookups that still hang end at last, as they do when the process ends.
  for (size_t i = 0; i < w.threads.size(); ++i)
    if (!w.threads[i].ended && w.threads[i].name == "lookup") w.Schedule(w.now + 1, EventKind::kLookupAnswer,
                                        static_cast<int32_t>(i));
  RunUntil(w, w.now + 400000, [](World &world) {
    for (const Thread &t : world.threads)
      if (!t.ended) return false;
    return true;
  });
  if (!w.violated) CheckRunEnd(w);
  if (!w.violated) ReadPostedNames(w);
}

} // namespace sim
