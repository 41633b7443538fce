// The world's records below the world itself: its clock's constants, the
// seam's handles as the world keeps them (signals, streams), the network's
// addresses, servers and connections, the server's script, the events, the
// threads and their coroutines, a host call, the statistics and the rules'
// edges counted.
#pragma once

#include <setjmp.h>
#include <stdint.h>
#include <ucontext.h>

#include <deque>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "press_model.h"
#include "sim_random.h"

struct RcClient;

namespace sim {

// The world's time is milliseconds since the run began, awake time only;
// the tick count the core reads is that plus where the clock started plus
// every jump (a machine's sleep), in half the seeds moving as Windows'
// does, in steps of 15 or 16 ms (64 a second), while waits end on the
// world's finer clock: a timed-out wait may return before the tick count
// shows its time.
const uint64_t kNever = ~0ull;
// The longest the core may wait for cancelled operations to complete.
const uint32_t kLongestCollectMs = 1000;

struct Signal {
  PlatSignalMode mode;
  bool raised;
  bool closed;
  int32_t stream; // the stream this signal belongs to, or -1
};

enum class Op { kNone, kConnect, kReceive };

// What an address does with a connect.
enum class Route { kServer, kRefuses, kDrops, kSlow };

struct Address {
  PlatAddress address;
  Route route;
};

// One entry of a Host list as the module tells entries apart: the form
// (an IPv4 or an IPv6 literal, or a name), the server it leads to, and
// its port.
struct EntryKey {
  enum Form : uint8_t { kIPv4, kIPv6, kName } form = kIPv4;
  int32_t server = -1;
  uint16_t port = 0;
  bool operator==(const EntryKey &o) const {
    return form == o.form && server == o.server && port == o.port;
  }
};

struct Stream {
  uint16_t family;
  bool closed;
  uint32_t signal; // index into signals
  bool keepAlive;
  uint32_t keepAliveIdleMs, keepAliveIntervalMs;
  uint64_t keepAliveSetAt; // probes begin no earlier than the last setting
  bool keepAliveFailed;    // its first setting failed: a gone peer may go unnoticed
  Op op;
  bool ended;
  PlatIoState state;
  int32_t received;
  uint32_t error;
  char *buffer;
  int32_t capacity;
  bool told;    // the outcome has gone to the model
  bool reading; // a receive was made: this is a connection being read
  bool oldServer = false; // open when the server changed: nothing more counts
  int32_t connection; // -1: none
  uint64_t generation; // events for an earlier operation are stale
  bool connectSucceeds; // a pending connect's outcome, decided at its start
  bool cancelled;
  bool stuck; // its connect never completes, even when cancelled
  bool left;  // closed with its operation in flight: the system keeps it
  uint64_t endedAt; // awake ms its last operation ended (for the reading check)
  std::string data; // what the last receive brought
  Random random; // the network's decisions for this stream
  // The list of servers: the server and entry this stream's connect went
  // to (-1: no server of the world), and whether it is a candidate of
  // the fail-back, whose bytes the module receives and drops.
  int32_t server = -1;
  EntryKey entry = {};
  bool candidate = false;
  bool connectTaken = false; // the worker took its connect's outcome
};

enum class PeerEnd { kNone, kClosed, kReset, kVanished };

// A server of the world, with a lifetime of its own: it listens, refuses
// (nothing listens), or its machine is off (the SYNs are dropped); its
// name's addresses, and the name service's mood for that name (its
// lookups hang until a moment, or answer late).
struct Server {
  enum State { kUp, kRefuses, kDrops } state = kUp;
  uint64_t upSince = 0;   // awake ms it listens since (while kUp)
  bool wasOff = false;    // its machine was off before it listened again
  std::vector<Address> named;
  uint64_t lookupsHangUntil = 0;
  uint64_t lookupsLateMs = 0;
  uint64_t lifeGeneration = 0;
  Random random{0};
};

// What the server is doing on one connection.
struct Script {
  enum Kind { kPause, kHold, kTrickle } kind = kPause;
  std::string button, remote;
  uint32_t count = 0;
  uint64_t holdUntil = 0; // a hold's last repeat (or a trickle's)
  uint64_t trickled = 0;  // names a trickle has sent
  bool counts = true;     // the server counts repeats
  bool crlf = false;      // its lines end in CR LF
  uint64_t faultAt = 0;   // when this connection meets its fault
  std::string rearm;      // a hold of this button begins at the next step
};

struct Connection {
  int32_t stream;
  std::string bytes; // arrived and not yet received, from taken on
  size_t taken = 0;
  PeerEnd end = PeerEnd::kNone;
  bool vanishNoticed = false;
  uint64_t lastTraffic = 0;
  Script script;
  bool live = true; // the server still writes to it
  std::string tail; // the rest of a line the server writes a moment later
  // Since when something the server sent (bytes, its end) waits with no
  // receive in flight to take it; kNever: nothing waits.
  uint64_t unreadSince = ~0ull;
  Random random; // the server's decisions on this connection
};

enum class EventKind {
  kConnectOutcome, // a pending connect ends (stream, generation)
  kServerStep,     // the server's script moves on (connection)
  kServerTail,     // the rest of a line written in two parts (connection)
  kServerFault,    // the connection's fault, now (connection)
  kCancelled,      // a cancelled operation completes (stream, generation)
  kKeepAliveEnd,   // keep-alive finds a vanished peer (connection)
  kLookupAnswer,   // a lookup thread runs (thread)
  kTimedEdit,      // another program's change of server, timed to the worker
  kNewNames,       // the name service answers afresh (after an empty answer)
  kServerLife,     // a server goes, or listens again (server, its
                   // lifetime's generation: a restart begins another)
};

struct Event {
  uint64_t at;
  uint64_t order;
  EventKind kind;
  int32_t id;
  uint64_t generation;
  bool operator>(const Event &o) const {
    return at != o.at ? at > o.at : order > o.order;
  }
};

struct Thread {
  std::string name;
  PlatThreadProc proc;
  void *parameter;
  bool ended;
  bool closed;
  bool worker;
  // A lookup thread's answer, decided when it started.
  bool lookupFound;
  uint32_t lookupError;
  // A lookup thread is a coroutine of its own (sim_lookups.cpp): its index
  // among the world's lookup coroutines, whether the name service has
  // answered it, and the draws for the moments between its steps.
  bool lookup = false;
  int32_t coroutine = -1;
  bool answered = false;
  Random steps{0};
};

// What the world notes at a host's RcStart or RcStop before it is made, to
// check and settle it after it returns.
struct HostCall {
  bool wasRunning = false;
  bool stops = false; // an RcStop with a client to stop
  uint64_t at = 0;
  size_t left = 0;
  bool collecting = false, writerBusy = false;
  RcClient *old = nullptr;
  model::Options options;
  std::string text;
};

// Where a coroutine, or the host's loop, goes on when it is resumed: the
// context made for its first entry, and its registers as saved when it
// last gave the processor up (see Switch in sim_scheduler.cpp).
struct StackPlace {
  ucontext_t context;
  jmp_buf saved;
  bool hasSaved = false;
};

// The worker's coroutine and its one wait.
struct Coroutine {
  bool exists = false;
  bool ended = false;
  int32_t thread = -1;
  StackPlace place;
  std::vector<char> stack;
  bool waiting = false;
  std::vector<uint32_t> waitSignals;
  uint64_t waitUntil = kNever;
  bool runnable = false;
  uint64_t runAt = 0;
  void *fakeStack = nullptr; // the sanitizer's note for the switch
};

// One line of the world's log, kept in a ring for a violation's report.
const uint32_t kLogLines = 48;

struct Stats {
  uint64_t presses = 0, lines = 0, posts = 0, faults = 0, badLookups = 0;
  uint64_t windowChanges = 0, starts = 0, stops = 0, jumps = 0, floods = 0;
  uint64_t dialogs = 0;
  // A second host thread's calls, and those that waited for the lock.
  uint64_t secondCalls = 0, secondWaits = 0;
  // Options dialogs on the second host thread, the first thread's calls
  // while one was open, and the fields the dialog refused.
  uint64_t secondDialogs = 0, callsDuringDialog = 0, refusals = 0;
  uint64_t edits = 0, changes = 0, serverChanges = 0, timedEdits = 0;
  // The longest a server's bytes waited to be read, and an edit to be put
  // in force after its save (ms; the largest of the seeds').
  uint64_t longestUnreadMs = 0, longestEditMs = 0, longestReachMs = 0;
  // The list of servers: seeds with more than one server, servers that
  // went or listened again, rounds that moved to the next entry, and
  // candidates of the fail-back and the takes.
  uint64_t listSeeds = 0, serverLives = 0, nextEntries = 0, candidates = 0;
  uint64_t takes = 0;
  uint64_t longestTakeMs = 0; // from the later of the entry's return and
                              // the connection's start, to its take
  // The run's totals are the seeds' counts added up.
  Stats &operator+=(const Stats &o) {
    presses += o.presses, lines += o.lines, posts += o.posts;
    faults += o.faults, badLookups += o.badLookups;
    windowChanges += o.windowChanges, starts += o.starts, stops += o.stops;
    jumps += o.jumps, floods += o.floods, dialogs += o.dialogs;
    secondCalls += o.secondCalls, secondWaits += o.secondWaits;
    secondDialogs += o.secondDialogs, refusals += o.refusals;
    callsDuringDialog += o.callsDuringDialog;
    edits += o.edits, changes += o.changes, serverChanges += o.serverChanges;
    timedEdits += o.timedEdits;
    listSeeds += o.listSeeds, serverLives += o.serverLives;
    nextEntries += o.nextEntries, candidates += o.candidates, takes += o.takes;
    if (o.longestTakeMs > longestTakeMs) longestTakeMs = o.longestTakeMs;
    if (o.longestUnreadMs > longestUnreadMs) longestUnreadMs = o.longestUnreadMs;
    if (o.longestEditMs > longestEditMs) longestEditMs = o.longestEditMs;
    if (o.longestReachMs > longestReachMs) longestReachMs = o.longestReachMs;
    return *this;
  }
};

// The rules' edges the world aims its lines at (sim_edges.cpp), each
// counted when a line (or the connection's end) is fed to the model at it
// exactly, as the model and the world know it at that moment.
enum Edge : uint32_t {
  kEdgeRearm,            // a line of the button last passed, 10 s after its pass
  kEdgeRearmBefore,      // the same, a millisecond before
  kEdgeDelay,            // a line of the button last passed as its delay ends
  kEdgeDelayBefore,      // the same, a millisecond before
  kEdgeDelayOnDeadline,  // its delay ends on its press's deadline (a delay equal to the gap)
  kEdgeLongTie,          // a repeat whose gap ends on the press's long-press time
  kEdgeLineOnDeadline,   // a line on a press's deadline
  kEdgeLineBeforeDeadline, // a millisecond before it
  kEdgeEndOnDeadline,    // the connection's end on a press's deadline
  kEdgeEndBeforeDeadline, // 1 to 3 ms before it
  kEdgeLine4095,         // the longest line taken
  kEdgeLine4096,         // a byte more, dropped
  kEdgeStoreFull,        // the store's last places taken: a server's new name refused
  kEdgeCount
};
extern const char *const kEdgeNames[kEdgeCount];

struct EdgeCounts {
  uint64_t hits[kEdgeCount] = {};
  // The line being fed: its bytes so far and its first ones (enough for
  // an event line's button and remote), on the stream they come from.
  size_t lineBytes = 0;
  std::string head;
  int32_t stream = -1;
  uint64_t storeFullLoad = ~0ull; // the load whose store was seen full
  // The press's deadline when the worker last woke, before the wake's
  // decisions by time, and the tick of that wake.
  uint64_t wakeDeadline = ~0ull, wakeTick = ~0ull;
};

} // namespace sim
