// The real-thread seam's own part: the clock, errors, threads, the module
// lock, signals and the one wait, and the resume watch (see
// thread_world.h).
//
// Map: clock and errors; threads (a record the thread and its handle share,
// freed by whichever lets go last); the module lock; signals, all under one
// mutex and one condition variable, so that a wait for any of several is a
// plain wait on that variable; the resume watch.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "thread_world.h"

namespace {

thread_local uint32_t tLastError = 0;
std::atomic<int> gLiveThreads{0};

struct ThreadRecord {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::atomic<int> references{2}; // the thread's and its handle's
};

void Release(ThreadRecord *record) {
  if (record->references.fetch_sub(1) == 1) delete record;
}

std::mutex gModuleLock;

struct SignalRecord {
  PlatSignalMode mode;
  bool raised;
};
std::mutex gSignalsMutex;
std::condition_variable gSignalsChanged;

std::atomic<PlatSignal> gWakeSignal{nullptr};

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
  ++gLiveThreads;
  std::thread([record, proc, parameter] {
    proc(parameter);
    {
      std::lock_guard<std::mutex> lock(record->mutex);
      record->done = true;
    }
    record->ended.notify_all();
    Release(record);
    --gLiveThreads;
  }).detach();
  return record;
}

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

void PlatThreadClose(PlatThread thread) {
  Release(static_cast<ThreadRecord *>(thread));
}

void PlatModuleLock() { gModuleLock.lock(); }
void PlatModuleUnlock() { gModuleLock.unlock(); }
bool PlatModuleTryLock() { return gModuleLock.try_lock(); }

PlatSignal PlatSignalCreate(PlatSignalMode mode) {
  return new SignalRecord{mode, false};
}

void PlatSignalRaise(PlatSignal signal) {
  {
    std::lock_guard<std::mutex> lock(gSignalsMutex);
    static_cast<SignalRecord *>(signal)->raised = true;
  }
  gSignalsChanged.notify_all();
}

int32_t PlatWaitAny(const PlatSignal *signals, uint32_t count,
                    uint32_t timeoutMs) {
  if (count == 0 || count > kWaitSignalsMax) {
    tLastError = 87; // ERROR_INVALID_PARAMETER
    return kWaitFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(gSignalsMutex);
  for (;;) {
    for (uint32_t i = 0; i < count; ++i) {
      SignalRecord *signal = static_cast<SignalRecord *>(signals[i]);
      if (!signal->raised) continue;
      if (signal->mode == kResetsOnWake) signal->raised = false;
      return static_cast<int32_t>(i);
    }
    if (timeoutMs == kWaitForever)
      gSignalsChanged.wait(lock);
    else if (gSignalsChanged.wait_until(lock, deadline) ==
             std::cv_status::timeout)
      return kWaitTimedOut;
  }
}

bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs) {
  return PlatWaitAny(&signal, 1, timeoutMs) == 0;
}

void PlatSignalClose(PlatSignal signal) {
  std::lock_guard<std::mutex> lock(gSignalsMutex);
  delete static_cast<SignalRecord *>(signal);
}

// The system's watch: its callback raises the signal on a thread of its own
// (world::RaiseWake, from the test's threads).
PlatResumeWatch PlatResumeWatchOpen(PlatSignal signal, bool *neverComes) {
  *neverComes = false;
  gWakeSignal.store(signal);
  return reinterpret_cast<PlatResumeWatch>(signal);
}

void PlatResumeWatchClose(PlatResumeWatch watch) {
  if (watch == nullptr) return;
  PlatSignal expected = reinterpret_cast<PlatSignal>(watch);
  gWakeSignal.compare_exchange_strong(expected, nullptr);
}

} // extern "C"

namespace world {

int LiveThreads() { return gLiveThreads.load(); }

void SetLastError(uint32_t error) { tLastError = error; }

void LowerSignal(PlatSignal signal) {
  std::lock_guard<std::mutex> lock(gSignalsMutex);
  static_cast<SignalRecord *>(signal)->raised = false;
}

void RaiseWake() {
  // As the system's callback, which may run while the watch closes: the
  // watch's close waits for nothing here, so the raise is taken under the
  // signals' lock, as a closed signal's record is freed under it too.
  std::lock_guard<std::mutex> lock(gSignalsMutex);
  PlatSignal signal = gWakeSignal.load();
  if (signal == nullptr) return;
  static_cast<SignalRecord *>(signal)->raised = true;
  gSignalsChanged.notify_all();
}

} // namespace world
