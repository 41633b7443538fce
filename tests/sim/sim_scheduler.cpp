// Map: the sanitizer's notes for a switch of stacks; the coroutines of
// the worker, the trace's writers, the lookup threads and a second host
// thread (start, give back, wait, resume);
// signals; the world's loop, which runs a coroutine while one can run and
// otherwise moves time to the next event or the end of a wait.
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

#include "sim_world.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#endif
#ifdef SIM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

World *gWorld = nullptr;

namespace {

// The worker's stack: the core's worker keeps a record of a few KiB on it,
// and the sanitizers need room of their own.
const size_t kStackSize = 1024 * 1024;
// A loaded machine runs a woken thread this much later at most.
const uint64_t kLongestStallMs = 40;

void BeforeSwitch(void **save, const void *bottom, size_t size) {
#ifdef SIM_ASAN
  __sanitizer_start_switch_fiber(save, bottom, size);
#else
  (void)save, (void)bottom, (void)size;
#endif
}

// glibc's swapcontext saves and restores the signal mask with a system
// call at every switch, which cost the optimised run an eighth of its time:
// there the registers are saved with _setjmp, and a coroutine's new stack
// is entered once with setcontext. The sanitizers' builds keep
// swapcontext, which their fiber notes are made for, and so does a build
// whose fortified longjmp would refuse to jump to another stack.
#if !defined(SIM_ASAN) && !defined(_FORTIFY_SOURCE)
#define SIM_JUMP_SWITCH 1
#endif

void Switch(StackPlace &from, StackPlace &to) {
#ifdef SIM_JUMP_SWITCH
  if (_setjmp(from.saved) != 0) return; // resumed
  from.hasSaved = true;
  if (to.hasSaved) _longjmp(to.saved, 1);
  setcontext(&to.context);
#else
  swapcontext(&from.context, &to.context);
#endif
}

// The host's stack, as the sanitizer saw it at the first switch away.
const void *gHostStackBottom = nullptr;
size_t gHostStackSize = 0;

void AfterSwitch(void *save, bool fromHost = false) {
#ifdef SIM_ASAN
  if (fromHost)
    __sanitizer_finish_switch_fiber(save, &gHostStackBottom, &gHostStackSize);
  else
    __sanitizer_finish_switch_fiber(save, nullptr, nullptr);
#else
  (void)save, (void)fromHost;
#endif
}

void Wake(Coroutine &c, uint64_t now);

// The second host thread's body: its one call, then it ends.
void SecondHostEntry() {
  World &w = *gWorld;
  AfterSwitch(nullptr, true);
  Coroutine &c = *w.current;
  w.secondBody(w);
  c.ended = true;
  BeforeSwitch(nullptr, gHostStackBottom, gHostStackSize);
  w.inWorker = w.inWriter = false;
  w.current = nullptr;
  Switch(c.place, w.hostPlace);
}

// A thread's body on its coroutine: the worker's, or a trace's writer's.
// When it returns the thread has ended; its stack is never resumed.
void ThreadEntry() {
  World &w = *gWorld;
  AfterSwitch(nullptr, true);
  Coroutine &c = *w.current;
  const Thread &thread = w.threads[c.thread];
  thread.proc(thread.parameter);
  c.ended = true;
  w.threads[c.thread].ended = true;
  if (&c == &w.worker) {
    WorkerEnded(w);
    CheckLookupSlots(w);
  } else if (w.threads[c.thread].lookup) {
    --w.lookupsLive;
    LookupEnded(w, c.thread);
  } else {
    WriterEnded(w, c.thread);
  }
  // A second host thread waiting for this one runs on.
  Wake(w.secondHost, w.now);
  BeforeSwitch(nullptr, gHostStackBottom, gHostStackSize);
  w.inWorker = w.inWriter = false;
  w.current = nullptr;
  Switch(c.place, w.hostPlace);
}

void Resume(World &w, Coroutine &c) {
  c.runnable = false;
  w.current = &c;
  const bool lookup = c.thread >= 0 && w.threads[c.thread].lookup;
  w.inWorker = &c == &w.worker;
  w.inWriter = !w.inWorker && &c != &w.secondHost && !lookup;
  w.runningLookup = lookup ? c.thread : -1;
  BeforeSwitch(&w.hostFakeStack, c.stack.data(), c.stack.size());
  Switch(w.hostPlace, c.place);
  AfterSwitch(w.hostFakeStack);
  w.inWorker = w.inWriter = false;
  w.runningLookup = -1;
  w.current = nullptr;
}

bool Live(const Coroutine &c) { return c.exists && !c.ended; }

// The next moment a coroutine runs: now when it is runnable, at the end of
// its wait when it waits with a bound.
uint64_t NextRun(const Coroutine &c) {
  if (!Live(c)) return kNever;
  if (c.runnable) return c.runAt;
  return c.waiting ? c.waitUntil : kNever;
}

void Wake(Coroutine &c, uint64_t now) {
  if (!c.waiting) return;
  c.waiting = false;
  c.runnable = true;
  c.runAt = now;
}

bool Waits(const Coroutine &c, uint32_t signal) {
  if (!c.waiting) return false;
  for (uint32_t waited : c.waitSignals)
    if (waited == signal) return true;
  return false;
}

} // namespace

void World::Schedule(uint64_t at, EventKind kind, int32_t id,
                     uint64_t generation) {
  events.push(Event{at, eventOrder++, kind, id, generation});
}

void StartCoroutine(Coroutine &c, int32_t thread, uint64_t now,
                    size_t stackSize) {
  c.exists = true;
  c.ended = false;
  c.thread = thread;
  c.waiting = false;
  c.runnable = true;
  c.runAt = now;
  // A stack made again keeps its bytes: a new thread's frames write their
  // own.
  if (c.stack.size() != stackSize) c.stack.assign(stackSize, 0);
  c.place.hasSaved = false;
  getcontext(&c.place.context);
  c.place.context.uc_stack.ss_sp = c.stack.data();
  c.place.context.uc_stack.ss_size = c.stack.size();
  c.place.context.uc_link = nullptr;
  makecontext(&c.place.context, ThreadEntry, 0);
}

// The second host thread starts at once: a scheduler that resumes it first
// lets it reach the module lock while the first host thread's call holds
// it.
void StartSecondHost(World &w, void (*body)(World &)) {
  w.secondBody = body;
  Coroutine &c = w.secondHost;
  StartCoroutine(c, -1, w.now, kStackSize);
  makecontext(&c.place.context, SecondHostEntry, 0);
}

void WakeSecondHost(World &w) { Wake(w.secondHost, w.now); }

void WakeLookup(World &w, int32_t thread) {
  Wake(w.lookupThreads[w.threads[thread].coroutine], w.now);
}

bool SecondHostBusy(const World &w) { return Live(w.secondHost); }

void StartWorker(World &w, int32_t thread) {
  StartCoroutine(w.worker, thread, w.now, kStackSize);
}

// Gives the processor back from the coroutine running now; the scheduler
// resumes it here.
void YieldToHost(World &w) {
  Coroutine &c = *w.current;
  BeforeSwitch(&c.fakeStack, gHostStackBottom, gHostStackSize);
  Switch(c.place, w.hostPlace);
  AfterSwitch(c.fakeStack, true);
}

// Waits on the coroutine running now, for signal (a world's own index;
// kNoSignal: none) or until the awake time until, whichever comes first;
// true when the signal was raised (and lowered, if it resets on a wake).
bool WaitHere(World &w, uint32_t signal, uint64_t until) {
  Coroutine &c = *w.current;
  for (;;) {
    if (signal != kNoSignal && SignalRaised(w, signal)) {
      if (w.signals[signal].mode == kResetsOnWake) w.signals[signal].raised = false;
      return true;
    }
    if (w.now >= until) return false;
    c.waiting = true;
    c.waitSignals.assign(signal != kNoSignal ? 1 : 0, signal);
    c.waitUntil = until;
    YieldToHost(w);
    c.waiting = false;
  }
}

// A woken worker runs at once, or a little later on a loaded machine.
void WakeWorker(World &w) {
  Coroutine &c = w.worker;
  if (!c.waiting) return;
  c.waiting = false;
  c.runnable = true;
  c.runAt = w.now;
  if (w.loadPerMille != 0 && w.clock.Chance(w.loadPerMille))
    c.runAt += w.clock.Skewed(1, kLongestStallMs);
}

// Now and then the host acts while the worker is in the middle of a call
// (the two are threads of their own): the worker pauses here, runnable,
// and the host's stop or restart runs before it goes on.
void MaybePreempt(World &w) {
  const uint32_t kPreemptPerMillion = 400;
  if (!w.inWorker || w.stopping || !w.running || w.dialogOpen ||
      Live(w.secondHost) ||
      w.clock.Below(1000000) >= kPreemptPerMillion)
    return;
  w.preempted = true;
  w.worker.runnable = true;
  w.worker.runAt = w.now;
  YieldToHost(w);
}

bool SignalRaised(const World &w, uint32_t signal) {
  return signal < w.signals.size() && w.signals[signal].raised;
}

void RaiseSignal(World &w, uint32_t signal) {
  w.signals[signal].raised = true;
  if (Waits(w.worker, signal)) WakeWorker(w);
  // A trace's writer runs at once: the world's stalls are the worker's.
  for (Coroutine &writer : w.writers)
    if (Waits(writer, signal)) Wake(writer, w.now);
}

void RunUntil(World &w, uint64_t limit, bool (*done)(World &)) {
  for (;;) {
    if (w.violated || (done != nullptr && done(w))) return;
    Coroutine &second = w.secondHost;
    if (Live(second) && second.runnable && second.runAt <= w.now) {
      Resume(w, second);
      continue;
    }
    Coroutine &c = w.worker;
    if (Live(c) && c.runnable && c.runAt <= w.now) {
      Resume(w, c);
      if (w.preempted) return;
      continue;
    }
    bool ran = false;
    for (Coroutine &writer : w.writers)
      if (Live(writer) && writer.runnable && writer.runAt <= w.now) {
        Resume(w, writer);
        ran = true;
        break;
      }
    if (ran) continue;
    // Then a lookup thread; after a step where the host acts
    // (sim_lookups.cpp), the host's turn comes first.
    if (w.lookupsLive != 0)
      for (Coroutine &lookup : w.lookupThreads)
        if (Live(lookup) && lookup.runnable && lookup.runAt <= w.now) {
          Resume(w, lookup);
          ran = true;
          break;
        }
    if (ran && w.preempted) return;
    if (ran) continue;
    uint64_t next = kNever;
    if (!w.events.empty()) next = w.events.top().at;
    next = std::min({next, NextRun(c), NextRun(second)});
    for (const Coroutine &writer : w.writers) next = std::min(next, NextRun(writer));
    if (w.lookupsLive != 0)
      for (const Coroutine &lookup : w.lookupThreads) next = std::min(next, NextRun(lookup));
    if (next > limit) {
      if (limit != kNever && limit > w.now) w.now = limit;
      return;
    }
    if (next > w.now) w.now = next;
    while (!w.events.empty() && w.events.top().at <= w.now && !w.violated) {
      const Event event = w.events.top();
      w.events.pop();
      ++w.steps;
      HandleEvent(w, event);
    }
    if (Live(c) && c.waiting && c.waitUntil <= w.now) WakeWorker(w);
    if (Live(second) && second.waiting && second.waitUntil <= w.now)
      Wake(second, w.now);
    for (Coroutine &writer : w.writers)
      if (Live(writer) && writer.waiting && writer.waitUntil <= w.now)
        Wake(writer, w.now);
  }
}

} // namespace sim
