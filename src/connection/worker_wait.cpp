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
  const uint32_t kNone = kSignalsMax;
  uint32_t count = 0;
  signals[count++] = w.client->stopSignal;
  const uint32_t savedAt = w.client->settingsSignal != nullptr ? count : kNone;
  if (savedAt != kNone) signals[count++] = w.client->settingsSignal;
  const uint32_t streamsFrom = count;
  for (uint32_t i = 0; i < kAttemptsMax; ++i) {
    if (w.client->streams[i] == nullptr) continue;
    attemptOf[count] = i;
    signals[count++] = PlatStreamSignal(w.client->streams[i]);
  }
  const uint32_t streamsTo = count;
  count = AddClosingSignals(w, signals, closingOf, count);
  const uint32_t closingTo = count;
  const uint32_t wakeAt = w.client->wakeSignal != nullptr ? count : kNone;
  if (wakeAt != kNone) signals[count++] = w.client->wakeSignal;
  const uint32_t lookupAt = w.lookup != nullptr ? count : kNone;
  if (lookupAt != kNone) signals[count++] = LookupSignal(w.lookup);
  const uint32_t hostThreadAt =
      w.client->hostThread != nullptr ? count : kNone;
  if (hostThreadAt != kNone) signals[count++] = w.client->hostThread;
  const PlatSignal watch =
      w.live != nullptr ? SettingsWatchSignal(*w.live) : nullptr;
  const uint32_t watchAt = watch != nullptr ? count : kNone;
  if (watchAt != kNone) signals[count++] = watch;

  const uint32_t now = PlatTickCount();
  uint32_t waitMs = MachineWaitMs(w.machine, now);
  if (w.live != nullptr) {
    const uint32_t liveMs = SettingsWaitMs(*w.live, now);
    if (liveMs < waitMs) waitMs = liveMs;
  }
  const int32_t woke = PlatWaitAny(signals, count, waitMs);
  // Every signal after the one that woke the wait is looked at too,
  // without waiting, and served in this wake: a busy source late in the
  // order then costs the ones before it one wake, never a wait of their
  // own, and one that stays raised (the host's thread) is served once.
  bool raised[kSignalsMax] = {};
  if (woke >= 0) {
    raised[woke] = true;
    uint32_t from = static_cast<uint32_t>(woke) + 1;
    while (from < count) {
      const int32_t next = PlatRaisedAny(signals + from, count - from);
      if (next < 0) break;
      raised[from + static_cast<uint32_t>(next)] = true;
      from += static_cast<uint32_t>(next) + 1;
    }
  }
  w.receivesThisWake = 0;
  const uint32_t slept = SleptSinceLastWake(w);
  if (woke == 0 || IsStopped(w.client)) {
    Tell(w, kInStop);
    return;
  }
  // The wake goes first: what else woke the wait is then judged after it.
  const bool told = wakeAt != kNone && raised[wakeAt];
  if (told || slept != 0) Tell(w, kInWoke, 0, 0, static_cast<int32_t>(slept));
  if (woke == kWaitTimedOut) {
    Tell(w, kInTime);
    return;
  }
  if (woke < 0) {
    Tell(w, kInWaitFailed, 0, PlatLastError());
    return;
  }
  // The dialog's save (savedAt): the next Drain serves what it asked for.
  for (uint32_t at = streamsFrom; at < streamsTo; ++at) {
    if (!raised[at]) continue;
    const uint32_t attempt = attemptOf[at];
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
  // A closed stream's cancelled operation has ended: it is closed now.
  for (uint32_t at = streamsTo; at < closingTo; ++at)
    if (raised[at]) OnClosingSignal(w, closingOf[at]);
  if (lookupAt != kNone && raised[lookupAt]) {
    uint32_t error = 0;
    const LookupOutcome outcome =
        FinishLookup(w.lookup, w.found, &w.foundCount, &error);
    w.lookup = nullptr;
    Tell(w, LookupInput(w, outcome, error));
  }
  if (hostThreadAt != kNone && raised[hostThreadAt]) {
    // It stays raised: let go of it (the same window is not opened again)
    // and look at the window, which the machine then gives its grace.
    DropHostThread(w);
    Tell(w, WindowLook(w, true));
  }
  if (watchAt != kNone && raised[watchAt])
    OnWatchWake(*w.live, *w.client, PlatTickCount());
}
