// The trace as the world plays it, and the wall clock. Now and then the
// host's settings name a trace file; the trace's writer thread is a
// coroutine of its own beside the worker, woken by its signal; the file is
// slow now and then (a write takes up to 5 s, while the module goes on
// tracing and its ring fills) or cannot be written; and the local time the
// seam gives jumps by hours, forward and back, while the tick goes on.
//
// What is checked: every line the module queued reaches the file whole
// and in the order queued, each stamped with the local time of the moment
// it was queued, and every line the full ring refused is counted in a line
// that says so (README: the trace never blocks the thread that traces);
// the file is written by a writer thread only, so a slow file never holds
// up the worker; a post is made when its line or its deadline says, not
// later (a slow file moves no post); and nothing the module decides
// depends on the wall clock: the model and the other checks judge by the
// tick alone, so a decision taken by the local time shows up at its jumps.
//
// Map: the Trace key; the wall clock; the writer's coroutine, its wait and
// its file; the lines queued, seen at each raise of a writer's signal; the
// check when a writer ends; a wait for a writer; a post on time.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "sim_world.h"
#include "trace/trace.h"

namespace sim {

namespace {

// The world's decisions of its own: the Trace key at each start (by the
// start's number), each trace's file (by the trace's number), the wall
// clock's jumps.
const uint64_t kTraceKeys = 20, kTraceFiles = 21, kWallClock = 22;
// Of the starts with new settings, those whose settings name a trace.
const uint32_t kTracedPerMille = 400;
// The trace writer's stack: its batch and a line, and the sanitizers' room.
const size_t kWriterStackSize = 256 * 1024;
// Of a trace's file writes, those that are slow (up to 5 s), those that
// hang long (a share that does not answer: up to 90 s), and those that
// fail.
const uint32_t kSlowWritePerMille = 100;
const uint64_t kLongestWriteMs = 5000;
const uint32_t kHungWritePerMille = 10;
const uint64_t kLongestHangMs = 90000;
const uint32_t kFailedWritePerMille = 20;
// A line the trace queues: its stamp, its text and its line feed, at most
// this long.
const size_t kLongestLine = 256;
// The local time of the awake clock's 0: 2026-12-25 12:00:00 (days since
// 1970-01-01), and the wall clock's jumps: one in 5 min to 1 h of awake
// time, by 1 to 13 hours either way (a time zone, a user's setting, a time
// server's correction).
const int64_t kWallEpochDays = 20812;
const int64_t kMsPerDay = 86400000;
const int64_t kMsPerHour = 3600000;
// A post made by a line is made in the very millisecond the worker took
// the line; one made by time, late by a loaded machine's stall (40 ms) and
// a coarse tick's step (16 ms) at most (a few ms of margin).
const uint64_t kTimedPostLateMs = 40 + 16 + 4;

const char *const kTracePaths[] = {
    "C:\\host\\trace.txt", "trace.txt", "C:\\Users\\Andr\xe9\\rc trace.log",
    "", // an empty value: no trace
};

World::TraceRecord *RecordOfSignal(World &w, uint32_t signal) {
  for (World::TraceRecord &t : w.traces)
    if (t.wake == signal) return &t;
  return nullptr;
}

World::TraceRecord *RecordOfWriter(World &w) {
  if (!w.inWriter) return nullptr;
  for (World::TraceRecord &t : w.traces)
    if (t.thread == w.current->thread) return &t;
  return nullptr;
}

// The days since 1970-01-01 as a civil date (the proleptic Gregorian
// calendar).
void CivilDate(int64_t days, uint16_t *year, uint16_t *month, uint16_t *day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t d = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<uint16_t>(yearOfEra + era * 400 + (m <= 2));
  *month = static_cast<uint16_t>(m);
  *day = static_cast<uint16_t>(d);
}

// The stamp a line queued now begins with, as README's trace shows it.
std::string StampNow(World &w) {
  PlatLocalTime t;
  LocalTime(w, &t);
  char text[40];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", t.year,
           t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  return text;
}

// The lines of text, the notes of dropped lines taken out and their counts
// added up.
std::string WithoutDropNotes(const std::string &text, uint64_t *dropped) {
  std::string kept;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    unsigned count = 0;
    if (sscanf(line.c_str(), "(%u trace lines dropped", &count) == 1)
      *dropped += count;
    else
      kept += line;
    at = end;
  }
  return kept;
}

} // namespace

void PutTraceKey(World &w) {
  Random r(Random::Key(w.seed, kTraceKeys, w.stats.starts));
  if (!r.Chance(kTracedPerMille)) return;
  // Now and then a path too long for the trace, which then traces nothing.
  const std::string path = r.Chance(50) ? "C:\\" + std::string(300, 'd') + "\\t.txt"
                                        : kTracePaths[r.Below(sizeof kTracePaths /
                                                              sizeof *kTracePaths)];
  PutKey(w, r.Chance(500) ? "Trace" : "TRACE", path);
}

void LocalTime(World &w, PlatLocalTime *out) {
  // The jumps due by now, drawn in their own order whoever asks the time.
  if (w.nextWallJumpAt == 0) {
    w.wall = Random(Random::Key(w.seed, kWallClock, 0));
    w.nextWallJumpAt = w.wall.Range(300000, 3600000);
  }
  while (w.now >= w.nextWallJumpAt) {
    const int64_t by = static_cast<int64_t>(w.wall.Range(1, 13)) * kMsPerHour +
                       static_cast<int64_t>(w.wall.Below(60000));
    w.wallOffsetMs += w.wall.Chance(500) ? by : -by;
    w.nextWallJumpAt += w.wall.Range(300000, 3600000);
    ++w.wallJumps;
    Log(w, "the wall clock jumps by %+.1f h", w.wallOffsetMs / 3.6e6);
  }
  const int64_t ms = kWallEpochDays * kMsPerDay + 12 * kMsPerHour +
                     static_cast<int64_t>(w.now + w.jumped) + w.wallOffsetMs;
  const int64_t days = ms / kMsPerDay, inDay = ms % kMsPerDay;
  CivilDate(days, &out->year, &out->month, &out->day);
  out->hour = static_cast<uint16_t>(inDay / kMsPerHour);
  out->minute = static_cast<uint16_t>(inDay / 60000 % 60);
  out->second = static_cast<uint16_t>(inDay / 1000 % 60);
  out->millisecond = static_cast<uint16_t>(inDay % 1000);
}

int32_t StartTraceWriter(World &w, PlatThreadProc proc, void *parameter) {
  Random r(Random::Key(w.seed, kTraceFiles, w.traces.size()));
  // Now and then the system has no thread to give: the module traces
  // nothing then.
  if (r.Chance(20)) {
    w.lastError = 8; // ERROR_NOT_ENOUGH_MEMORY
    Log(w, "no trace thread could be made");
    return -1;
  }
  const Trace *trace = static_cast<const Trace *>(parameter);
  const int32_t index = static_cast<int32_t>(w.threads.size());
  w.threads.push_back(Thread{"trace", proc, parameter, false, false, false,
                             false, 0});
  World::TraceRecord record;
  record.trace = trace;
  record.wake = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trace->wake) - 1);
  record.thread = index;
  record.queued = trace->enqueueAt.load();
  record.dropped = 0;
  record.random = r;
  w.traces.push_back(record);
  w.writers.emplace_back();
  StartCoroutine(w.writers.back(), index, w.now, kWriterStackSize);
  Log(w, "trace thread %d", index);
  return index;
}

bool WriterSignalWait(World &w, uint32_t signal, uint32_t timeoutMs) {
  if (!w.inWriter) {
    Violation(w, "a wait for one signal off the trace's writer");
    return false;
  }
  return WaitHere(w, signal, timeoutMs == kWaitForever ? kNever : w.now + timeoutMs);
}

bool TraceFileAppend(World &w, const char *text, uint32_t length,
                     uint64_t *sizeAfter) {
  World::TraceRecord *t = RecordOfWriter(w);
  if (t == nullptr) {
    Violation(w, "the trace file written off its writer thread (a slow file "
              "would hold up the thread that traces)");
    return false;
  }
  t->written.append(text, length);
  // The file's answers, from the trace's own generator: slow now and then
  // (the writer waits that long, the module goes on), or not writable.
  const bool slow = t->random.Chance(kSlowWritePerMille);
  uint64_t slowMs = t->random.Skewed(1, kLongestWriteMs);
  if (t->random.Chance(kHungWritePerMille)) slowMs = t->random.Range(10000, kLongestHangMs);
  const bool fails = t->random.Chance(kFailedWritePerMille);
  if (slow || slowMs > kLongestWriteMs) {
    ++w.slowWrites;
    WaitHere(w, kNoSignal, w.now + slowMs);
  }
  if (fails) {
    w.lastError = t->random.Chance(500) ? 5 : 32; // access denied, sharing
    return false;
  }
  w.traceFileSize += length;
  *sizeAfter = w.traceFileSize;
  return true;
}

void TraceFileReplace(World &w) {
  if (RecordOfWriter(w) == nullptr)
    Violation(w, "the trace file moved off its writer thread");
  w.traceFileSize = 0;
}

void TraceDebugOutput(World &w, const char *text) {
  World::TraceRecord *t = RecordOfWriter(w);
  if (t != nullptr) t->debug += text;
}

// A raise of a writer's signal comes from a line queued (the ring's count
// moved on: the new lines are read as queued, their stamps the local time
// now), from a line the full ring dropped, or from the close.
void NoteTraceRaise(World &w, uint32_t signal) {
  World::TraceRecord *t = RecordOfSignal(w, signal);
  if (t == nullptr) return;
  const Trace *trace = static_cast<const Trace *>(t->trace);
  const uint32_t queued = trace->enqueueAt.load();
  if (queued == t->queued) {
    if (!trace->closing.load()) ++t->dropped, ++w.traceDrops;
    return;
  }
  const std::string stamp = StampNow(w);
  for (; t->queued != queued; ++t->queued) {
    const TraceSlot &slot = trace->slots[t->queued % kTraceSlots];
    const std::string line(slot.text, slot.length);
    ++w.traceLines;
    if (line.size() > kLongestLine || line.empty() || line.back() != '\n' ||
        line.find('\n') != line.size() - 1 ||
        line.find('\0') != std::string::npos)
      Violation(w, "a trace line not whole: \"%.80s\"", line.c_str());
    else if (line.compare(0, stamp.size(), stamp) != 0)
      Violation(w, "a trace line stamped \"%.24s\" at local time %s",
                line.c_str(), stamp.c_str());
    t->said += line;
  }
}

// A writer that ended has written every line queued for it, in order,
// and said how many were dropped; its debug output is what it wrote.
void WriterEnded(World &w, int32_t thread) {
  for (World::TraceRecord &t : w.traces) {
    if (t.thread != thread) continue;
    uint64_t dropped = 0;
    const std::string lines = WithoutDropNotes(t.written, &dropped);
    if (lines != t.said) {
      size_t at = 0;
      while (at < lines.size() && at < t.said.size() && lines[at] == t.said[at]) ++at;
      Violation(w, "the trace's file differs from what was queued at byte %zu "
                "(%zu bytes queued, %zu written): \"%.60s\"", at, t.said.size(),
                lines.size(), t.said.c_str() + (at < t.said.size() ? at : 0));
    } else if (dropped != t.dropped) {
      Violation(w, "the trace says %" PRIu64 " lines dropped, %" PRIu64
                " were", dropped, t.dropped);
    } else if (t.debug != t.written) {
      Violation(w, "the trace's debug output differs from its file");
    }
    t.trace = nullptr;
    t.said.clear(), t.written.clear(), t.debug.clear();
  }
  // A thread waiting for this one runs on.
  if (w.worker.waiting && w.awaitedThread == thread) WakeWorker(w);
}

bool WaitForWriter(World &w, int32_t thread, uint32_t timeoutMs) {
  if (timeoutMs == kWaitForever)
    Violation(w, "a wait for the trace's writer without a bound");
  const uint64_t until = w.now + timeoutMs;
  w.awaitedThread = thread;
  if (w.current != nullptr) {
    // The worker closes the trace itself when it ends by itself: it waits
    // until the writer ends (which wakes it) or the time is up.
    Coroutine &c = *w.current;
    while (!w.threads[thread].ended && w.now < until) {
      c.waiting = true;
      c.waitSignals.clear();
      c.waitUntil = until;
      YieldToHost(w);
      c.waiting = false;
    }
  } else {
    RunUntil(w, until, [](World &world) {
      return world.threads[world.awaitedThread].ended;
    });
  }
  w.awaitedThread = -1;
  return w.threads[thread].ended;
}

// Before a post: it comes when its line or its deadline says. A deadline
// that passed while the machine slept is excused: the worker learns of the
// sleep at its next wake, which may be its wait's end in awake time.
void CheckPostOnTime(World &w) {
  if (w.model.expected.empty() || w.preempted || w.stopping) return;
  const model::Expected &e = w.model.expected.front();
  const uint64_t tick = w.Tick64();
  const uint64_t woke =
      w.lastJumpAt == kNever ? 0 : w.tickStart + w.lastJumpAt + w.jumped;
  if (tick <= e.dueAt || woke >= e.dueAt ||
      w.lastCollectAt + kTimedPostLateMs >= w.now)
    return;
  const uint64_t late = tick - e.dueAt;
  if (late > (e.timed ? kTimedPostLateMs : 0))
    Violation(w, "%s posted %" PRIu64 " ms after its %s", e.name.c_str(), late,
              e.timed ? "deadline" : "line");
}

} // namespace sim
