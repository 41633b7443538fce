// The world's side of the network: a connection made, a receive that ends
// when bytes or the peer's end come, and the world's events as they fall
// due (a pending connect's outcome, the server's script, keep-alive
// finding a vanished peer, a lookup's answer, a cancelled operation).
//
// Map: a connection; a receive's end; the events.
#include <string.h>

#include <algorithm>

#include "sim_world.h"

namespace sim {

namespace {

const uint32_t kRefused = 10061;  // WSAECONNREFUSED
const uint32_t kReset = 10054;    // WSAECONNRESET
const uint32_t kTimedOut = 10060; // WSAETIMEDOUT
const uint32_t kAborted = 995;    // ERROR_OPERATION_ABORTED
// Windows sends this many keep-alive probes before it gives up.
const uint32_t kKeepAliveProbes = 10;

PlatIoState End(World &w, int32_t i, PlatIoState state, int32_t received,
                uint32_t error) {
  return EndOperation(w, i, state, received, error);
}

} // namespace

int32_t NewConnection(World &w, int32_t stream) {
  Connection c;
  c.stream = stream;
  w.connections.push_back(c);
  const int32_t id = static_cast<int32_t>(w.connections.size() - 1);
  BeginScript(w, id);
  return id;
}

// A receive in flight ends when bytes are there (some of them: the bytes
// are cut at any place), or when the peer's end is.
void TryComplete(World &w, int32_t i) {
  Stream &s = w.streams[i];
  if (s.closed || s.op != Op::kReceive || s.ended || s.connection < 0) return;
  Connection &c = w.connections[s.connection];
  const size_t available = c.bytes.size() - c.taken;
  if (c.end == PeerEnd::kReset) {
    c.unreadSince = kNever;
    End(w, i, kIoFailed, 0, kReset);
    return;
  }
  if (available > 0) {
    size_t n = available < static_cast<size_t>(s.capacity)
                   ? available
                   : static_cast<size_t>(s.capacity);
    if (s.random.Chance(300)) n = 1 + s.random.Below(n);
    memcpy(s.buffer, c.bytes.data() + c.taken, n);
    s.data.assign(c.bytes, c.taken, n);
    c.taken += n;
    if (c.taken > 65536 && c.taken * 2 > c.bytes.size()) {
      c.bytes.erase(0, c.taken);
      c.taken = 0;
    }
    // What is left waits from now on for the next receive.
    c.unreadSince = c.bytes.size() > c.taken || c.end == PeerEnd::kClosed
                        ? w.now : kNever;
    End(w, i, kIoDone, static_cast<int32_t>(n), 0);
    return;
  }
  c.unreadSince = kNever;
  if (c.end == PeerEnd::kClosed) End(w, i, kIoDone, 0, 0);
  else if (c.end == PeerEnd::kVanished && c.vanishNoticed)
    End(w, i, kIoFailed, 0, kTimedOut);
}

void HandleEvent(World &w, const Event &e) {
  switch (e.kind) {
  case EventKind::kConnectOutcome: {
    Stream &s = w.streams[e.id];
    if (s.closed || s.generation != e.generation || s.op != Op::kConnect) return;
    // A server that went meanwhile refuses after all.
    if (!s.connectSucceeds || !ServerAccepts(w, s.server)) {
      End(w, e.id, kIoFailed, 0, kRefused);
      return;
    }
    s.connection = NewConnection(w, e.id);
    End(w, e.id, kIoDone, 0, 0);
    return;
  }
  case EventKind::kServerStep:
    ServerStep(w, e.id);
    return;
  case EventKind::kCancelled: {
    Stream &s = w.streams[e.id];
    if (s.generation != e.generation || s.ended) return;
    End(w, e.id, kIoFailed, 0, kAborted);
    return;
  }
  case EventKind::kServerFault:
    if (w.connections[e.id].live && w.connections[e.id].end == PeerEnd::kNone)
      Fault(w, e.id);
    return;
  case EventKind::kServerTail: {
    Connection &c = w.connections[e.id];
    if (!c.live || c.end != PeerEnd::kNone) return;
    c.bytes += c.tail;
    c.tail.clear();
    if (c.unreadSince == kNever) c.unreadSince = w.now;
    c.lastTraffic = w.now;
    TryComplete(w, c.stream);
    return;
  }
  case EventKind::kKeepAliveEnd: {
    Connection &c = w.connections[e.id];
    if (!c.live || c.end != PeerEnd::kVanished) return;
    const Stream &s = w.streams[c.stream];
    if (!s.keepAlive) return; // nothing ever notices
    const uint64_t probesFrom =
        std::max(c.lastTraffic + s.keepAliveIdleMs, s.keepAliveSetAt);
    const uint64_t due =
        probesFrom + uint64_t{kKeepAliveProbes} * s.keepAliveIntervalMs;
    if (w.now < due) {
      w.Schedule(due, EventKind::kKeepAliveEnd, e.id);
      return;
    }
    c.vanishNoticed = true;
    Log(w, "connection %d: keep-alive finds the peer gone", e.id);
    TryComplete(w, c.stream);
    return;
  }
  case EventKind::kLookupAnswer:
    LookupAnswers(w, e.id);
    return;
  case EventKind::kServerLife:
    ServerLife(w, e.id, e.generation);
    return;
  case EventKind::kTimedEdit:
    WriteTimedEdit(w);
    return;
  case EventKind::kNewNames:
    NewNames(w, e.id);
    Log(w, "the name service answers afresh for server %d", e.id);
    return;
  }
}

} // namespace sim
