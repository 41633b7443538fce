// A second host thread: now and then, while the first host thread is
// inside its RcStart or RcStop (holding the module lock, or about to take
// it), another thread of the host calls RcStart or RcStop too. It runs as a
// coroutine of the scheduler, which resumes it before the worker, so its
// call reaches the module lock while the first call holds it and waits
// there until the first lets go. The world settles the second call when it
// takes the lock, since its effect begins only there: the first call has
// returned by then, and the two never overlap.
//
// Now and then it is the options dialog's thread instead: it calls
// RcShowDialog and the user works the dialog (sim_dialog.cpp) while the
// first thread goes on calling RcStart, RcStop, RcGetInfo and RcShowDialog
// beside it, also while a message box of the dialog's is open.
//
// Map: its waits (for the lock, for the worker, the dialog user's); the
// lock taken; its bodies (a call, the dialog); when it calls; the first
// thread waiting for it to return.
#include <inttypes.h>

#include "RcModule.h"
#include "sim_world.h"

namespace sim {

namespace {

// Of the first thread's starts and stops, those during which the second
// calls in; of the second's calls, the starts.
const uint32_t kCallBesidePerMille = 150;
const uint32_t kSecondStartsPerMille = 400;

// The longest the lock is held by one start or stop, and so the longest a
// host thread waits for it.
uint64_t LockWaitBoundMs() { return LongestStopBoundMs(); }

// The second thread waits on its coroutine until done or the time is up;
// the end of any thread and the lock's let-go wake it to look again.
void WaitOnSecond(World &w, uint64_t until, bool (*done)(const World &)) {
  Coroutine &c = w.secondHost;
  while (!done(w) && w.now < until) {
    c.waiting = true;
    c.waitSignals.clear();
    c.waitUntil = until;
    YieldToHost(w);
    c.waiting = false;
  }
}

const char *CallName(const World &w) {
  if (w.dialogOnSecond) return "RcShowDialog";
  return w.secondStarts ? "RcStart" : "RcStop";
}

// The longest the options dialog stays open: the user's looks, rounds of
// typing and messages read (sim_dialog.cpp), with the locks and closes in
// between.
const uint64_t kLongestDialogMs = 120000;

// The dialog's thread: RcShowDialog, then its close within the bounds of
// a lock's wait and of the stop a closing dialog may still make (its
// Test's).
void DialogBody(World &w) {
  w.secondCalledAt = w.now;
  w.secondEntered = false;
  Log(w, "a second host thread opens the options dialog%s",
      w.running ? " over the running client" : "");
  RcShowDialog(reinterpret_cast<RcWindow>(w.window));
  if (w.violated) return;
  const uint64_t closing = w.dialogClosedOnSecond ? w.now - w.dialogClosedAt : 0;
  if (closing > LockWaitBoundMs() + LongestStopBoundMs())
    Violation(w, "the second host thread's RcShowDialog returned %" PRIu64
              " ms after its dialog closed", closing);
  w.dialogOnSecond = w.dialogTemporary = w.dialogClosedOnSecond = false;
  w.firstDuringDialogAt = kNever;
}

void SecondBody(World &w) {
  w.secondCalledAt = w.now;
  w.secondEntered = false;
  Log(w, "a second host thread calls %s", CallName(w));
  bool started = true;
  if (w.secondStarts)
    started = RcStart() != 0;
  else
    RcStop();
  if (w.violated) return;
  if (!w.secondEntered) {
    Violation(w, "the second host thread's %s returned without the module "
              "lock: the two threads' calls were not kept apart", CallName(w));
    return;
  }
  if (w.secondStarts)
    EndStart(w, w.secondCall, started);
  else if (w.secondCall.stops)
    EndStop(w, w.secondCall);
  w.secondStopped = !w.secondStarts && w.secondCall.stops;
  const uint64_t took = w.now - w.secondCalledAt;
  if (took > LockWaitBoundMs() + LongestStopBoundMs())
    Violation(w, "the second host thread's %s took %" PRIu64 " ms",
              CallName(w), took);
}

} // namespace

void WaitForModuleLock(World &w) {
  const uint64_t at = w.now;
  const uint64_t until = at + LockWaitBoundMs();
  auto lockFree = [](const World &world) { return world.lockDepth == 0; };
  if (w.current == &w.secondHost) {
    ++w.stats.secondWaits;
    w.secondWantsLock = true;
    WaitOnSecond(w, until, lockFree);
    w.secondWantsLock = false;
  } else if (w.current == nullptr) {
    RunUntil(w, until, [](World &world) { return world.lockDepth == 0; });
  } else {
    Violation(w, "the module lock waited for off the host's threads");
    return;
  }
  if (w.lockDepth != 0 && !w.violated)
    Violation(w, "a host thread waited %" PRIu64 " ms for the module lock",
              w.now - at);
}

void HostThreadWait(World &w, uint64_t until) {
  if (w.current == nullptr)
    RunUntil(w, until, nullptr);
  else if (w.current == &w.secondHost)
    WaitOnSecond(w, until, [](const World &) { return false; });
  else
    Violation(w, "the options dialog's user waited off the host's threads");
}

void WaitForWorkerHere(World &w, uint32_t timeoutMs) {
  WaitOnSecond(w, w.now + timeoutMs,
               [](const World &world) { return world.worker.ended; });
}

// The second thread's call takes effect here: the world's bookkeeping of
// it is done as its lock is taken, once per call.
void SecondHostTookLock(World &w) {
  if (w.current != &w.secondHost) return;
  if (w.dialogOnSecond) {
    if (w.firstInCall)
      Violation(w, "the options dialog's thread took the module lock while "
                "the first host thread is inside its own start or stop");
    // The dialog's first take chooses its client: a temporary one when no
    // client of the host's is there; its take after it closed lets that
    // client go.
    if (!w.secondEntered) w.dialogTemporary = !w.running;
    if (w.dialogClosedOnSecond) w.dialogTemporary = false;
    w.secondEntered = true;
    return;
  }
  if (w.secondEntered) return;
  w.secondEntered = true;
  if (w.firstInCall)
    Violation(w, "the second host thread's %s took the module lock while "
              "the first is inside its own start or stop", CallName(w));
  Log(w, "the second host thread's %s has the module lock after %" PRIu64
      " ms", CallName(w), w.now - w.secondCalledAt);
  w.secondCall = HostCall();
  if (w.secondStarts) {
    BeginStart(w, false, w.secondCall);
  } else {
    w.secondCall.stops = w.running;
    if (w.running) BeginStop(w, w.secondCall);
  }
}

// Called by the first thread just before its own RcStart or RcStop. Both
// draws are made at every such call, so that the host's later doings do
// not depend on whether this one could be made.
void MaybeCallBeside(World &w) {
  const bool beside = w.host.Chance(kCallBesidePerMille);
  const bool starts = w.host.Chance(kSecondStartsPerMille);
  if (!beside || SecondHostBusy(w) || w.dialogOpen || w.violated || w.hostEnds)
    return;
  w.secondStarts = starts;
  ++w.stats.secondCalls;
  StartSecondHost(w, SecondBody);
}

// The dialog's thread starts at once: its RcShowDialog takes the lock and
// opens the dialog before the first thread's next call.
void ShowDialogBeside(World &w) {
  w.dialogOnSecond = true;
  w.dialogTemporary = w.dialogClosedOnSecond = false;
  ++w.stats.secondDialogs;
  w.firstDuringDialogAt = w.now + w.host.Range(100, 8000);
  StartSecondHost(w, DialogBody);
}

void WaitForDialogBeside(World &w) {
  if (!w.dialogOnSecond || w.violated) return;
  const uint64_t at = w.now;
  RunUntil(w, at + kLongestDialogMs,
           [](World &world) { return !SecondHostBusy(world); });
  if (SecondHostBusy(w) && !w.violated)
    Violation(w, "the options dialog on the second host thread is still open "
              "after %" PRIu64 " ms", w.now - at);
}

// The first thread does not wait for the dialog's thread: it goes on
// calling beside it.
void WaitForSecondHost(World &w) {
  if (!SecondHostBusy(w) || w.violated || w.dialogOnSecond) return;
  const uint64_t at = w.now;
  RunUntil(w, at + LockWaitBoundMs() + LongestStopBoundMs(),
           [](World &world) { return !SecondHostBusy(world); });
  if (SecondHostBusy(w) && !w.violated)
    Violation(w, "the second host thread's %s has not returned after %" PRIu64
              " ms", CallName(w), w.now - at);
}

} // namespace sim
