// The list of servers as the world checks it, from README's rules: the
// connection read, and a candidate of the fail-back whose bytes are
// received and dropped until it is taken; a take only to an earlier entry,
// only with FailBack in force, never while a press is under way (a line
// within 600 ms), and never a connection that is up closed for a candidate
// not yet connected; connected to a later entry while an earlier literal
// one accepts, the module is back on it within one fail-back interval (20
// to 30 s, doubled for each take-back that dropped within 10 s, up to 5
// minutes) and the tries of the entries before it; and between
// connections, the round over the list in order: the next entry's round at
// once when an entry has nothing pending, or after 1 s of its pending
// attempts, and so no pause before the last entry has had its round.
//
// Map: the settings of a start; the round as the world sees it; the
// connection read and the candidate; the take; a change of the list; the
// checks at each wait.
#include <inttypes.h>

#include <algorithm>

#include "connection/name_lookup.h"
#include "sim_world.h"

namespace sim {

namespace {

// README's numbers: the tries of the earlier entries every 20 to 30 s,
// twice as long after each take-back that lived less than 10 s, up to 5
// minutes; no press under way when no line came for 600 ms (a press with
// hold rules ends at its gap's end, at most the world's longest
// ReleaseGapFirst after its last line); an entry's attempts pending 1 s
// let the next entry's round begin; an attempt ends after 5 s, a lookup
// of the fail-back after 30 s.
const uint64_t kFailBackMostMs = 30000, kFailBackLongestMs = 300000;
const uint32_t kFailBackShiftMax = 5;
const uint64_t kShortLivedMs = 10000;
const uint64_t kNoPressGapMs = 600, kLongestGapMs = 900;
const uint64_t kNextEntryMs = 1000;
// At most 8 attempts are open at once.
const uint32_t kAttemptSlots = 8;
const uint64_t kConnectLimitMs = 5000, kLookupWaitMs = 30000;
// What the world adds: a refused connect ends up to 300 ms after it began,
// a connect that succeeds within 40 ms; a loaded machine's stall (40 ms)
// at each of two wakes, a coarse tick's step, a few ms of margin.
const uint64_t kLateRefusalMs = 300, kConnectMs = 40;
const uint64_t kWorldSlackMs = 2 * 40 + 16 + 10;

int32_t Place(const World &w, const std::vector<EntryKey> &entries, int32_t stream) {
  return PlaceOf(entries, w.streams[stream].entry);
}

// At a start the settings are read whole: FailBack counts from here, and
// the machine's fail-back begins afresh.
void Latch(World &w) {
  if (w.startsSeen == w.stats.starts) return;
  w.startsSeen = w.stats.starts;
  w.failBackInForce = w.fileFailBack;
  w.failBackShift = 0;
  w.failBackFrom = w.now;
  w.mainStream = w.closedForTake = w.roundEntry = -1;
}

// An entry's round begins: a literal's connect, a name's lookup (fresh),
// or a connect of another entry than the one seen last.
void EntryBegun(World &w, int32_t place, bool fresh) {
  if (place < 0 || (place == w.roundEntry && !fresh)) return;
  w.stats.nextEntries += place > w.roundEntry && w.roundEntry >= 0;
  w.roundEntry = place;
  w.roundEntryAt = w.now;
}

bool IsLookup(const Thread &t) { return t.name == "lookup"; }

// The lookup threads started since the last look: each looks an entry's
// name up (the first entry of that name). The worker and the trace's
// writers are threads too; a writer's parameter is the module's trace,
// which may be gone by now.
void ScanLookups(World &w) {
  const std::vector<EntryKey> entries = EntriesOf(w.model.options());
  for (; w.threadsSeen < w.threads.size(); ++w.threadsSeen) {
    const Thread &t = w.threads[w.threadsSeen];
    w.lookupEntryOf.push_back(-1);
    if (!IsLookup(t)) continue;
    const int32_t server =
        ServerNamed(w, static_cast<const LookupSlot *>(t.parameter)->name);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].form == EntryKey::kName && entries[i].server == server) {
        w.lookupEntryOf.back() = static_cast<int32_t>(i);
        break;
      }
    if (w.running && !w.stopping && w.mainStream < 0)
      EntryBegun(w, w.lookupEntryOf.back(), true);
  }
}

// The entry still has something that may connect: a connect whose outcome
// the worker has not taken, or its lookup.
bool EntryPending(const World &w, const std::vector<EntryKey> &entries,
                  int32_t place) {
  for (size_t i = 0; i < w.streams.size(); ++i) {
    const Stream &s = w.streams[i];
    if (!s.closed && s.op == Op::kConnect && !(s.ended && s.connectTaken) &&
        Place(w, entries, static_cast<int32_t>(i)) == place)
      return true;
  }
  for (size_t i = 0; i < w.lookupEntryOf.size(); ++i)
    if (w.lookupEntryOf[i] == place && !w.threads[i].ended) return true;
  return false;
}

// The round over the list between connections.
void CheckRound(World &w, const std::vector<EntryKey> &entries) {
  // A wake from sleep begins the attempts afresh, after a pause.
  if (w.lastJumpAt != kNever && w.lastJumpAt >= w.roundEntryAt) w.roundEntry = -1;
  if (w.roundEntry < 0 || w.roundEntry + 1 >= static_cast<int32_t>(entries.size()) ||
      w.lastCollectAt >= w.roundEntryAt)
    return;
  uint32_t lookupsAlive = 0, attempts = 0;
  for (const Thread &t : w.threads) lookupsAlive += IsLookup(t) && !t.ended;
  for (const Stream &s : w.streams) {
    if (!s.closed && s.connection >= 0) return; // a connection is being made
    attempts += !s.closed && s.op == Op::kConnect && !(s.ended && s.connectTaken);
  }
  // With every lookup slot taken, a name's round fails at once, unseen:
  // the world loses track of the round until the next begins.
  if (lookupsAlive >= kLookupSlots) {
    w.roundEntry = -1;
    return;
  }
  // With every attempt slot taken, the next entry's attempt waits for one.
  if (attempts >= kAttemptSlots) return;
  const int32_t e = w.roundEntry;
  if (!EntryPending(w, entries, e))
    Violation(w, "entry %d of %zu has failed, and entry %d's round has not "
              "begun", e + 1, entries.size(), e + 2);
  else if (w.now - w.roundEntryAt > kNextEntryMs + kWorldSlackMs)
    Violation(w, "entry %d of %zu has been pending %" PRIu64 " ms, and entry "
              "%d's round has not begun", e + 1, entries.size(),
              w.now - w.roundEntryAt, e + 2);
}

// How long a try of entry i may hold the fail-back's tries up.
uint64_t TryCost(const EntryKey &e) {
  return e.form == EntryKey::kName ? kLookupWaitMs + kConnectLimitMs
                                   : kConnectLimitMs + kLateRefusalMs;
}

// Connected to a later entry while an earlier literal one accepts.
void CheckFailBack(World &w, const std::vector<EntryKey> &entries) {
  const int32_t k = Place(w, entries, w.mainStream);
  if (!w.failBackInForce || k <= 0) return;
  int32_t j = -1;
  uint64_t before = 0, all = 0;
  for (int32_t i = 0; i < k; ++i) {
    if (j < 0 && entries[i].form != EntryKey::kName && ServerAccepts(w, entries[i].server))
      j = i;
    if (j < 0) before += TryCost(entries[i]);
    all += TryCost(entries[i]);
  }
  uint64_t at = 0;
  if (j < 0 || w.model.NextDeadline(&at)) return;
  const uint64_t interval =
      std::min(kFailBackLongestMs, kFailBackMostMs << w.failBackShift);
  const uint64_t from = std::max({w.servers[entries[j].server].upSince,
                                  w.mainSince, w.failBackFrom, w.lastCollectAt});
  // Its tries may have passed entry j just before it accepted: the tries'
  // round, then the interval; then a moment with no press under way, from
  // which the module looks again within 600 ms, tries the entries before
  // j and j itself, and takes it.
  const uint64_t quiet =
      std::max(from + all + interval, w.mainBytesAt + kLongestGapMs);
  const uint64_t need = kNoPressGapMs + before + kConnectMs + kWorldSlackMs;
  if (w.now > quiet && w.now - quiet > need)
    Violation(w, "connected to entry %d of %zu, while entry %d has accepted "
              "for %" PRIu64 " ms, quiet for %" PRIu64 " ms past its "
              "fail-back interval (%" PRIu64 " ms)", k + 1, entries.size(),
              j + 1, w.now - w.servers[entries[j].server].upSince,
              w.now - quiet, interval);
}

int32_t OpenCandidate(const World &w) {
  for (size_t i = 0; i < w.streams.size(); ++i)
    if (w.streams[i].candidate && !w.streams[i].closed && !w.streams[i].oldServer)
      return static_cast<int32_t>(i);
  return -1;
}

// The candidate taken, the connection read before it closed: a take only
// to an earlier entry, with FailBack in force, at a moment no press is
// under way (bytes of the connection read that came in the very moment
// of the take may have come after it: the worker drops them then).
void Take(World &w, int32_t old, int32_t taken) {
  if (w.heldUnsure) {
    Log(w, "stream %d's last %zu bytes came with the take: dropped", old,
        w.heldBytes.size());
    w.heldBytes.clear();
    w.heldUnsure = false;
  }
  FlushHeld(w);
  const std::vector<EntryKey> entries = EntriesOf(w.model.options());
  const int32_t from = Place(w, entries, old), to = Place(w, entries, taken);
  Log(w, "stream %d taken back (entry %d of %zu), stream %d closed (entry %d)",
      taken, to + 1, entries.size(), old, from + 1);
  if (!w.failBackInForce)
    Violation(w, "a fail-back while FailBack=0 is in force");
  else if (to < 0 || to >= from)
    Violation(w, "a fail-back from entry %d to entry %d", from + 1, to + 1);
  else if (w.Tick64() - w.mainBytesTick < kNoPressGapMs && w.Tick64() != w.mainBytesTick)
    Violation(w, "a fail-back while a press is under way: the last line "
              "came %" PRIu64 " ms before", w.Tick64() - w.mainBytesTick);
  const uint64_t since =
      std::max(w.servers[w.streams[taken].server].upSince, w.mainSince);
  w.stats.longestTakeMs = std::max(w.stats.longestTakeMs, w.now - since);
  w.model.ConnectionEnd(w.Tick64());
  w.streams[taken].candidate = false;
  w.mainStream = taken;
  w.mainSince = w.takenAt = w.failBackFrom = w.now;
  w.mainTakenBack = true;
  ++w.stats.takes;
  w.model.Connect();
}

} // namespace

void ListConnect(World &w, int32_t stream) {
  Latch(w);
  if (w.servers.size() < 2) return;
  ScanLookups(w);
  if (!w.running || w.stopping || w.mainStream >= 0) return;
  EntryBegun(w, Place(w, EntriesOf(w.model.options()), stream),
             w.streams[stream].entry.form != EntryKey::kName);
}

void ListFirstReceive(World &w, int32_t i) {
  Latch(w);
  ResolveTake(w);
  Stream &s = w.streams[i];
  const int32_t main = w.mainStream;
  if (main >= 0 && main != i && !w.streams[main].closed) {
    s.candidate = true;
    ++w.stats.candidates;
    Log(w, "stream %d: a candidate of the fail-back (server %d), its bytes "
        "dropped until it is taken", i, s.server);
    return;
  }
  w.mainStream = i;
  w.mainSince = w.now;
  w.mainBytesAt = w.now;
  w.mainBytesTick = w.Tick64();
  w.mainTakenBack = false;
  w.roundEntry = -1;
  CheckReached(w);
  w.model.Connect();
  Log(w, "stream %d: connected to server %d, read from now on", i, s.server);
}

// While connected, a stream is asked for only by a try of an earlier
// entry: one the system would not give ends that entry's try unseen, and
// when it was the accepting entry's, the module waits a whole interval
// for the next try (README: tried again every 20-30 s). The check counts
// from here, so a try lost this way is allowed its interval.
void ListNoStream(World &w) {
  if (w.mainStream >= 0) w.failBackFrom = w.now;
}

void ListMainEnded(World &w) {
  if (w.mainTakenBack && w.now - w.takenAt <= kShortLivedMs + kWorldSlackMs &&
      w.failBackShift < kFailBackShiftMax)
    ++w.failBackShift;
  w.mainStream = -1;
  w.roundEntry = -1;
}

void ListClosed(World &w, int32_t i) {
  const Stream &s = w.streams[i];
  if (s.candidate) {
    // The candidate let go: the next interval runs from now; a close of
    // the connection read just before it was no take.
    w.failBackFrom = w.now;
    if (w.closedForTake >= 0) w.closedForTake = w.mainStream = -1;
    return;
  }
  if (i != w.mainStream) return;
  if (OpenCandidate(w) >= 0) {
    w.closedForTake = i;
    return;
  }
  const bool live = s.connection >= 0 && w.connections[s.connection].end == PeerEnd::kNone;
  if (live && w.running && !w.stopping && !s.oldServer && w.windowGoneAt == kNever)
    Violation(w, "the connection read (stream %d) closed with no candidate "
              "connected", i);
  w.mainStream = -1;
}

void ResolveTake(World &w) {
  if (w.closedForTake < 0) return;
  const int32_t old = w.closedForTake;
  w.closedForTake = w.mainStream = -1;
  const int32_t taken = OpenCandidate(w);
  if (taken >= 0) Take(w, old, taken);
}

void ListChanged(World &w, bool kept) {
  w.failBackFrom = w.now;
  w.failBackShift = 0;
  w.roundEntry = -1;
  w.closedForTake = -1;
  if (!kept) w.mainStream = -1;
}

void SettleHeld(World &w) {
  if (!w.heldUnsure) return;
  w.heldUnsure = false;
  FlushHeld(w);
}

void CheckList(World &w) {
  Latch(w);
  ResolveTake(w);
  SettleHeld(w);
  w.connectInWake = false;
  if (w.servers.size() < 2) return;
  ScanLookups(w);
  if (!w.running || w.stopping) return;
  const std::vector<EntryKey> entries = EntriesOf(w.model.options());
  if (entries.size() < 2) return;
  if (w.mainStream < 0) CheckRound(w, entries);
  else CheckFailBack(w, entries);
}

} // namespace sim
