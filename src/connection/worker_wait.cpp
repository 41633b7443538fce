// Map: the time slept, by the two clocks; the one wait (its signals in
// their order, its time-out) and what woke it.
#include "connection/worker_wait.h"

#include "connection/worker_actions.h"
#include "connection/worker_closes.h"

namespace {

// The time the machine slept since the last wake, by the two clocks; 0
// below kSleptMs, as the two clocks tick at slightly different moments.
uint32_t SleptSinceLastWake(Worker &w) {
  const uint32_t kSleptMs = 1000;
  const uint32_t tick = PlatTickCount();
  const uint32_t awake = PlatAwakeMs();
  const uint32_t passed = tick - w.lastTick;
  const uint32_t awakePassed = awake - w.lastAwake;
  w.lastTick = tick;
  w.lastAwake = awake;
  const uint32_t kSleptMostMs = 0x7FFFFFFF; // what the machine's input holds
  const uint32_t slept = passed > awakePassed ? passed - awakePassed : 0;
  if (slept < kSleptMs) return 0;
  return slept < kSleptMostMs ? slept : kSleptMostMs;
}

} // namespace

void WaitOnce(Worker &w) {
  const uint32_t kSignalsMax = 4 + kAttemptsMax + kClosingMax + 2;
  PlatSignal signals[kSignalsMax];
  uint32_t attemptOf[kSignalsMax];
  uint32_t closingOf[kSignalsMax];
  uint32_t count = 0;
  signals[count++] = w.client->stopSignal;
  const uint32_t wakeAt = w.client->wakeSignal != nullptr ? count : 0;
  if (wakeAt != 0) signals[count++] = w.client->wakeSignal;
  const uint32_t savedAt = w.client->settingsSignal != nullptr ? count : 0;
  if (savedAt != 0) signals[count++] = w.client->settingsSignal;
  const uint32_t watchAt =
      w.live != nullptr && w.live->watch != nullptr ? count : 0;
  if (watchAt != 0) signals[count++] = w.live->watch;
  for (uint32_t i = 0; i < kAttemptsMax; ++i) {
    if (w.client->streams[i] == nullptr) continue;
    attemptOf[count] = i;
    signals[count++] = PlatStreamSignal(w.client->streams[i]);
  }
  const uint32_t closingAt = count;
  count = AddClosingSignals(w, signals, closingOf, count);
  const uint32_t lookupAt = count;
  if (w.lookup != nullptr) signals[count++] = LookupSignal(w.lookup);
  const uint32_t hostThreadAt = count;
  if (w.client->hostThread != nullptr) signals[count++] = w.client->hostThread;

  const uint32_t now = PlatTickCount();
  uint32_t waitMs = MachineWaitMs(w.machine, now);
  if (w.live != nullptr) {
    const uint32_t settleMs = LiveWaitMs(*w.live, now);
    if (settleMs < waitMs) waitMs = settleMs;
  }
  const int32_t woke = PlatWaitAny(signals, count, waitMs);
  w.receivesThisWake = 0;
  const uint32_t slept = SleptSinceLastWake(w);
  const bool told = wakeAt != 0 && woke == static_cast<int32_t>(wakeAt);
  if (woke == 0 || IsStopped(w.client)) {
    Tell(w, kInStop);
    return;
  }
  // The wake goes first: what else woke the wait is then judged after it.
  if (told || slept != 0) Tell(w, kInWoke, 0, 0, static_cast<int32_t>(slept));
  // Nothing more to take: the machine's deadlines come with the next wait.
  if (told) return;
  if (woke == kWaitTimedOut) {
    Tell(w, kInTime);
  } else if (savedAt != 0 && woke == static_cast<int32_t>(savedAt)) {
    // The dialog's save: the next Drain serves what it asked for.
  } else if (watchAt != 0 && woke == static_cast<int32_t>(watchAt)) {
    OnFolderChanged(*w.live, *w.client, PlatTickCount());
  } else if (woke == kWaitFailed || woke < 0) {
    Tell(w, kInWaitFailed, 0, PlatLastError());
  } else if (static_cast<uint32_t>(woke) >= closingAt &&
             static_cast<uint32_t>(woke) < lookupAt) {
    // A closed stream's cancelled operation has ended: it is closed now.
    OnClosingSignal(w, closingOf[woke]);
    Tell(w, kInTime);
  } else if (static_cast<uint32_t>(woke) == lookupAt && w.lookup != nullptr) {
    uint32_t error = 0;
    const LookupOutcome outcome =
        FinishLookup(w.lookup, w.found, &w.foundCount, &error);
    w.lookup = nullptr;
    Tell(w, LookupInput(w, outcome, error));
  } else if (static_cast<uint32_t>(woke) == hostThreadAt &&
             w.client->hostThread != nullptr) {
    // It stays raised: let go of it (the same window is not opened again)
    // and look at the window, which the machine then gives its grace.
    DropHostThread(w);
    Tell(w, HostLook(w, true));
  } else {
    const uint32_t attempt = attemptOf[woke];
    int32_t received = 0;
    const PlatIoState state =
        PlatStreamResult(w.client->streams[attempt], &received);
    // A wake with nothing to collect (a signal raised by an operation
    // already taken) is harmless: the machine's deadlines still count.
    if (state == kIoPending) Tell(w, kInTime);
    else if (w.receiving[attempt]) TellReceived(w, attempt, state, received);
    else if (state == kIoDone) TellConnected(w, attempt);
    else Tell(w, kInConnectFailed, attempt, PlatLastError());
  }
}
