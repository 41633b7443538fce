// The network side of the seam as the world answers it: the socket
// library, the name service, streams whose connects and receives the world
// decides (its events that end them are in sim_events.cpp).
//
// Map: helpers (a stream from its handle, an operation's end, the model
// told); the library and the name service; streams: open, keep-alive,
// connect, receive, result, signal, cancel, collect, close.
#include <string.h>

#include "sim_world.h"

using sim::gWorld;
using sim::World;

namespace {

World &W() { return *gWorld; }

const uint32_t kRefused = 10061;  // WSAECONNREFUSED

int32_t StreamIndex(World &w, PlatStream stream, const char *call) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(stream);
  if (stream == nullptr || value - 1 >= w.streams.size()) {
    sim::Violation(w, "%s on a stream never made", call);
    return -1;
  }
  const int32_t i = static_cast<int32_t>(value - 1);
  if (w.streams[i].closed) {
    sim::Violation(w, "%s on stream %d after its close", call, i);
    return -1;
  }
  if (!w.inWorker) sim::Violation(w, "%s on stream %d off the worker", call, i);
  return i;
}

} // namespace

namespace sim {

PlatIoState EndOperation(World &w, int32_t i, PlatIoState state,
                         int32_t received, uint32_t error) {
  sim::Stream &s = w.streams[i];
  s.ended = true;
  s.endedAt = w.now;
  s.state = state;
  s.received = received;
  s.error = error;
  sim::RaiseSignal(w, s.signal);
  return state;
}

} // namespace sim

namespace {

using sim::EndOperation;

// One operation at a time on a stream: a new one while the last is still
// in flight means the worker took another's completion for this one's.
void Begin(World &w, int32_t i, sim::Op op) {
  sim::Stream &s = w.streams[i];
  if (s.op != sim::Op::kNone && !s.ended)
    sim::Violation(w, "%s on stream %d while its %s is still in flight",
                   op == sim::Op::kConnect ? "a connect" : "a receive", i,
                   s.op == sim::Op::kConnect ? "connect" : "receive");
  s.op = op;
  s.ended = false;
  s.told = false;
  ++s.generation;
  w.signals[s.signal].raised = false;
}

// The model takes what the worker takes, when it takes it: from the
// connection read, not from a candidate of the fail-back (its bytes are
// received and dropped until it is taken).
void Tell(World &w, int32_t i) {
  sim::Stream &s = w.streams[i];
  if (s.told || s.oldServer || !s.ended || s.op != sim::Op::kReceive) return;
  if (s.candidate) sim::ResolveTake(w);
  s.told = true;
  if (s.candidate) {
    if (s.state != kIoDone || s.received == 0)
      sim::Log(w, "stream %d: the candidate's connection ends", i);
    else
      sim::Log(w, "stream %d: the candidate's %d bytes dropped", i, s.received);
    return;
  }
  if (s.state == kIoDone && s.received > 0) {
    // Fed to the model when the worker has fed its machine (FlushHeld).
    if (w.heldUnsure) {
      w.heldBytes += s.data;
    } else {
      sim::FlushHeld(w);
      w.heldBytes = s.data;
      w.heldAt = w.Tick64();
      w.heldUnsure = w.connectInWake;
    }
    w.mainBytesAt = w.now;
    w.mainBytesTick = w.heldAt;
  } else {
    sim::SettleHeld(w);
    sim::Log(w, "stream %d: the connection ends (%s)", i,
             s.state == kIoDone ? "closed" : "lost");
    w.dropAt = w.now;
    w.reachExcused = false;
    sim::CountEndEdges(w, w.Tick64());
    w.model.ConnectionEnd(w.Tick64());
    w.connectionEnded = true;
    sim::ListMainEnded(w);
    sim::CheckWakeReplaced(w);
  }
}

} // namespace

namespace sim {

// Only the worker's own calls show that it took what ended at once: a call
// of the host's meanwhile (while the worker waits in a collect) does not.
void TellUntold(World &w) {
  if (w.untold < 0 || !w.inWorker) return;
  const int32_t i = w.untold;
  w.untold = -1;
  Tell(w, i);
}

} // namespace sim

extern "C" {

bool PlatNetStartup(void *, size_t) {
  World &w = W();
  sim::TellUntold(w);
  sim::NoteAction(w);
  if (w.network.Chance(3)) {
    w.reachExcused = true;
    w.lastError = 10091; // WSASYSNOTREADY
    sim::Log(w, "the socket library does not start");
    return false;
  }
  ++w.netStarted;
  return true;
}

void PlatNetCleanup() {
  World &w = W();
  // On a lookup thread its answer is written by now: what comes next is a
  // step of its own.
  sim::LookupStep(w);
  if (--w.netStarted < 0) sim::Violation(w, "a socket library shut-down too many");
}

bool PlatLookupName(const char *name, PlatAddress *out, uint32_t capacity,
                    uint32_t *count) {
  World &w = W();
  *count = 0;
  if (w.runningLookup < 0) {
    sim::Violation(w, "a lookup off a lookup thread");
    return false;
  }
  // The call blocks until the name service answers.
  sim::AwaitLookupAnswer(w);
  const sim::Thread &t = w.threads[w.runningLookup];
  if (!t.lookupFound) {
    w.lastError = t.lookupError;
    return false;
  }
  // A name of none of the world's servers is no name.
  const int32_t server = sim::ServerNamed(w, name);
  if (server < 0) {
    w.lastError = 11001; // WSAHOST_NOT_FOUND
    return false;
  }
  for (const sim::Address &a : w.servers[server].named)
    if (*count < capacity) out[(*count)++] = a.address;
  return true;
}

PlatStream PlatStreamOpen(uint16_t family) {
  World &w = W();
  sim::TellUntold(w);
  sim::NoteAction(w);
  if (w.network.Chance(2)) {
    w.reachExcused = true;
    w.lastError = 10055; // WSAENOBUFS
    // An attempt with no socket fails unseen: the world loses track of
    // the round over the list until the next begins.
    w.roundEntry = -1;
    sim::ListNoStream(w);
    return nullptr;
  }
  const uint32_t signal = static_cast<uint32_t>(w.signals.size());
  const int32_t index = static_cast<int32_t>(w.streams.size());
  // A stream's signal stays raised until its next operation starts.
  w.signals.push_back(sim::Signal{kStaysRaised, false, false, index});
  sim::Stream s = {};
  s.family = family;
  s.signal = signal;
  s.connection = -1;
  s.random = sim::Random(sim::Random::Key(w.seed, World::kStreams,
                                          static_cast<uint64_t>(index)));
  w.streams.push_back(s);
  return reinterpret_cast<PlatStream>(static_cast<uintptr_t>(index) + 1);
}

// The world's refused connects fail at once already: one SYN or many.
bool PlatStreamNoConnectRetries(PlatStream stream) {
  return StreamIndex(W(), stream, "no connect retries") >= 0;
}

bool PlatStreamKeepAlive(PlatStream stream, uint32_t idleMs,
                         uint32_t intervalMs) {
  World &w = W();
  const int32_t i = StreamIndex(w, stream, "keep-alive");
  if (i < 0) return false;
  // Now and then a new socket takes no keep-alive (later changes of the
  // values are taken).
  if (!w.streams[i].keepAlive && w.streams[i].random.Chance(5)) {
    sim::Log(w, "stream %d: keep-alive could not be set", i);
    w.streams[i].keepAliveFailed = true;
    w.lastError = 10042; // WSAENOPROTOOPT
    return false;
  }
  sim::Stream &s = w.streams[i];
  // The short values of a wake's probe come only after a sleep (the
  // system's word of a wake comes at one; the clocks show one by the
  // time slept), on the connection of the moment or the next one made
  // (within the longest look at the host, 5 minutes).
  if (idleMs < 10000 && (w.lastJumpAt == sim::kNever || w.now - w.lastJumpAt > 300000))
    sim::Violation(w, "stream %d gets a wake's probe, but the machine has not slept", i);
  s.keepAlive = true;
  s.keepAliveIdleMs = idleMs;
  s.keepAliveIntervalMs = intervalMs;
  s.keepAliveSetAt = w.now;
  sim::Log(w, "stream %d: keep-alive %u ms, then every %u ms", i, idleMs,
           intervalMs);
  // A peer already gone is probed by the new values from now on.
  if (s.connection >= 0 && w.connections[s.connection].end == sim::PeerEnd::kVanished)
    w.Schedule(w.now + 1, sim::EventKind::kKeepAliveEnd, s.connection);
  return true;
}

PlatIoState PlatStreamConnect(PlatStream stream, const PlatAddress *address) {
  World &w = W();
  sim::TellUntold(w);
  const int32_t i = StreamIndex(w, stream, "a connect");
  if (i < 0) return kIoFailed;
  sim::FlushHeld(w);
  if (address->family != w.streams[i].family)
    sim::Violation(w, "a connect to an address of the other family");
  sim::CheckServerReached(w, *address);
  Begin(w, i, sim::Op::kConnect);
  // Where the address leads, as its server is now.
  sim::Route route = sim::Route::kRefuses;
  w.streams[i].server = sim::Destination(w, *address, &route, &w.streams[i].entry);
  sim::ListConnect(w, i);
  sim::Log(w, "stream %d: a connect to server %d (%s, port %u): %s", i,
           w.streams[i].server,
           w.streams[i].entry.form == sim::EntryKey::kName ? "its name"
                                                           : "a literal",
           address->port,
           route == sim::Route::kServer    ? "it listens"
           : route == sim::Route::kRefuses ? "refused"
           : route == sim::Route::kDrops   ? "dropped"
                                           : "answered late");
  uint64_t after = 0;
  w.streams[i].connectSucceeds = route == sim::Route::kServer ||
                                 route == sim::Route::kSlow;
  switch (route) {
  case sim::Route::kServer:
    if (w.streams[i].random.Chance(500)) {
      // Connected at once, as a loopback connect may be.
      w.streams[i].connection = sim::NewConnection(w, i);
      w.streams[i].connectTaken = true;
      return EndOperation(w, i, kIoDone, 0, 0);
    }
    after = w.streams[i].random.Skewed(1, 40);
    break;
  case sim::Route::kSlow:
    after = w.streams[i].random.Range(3000, 7000);
    break;
  case sim::Route::kRefuses:
    if (w.streams[i].random.Chance(700)) {
      w.lastError = kRefused;
      w.streams[i].connectTaken = true;
      return EndOperation(w, i, kIoFailed, 0, kRefused);
    }
    after = w.streams[i].random.Skewed(1, 300);
    break;
  case sim::Route::kDrops:
    after = sim::kNever;
    // A few addresses of a name keep their connect even when cancelled (a
    // machine that is off does not: its cancel completes).
    w.streams[i].stuck = w.streams[i].random.Chance(20) &&
                         w.streams[i].entry.form == sim::EntryKey::kName &&
                         sim::ServerAccepts(w, w.streams[i].server);
    break;
  }
  if (after != sim::kNever) {
    w.Schedule(w.now + after, sim::EventKind::kConnectOutcome, i,
               w.streams[i].generation);
    sim::TimedEditAtConnect(w, after);
  }
  return kIoPending;
}

PlatIoState PlatStreamReceive(PlatStream stream, char *buffer,
                              int32_t capacity, int32_t *received) {
  World &w = W();
  sim::TellUntold(w);
  sim::FlushHeld(w);
  sim::MaybePreempt(w);
  sim::NoteAction(w);
  const int32_t i = StreamIndex(w, stream, "a receive");
  if (i < 0) return kIoFailed;
  sim::Stream &s = w.streams[i];
  if (s.connection < 0) {
    sim::Violation(w, "a receive on stream %d, which never connected", i);
    return kIoFailed;
  }
  if (capacity <= 0) sim::Violation(w, "a receive of %d bytes", capacity);
  if (!s.reading) {
    s.reading = true;
    w.readStreams.push_back(i);
    sim::CheckKeepAlive(w, i);
    sim::ListFirstReceive(w, i);
  }
  Begin(w, i, sim::Op::kReceive);
  s.buffer = buffer;
  s.capacity = capacity;
  sim::TryComplete(w, i);
  if (!s.ended) return kIoPending;
  // The worker takes what ended at once a moment later (after the other
  // actions of what it is doing, which may wait for cancelled operations):
  // the model takes it then, at the time the worker takes it.
  w.untold = i;
  *received = s.received;
  if (s.state == kIoFailed) w.lastError = s.error;
  return s.state;
}

PlatIoState PlatStreamResult(PlatStream stream, int32_t *received) {
  World &w = W();
  sim::TellUntold(w);
  const int32_t i = StreamIndex(w, stream, "a result");
  if (i < 0) return kIoFailed;
  sim::Stream &s = w.streams[i];
  sim::FlushHeld(w);
  if (s.op == sim::Op::kNone) sim::Violation(w, "a result with nothing in flight");
  if (!s.ended) return kIoPending;
  if (s.op == sim::Op::kConnect) s.connectTaken = true;
  if (s.op == sim::Op::kConnect && s.state == kIoDone && w.mainStream >= 0)
    w.connectInWake = true;
  Tell(w, i);
  *received = s.received;
  if (s.state == kIoFailed) w.lastError = s.error;
  return s.state;
}

PlatSignal PlatStreamSignal(PlatStream stream) {
  World &w = W();
  const int32_t i = StreamIndex(w, stream, "a signal");
  if (i < 0) return nullptr;
  return reinterpret_cast<PlatSignal>(static_cast<uintptr_t>(w.streams[i].signal) + 1);
}

// A cancelled operation completes a moment later, aborted; an attempt the
// network drops may never complete even when cancelled.
void PlatStreamCancel(PlatStream stream) {
  World &w = W();
  sim::NoteAction(w);
  const int32_t i = StreamIndex(w, stream, "a cancel");
  if (i < 0) return;
  sim::FlushHeld(w);
  sim::Stream &s = w.streams[i];
  if (s.op == sim::Op::kNone || s.ended || s.cancelled) return;
  // A receive cancelled is a connection let go, as its close is later.
  if (s.op == sim::Op::kReceive) sim::ListClosed(w, i);
  s.cancelled = true;
  if (s.stuck) {
    sim::Log(w, "stream %d: its cancelled connect never completes", i);
    return;
  }
  w.Schedule(w.now + w.streams[i].random.Below(3), sim::EventKind::kCancelled, i,
             s.generation);
}

// Waits, as the worker's one wait does, for the operation to complete.
bool PlatStreamCollect(PlatStream stream, uint32_t timeoutMs) {
  World &w = W();
  const int32_t i = StreamIndex(w, stream, "a collect");
  if (i < 0) return false;
  sim::Stream &s = w.streams[i];
  if (s.op == sim::Op::kNone || s.ended) return true;
  if (timeoutMs > sim::kLongestCollectMs)
    sim::Violation(w, "a collect of %u ms", timeoutMs);
  if (timeoutMs == 0) return false;
  sim::Coroutine &c = w.worker;
  c.waiting = true;
  c.waitSignals.assign(1, s.signal);
  c.waitUntil = w.now + timeoutMs;
  w.collecting = true;
  while (!s.ended && w.now < c.waitUntil) {
    sim::YieldToHost(w);
    if (!s.ended && w.now < c.waitUntil) c.waiting = true;
  }
  c.waiting = false;
  w.collecting = false;
  w.lastCollectAt = w.now; // what came meanwhile waited for this

  return s.ended;
}

bool PlatStreamClose(PlatStream stream) {
  World &w = W();
  sim::NoteAction(w);
  const uintptr_t value = reinterpret_cast<uintptr_t>(stream);
  if (stream == nullptr || value - 1 >= w.streams.size()) {
    sim::Violation(w, "a close of a stream never made");
    return false;
  }
  const int32_t i = static_cast<int32_t>(value - 1);
  sim::FlushHeld(w);
  sim::Stream &s = w.streams[i];
  if (s.closed) {
    sim::Violation(w, "stream %d closed twice", i);
    return false;
  }
  sim::ListClosed(w, i);
  s.closed = true;
  if (s.connection >= 0) w.connections[s.connection].live = false;
  const bool freed = s.op == sim::Op::kNone || s.ended;
  // One whose operation never completed is left to the system for good,
  // its signal with it.
  if (!freed) {
    s.left = true;
    sim::Log(w, "stream %d: left with its operation in flight", i);
    return false;
  }
  ++s.generation;
  w.signals[s.signal].closed = true;
  return true;
}

} // extern "C"

