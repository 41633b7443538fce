// The module's lookup threads as the world plays them: each is a coroutine
// of the scheduler, as the worker is, and it runs in steps (the system's
// lookup call, which blocks until the name service answers; its answer
// written; its signal raised to the worker; its end), each of its seam
// calls a moment where it gives the processor back. The worker and the
// host run between two steps: a stop or a change of server while a lookup
// is half done, an answer written while its slot is given up, a lookup
// that still runs when the worker has ended.
//
// Map: the numbers; a lookup thread's start; its wait for the answer; the
// moment between two steps; the answer's event; the slots' checks.
#include "connection/name_lookup.h"
#include "interface/module_record.h"
#include "sim_world.h"

namespace sim {

namespace {

// Between two steps a lookup thread mostly goes on in the same
// millisecond (after whatever else runs in it), now and then a few
// milliseconds later, and rarely, on a busy machine, much later.
const uint32_t kSameMsPerMille = 700, kFewMsPerMille = 270;
const uint64_t kFewMsMost = 5, kLateMsLeast = 20, kLateMsMost = 1500;
// How often the host stops or restarts the client between two of a
// lookup thread's steps.
const uint32_t kHostActsPerMille = 25;
// A lookup thread's stack: the module's lookup keeps little on it.
const size_t kLookupStackSize = 128 * 1024;
// The moments between a lookup's steps are drawn apart from its answer
// (by the same lookup's number): a stream of their own.
const uint64_t kStepsStream = 0x57E95;

} // namespace

// The thread runs at once, as a thread the system starts does, from the
// next moment the scheduler runs one; its coroutine is an ended one made
// anew, or a new one.
void StartLookupThread(World &w, int32_t thread) {
  Thread &t = w.threads[thread];
  t.lookup = true;
  t.steps = Random(Random::Key(w.seed, World::kLookups, static_cast<uint64_t>(thread)) ^
                   kStepsStream);
  Coroutine *c = nullptr;
  for (size_t i = 0; i < w.lookupThreads.size() && c == nullptr; ++i)
    if (w.lookupThreads[i].ended) {
      c = &w.lookupThreads[i];
      t.coroutine = static_cast<int32_t>(i);
    }
  if (c == nullptr) {
    w.lookupThreads.emplace_back();
    c = &w.lookupThreads.back();
    t.coroutine = static_cast<int32_t>(w.lookupThreads.size() - 1);
  }
  ++w.lookupsLive;
  StartCoroutine(*c, thread, w.now, kLookupStackSize);
}

// The system's lookup call blocks until the name service answers (its
// answer's event), which may be never while the run lasts.
void AwaitLookupAnswer(World &w) {
  const int32_t self = w.runningLookup;
  Coroutine &c = *w.current;
  while (!w.threads[self].answered) {
    c.waiting = true;
    c.waitSignals.clear();
    c.waitUntil = kNever;
    YieldToHost(w);
    c.waiting = false;
  }
}

// A lookup thread gives the processor back between two of its steps;
// now and then the host acts right then (as when it acts while the worker
// is mid-call), while its client runs and nothing else holds the host.
void LookupStep(World &w) {
  if (w.runningLookup < 0) return;
  Thread &t = w.threads[w.runningLookup];
  const uint64_t roll = t.steps.Below(1000);
  uint64_t after = 0;
  if (roll >= kSameMsPerMille + kFewMsPerMille) after = t.steps.Range(kLateMsLeast, kLateMsMost);
  else if (roll >= kSameMsPerMille) after = t.steps.Range(1, kFewMsMost);
  const bool hostActs = t.steps.Chance(kHostActsPerMille);
  if (hostActs && w.running && !w.stopping && !w.dialogOpen && !w.firstInCall &&
      !w.hostEnds && !SecondHostBusy(w) && !w.preempted) {
    ++w.lookupPauses;
    Log(w, "lookup thread %d: the host acts between its steps", w.runningLookup);
    w.preempted = true;
  }
  Coroutine &c = *w.current;
  c.runnable = true;
  c.runAt = w.now + after;
  YieldToHost(w);
}

// The name service answers the lookup thread (unless its name's lookups
// hang or come late now): its lookup call returns.
void LookupAnswers(World &w, int32_t thread) {
  Thread &t = w.threads[thread];
  if (t.ended || t.answered || LookupPutOff(w, thread)) return;
  t.answered = true;
  WakeLookup(w, thread);
}

// A lookup thread lets go of its slot once: its end leaves the slot held
// by the worker alone, or by nobody.
void LookupEnded(World &w, int32_t thread) {
  const LookupSlot *slot = static_cast<const LookupSlot *>(w.threads[thread].parameter);
  if (slot->references.load() < 0)
    Violation(w, "lookup thread %d let go of its slot once too often", thread);
  CheckLookupSlots(w);
}

// With no worker and no lookup thread left, nothing holds a slot: each is
// free, its signal closed (none kept for good, none let go twice).
void CheckLookupSlots(World &w) {
  if (w.lookupsLive != 0 || (w.worker.exists && !w.worker.ended)) return;
  for (size_t i = 0; i < kLookupSlots; ++i) {
    const LookupSlot &slot = gModule.lookups.slots[i];
    if (slot.taken.load() || slot.references.load() != 0 || slot.done != nullptr)
      Violation(w, "lookup slot %zu still held (%d references) with no worker "
                "and no lookup thread left", i, slot.references.load());
  }
}

} // namespace sim
