// Map: the worker's own record (the machine, the lookup in flight, what
// each attempt is doing, the inputs still to feed); performing one action;
// feeding the inputs that actions gave at once, the stop checked between;
// the one wait and what woke it; the thread's body.
//
// Every socket, and the lookup, belongs to this thread alone: a stop only
// raises the stop signal, which is the first thing the wait waits for, and
// this thread then closes what it holds. Nothing is ever closed under a
// call still using it.
#include "connection/connection_worker.h"

#include "connection/connection_machine.h"
#include "connection/live_settings.h"
#include "connection/stream_end.h"

namespace {

// Inputs that performed actions gave at once, fed in order before the next
// wait. Each action gives at most three (a keep-alive warning, one about
// the SYN retries, then its outcome), and each fed input asks for at most
// kActionsMax actions.
const uint32_t kInboxSize = 3 * kActionsMax * 2;

struct Worker {
  RcClient *client;
  ButtonOutput *output;
  LookupPool *lookups;
  LiveSettings *live; // null: the settings change at the next start only
  ConnectionMachine machine;
  LookupSlot *lookup; // the lookup in flight, or null
  // The last lookup's answer, which its input points at until it is fed.
  PlatAddress found[kLookupAddressesMax];
  uint32_t foundCount;
  bool receiving[kAttemptsMax]; // the attempt's operation is a receive
  // Streams the actions of one input closed, ended together once they all
  // have been performed (EndStreams).
  PlatStream closing[kAttemptsMax];
  uint32_t closingCount;
  // The window whose thread's signal the client holds (or tried to).
  PlatWindow hostThreadOf;
  uint32_t receivesThisWake;
  // Both clocks at the last wake: the tick count goes on while the machine
  // sleeps and the awake time does not.
  uint32_t lastTick;
  uint32_t lastAwake;
  MachineInput inbox[kInboxSize];
  uint32_t inboxHead;
  uint32_t inboxCount;
};

bool IsStopped(const RcClient *client) {
  return client->runState.load() == Stopped;
}

MachineInput Input(InputKind kind, uint32_t attempt = 0, uint32_t error = 0,
                   int32_t count = 0) {
  MachineInput in = {};
  in.kind = kind;
  in.attempt = attempt;
  in.error = error;
  in.count = count;
  return in;
}

void Tell(Worker &w, const MachineInput &in) {
  if (w.inboxCount == kInboxSize) return; // cannot happen: see kInboxSize
  w.inbox[(w.inboxHead + w.inboxCount++) % kInboxSize] = in;
}

void Tell(Worker &w, InputKind kind, uint32_t attempt = 0, uint32_t error = 0,
          int32_t count = 0) {
  Tell(w, Input(kind, attempt, error, count));
}

MachineInput LookupInput(const Worker &w, LookupOutcome outcome,
                         uint32_t error) {
  MachineInput in = Input(kInLookup, 0, error);
  in.lookup = outcome;
  in.addresses = w.found;
  in.addressCount = outcome == kLookupFound ? w.foundCount : 0;
  return in;
}

// A receive's outcome as the machine takes it.
void TellReceived(Worker &w, uint32_t attempt, PlatIoState state,
                  int32_t received) {
  if (state == kIoFailed)
    Tell(w, kInEnded, attempt, PlatLastError());
  else if (received == 0)
    Tell(w, kInEnded, attempt, 0);
  else
    Tell(w, kInBytes, attempt, 0, received);
}

void Open(Worker &w, const Action &action) {
  const PlatStream stream = PlatStreamOpen(action.address.family);
  if (stream == nullptr) {
    Tell(w, kInSocketFailed, action.attempt, PlatLastError());
    return;
  }
  w.client->streams[action.attempt] = stream;
  w.receiving[action.attempt] = false;
  if (!PlatStreamKeepAlive(stream, kKeepAliveIdleMs, kKeepAliveIntervalMs))
    Tell(w, kInKeepAliveFailed, action.attempt, PlatLastError());
  // On loopback a refused connect is final: one SYN, so that a server
  // coming back is reached by the next attempt, not after the system's
  // retries of this one.
  if (IsLoopback(action.address) && !PlatStreamNoConnectRetries(stream))
    Tell(w, kInNoRetriesFailed, action.attempt, PlatLastError());
  const PlatIoState state =
      PlatStreamConnect(stream, &action.address);
  if (state == kIoDone) Tell(w, kInConnected, action.attempt);
  if (state == kIoFailed)
    Tell(w, kInConnectFailed, action.attempt, PlatLastError());
}

void Receive(Worker &w, uint32_t attempt) {
  const PlatStream stream = w.client->streams[attempt];
  if (stream == nullptr) return;
  w.receiving[attempt] = true;
  int32_t capacity = 0;
  char *space = ReaderSpace(w.machine.reader, *w.client, &capacity);
  int32_t received = 0;
  const PlatIoState state =
      PlatStreamReceive(stream, space, capacity, &received);
  // A receive that ended at once is taken at once, a few per wake; beyond
  // that its raised signal brings it back through the wait.
  if (state == kIoPending ||
      (state == kIoDone && w.receivesThisWake >= kReceivesPerWake))
    return;
  ++w.receivesThisWake;
  TellReceived(w, attempt, state, received);
}

// A look at the host's window, read afresh, as the machine takes it.
// After the end of the thread that made the window held (threadEnded), that
// window counts as gone even before the system has destroyed it.
MachineInput HostLook(const Worker &w, bool threadEnded = false) {
  MachineInput in = Input(kInHostChecked);
  const PlatWindow window = w.output->window.load();
  in.ok = !HostWindowGone(*w.client, window) &&
          !(threadEnded && w.client->hostHadWindow && window == w.hostThreadOf);
  return in;
}

void DropHostThread(Worker &w) {
  if (w.client->hostThread == nullptr) return;
  PlatSignalClose(w.client->hostThread);
  w.client->hostThread = nullptr;
}

// The thread that made the host's window is held in the wait: a host that
// goes ends that thread, and its end wakes the worker at once, where
// otherwise only a timed look would find the window gone. Opened again
// whenever the window read afresh is another one (a host that hands a new
// window over). A window whose thread cannot be had may be gone already: it
// is looked at at once, and then left to the timed looks.
void WatchHostThread(Worker &w) {
  const PlatWindow window = w.output->window.load();
  if (window == w.hostThreadOf) return;
  DropHostThread(w);
  w.hostThreadOf = window;
  if (window == nullptr) return;
  w.client->hostThread = PlatWindowThreadSignal(window);
  if (w.client->hostThread == nullptr) Tell(w, HostLook(w));
}

// New keep-alive values on a connected attempt's stream.
void KeepAlive(Worker &w, uint32_t attempt, uint32_t idleMs,
               uint32_t intervalMs) {
  const PlatStream stream = w.client->streams[attempt];
  if (stream != nullptr && !PlatStreamKeepAlive(stream, idleMs, intervalMs))
    Tell(w, kInKeepAliveFailed, attempt, PlatLastError());
}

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

// The slot is emptied first: were this thread ended by force from here
// on, the stop sequence would not close the stream a second time (its
// handle value may by then be a socket of the host's).
void Close(Worker &w, uint32_t attempt) {
  PlatStream &slot = w.client->streams[attempt];
  if (slot == nullptr || w.closingCount == kAttemptsMax) return;
  w.closing[w.closingCount++] = slot;
  slot = nullptr;
}

// Ends the streams closed so far, all within one bound.
void EndClosed(Worker &w) {
  if (w.closingCount == 0) return;
  const uint32_t left =
      EndStreams(*w.client, w.closing, w.closingCount, kStreamCollectMs);
  w.closingCount = 0;
  if (left != 0)
    TraceLine(w.client->trace, "%u connections could not be closed within "
              "%u ms (their operations never completed): they are left as "
              "they are, and so is the client", left, kStreamCollectMs);
}

// The host went without RcStop: the socket library's start-up and the
// trace (with its writer thread) would keep the module loaded or leak. The
// trace's writer gets a bounded wait, as at a stop: one held up by a slow
// file finishes by itself, and a later RcStop must not wait for it.
void EndWithoutHost(Worker &w) {
  RcClient *client = w.client;
  EndClosed(w); // before the library they belong to is shut down
  if (client->socketLibraryStarted.exchange(false)) PlatNetCleanup();
  CloseClientTrace(client, kTraceCloseWaitMs);
}

void Perform(Worker &w, const Action &action) {
  RcClient *client = w.client;
  switch (action.kind) {
  case kActStartLibrary: {
    // The start-up information lands in the receive buffer and is not read.
    MachineInput in = Input(kInLibrary);
    in.ok = PlatNetStartup(client->receiveBuffer, sizeof client->receiveBuffer);
    if (in.ok) {
      // From here the stop sequence owes the library exactly one shut-down.
      client->socketLibraryStarted.store(true);
    } else {
      in.error = PlatLastError();
    }
    Tell(w, in);
    return;
  }
  case kActLookUp: {
    uint32_t error = 0;
    const LookupOutcome outcome =
        BeginLookup(*w.lookups, client->serverHost, &w.lookup, &error);
    if (outcome == kLookupPending) return;
    w.lookup = nullptr;
    Tell(w, LookupInput(w, outcome, error));
    return;
  }
  case kActAbandonLookup:
    if (w.lookup != nullptr) AbandonLookup(w.lookup);
    w.lookup = nullptr;
    return;
  case kActOpen:
    Open(w, action);
    return;
  case kActReceive:
    Receive(w, action.attempt);
    return;
  case kActClose:
    Close(w, action.attempt);
    return;
  case kActCheckHost:
    Tell(w, HostLook(w));
    return;
  case kActEndWithoutHost:
    EndWithoutHost(w);
    return;
  case kActProbe:
    KeepAlive(w, action.attempt, kWakeProbeIdleMs, kWakeProbeIntervalMs);
    return;
  case kActProbeEnd:
    KeepAlive(w, action.attempt, kKeepAliveIdleMs, kKeepAliveIntervalMs);
    return;
  }
}

// Feeds one input and performs what it asks for. The streams it closed
// (every open one, at a stop) end together, within one bound.
void Feed(Worker &w, const MachineInput &in) {
  Actions actions = {};
  MachineFeed(w.machine, in, PlatTickCount(), actions);
  for (uint32_t i = 0; i < actions.count; ++i) Perform(w, actions.list[i]);
  EndClosed(w);
}

// A change of the settings that is due (the options dialog saved, or an
// edit of the file has settled) is put in force here, between two inputs:
// at a line boundary, and before the next line that comes.
void ServeSettings(Worker &w) {
  if (w.live == nullptr || MachineEnded(w.machine)) return;
  if (ServeLiveSettings(*w.live, *w.client, w.output->names, PlatTickCount()))
    Tell(w, kInServerChanged);
}

// Feeds every input waiting, and those their actions give, in order. A
// stop that came meanwhile goes first: what was waiting no longer matters.
void Drain(Worker &w) {
  ServeSettings(w);
  while (w.inboxCount > 0 && !MachineEnded(w.machine)) {
    ServeSettings(w);
    if (IsStopped(w.client)) {
      w.inboxCount = 0;
      Feed(w, Input(kInStop));
      return;
    }
    const MachineInput in = w.inbox[w.inboxHead];
    w.inboxHead = (w.inboxHead + 1) % kInboxSize;
    --w.inboxCount;
    Feed(w, in);
  }
}

// The one wait: the stop first, so that it is never starved; then the
// system's word that the machine woke, then the options dialog's save and
// the settings file's folder, so that a change comes before the lines
// after it; then every attempt's socket, then the lookup, then the host's
// window's thread; until the machine's next deadline or the settle read's.
// At every wake the clocks are compared as well: the second sign of a
// sleep, and the only one where the system gives no word.
void WaitOnce(Worker &w) {
  const uint32_t kSignalsMax = 4 + kAttemptsMax + 2;
  PlatSignal signals[kSignalsMax];
  uint32_t attemptOf[kSignalsMax];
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
    else if (state == kIoDone) Tell(w, kInConnected, attempt);
    else Tell(w, kInConnectFailed, attempt, PlatLastError());
  }
}

} // namespace

uint32_t ConnectionWorkerMain(void *context) {
  const WorkerContext &worker = *static_cast<const WorkerContext *>(context);
  // Plain storage of the thread's own; a record of a few KiB, zeroed.
  static_assert(sizeof(Worker) < 16 * 1024, "the worker's record fits a stack");
  Worker w = {};
  w.client = worker.client;
  w.output = worker.output;
  w.lookups = worker.lookups;
  w.lastTick = PlatTickCount();
  w.lastAwake = PlatAwakeMs();
  w.live = w.client->liveSettings;
  MachineInit(w.machine, w.client, w.output);
  Tell(w, kInStart);
  bool watching = false;
  for (;;) {
    WatchHostThread(w);
    Drain(w);
    if (MachineEnded(w.machine)) break;
    // The watch is this thread's, as its sockets are: opened and closed
    // here, once the first attempt is on its way, so that it does not
    // delay the first button.
    if (!watching && w.live != nullptr) BeginWatch(*w.live, *w.client);
    watching = true;
    WaitOnce(w);
  }
  DropHostThread(w);
  if (w.live != nullptr) EndWatch(*w.live);
  return 0;
}
