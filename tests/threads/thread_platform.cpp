// The real-thread seam's own part: the clock, errors, threads, the module
// lock, signals and the one wait, and the resume watch (see
// thread_world.h).
//
// Nothing here orders two threads that real ones would not: what
// ThreadSanitizer is shown as an ordering is one the module may rely on on
// a real machine, and nothing more, so that a race the module has is not
// hidden by a lock of this world. The orderings it does have: a thread's
// start after the call that made it, a wait for a thread's end after its
// last act, the module lock, and a signal's raise before the wait that
// sees it.
//
// Map: clock and errors; threads (records kept for the process's life, so
// that no count shared by the thread and its handle orders them); the
// module lock; signals, each an atomic of its own, and the one wait,
// which looks at its signals in turn and sleeps a moment between looks;
// the resume watch.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "thread_world.h"

namespace {

thread_local uint32_t tLastError = 0;
// Relaxed: a count for the test's end, which orders no thread after
// another (every thread's start and end would pass through it).
std::atomic<int> gLiveThreads{0};

// What a thread and its handle share: the thread's end, for a wait. It is
// never freed, so that neither the thread nor the handle's close needs to
// know whether the other has let go (a count of references both change
// would order the thread's last act before a close that comes after it,
// which real threads do not promise); the records are few, one a thread.
struct ThreadRecord {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  ThreadRecord *kept = nullptr; // the record kept before this one
};
// The records kept, newest first: reachable for the leak checker, touched
// by nobody after the push (relaxed, so that no start orders another).
std::atomic<ThreadRecord *> gKeptRecords{nullptr};

void Keep(ThreadRecord *record) {
  record->kept = gKeptRecords.load(std::memory_order_relaxed);
  while (!gKeptRecords.compare_exchange_weak(record->kept, record,
                                             std::memory_order_relaxed)) {
  }
}

std::mutex gModuleLock;

// A signal is its raised state alone: a raise is a release and the wait
// that sees it an acquire, the one ordering a system's event gives.
// Lowering (a reset) orders nothing.
struct SignalRecord {
  PlatSignalMode mode;
  std::atomic<bool> raised;
};

SignalRecord *Record(PlatSignal signal) {
  return static_cast<SignalRecord *>(signal);
}

// True when the signal is raised, lowering it when the wait takes it
// (kResetsOnWake): of two waits, one takes it.
bool Take(SignalRecord *signal) {
  if (signal->mode == kResetsOnWake)
    return signal->raised.exchange(false, std::memory_order_acquire);
  return signal->raised.load(std::memory_order_acquire);
}

// The wait's pause between two looks at its signals: short at first, so
// that a raise soon after the wait began is seen at once, then longer, so
// that a thread that waits long costs next to nothing. No lock or
// condition variable wakes it: either would order the waiter and every
// raiser of its signals both ways.
const auto kFirstPause = std::chrono::microseconds(20);
const auto kLongestPause = std::chrono::microseconds(1000);

// The system's resume watch: the signal its callback raises, and a lock
// that a close takes so that no callback still raises a signal the
// module is about to close (as the system's unregistering waits for its
// callbacks). Only the watch's open, close and callbacks take it.
std::mutex gWakeMutex;
PlatSignal gWakeSignal = nullptr;

} // namespace

extern "C" {

uint32_t PlatLastError() { return tLastError; }

uint32_t PlatTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
          .count());
}

// This machine never sleeps.
uint32_t PlatAwakeMs() { return PlatTickCount(); }

PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter,
                           const char *) {
  ThreadRecord *record = new ThreadRecord;
  Keep(record);
  gLiveThreads.fetch_add(1, std::memory_order_relaxed);
  std::thread([record, proc, parameter] {
    proc(parameter);
    {
      std::lock_guard<std::mutex> lock(record->mutex);
      record->done = true;
    }
    record->ended.notify_all();
    gLiveThreads.fetch_sub(1, std::memory_order_relaxed);
  }).detach();
  return record;
}

// A wait that sees the thread's end comes after its last act, as a wait
// for a thread's handle does.
bool PlatThreadWait(PlatThread thread, uint32_t timeoutMs) {
  ThreadRecord *record = static_cast<ThreadRecord *>(thread);
  std::unique_lock<std::mutex> lock(record->mutex);
  return record->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [record] { return record->done; });
}

// A std::thread cannot be ended from outside: the stop goes on as after a
// kill that did not take, which the lifecycle handles.
void PlatThreadKill(PlatThread) {}

// Never called here: no thread is ever killed.
void PlatThreadDropKilled(PlatThread) {}

// The record is kept (see ThreadRecord): closing the handle lets the
// thread run on, and orders nothing.
void PlatThreadClose(PlatThread) {}

void PlatModuleLock() { gModuleLock.lock(); }
void PlatModuleUnlock() { gModuleLock.unlock(); }
bool PlatModuleTryLock() { return gModuleLock.try_lock(); }

PlatSignal PlatSignalCreate(PlatSignalMode mode) {
  SignalRecord *signal = new SignalRecord;
  signal->mode = mode;
  signal->raised.store(false, std::memory_order_relaxed);
  return signal;
}

void PlatSignalRaise(PlatSignal signal) {
  Record(signal)->raised.store(true, std::memory_order_release);
}

int32_t PlatWaitAny(const PlatSignal *signals, uint32_t count,
                    uint32_t timeoutMs) {
  if (count == 0 || count > kWaitSignalsMax) {
    tLastError = 87; // ERROR_INVALID_PARAMETER
    return kWaitFailed;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = kFirstPause;
  for (;;) {
    // The lowest index first, as the system's wait takes them.
    for (uint32_t i = 0; i < count; ++i)
      if (Take(Record(signals[i]))) return static_cast<int32_t>(i);
    const Clock::time_point now = Clock::now();
    if (timeoutMs != kWaitForever && now >= deadline) return kWaitTimedOut;
    const std::chrono::nanoseconds left = deadline - now;
    std::this_thread::sleep_for(
        timeoutMs != kWaitForever && left < pause ? left : pause);
    if (pause < kLongestPause) pause *= 2;
  }
}

int32_t PlatRaisedAny(const PlatSignal *signals, uint32_t count) {
  return PlatWaitAny(signals, count, 0);
}

bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs) {
  return PlatWaitAny(&signal, 1, timeoutMs) == 0;
}

// Freed at once: a raise or a wait that still came would be the module's
// use of a closed handle, which the sanitizers report.
void PlatSignalClose(PlatSignal signal) { delete Record(signal); }

// The system's watch: its callback raises the signal on a thread of its own
// (world::RaiseWake, from the test's threads).
PlatResumeWatch PlatResumeWatchOpen(PlatSignal signal, bool *neverComes) {
  *neverComes = false;
  std::lock_guard<std::mutex> lock(gWakeMutex);
  gWakeSignal = signal;
  return reinterpret_cast<PlatResumeWatch>(signal);
}

void PlatResumeWatchClose(PlatResumeWatch watch) {
  if (watch == nullptr) return;
  std::lock_guard<std::mutex> lock(gWakeMutex);
  if (gWakeSignal == reinterpret_cast<PlatSignal>(watch))
    gWakeSignal = nullptr;
}

} // extern "C"

namespace world {

int StatusThreads() { return gLiveThreads.load(std::memory_order_relaxed); }

void SetLastError(uint32_t error) { tLastError = error; }

void LowerSignal(PlatSignal signal) {
  Record(signal)->raised.store(false, std::memory_order_relaxed);
}

void RaiseWake() {
  // As the system's callback, which may run while the watch closes: under
  // the watch's lock, so that the signal is not closed meanwhile.
  std::lock_guard<std::mutex> lock(gWakeMutex);
  if (gWakeSignal != nullptr) PlatSignalRaise(gWakeSignal);
}

} // namespace world
