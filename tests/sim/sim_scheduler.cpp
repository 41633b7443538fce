// Map: the sanitizer's notes for a switch of stacks; the worker's
// coroutine (start, give back, resume); signals; the world's loop, which
// runs the worker while it can run and otherwise moves time to the next
// event or the end of the worker's wait.
#include <stdarg.h>
#include <stdio.h>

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

void WorkerEntry() {
  World &w = *gWorld;
  AfterSwitch(nullptr, true);
  const Thread &thread = w.threads[w.worker.thread];
  thread.proc(thread.parameter);
  w.worker.ended = true;
  w.threads[w.worker.thread].ended = true;
  WorkerEnded(w);
  // Back to the host for good; this stack is never resumed.
  BeforeSwitch(nullptr, gHostStackBottom, gHostStackSize);
  w.inWorker = false;
  swapcontext(&w.worker.context, &w.hostContext);
}

void Resume(World &w) {
  Coroutine &c = w.worker;
  c.runnable = false;
  w.inWorker = true;
  BeforeSwitch(&w.hostFakeStack, c.stack.data(), c.stack.size());
  swapcontext(&w.hostContext, &c.context);
  AfterSwitch(w.hostFakeStack);
  w.inWorker = false;
}

} // namespace

void World::Schedule(uint64_t at, EventKind kind, int32_t id,
                     uint64_t generation) {
  events.push(Event{at, eventOrder++, kind, id, generation});
}

void StartWorker(World &w, int32_t thread) {
  Coroutine &c = w.worker;
  c.exists = true;
  c.ended = false;
  c.thread = thread;
  c.waiting = false;
  c.runnable = true;
  c.runAt = w.now;
  c.stack.assign(kStackSize, 0);
  getcontext(&c.context);
  c.context.uc_stack.ss_sp = c.stack.data();
  c.context.uc_stack.ss_size = c.stack.size();
  c.context.uc_link = nullptr;
  makecontext(&c.context, WorkerEntry, 0);
}

void YieldToHost(World &w) {
  BeforeSwitch(&w.worker.fakeStack, gHostStackBottom, gHostStackSize);
  swapcontext(&w.worker.context, &w.hostContext);
  AfterSwitch(w.worker.fakeStack, true);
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
  Coroutine &c = w.worker;
  if (!c.waiting) return;
  for (uint32_t waited : c.waitSignals)
    if (waited == signal) {
      WakeWorker(w);
      return;
    }
}

void RunUntil(World &w, uint64_t limit, bool (*done)(World &)) {
  for (;;) {
    if (w.violated || (done != nullptr && done(w))) return;
    Coroutine &c = w.worker;
    if (c.exists && !c.ended && c.runnable && c.runAt <= w.now) {
      Resume(w);
      if (w.preempted) return;
      continue;
    }
    uint64_t next = kNever;
    if (!w.events.empty()) next = w.events.top().at;
    if (c.exists && !c.ended && c.waiting && c.waitUntil < next)
      next = c.waitUntil;
    if (c.exists && !c.ended && c.runnable && c.runAt < next) next = c.runAt;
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
    if (c.exists && !c.ended && c.waiting && c.waitUntil <= w.now)
      WakeWorker(w);
  }
}

} // namespace sim
