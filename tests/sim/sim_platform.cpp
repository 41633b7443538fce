// The seam as the simulated world answers it (the network's calls are in
// sim_network.cpp). Every call checks what the real OS would not forgive
// (a handle used after its close, closed twice, a wait without a bound, a
// forced end of the worker) and reports it as a violation.
//
// Map: errors and time; the system's word of a wake; posts; the settings
// profile; threads and the module lock; signals and the one wait; files,
// memory, windows. The dialog's calls are in sim_dialog.cpp.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>

#include "RcModule.h"
#include "sim_world.h"

using sim::gWorld;
using sim::World;

namespace {

World &W() { return *gWorld; }

// A handle is its index + 1, so that null is never one.
template <typename T> T *HandleOf(uintptr_t index) {
  return reinterpret_cast<T *>(index + 1);
}
uint32_t IndexOf(const void *handle) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle) - 1);
}

bool ValidSignal(World &w, PlatSignal signal, const char *call) {
  const uint32_t i = IndexOf(signal);
  if (signal == nullptr || i >= w.signals.size()) {
    sim::Violation(w, "%s on a signal that was never made", call);
    return false;
  }
  if (w.signals[i].closed) {
    if (strcmp(call, "a close") == 0)
      sim::Violation(w, "signal %u closed twice", i);
    else
      sim::Violation(w, "%s on signal %u after its close", call, i);
    return false;
  }
  return true;
}

} // namespace

extern "C" {

uint32_t PlatLastError() { return W().lastError; }

uint32_t PlatTickCount() { return W().Tick(); }

uint32_t PlatAwakeMs() {
  return static_cast<uint32_t>(W().awakeStart + W().now);
}

// The system's word of a wake: most systems give it, some give none, and
// some take the request and never deliver (a stub, as under Wine).
PlatResumeWatch PlatResumeWatchOpen(PlatSignal signal, bool *neverComes) {
  World &w = W();
  *neverComes = false;
  if (!ValidSignal(w, signal, "a resume watch")) return nullptr;
  const uint64_t roll = w.clock.Below(10);
  if (roll == 0) {
    w.lastError = 127; // ERROR_PROC_NOT_FOUND
    return nullptr;
  }
  *neverComes = roll == 1;
  w.watches.push_back(World::Watch{IndexOf(signal), *neverComes, true});
  return reinterpret_cast<PlatResumeWatch>(w.watches.size());
}

void PlatResumeWatchClose(PlatResumeWatch watch) {
  World &w = W();
  if (watch == nullptr) return;
  const uint32_t i = IndexOf(watch);
  if (i >= w.watches.size() || !w.watches[i].open) {
    sim::Violation(w, "a resume watch closed twice or never opened");
    return;
  }
  if (w.signals[w.watches[i].signal].closed)
    sim::Violation(w, "a resume watch closed after its signal");
  w.watches[i].open = false;
}

bool PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  World &w = W();
  sim::TellUntold(w);
  sim::FlushHeld(w);
  sim::MaybePreempt(w);
  sim::NoteAction(w);
  if (message != RC_BUTTON_MESSAGE || wParam != RC_BUTTON_EVENT)
    sim::Violation(w, "a post of message %u wParam %lx", message,
                   static_cast<unsigned long>(wParam));
  if (!w.inWorker || (!w.running && !w.stopping))
    sim::Violation(w, "a post while no client runs (after RcStop)");
  if (reinterpret_cast<uintptr_t>(window) != w.window)
    sim::Violation(w, "a post to window %p, not the host's current one",
                   window);
  for (uintptr_t foreign : w.foreignWindows)
    if (foreign == reinterpret_cast<uintptr_t>(window))
      sim::Violation(w, "a post to a window of another process");
  const char *kept = reinterpret_cast<const char *>(lParam);
  const std::string name = kept;
  const bool accepted = sim::PostAccepted(&w, w.postAttempts++, w.Tick64());
  sim::DropReleasesNotMade(w);
  sim::CheckPostOnTime(w);
  sim::CheckPost(w, name, accepted);
  sim::CheckPostedName(w, kept, name, accepted);
  return accepted;
}

uint32_t PlatProfileReadSection(const PlatWideChar *, const char *, char *out,
                                uint32_t outSize) {
  // The worker reads the file when the dialog has saved it, or the folder
  // changed: that wake has something to do.
  World &w = W();
  sim::NoteAction(w);
  const std::string lines = sim::SectionText(w);
  if (w.inWorker && (w.running || w.stopping)) sim::NoteSectionRead(w, lines);
  if (!w.inWorker && w.startReading != nullptr) {
    // A start's read: what the file means now, a bad value the default.
    w.startReading->options = w.fileOptions;
    w.startReading->options.bad.clear();
    w.startReading->text = lines;
  }
  if (outSize < 2) return 0;
  if (lines.size() + 1 > outSize) {
    memcpy(out, lines.data(), outSize - 2);
    out[outSize - 2] = out[outSize - 1] = '\0';
    return outSize - 2;
  }
  memcpy(out, lines.data(), lines.size());
  out[lines.size()] = '\0';
  if (lines.empty()) out[1] = '\0';
  return static_cast<uint32_t>(lines.size());
}

void PlatProfileReadWide(const PlatWideChar *, const char *, const char *key,
                         PlatWideChar *out, uint32_t outSize) {
  if (outSize == 0) return;
  std::string text;
  sim::ProfileValueOf(W(), key, &text);
  uint32_t n = 0;
  for (; n < text.size() && n + 1 < outSize; ++n)
    out[n] = static_cast<uint8_t>(text[n]);
  out[n] = 0;
}

// The options dialog's save: the file means what it wrote (valid delays),
// its folder's watch is raised, and over the running client the worker's
// next read puts it in force at once.
bool PlatProfileWriteText(const PlatWideChar *, const char *, const char *key,
                          const char *value) {
  World &w = W();
  model::Options &o = w.fileOptions;
  if (strcasecmp(key, "Delay1") == 0) o.delay1 = atoi(value);
  if (strcasecmp(key, "Delay2") == 0) o.delay2 = atoi(value);
  if (strcasecmp(key, "Host") == 0) o.host = w.hostText = value;
  if (strcasecmp(key, "Port") == 0) {
    const int port = atoi(value);
    const bool good = port >= 1 && port <= 65535;
    o.port = good ? static_cast<uint16_t>(port) : model::Options().port;
    if (good) o.bad.erase("Port");
    else o.bad.insert("Port");
  }
  for (const char *delay : {"Delay1", "Delay2"})
    if (strcasecmp(key, delay) == 0) o.bad.erase(delay);
  if (w.running && w.dialogOverRunning) w.dialogReadDue = true;
  sim::RaiseFolderWatches(w);
  sim::WriteKey(w, key, value);
  return true;
}

PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter,
                           const char *name) {
  World &w = W();
  sim::TellUntold(w);
  sim::NoteAction(w);
  if (strcmp(name, "trace") == 0) {
    const int32_t writer = sim::StartTraceWriter(w, proc, parameter);
    return writer < 0 ? nullptr : HandleOf<void>(writer);
  }
  const bool worker = strcmp(name, "worker") == 0;
  if (!worker && strcmp(name, "lookup") != 0) {
    sim::Violation(w, "a thread the world does not play: %s", name);
    return nullptr;
  }
  // Now and then the system has no thread to give.
  if (w.network.Chance(2)) {
    w.reachExcused = true;
    w.lastError = 8; // ERROR_NOT_ENOUGH_MEMORY
    // A lookup that fails unseen: the world loses track of the round over
    // the list until the next begins.
    w.roundEntry = -1;
    sim::Log(w, "no %s thread could be made", name);
    return nullptr;
  }
  const int32_t index = static_cast<int32_t>(w.threads.size());
  w.threads.push_back(sim::Thread{name, proc, parameter, false, false, worker,
                                  false, 0});
  if (worker) {
    if (w.worker.exists && !w.worker.ended)
      sim::Violation(w, "a second worker while one still runs");
    sim::StartWorker(w, index);
  } else {
    sim::Thread &t = w.threads.back();
    sim::Random r(sim::Random::Key(w.seed, World::kLookups,
                                   static_cast<uint64_t>(index)));
    // The name service's answer, and when it comes: most at once; some
    // refused; some hang past the worker's patience, a few for good.
    const uint32_t roll = static_cast<uint32_t>(r.Below(1000));
    uint64_t after = r.Skewed(1, 80);
    t.lookupFound = roll >= 100;
    t.lookupError = t.lookupFound ? 0 : 11001; // WSAHOST_NOT_FOUND
    if (roll >= 100 && roll < 190) after = r.Range(20000, 300000);
    if (roll >= 190 && roll < 200) after = sim::kNever;
    if (roll < 200) ++w.stats.badLookups;
    sim::Log(w, "lookup thread %d: %s%s", index,
             t.lookupFound ? "finds the name" : "finds nothing",
             after == sim::kNever ? ", hangs" : after > 1000 ? ", slowly" : "");
    if (after != sim::kNever)
      w.Schedule(w.now + after, sim::EventKind::kLookupAnswer, index);
    sim::StartLookupThread(w, index);
  }
  return HandleOf<void>(index);
}

bool PlatThreadWait(PlatThread thread, uint32_t timeoutMs) {
  World &w = W();
  const uint32_t i = IndexOf(thread);
  if (thread == nullptr || i >= w.threads.size() || w.threads[i].closed) {
    sim::Violation(w, "a wait for a thread handle that is not open");
    return false;
  }
  if (w.threads[i].name == "trace")
    return sim::WaitForWriter(w, static_cast<int32_t>(i), timeoutMs);
  if (w.inWorker) sim::Violation(w, "the worker waits for a thread");
  if (timeoutMs == kWaitForever)
    sim::Violation(w, "a wait for a thread without a bound");
  if (!w.threads[i].worker) return w.threads[i].ended;
  if (w.current == &w.secondHost) {
    sim::WaitForWorkerHere(w, timeoutMs);
    return w.threads[i].ended;
  }
  sim::RunUntil(w, w.now + timeoutMs,
                [](World &world) { return world.worker.ended; });
  return w.threads[i].ended;
}

void PlatThreadKill(PlatThread) {
  sim::Violation(W(), "the worker was ended by force");
}

void PlatThreadDropKilled(PlatThread) {
  sim::Violation(W(), "a killed worker's reference dropped for it");
}

void PlatThreadClose(PlatThread thread) {
  World &w = W();
  const uint32_t i = IndexOf(thread);
  if (thread == nullptr || i >= w.threads.size()) {
    sim::Violation(w, "a close of a thread handle never made");
    return;
  }
  if (w.threads[i].closed)
    sim::Violation(w, "thread handle %u closed twice", i);
  w.threads[i].closed = true;
}

// The module lock blocks a thread while another holds it, as a critical
// section does; the one holding it taking it again is a fault (it is not
// recursive), and so is a let-go by a thread that does not hold it.
void PlatModuleLock() {
  World &w = W();
  if (w.lockDepth != 0 && w.lockOwner == w.current)
    sim::Violation(w, "the module lock taken twice");
  else if (w.lockDepth != 0)
    sim::WaitForModuleLock(w);
  ++w.lockDepth;
  w.lockOwner = w.current;
  sim::SecondHostTookLock(w);
}

bool PlatModuleTryLock() {
  World &w = W();
  if (w.lockDepth != 0) return false;
  ++w.lockDepth;
  w.lockOwner = w.current;
  sim::SecondHostTookLock(w);
  return true;
}

void PlatModuleUnlock() {
  World &w = W();
  if (w.lockDepth != 1 || w.lockOwner != w.current)
    sim::Violation(w, "the module lock let go unheld");
  --w.lockDepth;
  w.lockOwner = nullptr;
  if (w.secondWantsLock) sim::WakeSecondHost(w);
}

PlatSignal PlatSignalCreate(PlatSignalMode mode) {
  World &w = W();
  w.signals.push_back(sim::Signal{mode, false, false, -1});
  return HandleOf<void>(w.signals.size() - 1);
}

void PlatSignalRaise(PlatSignal signal) {
  World &w = W();
  if (!ValidSignal(w, signal, "a raise")) return;
  sim::NoteTraceRaise(w, IndexOf(signal));
  sim::RaiseSignal(w, IndexOf(signal));
  // A lookup thread's signal to the worker is a step of its own.
  sim::LookupStep(w);
}

// Only the trace's writer waits so (sim_trace.cpp).
bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs) {
  World &w = W();
  if (!ValidSignal(w, signal, "a wait")) return false;
  return sim::WriterSignalWait(w, IndexOf(signal), timeoutMs);
}

void PlatSignalClose(PlatSignal signal) {
  World &w = W();
  // A lookup thread's end (its signal closed when the worker let go first)
  // is a step of its own.
  sim::LookupStep(w);
  if (!ValidSignal(w, signal, "a close")) return;
  sim::Signal &s = w.signals[IndexOf(signal)];
  if (s.stream >= 0)
    sim::Violation(w, "a stream's signal closed by itself");
  s.closed = true;
}

// A look without waiting, after a wait: no wake of its own.
int32_t PlatRaisedAny(const PlatSignal *signals, uint32_t count) {
  World &w = W();
  if (!w.inWorker) {
    sim::Violation(w, "a look at signals on the host's thread");
    return kWaitFailed;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!ValidSignal(w, signals[i], "a look")) return kWaitFailed;
    const uint32_t index = IndexOf(signals[i]);
    if (!sim::SignalRaised(w, index)) continue;
    if (w.signals[index].mode == kResetsOnWake) w.signals[index].raised = false;
    return static_cast<int32_t>(i);
  }
  return kWaitTimedOut;
}

int32_t PlatWaitAny(const PlatSignal *signals, uint32_t count,
                    uint32_t timeoutMs) {
  World &w = W();
  sim::TellUntold(w);
  if (!w.inWorker) {
    sim::Violation(w, "a wait on the host's thread");
    return kWaitFailed;
  }
  if (count == 0 || count > kWaitSignalsMax) {
    sim::Violation(w, "a wait for %u signals", count);
    return kWaitFailed;
  }
  // Plain storage: a run that a violation ends leaves this stack as it is.
  uint32_t list[kWaitSignalsMax];
  for (uint32_t i = 0; i < count; ++i) {
    if (!ValidSignal(w, signals[i], "a wait")) return kWaitFailed;
    list[i] = IndexOf(signals[i]);
  }
  // What is raised already ends the wait at once.
  auto firstRaised = [&]() -> int32_t {
    for (uint32_t i = 0; i < count; ++i)
      if (sim::SignalRaised(w, list[i])) {
        if (w.signals[list[i]].mode == kResetsOnWake)
          w.signals[list[i]].raised = false;
        return static_cast<int32_t>(i);
      }
    return kWaitTimedOut;
  };
  sim::FlushHeld(w);
  sim::CheckServerChange(w);
  int32_t woke = firstRaised();
  sim::DropReleasesNotMade(w);
  sim::CheckWaitEntry(w, list, count, timeoutMs, woke != kWaitTimedOut);
  if (woke == kWaitTimedOut && timeoutMs != 0) {
    sim::TimedEditAtWait(w, timeoutMs);
    sim::Coroutine &c = w.worker;
    c.waiting = true;
    c.waitSignals.assign(list, list + count);
    c.waitUntil = timeoutMs == kWaitForever ? sim::kNever : w.now + timeoutMs;
    while (woke == kWaitTimedOut) {
      sim::YieldToHost(w);
      woke = firstRaised();
      if (woke == kWaitTimedOut && w.now < c.waitUntil) {
        c.waiting = true; // a wake with nothing raised: wait on
        continue;
      }
      break;
    }
    c.waiting = false;
  }
  sim::NoteWakeDeadline(w);
  sim::NoteWake(w, woke == 0, woke == kWaitTimedOut);
  return woke;
}

// The trace's file and its debug output, and the local time
// (sim_trace.cpp).
bool PlatFileAppend(const PlatWideChar *, const char *text, uint32_t length,
                    uint64_t *sizeAfter) {
  return sim::TraceFileAppend(W(), text, length, sizeAfter);
}
bool PlatFileReplace(const PlatWideChar *, const PlatWideChar *) {
  sim::TraceFileReplace(W());
  return true;
}
void PlatDebugOutput(const char *text) { sim::TraceDebugOutput(W(), text); }
void PlatDebugOutputWide(const PlatWideChar *) {}
void PlatGetLocalTime(PlatLocalTime *out) { sim::LocalTime(W(), out); }

// The name store's block: the world's, for the run (a seed is a process),
// its pages given as asked for, and now and then refused
// (sim_process.cpp).
void *PlatMemoryReserve(uint32_t size) { return sim::ReserveBlock(W(), size); }

bool PlatMemoryCommit(void *at, uint32_t size) {
  return sim::CommitPages(W(), at, size);
}
void *PlatMemoryTake(uint32_t size) { return calloc(1, size); }
void PlatMemoryGive(void *block) { free(block); }

bool PlatIsWindow(PlatWindow window) {
  return PlatWindowOwnerOf(window) == kWindowOurs;
}

PlatWindowOwner PlatWindowOwnerOf(PlatWindow window) {
  World &w = W();
  sim::TellUntold(w);
  const uintptr_t handle = reinterpret_cast<uintptr_t>(window);
  if (handle == 0) return kWindowNone;
  for (uintptr_t live : w.liveWindows)
    if (live == handle) return kWindowOurs;
  for (uintptr_t foreign : w.foreignWindows)
    if (foreign == handle) return kWindowForeign;
  return kWindowNone;
}

// The thread that made one of the world's windows, as a signal the world
// raises when the window goes with its thread (sim_host.cpp).
PlatSignal PlatWindowThreadSignal(PlatWindow window) {
  World &w = W();
  if (PlatWindowOwnerOf(window) != kWindowOurs) {
    w.lastError = 1400; // ERROR_INVALID_WINDOW_HANDLE
    return nullptr;
  }
  const PlatSignal signal = PlatSignalCreate(kStaysRaised);
  w.windowThreads.push_back({reinterpret_cast<uintptr_t>(window), IndexOf(signal)});
  return signal;
}
void PlatErrorText(uint32_t, char *out, uint32_t outSize) {
  if (outSize != 0) out[0] = '\0';
}

} // extern "C"
