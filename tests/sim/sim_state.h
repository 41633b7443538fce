// The world itself: one record of everything a seed's run holds (its
// components' generators, the handles, the host, the settings, the checks'
// state), and the one world running now.
#pragma once

#include "sim_records.h"

namespace sim {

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

} // namespace sim
