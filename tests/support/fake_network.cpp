// The fake side of the seam's network calls: the socket library, lookups
// from the names a test gives, streams whose connects and receives follow
// the test's script, and the one wait, which moves the clock.
#include <string.h>

#include "client/host_text.h"
#include "fake_state.h"

using fake::Call;
using fake::Fails;
using fake::S;

bool PlatNetStartup(void *, size_t) {
  if (Fails(Call::NetStartup)) return false;
  ++S().net.startups;
  return true;
}
void PlatNetCleanup() { ++S().net.cleanups; }

bool PlatLookupName(const char *name, PlatAddress *out, uint32_t capacity,
                    uint32_t *count) {
  const uint32_t kHostNotFound = 11001; // WSAHOST_NOT_FOUND
  S().net.lookedUp.push_back(name);
  *count = 0;
  if (Fails(Call::Lookup)) return false;
  std::vector<PlatAddress> list;
  auto many = S().net.addresses.find(name);
  auto one = S().net.names.find(name);
  if (many != S().net.addresses.end()) {
    list = many->second;
  } else if (one != S().net.names.end()) {
    PlatAddress address = {};
    address.family = kFamilyIPv4;
    memcpy(address.bytes, &one->second, 4);
    list.push_back(address);
  }
  if (list.empty()) {
    S().lastError = kHostNotFound;
    return false;
  }
  for (const PlatAddress &address : list)
    if (*count < capacity) out[(*count)++] = address;
  return true;
}

namespace {
const uint32_t kNotSocket = 10038;    // WSAENOTSOCK
const uint32_t kRefused = 10061;      // WSAECONNREFUSED
const uint32_t kReset = 10054;        // WSAECONNRESET
const uintptr_t kStreamSignalTag = 0x100000; // stream signals, apart from others

fake::StreamId IdOf(PlatStream stream) {
  return reinterpret_cast<fake::StreamId>(stream);
}

bool IsOpen(fake::StreamId id) {
  for (fake::StreamId open : S().open)
    if (open == id) return true;
  return false;
}

// An operation's outcome: kept for PlatStreamResult, its error for
// PlatLastError.
PlatIoState End(fake::State::Operation &op, PlatIoState state, int32_t received,
                uint32_t error) {
  op.ended = true;
  op.state = state;
  op.received = received;
  op.error = error;
  if (state == kIoFailed) S().lastError = error;
  return state;
}

// The next scripted piece of the connection, for a receive whose bytes are
// due now.
PlatIoState Deliver(fake::State::Operation &op) {
  fake::State &s = S();
  if (s.next >= s.chunks.size()) {
    if (s.end == fake::End::Close) return End(op, kIoDone, 0, 0);
    return End(op, kIoFailed, 0, kReset);
  }
  fake::Chunk &chunk = s.chunks[s.next];
  chunk.advanceMs = 0;
  const size_t n = chunk.bytes.size() < static_cast<size_t>(op.capacity)
                       ? chunk.bytes.size()
                       : static_cast<size_t>(op.capacity);
  memcpy(op.buffer, chunk.bytes.data(), n);
  chunk.bytes.erase(0, n);
  if (chunk.bytes.empty()) ++s.next;
  return End(op, kIoDone, static_cast<int32_t>(n), 0);
}

// The stream whose signal this is, or 0.
fake::StreamId StreamOfSignal(PlatSignal signal) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(signal);
  return value > kStreamSignalTag ? value - kStreamSignalTag : 0;
}
} // namespace

PlatStream PlatStreamOpen(uint16_t) {
  if (Fails(Call::SocketOpen)) return nullptr;
  const fake::StreamId id = S().nextSocket++;
  S().open.push_back(id);
  S().net.opened.push_back(id);
  S().operations[id] = {};
  return reinterpret_cast<PlatStream>(id);
}

bool PlatStreamKeepAlive(PlatStream, uint32_t idleMs, uint32_t intervalMs) {
  if (Fails(Call::KeepAlive)) return false;
  S().net.keepAlives.push_back({idleMs, intervalMs});
  return true;
}

bool PlatStreamNoConnectRetries(PlatStream stream) {
  if (Fails(Call::NoConnectRetries)) return false;
  S().net.noRetries.push_back(IdOf(stream));
  return true;
}

// Beyond its script (or when made to fail), a connect is refused at once.
PlatIoState PlatStreamConnect(PlatStream stream, const PlatAddress *address) {
  fake::State &s = S();
  if (address->family == kFamilyIPv4) {
    uint32_t ipv4 = 0;
    memcpy(&ipv4, address->bytes, 4);
    s.net.connectAddresses.push_back(ipv4);
  }
  char text[kAddressTextSize];
  FormatAddress(*address, text);
  s.net.connectTexts.push_back(text);
  fake::State::Operation &op = s.operations[IdOf(stream)];
  op = {};
  op.exists = true;
  if (Fails(Call::Connect)) return End(op, kIoFailed, 0, s.lastError);
  if (!IsOpen(IdOf(stream))) return End(op, kIoFailed, 0, kNotSocket);
  if (s.nextAttempt >= s.attempts.size()) {
    if (s.atEnd != nullptr) {
      void (*atEnd)(void *) = s.atEnd;
      s.atEnd = nullptr;
      atEnd(s.atEndContext);
    }
    return End(op, kIoFailed, 0, kRefused);
  }
  fake::Attempt &attempt = s.attempts[s.nextAttempt++];
  if (attempt.hangs) return kIoPending;
  if (!attempt.accepted) return End(op, kIoFailed, 0, kRefused);
  fake::ScriptReceives(attempt.chunks, attempt.end);
  return End(op, kIoDone, 0, 0);
}

PlatIoState PlatStreamReceive(PlatStream stream, char *buffer, int32_t capacity,
                              int32_t *received) {
  fake::State &s = S();
  fake::State::Operation &op = s.operations[IdOf(stream)];
  op = {};
  op.exists = true;
  op.buffer = buffer;
  op.capacity = capacity;
  if (Fails(Call::Receive)) return End(op, kIoFailed, 0, s.lastError);
  if (!IsOpen(IdOf(stream))) return End(op, kIoFailed, 0, kNotSocket);
  if (s.next < s.chunks.size() && s.chunks[s.next].advanceMs != 0) {
    op.timed = true;
    op.dueAt = s.now + s.chunks[s.next].advanceMs;
    return kIoPending;
  }
  const PlatIoState state = Deliver(op);
  *received = op.received;
  return state;
}

PlatIoState PlatStreamResult(PlatStream stream, int32_t *received) {
  fake::State::Operation &op = S().operations[IdOf(stream)];
  if (!op.exists || !op.ended) return kIoPending;
  *received = op.received;
  if (op.state == kIoFailed) S().lastError = op.error;
  return op.state;
}

PlatSignal PlatStreamSignal(PlatStream stream) {
  return reinterpret_cast<PlatSignal>(kStreamSignalTag + IdOf(stream));
}

namespace {
const uint32_t kAborted = 995; // ERROR_OPERATION_ABORTED

bool InFlight(fake::StreamId id) {
  auto found = S().operations.find(id);
  return found != S().operations.end() && found->second.exists &&
         !found->second.ended;
}
} // namespace

// A cancelled operation completes at once, aborted, unless the network
// never completes cancelled operations (Net::cancelsComplete).
void PlatStreamCancel(PlatStream stream) {
  const fake::StreamId id = IdOf(stream);
  ++S().net.cancels;
  if (!IsOpen(id)) ++S().net.badCloses;
  if (InFlight(id) && S().net.cancelsComplete)
    End(S().operations[id], kIoFailed, 0, kAborted);
}

// An operation that never completes takes the whole time given.
bool PlatStreamCollect(PlatStream stream, uint32_t timeoutMs) {
  if (!InFlight(IdOf(stream))) return true;
  S().net.collectWaits.push_back(timeoutMs);
  fake::AdvanceFor(timeoutMs);
  return false;
}

bool PlatStreamClose(PlatStream stream) {
  fake::State &s = S();
  const fake::StreamId id = IdOf(stream);
  s.net.closed.push_back(id);
  const bool freed = !InFlight(id);
  if (freed) s.operations.erase(id);
  else s.net.left.push_back(id);
  for (size_t i = 0; i < s.open.size(); ++i) {
    if (s.open[i] == id) {
      s.open.erase(s.open.begin() + i);
      return freed;
    }
  }
  ++s.net.badCloses;
  return freed;
}

// The answer a worker waits for comes from a lookup thread, which runs here
// unless lookups hang. Nothing else happens by itself: time moves by the
// timeout, or up to the first pending receive that is due within it.
// A look without waiting: no wait of the script's, and no hook.
int32_t PlatRaisedAny(const PlatSignal *signals, uint32_t count) {
  fake::State &s = S();
  for (uint32_t i = 0; i < count; ++i) {
    const fake::StreamId id = StreamOfSignal(signals[i]);
    if (id == 0 ? fake::TakeRaised(signals[i])
                : s.operations[id].exists && s.operations[id].ended)
      return static_cast<int32_t>(i);
  }
  return kWaitTimedOut;
}

int32_t PlatWaitAny(const PlatSignal *signals, uint32_t count,
                    uint32_t timeoutMs) {
  fake::State &s = S();
  Fails(Call::SignalWait); // for its hook: a wait does not fail
  s.net.waits.push_back(timeoutMs);
  // A pause waits for the stop and at most the wake from sleep beside it:
  // no stream, no lookup.
  bool pause = true;
  for (uint32_t i = 1; i < count; ++i) {
    const fake::State::Signal *signal = fake::SignalOf(signals[i]);
    pause = pause && signal != nullptr && signal->mode == kResetsOnWake;
  }
  if (pause) s.net.pauses.push_back(timeoutMs);
  if (!s.net.lookupHangs) fake::RunPendingNamed("lookup");
  for (uint32_t i = 0; i < count; ++i) {
    const fake::StreamId id = StreamOfSignal(signals[i]);
    if (id == 0 ? fake::TakeRaised(signals[i])
                : s.operations[id].exists && s.operations[id].ended)
      return static_cast<int32_t>(i);
  }
  int32_t first = kWaitTimedOut;
  uint32_t soonest = timeoutMs;
  for (uint32_t i = 0; i < count; ++i) {
    const fake::StreamId id = StreamOfSignal(signals[i]);
    if (id == 0) continue;
    const fake::State::Operation &op = s.operations[id];
    if (!op.exists || !op.timed) continue;
    const uint32_t in = op.dueAt - s.now;
    if (in <= soonest) {
      soonest = in;
      first = static_cast<int32_t>(i);
    }
  }
  if (first == kWaitTimedOut) {
    // Nothing could ever wake a wait without a time: a test would hang.
    if (timeoutMs == kWaitForever) {
      s.lastError = 6; // ERROR_INVALID_HANDLE
      return kWaitFailed;
    }
    s.now += timeoutMs;
    return kWaitTimedOut;
  }
  s.now += soonest;
  Deliver(s.operations[StreamOfSignal(signals[first])]);
  return first;
}
