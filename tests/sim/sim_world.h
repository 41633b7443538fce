// The simulated world the real core runs in: a clock, a name service, a
// network with an event server, and a host, all decided by one seeded
// generator, so that one seed is one exact run. The core's threads are
// played on one OS thread: the worker is a coroutine that gives the
// processor back whenever it waits (PlatWaitAny), and so are each trace's
// writer and each lookup thread (which runs in steps: its lookup call, its
// answer written, its signal, its end); the host's calls run between the
// world's steps, so nothing depends on how an OS schedules threads.
//
// Map: handles of the seam as the world keeps them; the network's
// addresses, streams and connections; the server's script; the host's
// window and settings; the checks' state; the world itself.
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

struct World {
  explicit World(uint64_t seed);

  uint64_t seed;
  // The world's decisions by component, each its own stream (a connection
  // and a stream have theirs): the server's name service and restarts,
  // the network's answers that no stream owns, the host's doings, the
  // clock's (sleeps' word, a loaded machine's stalls, the host acting
  // mid-call), the settings file's edits.
  enum Component : uint64_t { kServer = 1, kNetwork, kHost, kClock, kSettings,
                              kLookups, kStreams, kConnections };
  Random server, network, host, clock, settings;
  uint64_t now = 0;       // awake ms since the run began
  uint64_t tickStart = 0; // the tick count at now 0
  uint64_t awakeStart = 0; // the awake time at now 0
  uint64_t jumped = 0;    // ms the machine slept
  uint64_t lastJumpAt = ~0ull; // awake ms of the last sleep
  bool coarseTick = false; // the tick count moves in 15-16 ms steps
  uint64_t Tick64() const {
    const uint64_t fine = tickStart + now + jumped;
    return coarseTick ? fine * 8 / 125 * 125 / 8 : fine;
  }
  uint32_t Tick() const { return static_cast<uint32_t>(Tick64()); }
  uint64_t steps = 0;
  uint64_t eventOrder = 0;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
  void Schedule(uint64_t at, EventKind kind, int32_t id, uint64_t generation = 0);

  // Handles.
  std::vector<Signal> signals;
  std::vector<Stream> streams;
  std::vector<Thread> threads;
  std::vector<Connection> connections;
  std::vector<int32_t> readStreams; // streams read from, until their close
  int32_t runningLookup = -1; // the lookup thread running now (its coroutine's)
  int32_t netStarted = 0;
  int32_t lockDepth = 0;
  Coroutine *lockOwner = nullptr; // the thread holding it (null: the host's)
  uint32_t lastError = 0;
  Coroutine worker;
  int32_t untold = -1; // a receive that ended at once, for the model
  StackPlace hostPlace;
  void *hostFakeStack = nullptr;
  bool inWorker = false;
  std::vector<std::unique_ptr<char[]>> blocks; // reserved memory

  // A second host thread (sim_second_host.cpp), which calls RcStart or
  // RcStop while the first is inside one of its own: its body, what it
  // calls, when it called, whether it waits for the lock and has taken it;
  // whether the first thread is inside RcStart or RcStop, or making its
  // last stop; and the world's bookkeeping of the second's call, done when
  // it takes the lock (its call's effect starts only then).
  Coroutine secondHost;
  // The start whose new client reads the file now: that read, made once
  // the running client has stopped, is what the new client takes (another
  // program may have written the file meanwhile).
  HostCall *startReading = nullptr;
  void (*secondBody)(World &) = nullptr;
  bool secondStarts = false;
  bool secondWantsLock = false;
  bool firstInCall = false;
  bool secondEntered = false;
  bool hostEnds = false;
  bool secondStopped = false; // it stopped the running client
  uint64_t secondCalledAt = 0;
  HostCall secondCall;

  // The network and the servers: server i's literal addresses are these
  // two with i added to their last byte, and it is named "server.sim"
  // (the first) or "server<i>.sim".
  Address literal4, literal6;
  std::vector<Server> servers;
  uint32_t loadPerMille = 0; // a loaded machine stalls wakes this often

  // The system's word of a wake: the signals it raises (stubs raise
  // none), and the last sleep that killed the connection being read.
  struct Watch {
    uint32_t signal;
    bool stub;
    bool open;
  };
  std::vector<Watch> watches;
  uint64_t deadWakeAt = kNever; // awake ms of the wake; kNever: none due
  bool deadWakeTold = false;    // the system told the worker of that wake
  int32_t deadWakeStream = -1;  // the stream of that connection

  // The settings file as another program edits it while the module runs
  // (sim_live.cpp): the folder's watches, what the file means now (at a
  // start: a bad value there means the default), why the worker's next
  // read comes, the bytes the worker took and has not fed its machine yet
  // (a change it puts in force meanwhile comes before them), and the
  // connections a change of server ends.
  struct FolderWatch {
    uint32_t signal;
    bool open;
    bool armed; // a read of its records in flight
    uint64_t savesBefore; // the file's saves before it was opened
  };
  uint64_t saves = 0; // the file's saves in the run
  std::vector<FolderWatch> folderWatches;
  model::Options fileOptions;
  bool folderReadDue = false; // a folder's watch told of the file
  bool dialogReadDue = false; // the dialog saved over the running client
  std::string heldBytes;
  uint64_t heldAt = 0;
  bool serverChangePending = false; // until the worker's next wait
  // A change of server that another program writes at a moment of the
  // worker's: in the millisecond the server closes, a settling time before
  // the end of a wait of a worker that is not connected (so that the edit
  // settles in the wake where the reconnect pause ends or the next attempt
  // is due), or a settling time before a pending connect ends.
  enum class TimedEdit { kNone, kAtClose, kBeforeWaitEnd, kAtConnectEnd };
  TimedEdit timedEdit = TimedEdit::kNone;
  // For the checks that an edit is in force in time and that bytes are
  // read in time: the last save of the file, the last time a folder's
  // watch was lost, and the end of the worker's last collect (a wait of
  // its own).
  uint64_t fileChangedAt = 0;
  uint64_t fileChangedTick = 0; // the same on the tick count (a sleep counts)
  uint64_t fileNewsTick = 0;    // the last save made while a watch was armed
  uint64_t watchLostAt = 0;
  uint64_t lastCollectAt = 0;
  bool collecting = false; // the worker waits in a collect now
  // For the check that a server is reached again in time: when the
  // connection being read ended (kNever: none since it was reached), when
  // the server listened again, and whether something else the schedule
  // does not cover came meanwhile (a failed call, a sleep, a window that
  // went, a change of server).
  uint64_t dropAt = ~0ull;
  bool reachExcused = false;

  // The host.
  uintptr_t window = 0;       // the window given to RcGetInfo (0: none)
  std::vector<uintptr_t> liveWindows;
  std::vector<uintptr_t> foreignWindows; // windows of other processes
  // The signals the worker opened for the thread of a window, by window:
  // raised when that window goes with its thread.
  std::vector<std::pair<uintptr_t, uint32_t>> windowThreads;
  uintptr_t nextWindow = 0x1000;
  uint32_t refusePerMille = 0; // a slow host's full queue
  bool running = false;        // between RcStart and RcStop
  bool stopping = false;       // inside RcStop (or RcStart's stop)
  bool preempted = false;      // the worker paused mid-call for the host
  size_t leftAtStart = 0;      // streams left when the client started
  uint64_t windowGoneAt = kNever; // tick when the host's window went
  uint64_t longAbsenceEnd = kNever; // tick when a window gone past the grace came back
  std::string hostText;
  std::vector<std::pair<std::string, std::string>> profile; // key, value
  std::vector<std::string> buttons, remotes;
  std::map<uint32_t, std::string> dialogFields; // the options dialog's
  bool dialogOpen = false;
  uint32_t dialogTimerMs = 0;          // its timer's period, 0: none
  std::vector<uint32_t> dialogRedraws; // controls to draw again
  bool dialogDrawing = false;
  bool dialogOverRunning = false; // the dialog shows the running client
  // The host's own doings while its dialog is open (a stop, a restart).
  void (*hostDuringDialog)(World &) = nullptr;
  // The dialog's procedure while it is open, for its timer inside a
  // message box's loop. The dialog on the second host thread: whether the
  // open one runs there (the first thread goes on calling meanwhile), and
  // whether it shows a temporary client (no client of the host's ran when
  // it took the lock to open; the host cannot start one until it has taken
  // the lock again to close); the messages the module has shown; the
  // control given the focus last; and the next moment the first thread
  // calls in while the dialog is open.
  PlatDialogHandler dialogHandler = nullptr;
  void *dialogContext = nullptr;
  bool dialogOnSecond = false;
  bool dialogTemporary = false;
  bool dialogClosedOnSecond = false;
  uint64_t dialogMessages = 0;
  uint32_t dialogFocus = 0;
  uint64_t firstDuringDialogAt = kNever;
  uint64_t dialogClosedAt = 0;
  // The saves counted when the dialog's command began (kNoSaves: none
  // under way): a refusal's message must find no save of its own.
  uint64_t dialogCommandSaves = ~0ull;

  // The host's process across loads of the module (sim_process.cpp):
  // the load now (a FreeLibrary and a reload begin another), the blocks
  // the name store reserved with the bytes committed in each, the page
  // requests of this load (the system refuses some, as the model is told),
  // and the names of the last posts the host's queue took, which the host
  // reads again after a reload and at the end.
  struct Block {
    char *base;
    uint32_t size;
    uint32_t committed;
  };
  uint64_t load = 0;
  std::vector<Block> reserved;
  uint64_t pageRequests = 0;
  std::set<uint64_t> holdNameRequests; // those the model made for hold names
  std::vector<std::pair<const char *, std::string>> postedNames;
  size_t postedNext = 0;
  uint64_t reloads = 0, pagesRefused = 0, handlesReused = 0;

  // The model and the checks.
  model::PressModel model;
  uint64_t postAttempts = 0;
  bool wakeIdle = false;      // this wake has done nothing yet
  bool wakeEarly = false;     // it timed out before the tick showed its end
  std::vector<uint32_t> lastWaitSignals; // the wait before this wake
  uint64_t lastWaitUntil = kNever;       // as a tick
  uint64_t lastIdleWake = kNever;
  uint64_t longestTimerMs = 0;
  std::vector<uint64_t> recentCounted; // ticks of counted posts, last second
  std::vector<std::string> owed;       // release buttons whose _UP is due
  bool connectionEnded = false;        // owed must be empty before the wait
  bool violated = false;
  std::string violation;
  std::string log[kLogLines];
  bool echo = false; // every log line printed as it comes (--log)
  uint64_t logCount = 0;
  Stats stats;

  // The trace and the wall clock (sim_trace.cpp). The coroutine running
  // now (null: the host's own thread) and the trace writers' coroutines,
  // which run beside the worker's; per trace, what the module queued for
  // it (its lines, as the ring held them when they were queued, and the
  // lines it dropped) and what its writer wrote to the file and to the
  // debug output; the file's size; the local time's distance from the
  // awake clock, which jumps by hours either way now and then (drawn from
  // a generator of its own, at moments of its own). The records are held
  // in a deque: a writer keeps its own record across a slow write's wait,
  // while a start meanwhile adds another trace's.
  Coroutine *current = nullptr;
  bool inWriter = false;
  std::deque<Coroutine> writers;
  struct TraceRecord {
    const void *trace;  // the module's record, read only while it lives
    uint32_t wake;      // its writer's signal
    int32_t thread;     // its writer thread
    uint32_t queued;    // lines queued so far (the ring's count)
    uint64_t dropped;   // lines the full ring refused
    std::string said, written, debug;
    Random random;      // the file's answers to this trace's writes
  };
  std::deque<TraceRecord> traces;
  uint64_t traceFileSize = 0;
  int64_t wallOffsetMs = 0;
  uint64_t nextWallJumpAt = 0;
  Random wall;
  int32_t awaitedThread = -1; // the thread the host waits for now
  uint64_t traceLines = 0, traceDrops = 0, slowWrites = 0, wallJumps = 0;
  // The list of servers and its checks (sim_servers.cpp, sim_list.cpp):
  // the stream whose bytes go to the press room (-1: none), and one that
  // was closed while a candidate was up (a take, decided at the worker's
  // next look); since when the connection is read and when its last bytes
  // were taken (tick); the fail-back as the settings allow it (latched at
  // each start) and its doublings; the round over the list as the world
  // sees it (the last entry begun and when, the lookup threads seen).
  int32_t mainStream = -1;
  int32_t closedForTake = -1;
  uint64_t mainSince = 0, mainBytesAt = 0, mainBytesTick = 0;
  // Bytes of the connection read taken in a wake where a connect that may
  // be a candidate's was taken before them: if the worker takes that
  // candidate in this wake, it did so first and dropped them. They wait
  // (heldUnsure) until a take (dropped), a post or the worker's wait
  // (used) says which.
  bool connectInWake = false, heldUnsure = false;
  bool mainTakenBack = false;
  // The last take, and the moment from which the next fail-back interval
  // runs at the latest (a connection, a take, a candidate lost, a change
  // of the list, a start).
  uint64_t takenAt = 0, failBackFrom = 0;
  bool fileFailBack = true, failBackInForce = true;
  uint64_t startsSeen = ~0ull;
  uint32_t failBackShift = 0;
  int32_t roundEntry = -1;
  uint64_t roundEntryAt = 0;
  size_t threadsSeen = 0;
  std::vector<int32_t> lookupEntryOf; // by thread: the entry it looks up
  std::vector<bool> lookupDeferred;   // by thread: its late answer put off
  // The lookup threads' coroutines (ended ones are made again for the
  // next), and how many of them run.
  std::deque<Coroutine> lookupThreads;
  uint32_t lookupsLive = 0;
  uint64_t lookupPauses = 0; // the host acted while a lookup was half done
  EdgeCounts edges;
};

extern World *gWorld;

// The world's log and its violations (sim_checks.cpp).
void Log(World &w, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Violation(World &w, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void PrintViolation(const World &w);

// The scheduler (sim_scheduler.cpp): runs the world until limit (awake
// ms), or until done says so.
void RunUntil(World &w, uint64_t limit, bool (*done)(World &));
void StartWorker(World &w, int32_t thread);
void StartCoroutine(Coroutine &c, int32_t thread, uint64_t now,
                    size_t stackSize);
void YieldToHost(World &w);
void StartSecondHost(World &w, void (*body)(World &));
void WakeSecondHost(World &w);
void WakeLookup(World &w, int32_t thread);
bool SecondHostBusy(const World &w);
// The host's window is one of the world's live windows.
bool WindowLive(const World &w);
void MaybeCallBeside(World &w);
void SecondHostTookLock(World &w);
void WaitForModuleLock(World &w);
void WaitForSecondHost(World &w);
void WaitForWorkerHere(World &w, uint32_t timeoutMs);
// The options dialog on the second host thread (sim_second_host.cpp): its
// start, and the first thread's wait for it to close at the host's end; a
// wait on the host thread running now (the first runs the world until
// then, the second gives the processor back), for the simulated user.
void ShowDialogBeside(World &w);
void WaitForDialogBeside(World &w);
void HostThreadWait(World &w, uint64_t until);
uint64_t LongestStopBoundMs();
void BeginStop(World &w, HostCall &call);
void EndStop(World &w, HostCall &call);
void BeginStart(World &w, bool newSettings, HostCall &call);
void EndStart(World &w, HostCall &call, bool started);
// A wait on the coroutine running now: for a signal of the world's
// (kNoSignal: none) until an awake time; true when the signal came.
const uint32_t kNoSignal = ~0u;
const uint64_t kNoSaves = ~0ull;
bool WaitHere(World &w, uint32_t signal, uint64_t until);
void WakeWorker(World &w);
void MaybePreempt(World &w);
bool SignalRaised(const World &w, uint32_t signal);
void RaiseSignal(World &w, uint32_t signal);

// The network and the server (sim_network.cpp, sim_server.cpp).
void HandleEvent(World &w, const Event &event);
void TryComplete(World &w, int32_t stream);
void TellUntold(World &w);
PlatIoState EndOperation(World &w, int32_t stream, PlatIoState state,
                         int32_t received, uint32_t error);
void ServerStep(World &w, int32_t connection);
void Fault(World &w, int32_t connection);
void BeginScript(World &w, int32_t connection);
int32_t NewConnection(World &w, int32_t stream);
// The name service answers afresh for server's name; at the run's start
// (no server yet) the world's servers are made first.
void NewNames(World &w, int32_t server = 0);

// The checks (sim_checks.cpp).
bool PostAccepted(void *world, uint64_t nth, uint64_t now);
void CheckPost(World &w, const std::string &name, bool accepted);
void CheckWaitEntry(World &w, const uint32_t *signals, uint32_t count,
                    uint32_t timeoutMs, bool raisedAlready);
void NoteWake(World &w, bool stopped, bool timedOut);
void NoteAction(World &w);
void CheckStopped(World &w);
void CheckRunEnd(World &w);
void WorkerEnded(World &w);
void CheckWakeReplaced(World &w);
void CheckReading(World &w);
void CheckEditInForce(World &w, bool inForce);
void CheckKeepAlive(World &w, int32_t stream);
void CheckReached(World &w);

// The settings a user writes before a start (sim_settings.cpp), the forms
// of Host, and the server a Host and Port choose ("v4:8765").
void WriteSettings(World &w, model::Options &options);
extern const char *const kHostForms[];
extern const size_t kHostFormCount;
std::string ServerOf(const model::Options &o);
void PutKey(World &w, const std::string &key, const std::string &value);

// The settings file's own syntax (sim_settings.cpp). The world writes the
// section as users' files have it: blanks around names, "=" and values,
// values in quotes, comment and blank lines, lines without "=", a very
// long line. An entry of World::profile is a line: its name and value as
// written, or, with the value kWholeLine, a line kept whole. LineOf reads
// a line as README says the profile API reads it: false for a line that
// names no key; *hasValue false for a line without "=".
extern const std::string kWholeLine;
bool LineOf(const std::pair<std::string, std::string> &entry, std::string *key,
            std::string *value, bool *hasValue);
// The value of key as the profile API's text reader gives it: false when
// the key is absent or its first line has no "=" (the fallback applies).
bool ProfileValueOf(const World &w, const char *key, std::string *value);
// One key written as the profile API writes it (the options dialog's save).
void WriteKey(World &w, const std::string &key, const std::string &value);

// The settings edited while the module runs (sim_live.cpp): an edit by
// another program (its second step, for a save in two, is due at
// *stepAt); the worker's read of its section; the bytes held until the
// worker feeds them; a connection the worker ends.
void EditSettings(World &w, uint64_t *stepAt);
void SecondStep(World &w);
void RaiseFolderWatches(World &w);
std::string SectionText(const World &w); // as the profile API reads it
void NoteSectionRead(World &w, const std::string &text);
void FlushHeld(World &w);
void CheckServerChange(World &w);
void CheckServerReached(World &w, const PlatAddress &address);
// The change of server timed to the worker (World::timedEdit): its moment
// at a close of the server's, a wait of the worker's or a connect's, and
// its write.
void TimedEditAtClose(World &w);
void TimedEditAtWait(World &w, uint32_t timeoutMs);
void TimedEditAtConnect(World &w, uint64_t endsInMs);
void WriteTimedEdit(World &w);

// The list of servers (sim_servers.cpp): the entries a Host and Port
// choose, in order (what cannot be read left out; none left: the
// default); where an address leads; a server's lifetime; a lookup's
// answer put off while its name's lookups hang or come late; a Host
// written as users write one, for the servers of this world.
std::vector<EntryKey> EntriesOf(const model::Options &o);
int32_t PlaceOf(const std::vector<EntryKey> &entries, const EntryKey &key);
int32_t Destination(const World &w, const PlatAddress &address, Route *route,
                    EntryKey *key);
bool ServerAccepts(const World &w, int32_t server);
void ServerLife(World &w, int32_t server, uint64_t generation);
bool LookupPutOff(World &w, int32_t thread);
int32_t ServerNamed(const World &w, const char *name);
std::string AnyHost(World &w, bool *failBack);
// The list's checks (sim_list.cpp): a stream's first receive (the
// connection read, or a candidate's); the connection's end; a close of
// the worker's (or the cancel of a receive that comes first); a connect
// of a round; a stream the system would not give; a change of the list
// put in force (kept: the connection stays); and at each wait, the entry
// that should be connected and the round's order.
void ListFirstReceive(World &w, int32_t stream);
void ListMainEnded(World &w);
void ListClosed(World &w, int32_t stream);
void ListConnect(World &w, int32_t stream);
void ListNoStream(World &w);
void ListChanged(World &w, bool kept);
void CheckList(World &w);
void ResolveTake(World &w);
void SettleHeld(World &w);
// Client records at addresses of the world's own (sim_memory.cpp): every
// slot free again for a seed's run.
void FreshClientRegion();

// The rules' edges (sim_edges.cpp): the bytes the worker took fed to the
// model line by line, each line's edges counted first; the press's
// deadline at a wake, before time decides; the connection's end at one.
void FeedModel(World &w, const char *data, size_t length, uint64_t at);
void CountEndEdges(World &w, uint64_t at);
void NoteWakeDeadline(World &w);

// The lookup threads (sim_lookups.cpp): one started as a coroutine, which
// runs at once; its wait for the name service's answer; the moment between
// two of its steps, where the worker and the host may run; its answer's
// event; its end, and the check that no slot is held once no thread is.
void StartLookupThread(World &w, int32_t thread);
void AwaitLookupAnswer(World &w);
void LookupStep(World &w);
void LookupAnswers(World &w, int32_t thread);
void LookupEnded(World &w, int32_t thread);
void CheckLookupSlots(World &w);

// The host (sim_host.cpp): one seed's run from start to end.
void RunSeed(World &w, uint64_t hours1000);

// The host's process (sim_process.cpp): the model's other oracles; the
// name store's pages; a post's name kept to be read again; a FreeLibrary
// and a reload; the names read again; a gone window's handle given to a
// window of another process.
void SetProcessOracles(World &w);
bool PageGiven(void *world, uint64_t nth, bool holdNames);
void *ReserveBlock(World &w, uint32_t size);
bool CommitPages(World &w, void *at, uint32_t size);
void CheckPostedName(World &w, const char *kept, const std::string &name,
                     bool accepted);
bool Reload(World &w);
void ReadPostedNames(World &w);
void ReuseWindowHandle(World &w);
void DropReleasesNotMade(World &w);

// The trace and the wall clock (sim_trace.cpp): a Trace key now and then
// in the settings a host writes; the trace's writer thread as a coroutine,
// its one wait, its file and debug output; what the module queues, seen at
// each raise of a writer's signal; the check of a writer's lines when it
// ends; a thread wait for a writer; the local time.
void PutTraceKey(World &w);
int32_t StartTraceWriter(World &w, PlatThreadProc proc, void *parameter);
bool WriterSignalWait(World &w, uint32_t signal, uint32_t timeoutMs);
bool TraceFileAppend(World &w, const char *text, uint32_t length,
                     uint64_t *sizeAfter);
void TraceFileReplace(World &w);
void TraceDebugOutput(World &w, const char *text);
void NoteTraceRaise(World &w, uint32_t signal);
void WriterEnded(World &w, int32_t thread);
bool WaitForWriter(World &w, int32_t thread, uint32_t timeoutMs);
void LocalTime(World &w, PlatLocalTime *out);
void CheckPostOnTime(World &w);

} // namespace sim
