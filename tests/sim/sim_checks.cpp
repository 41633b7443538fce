// What is checked at every step of a run: each post against the model's
// prediction, never a stuck key, the post rate's bound, the worker's
// waits (bounded, not past a press's deadline, no busy loop), a
// connection that died in a sleep lost soon after the wake, the worker
// ending by itself only when the host has gone, and every handle closed
// once by the run's end. A violation stops the run; the report gives the
// seed, the step and the world's last log lines.
//
// Map: the log and violations; the host's queue (the oracle); a post;
// the worker's waits and wakes; the loss after a wake; stops, the worker's
// own end, the run's end.
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

#include "sim_world.h"

namespace sim {

namespace {

// A burst of 100 posts and 100 a second: at most 200 in any second.
const uint64_t kMostPostsPerSecond = 200;
// A quiet worker may wake with nothing to do at most once a second.
const uint64_t kIdleWakeSpacingMs = 1000;
// How long the host's window may be gone before the worker may end.
const uint64_t kHostGraceMs = 2000;
// A connection that died while the machine slept is lost within about 3 s
// of the wake (the wake's short keep-alive probe). Without the system's
// word of the wake, the worker sees it by its clocks only at its next wake,
// and a quiet connection has no timed wake soon: its own keep-alive (10 s
// idle, then 10 probes a second apart) finds the dead peer first.
const uint64_t kWakeToldLossMs = 3500;
const uint64_t kWakeSeenLossMs = 10000 + 10 * 1000 + 1000;
// The normal keep-alive's idle time; the wake's probe uses a shorter one.
const uint32_t kNormalKeepAliveIdleMs = 10000;
// The longest step of a coarse tick count: a deadline on it shows up to
// this much later on the world's clock.
const uint64_t kTickStepMs = 16;
// What the server sent is read this soon: the worker wakes for its stream
// at once, late by a loaded machine's stall (40 ms) at most (a few ms
// of margin), unless it waited meanwhile for cancelled operations (a
// collect, 1 s at most): what came then is excused.
const uint64_t kReadBoundMs = 40 + 10;
// An edit of the file is in force this soon after the file's last save:
// the worker reads at the folder's signal and again its settling time
// (100 ms) later, each read late by a loaded machine's stall at most, the
// second by a coarse tick's step too (a few ms of margin; README: in force
// about 110 ms after the save). A
// collect meanwhile (up to 1 s) may delay the worker's reads.
const uint64_t kEditBoundMs = model::kSettleMs + kTickStepMs + 2 * 40 + 10;

// README's schedule of attempts after a connection that was up dropped:
// the first 100 ms after the drop, then one every 200 ms for a minute,
// then one a second. With a list of servers, the attempt to the entry
// that listens again comes in the round after the one under way: that
// round ends once each entry after it has had its round (1 s at most
// each, its attempts or lookup pending) and the attempt begun last has
// ended (its 5 s limit at most); the pause; then the entries before it
// (1 s at most each). A server that listens again is reached by that
// attempt, late by what the world adds: a refused connect that fails up
// to 300 ms after it began, a connect's 40 ms, a loaded machine's stalls,
// a coarse tick's step.
struct ScheduleRow {
  uint64_t fromMs, everyMs; // from this long after the drop, this often
};
const ScheduleRow kAfterDrop[] = {{0, 100}, {100, 200}, {60000, 1000}};
const uint64_t kPerOtherEntryMs = 1000;
const uint64_t kConnectLimitMs = 5000;
// A server whose machine was off is reached by the attempt after the one
// whose SYN it dropped, which ends at its limit too.
const uint64_t kWorldLatencyMs = 300 + 40 + 2 * 40 + kTickStepMs + 20;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

} // namespace

bool WindowLive(const World &w) {
  return std::find(w.liveWindows.begin(), w.liveWindows.end(), w.window) !=
         w.liveWindows.end();
}

void Log(World &w, const char *format, ...) {
  char text[200];
  // The seconds in whole numbers: a log line is made at nearly every step,
  // and formatting a double costs several times as much.
  const int n = snprintf(text, sizeof text, "%6" PRIu64 ".%03u s  ", w.now / 1000,
                         static_cast<unsigned>(w.now % 1000));
  va_list args;
  va_start(args, format);
  vsnprintf(text + n, sizeof text - n, format, args);
  va_end(args);
  w.log[w.logCount++ % kLogLines] = text;
  if (w.echo) printf("  %s\n", text);
}

void Violation(World &w, const char *format, ...) {
  if (w.violated) return;
  char text[400];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  w.violated = true;
  w.violation = text;
  Log(w, "VIOLATION: %s", text);
  // The worker stops where it is, for good: the run is over.
  if (w.inWorker)
    for (;;) YieldToHost(w);
}

void PrintViolation(const World &w) {
  printf("sim: violation in seed %" PRIu64 " at step %" PRIu64
         " (%.3f s into the run, tick %u): %s\n",
         w.seed, w.steps, w.now / 1000.0, w.Tick(), w.violation.c_str());
  printf("sim: the world's last lines (replay: make sim SEED=%" PRIu64 "):\n",
         w.seed);
  const uint64_t first = w.logCount > kLogLines ? w.logCount - kLogLines : 0;
  for (uint64_t i = first; i < w.logCount; ++i)
    printf("  %s\n", w.log[i % kLogLines].c_str());
}

// The host's queue takes a post while its window is there, except, while
// the host is slow, the share its full queue refuses (the same answer for
// the nth attempt whoever asks).
bool PostAccepted(void *world, uint64_t nth, uint64_t) {
  const World &w = *static_cast<World *>(world);
  if (!WindowLive(w)) return false;
  return w.refusePerMille == 0 || Mix(w.seed ^ (nth << 20)) % 1000 >= w.refusePerMille;
}

void CheckPost(World &w, const std::string &name, bool accepted) {
  // A post says the bytes held unsure were the connection's.
  SettleHeld(w);
  ++w.stats.posts;
  Log(w, "post %s%s", name.c_str(), accepted ? "" : " (refused)");
  if (w.model.expected.empty()) {
    Violation(w, "%s posted, which the model does not predict", name.c_str());
    return;
  }
  const model::Expected e = w.model.expected.front();
  w.model.expected.pop_front();
  if (e.name != name || e.accepted != accepted) {
    Violation(w, "%s posted%s where the model predicts %s%s", name.c_str(),
              accepted ? "" : " (refused)", e.name.c_str(),
              e.accepted ? "" : " (refused)");
    return;
  }
  if (e.timed && w.Tick64() < e.dueAt)
    Violation(w, "%s posted %" PRIu64 " ms before its time", name.c_str(),
              e.dueAt - w.Tick64());
  // Never a stuck key: a release button's press that posted gets one
  // release, after all it posted and before anything else is posted.
  // The rules in force, or those a press under way kept, say which.
  const std::string &released = e.releases;
  if (!released.empty()) {
    auto at = std::find(w.owed.begin(), w.owed.end(), released);
    if (at == w.owed.end())
      Violation(w, "%s posted with no press of %s to release", name.c_str(),
                released.c_str());
    else
      w.owed.erase(at);
  } else {
    for (const std::string &button : w.owed)
      if (e.owes != button)
        Violation(w, "%s posted while the release of %s is still due",
                  name.c_str(), button.c_str());
    const std::string &button = e.owes;
    if (accepted && !button.empty() &&
        std::find(w.owed.begin(), w.owed.end(), button) == w.owed.end())
      w.owed.push_back(button);
  }
  // The post rate's bound, counted apart from the model.
  if (!w.model.IsGenerated(name)) {
    const uint64_t tick = w.Tick64();
    w.recentCounted.push_back(tick);
    while (tick - w.recentCounted.front() >= 1000)
      w.recentCounted.erase(w.recentCounted.begin());
    if (w.recentCounted.size() > kMostPostsPerSecond)
      Violation(w, "%zu posts within a second", w.recentCounted.size());
  }
}

void CheckWaitEntry(World &w, const uint32_t *signals, uint32_t count,
                    uint32_t timeoutMs, bool raisedAlready) {
  CheckWakeReplaced(w);
  CheckReading(w);
  CheckList(w);
  CheckEditInForce(w, false);
  if (timeoutMs == kWaitForever) {
    Violation(w, "the worker waits without a bound");
    return;
  }
  if (timeoutMs > w.longestTimerMs)
    Violation(w, "the worker waits %u ms, longer than its longest timer "
              "(%" PRIu64 " ms)", timeoutMs, w.longestTimerMs);
  // Before it waits for real, the worker has posted all it was to post;
  // what time decided may wait for a wait of 0 ms, what bytes brought for
  // a wait that a raised signal ends at once.
  if (!raisedAlready) {
    for (const model::Expected &e : w.model.expected)
      if (timeoutMs != 0 || !e.timed) {
        Violation(w, "the model predicts %s, which the worker never posted",
                  e.name.c_str());
        return;
      }
    // The connection's end released every press that posted.
    if (w.connectionEnded && !w.owed.empty() && WindowLive(w))
      Violation(w, "a stuck key: %s has no release after the connection's end",
                w.owed.front().c_str());
    w.connectionEnded = false;
    uint64_t at = 0;
    const uint64_t tick = w.Tick64();
    if (w.model.NextDeadline(&at) &&
        (at > tick ? tick + timeoutMs > at : timeoutMs != 0))
      Violation(w, "the worker waits %u ms, past a press's deadline %" PRId64
                " ms away", timeoutMs, static_cast<int64_t>(at - tick));
  }
  // A wake with nothing to do: nothing done, and the same wait again.
  const uint64_t until = w.Tick64() + timeoutMs;
  const bool same =
      until == w.lastWaitUntil &&
      std::vector<uint32_t>(signals, signals + count) == w.lastWaitSignals;
  w.lastWaitUntil = until;
  w.lastWaitSignals.assign(signals, signals + count);
  // (A wait that ended before the tick count showed its end is waited
  // again for the rest: not a busy loop.)
  if (w.wakeIdle && same && !w.wakeEarly) {
    if (w.lastIdleWake != kNever && w.now - w.lastIdleWake < kIdleWakeSpacingMs)
      Violation(w, "a busy loop: two wake-ups with nothing to do %" PRIu64
                " ms apart", w.now - w.lastIdleWake);
    w.lastIdleWake = w.now;
  }
  w.wakeIdle = false;
}

void NoteWake(World &w, bool stopped, bool timedOut) {
  w.wakeEarly = timedOut && w.Tick64() < w.lastWaitUntil;
  if (stopped) return;
  // What time has decided by now, as the model sees it; a wake that
  // decides something has something to do.
  w.wakeIdle = w.model.Advance(w.Tick64()) == 0;
}

void NoteAction(World &w) {
  if (w.inWorker) w.wakeIdle = false;
}

// At the end of the connection being read, or at each wait: a connection
// that died in a sleep must have been lost in time.
void CheckWakeReplaced(World &w) {
  if (w.deadWakeAt == kNever) return;
  const uint64_t bound = w.deadWakeTold ? kWakeToldLossMs : kWakeSeenLossMs;
  const Stream &s = w.streams[w.deadWakeStream];
  // The probe begins again when the worker sets its values, which may be
  // late when only the clocks showed the sleep: its own time then counts.
  const bool probing = s.keepAliveSetAt >= w.deadWakeAt &&
                       s.keepAliveIdleMs < kNormalKeepAliveIdleMs;
  const bool over = w.now - w.deadWakeAt > bound &&
                    (!probing || w.now - s.keepAliveSetAt > kWakeToldLossMs);
  if (!s.closed && !over) return;
  // A stream whose keep-alive could not be set notices nothing until the
  // worker's next wake shows the sleep, as traced.
  if (over && s.keepAlive && !s.keepAliveFailed)
    Violation(w, "a connection that died in a sleep was still read %" PRIu64
              " ms after the wake", w.now - w.deadWakeAt);
  w.deadWakeAt = kNever;
}

// Every byte the server sent (and its end) is taken by the worker soon:
// a receive that ended is taken within the bound, and so is what waits
// with no receive in flight. Streams of an old server, or of a client
// being stopped, are let go instead.
void CheckReading(World &w) {
  if (!w.running || w.stopping) return;
  for (size_t k = 0; k < w.readStreams.size(); ++k) {
    const Stream &s = w.streams[w.readStreams[k]];
    if (s.closed) {
      w.readStreams[k--] = w.readStreams.back();
      w.readStreams.pop_back();
      continue;
    }
    if (s.oldServer || s.connection < 0) continue;
    const Connection &c = w.connections[s.connection];
    uint64_t since = kNever;
    if (s.op == Op::kReceive && s.ended && !s.told) since = s.endedAt;
    else if (s.op != Op::kReceive || s.told) since = c.unreadSince;
    if (since == kNever || since > w.now) continue;
    const uint64_t late = w.now - since;
    if (w.lastCollectAt >= since) continue;
    if (late > w.stats.longestUnreadMs) w.stats.longestUnreadMs = late;
    if (late > kReadBoundMs)
      Violation(w, "what the server sent %" PRIu64 " ms ago on stream %zu is "
                "still unread", late, static_cast<size_t>(&s - w.streams.data()));
  }
}

// An edit of the file saved while a folder's watch is open is in force
// within the bound after the save (the dialog's save: at once), checked
// when the model puts it in force (inForce) and at every wait while it is
// not. A watch lost since, or none, excuses it: the edit then counts from
// the next start. So does a save before the watch was opened (the start
// reads the file on the host's thread, the worker opens the watch when it
// first runs: a save between the two is seen at the next one).
void CheckEditInForce(World &w, bool inForce) {
  if (!w.running || w.stopping || w.now < w.fileChangedAt) return;
  bool watched = false;
  for (const World::FolderWatch &f : w.folderWatches)
    watched |= f.open && f.savesBefore < w.saves;
  if (!watched || w.watchLostAt >= w.fileChangedAt ||
      w.lastCollectAt >= w.fileChangedAt)
    return;
  if (!inForce && SectionText(w) == w.model.inForceText()) return;
  const uint64_t late = w.now - w.fileChangedAt;
  if (inForce && late > w.stats.longestEditMs) w.stats.longestEditMs = late;
  if (late > kEditBoundMs)
    Violation(w, "an edit of the file saved %" PRIu64 " ms ago %s", late,
              inForce ? "is put in force only now" : "is not in force");
}

// Keep-alive on every connection read, unless the world refused its
// setting (the system says so: a failed call).
void CheckKeepAlive(World &w, int32_t stream) {
  const Stream &s = w.streams[stream];
  if (!s.keepAlive && !s.keepAliveFailed)
    Violation(w, "stream %d is read without keep-alive", stream);
}

// A server reached again after the connection being read ended (lists of
// literal entries only: a name's lookup may take its 30 s): within the
// schedule's interval at the time the server reached listened again, one
// second for each other entry of the list and, with a list, the limit of
// the attempt begun last; an attempt's limit more for a server whose
// machine was off (its dropped attempt ends there); the world's latency.
void CheckReached(World &w) {
  const uint64_t drop = w.dropAt;
  w.dropAt = kNever;
  if (drop == kNever || w.reachExcused || !w.running || w.stopping ||
      w.lastCollectAt >= drop || w.mainStream < 0)
    return;
  const std::vector<EntryKey> entries = EntriesOf(w.model.options());
  for (const EntryKey &e : entries)
    if (e.form == EntryKey::kName) return;
  const int32_t server = w.streams[w.mainStream].server;
  const uint64_t back = std::max(drop, w.servers[server].upSince);
  // The attempt that reaches it comes after the dropped one's limit when
  // its machine was off: the schedule's row of that moment.
  const uint64_t offMs = w.servers[server].wasOff ? kConnectLimitMs : 0;
  uint64_t every = kAfterDrop[0].everyMs;
  for (const ScheduleRow &row : kAfterDrop)
    if (back - drop + offMs + every >= row.fromMs) every = row.everyMs;
  const uint64_t others =
      (entries.size() - 1) * kPerOtherEntryMs +
      (entries.size() > 1 ? kConnectLimitMs : 0) + offMs;
  const uint64_t late = w.now - back;
  if (late > w.stats.longestReachMs) w.stats.longestReachMs = late;
  if (late > every + others + kWorldLatencyMs)
    Violation(w, "server %d, back %" PRIu64 " ms after the drop, is reached "
              "%" PRIu64 " ms after its return (attempts every %" PRIu64
              " ms, %zu entries)", server, back - drop, late, every,
              entries.size());
}

void WorkerEnded(World &w) {
  w.deadWakeAt = kNever;
  if (!w.running || w.stopping) return; // ended by a stop
  // By itself: only once the host's window has been gone for its grace,
  // now or just before a new one came (a look the worker made then may be
  // acted on after it has waited for cancelled operations, up to 1 s).
  const uint64_t tick = w.Tick64();
  const bool goneNow = !WindowLive(w) && w.windowGoneAt != kNever &&
                       tick - w.windowGoneAt >= kHostGraceMs;
  const bool goneJustNow = w.longAbsenceEnd != kNever &&
                           tick - w.longAbsenceEnd <= kLongestCollectMs;
  if (!goneNow && !goneJustNow)
    Violation(w, "the worker ended by itself while the host is there");
  Log(w, "the worker ends by itself: the host's window is gone");
  if (!w.model.expected.empty())
    Violation(w, "the model predicts %s, which the worker never posted",
              w.model.expected.front().name.c_str());
  w.model.Stop();
  w.owed.clear();
}

void CheckStopped(World &w) {
  for (size_t i = 0; i < w.streams.size(); ++i)
    if (!w.streams[i].closed)
      Violation(w, "stream %zu still open after the stop", i);
  if (w.worker.exists && !w.worker.ended)
    Violation(w, "the worker still runs after the stop");
}

void CheckRunEnd(World &w) {
  CheckStopped(w);
  for (size_t i = 0; i < w.signals.size(); ++i)
    if (!w.signals[i].closed &&
        !(w.signals[i].stream >= 0 && w.streams[w.signals[i].stream].left))
      Violation(w, "signal %zu still open at the run's end", i);
  for (size_t i = 0; i < w.threads.size(); ++i) {
    if (!w.threads[i].ended)
      Violation(w, "thread %zu (%s) still runs at the run's end", i,
                w.threads[i].name.c_str());
    if (!w.threads[i].closed)
      Violation(w, "thread handle %zu (%s) still open at the run's end", i,
                w.threads[i].name.c_str());
  }
  if (w.netStarted != 0)
    Violation(w, "%d socket library start-ups not shut down", w.netStarted);
  if (w.lockDepth != 0) Violation(w, "the module lock still held");
}

} // namespace sim
