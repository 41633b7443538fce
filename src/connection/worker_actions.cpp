// Map: a receive's outcome told; opening an attempt and receiving on it;
// the host's window looked at and its thread held; keep-alive values;
// streams closed and ended; the end without a host; one action performed.
// Every socket, and the lookup, is the worker's thread's alone (see
// connection_worker.cpp).
#include "connection/worker_actions.h"

#include "connection/worker_closes.h"

void TellConnected(Worker &w, uint32_t attempt) {
  char *buffer = TakeBuffer(w, attempt);
  if (buffer == nullptr) {
    // Every buffer is held by a closed stream whose receive never ended
    // (a provider that never completes its cancels): this connection
    // would have nowhere to receive into that nothing else writes.
    Tell(w, kInConnectFailed, attempt, kNoBufferError);
    return;
  }
  MachineInput in = Input(kInConnected, attempt);
  in.generation = w.generation[attempt];
  in.buffer = buffer;
  Tell(w, in);
}

void TellReceived(Worker &w, uint32_t attempt, PlatIoState state,
                  int32_t received) {
  if (state == kIoFailed)
    Tell(w, kInEnded, attempt, PlatLastError());
  else if (received == 0)
    Tell(w, kInEnded, attempt, 0);
  else
    Tell(w, kInBytes, attempt, 0, received);
}

namespace {

void Open(Worker &w, const Action &action) {
  w.generation[action.attempt] = action.generation;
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
  if (state == kIoDone) TellConnected(w, action.attempt);
  if (state == kIoFailed)
    Tell(w, kInConnectFailed, action.attempt, PlatLastError());
}

void Receive(Worker &w, uint32_t attempt) {
  const PlatStream stream = w.client->streams[attempt];
  if (stream == nullptr) return;
  w.receiving[attempt] = true;
  // The reader's connection receives into the reader's space; another (a
  // server tried back that accepted, not taken yet) into its own buffer
  // whole, and the machine drops what it brings.
  int32_t capacity = 0;
  char *space = nullptr;
  const int32_t buffer = w.bufferOf[attempt];
  char *own = buffer >= 0 ? w.client->receiveBuffers[buffer] : nullptr;
  if (own != nullptr && own != w.machine.reader.buffer) {
    space = own;
    capacity = static_cast<int32_t>(kReceiveBufferSize);
  } else {
    space = ReaderSpace(w.machine.reader, &capacity);
  }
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

} // namespace

MachineInput WindowLook(const Worker &w, bool threadEnded) {
  MachineInput in = Input(kInWindowLooked);
  const PlatWindow window = w.output->window.load();
  in.ok = !HostWindowGone(*w.client, window) &&
          !(threadEnded && w.client->hostHadWindow && window == w.hostThreadOf);
  return in;
}

void DropHostThread(Worker &w) {
  // The slot is emptied first: a stop that ends this thread by force finds
  // either the signal (and closes it) or nothing, never one closed.
  const PlatSignal signal = w.client->hostThread;
  w.client->hostThread = nullptr;
  if (signal != nullptr) PlatSignalClose(signal);
}

void WatchHostThread(Worker &w) {
  const PlatWindow window = w.output->window.load();
  if (window == w.hostThreadOf) return;
  DropHostThread(w);
  w.hostThreadOf = window;
  if (window == nullptr) return;
  w.client->hostThread = PlatWindowThreadSignal(window);
  if (w.client->hostThread == nullptr) Tell(w, WindowLook(w));
}

namespace {

// New keep-alive values on a connected attempt's stream.
void KeepAlive(Worker &w, uint32_t attempt, uint32_t idleMs,
               uint32_t intervalMs) {
  const PlatStream stream = w.client->streams[attempt];
  if (stream != nullptr && !PlatStreamKeepAlive(stream, idleMs, intervalMs))
    Tell(w, kInKeepAliveFailed, attempt, PlatLastError());
}

} // namespace

namespace {

// The host went without RcStop: the socket library's start-up and the
// trace (with its writer thread) would keep the module loaded or leak. The
// trace's writer gets a bounded wait, as at a stop: one held up by a slow
// file finishes by itself, and a later RcStop must not wait for it.
void EndWithoutHost(Worker &w) {
  RcClient *client = w.client;
  // Before the library they belong to is shut down.
  EndEveryStream(w);
  if (client->socketLibraryStarted.exchange(false)) PlatNetCleanup();
  CloseClientTrace(client, kTraceCloseWaitMs);
}

} // namespace

void Perform(Worker &w, const Action &action) {
  RcClient *client = w.client;
  switch (action.kind) {
  case kActStartLibrary: {
    // The start-up information lands in the receive buffer and is not read.
    MachineInput in = Input(kInLibrary);
    in.ok = PlatNetStartup(client->receiveBuffers[0],
                           sizeof client->receiveBuffers[0]);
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
    // The worker holds one lookup: one still held is let go, never lost.
    if (w.lookup != nullptr) AbandonLookup(w.lookup);
    w.lookup = nullptr;
    w.lookupGeneration = action.generation;
    uint32_t error = 0;
    const LookupOutcome outcome =
        BeginLookup(*w.lookups, action.name, &w.lookup, &error);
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
    CloseStream(w, action.attempt);
    return;
  case kActLookAtWindow:
    Tell(w, WindowLook(w));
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
  case kActTakeMore:
    // Fed at once by the loop that performs the answer (Feed).
    return;
  }
}
