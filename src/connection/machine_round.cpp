// Map: a failure traced once; the pause after a failure (the back-off, the
// quick attempts after a drop); what follows a failed attempt, as the
// trace says it; the entries of the servers in order, the next one's round
// at once when an entry has nothing left or after kNextServerMs of its
// attempts pending; the steps of a round (the library, the addresses,
// their attempts as attempt_schedule orders and starts them); what its
// timers do when due; its failures.
#include "connection/machine_round.h"

#include <stdio.h>

#include "connection/attempt_schedule.h"
#include "connection/machine_steps.h"
#include "connection/machine_time.h"

namespace {

// "retry in 1000 ms", "trying the next server, <entry>" and the like, with
// its NUL.
const uint32_t kRetryTextSize = 32 + kAddressTextSize;

// A failure that has no OS error of its own (a lookup that gave no answer
// in time, a connect that did not end within its limit) is told apart
// by its kind, above every error number.
const uint32_t kOutcomeMark = 0x80000000u;

// True when this failure is not the one traced last (and so is traced): a
// run of the same outcome of the same step, for the same entry and
// address, is traced once.
bool IsNews(Retry &retry, RoundStep step, uint32_t error, uint32_t entry,
            const PlatAddress &address = PlatAddress{}) {
  ++retry.repeats;
  if (retry.lastStep == step && retry.lastError == error &&
      retry.lastEntry == entry && SameAddress(retry.lastAddress, address))
    return false;
  retry.lastStep = step;
  retry.lastError = error;
  retry.lastEntry = entry;
  retry.lastAddress = address;
  return true;
}

bool HasNextEntry(const ConnectionMachine &m) {
  return m.entry + 1 < ServerCount(m.server);
}

// The entry whose round runs still has something that may connect: its
// lookup, an address not tried yet or an attempt open.
bool EntryPending(const ConnectionMachine &m) {
  if (m.lookingUp || m.nextAddress < m.addressCount) return true;
  for (const AttemptState &attempt : m.attempts)
    if (attempt.open && attempt.entry == m.entry) return true;
  return false;
}

// The pause the next failure waits: the quick one for a minute after a
// connection that was up dropped, the longest after that minute, and
// otherwise the back-off.
uint32_t NextPauseMs(const ConnectionMachine &m, uint32_t now) {
  if (!m.quickRetry) return m.retry.backoffMs;
  return Due(m.quickRetryUntil, now) ? kMaxRetryMs : kQuickRetryMs;
}

// The pause after a failure; the back-off doubles up to its longest.
void PauseAfterFailure(ConnectionMachine &m, uint32_t now) {
  const uint32_t ms = NextPauseMs(m, now);
  if (m.quickRetry && Due(m.quickRetryUntil, now)) {
    // The server did not come back within the minute: it may be down for
    // long, and the longest pause costs the least.
    m.quickRetry = false;
    m.retry.backoffMs = kMaxRetryMs;
    MachineSay(m, "no connection for %u s since %s: retry every %u ms",
               kQuickRetryForMs / 1000,
               m.quickSinceStart ? "the start" : "the last one ended", ms);
  } else if (!m.quickRetry) {
    m.retry.backoffMs = ms * 2 > kMaxRetryMs ? kMaxRetryMs : ms * 2;
  }
  PauseFor(m, ms, now);
}

// The end of a round over the whole list that found no connection: a host
// that has gone is noticed before the next one, and without a pause a
// server that is down would keep a core busy (on loopback a refused
// connect fails at once).
void FailRound(ConnectionMachine &m, Actions &out, uint32_t now) {
  Add(out, kActLookAtWindow);
  PauseAfterFailure(m, now);
}

// What follows a failure, as the trace says it.
void RetryText(const ConnectionMachine &m, uint32_t now,
               char (&text)[kRetryTextSize]) {
  if (m.nextAddress < m.addressCount) {
    snprintf(text, sizeof text, "trying the next address");
  } else if (!EntryPending(m) && HasNextEntry(m)) {
    char next[kAddressTextSize];
    FormatServerEntry(m.server, m.entry + 1, next);
    snprintf(text, sizeof text, "trying the next server, %s", next);
  } else if (OpenCount(m) > 0 || m.lookingUp) {
    snprintf(text, sizeof text, "the other attempts go on");
  } else {
    snprintf(text, sizeof text, "retry in %u ms", NextPauseMs(m, now));
  }
}

void BeginAttempts(ConnectionMachine &m, const PlatAddress *addresses,
                   uint32_t count, Actions &out, uint32_t now) {
  OrderAddresses(m, addresses, count);
  TraceOrder(m);
  m.phase = kPhaseConnecting;
  PublishPhase(m, kStatusConnecting, kWhyNone, 0, &m.addresses[0]);
  StartNextAttempt(m, out, now);
}

// An entry's round: its literal address at once, or its name looked up
// (while the attempts of earlier entries, if any, go on).
void BeginEntry(ConnectionMachine &m, uint32_t entry, Actions &out,
                uint32_t now) {
  TakeEntry(m, entry);
  m.nextEntryAt = now + kNextServerMs;
  if (m.literal) {
    BeginAttempts(m, &m.literalAddress, 1, out, now);
    return;
  }
  m.addressCount = 0;
  m.nextAddress = 0;
  ++m.client->counters.lookups;
  if (OpenCount(m) == 0) {
    m.phase = kPhaseLookingUp;
    // The status line names the entry looked up.
    StatusSetPlace(m.client->live, entry, ServerCount(m.server), 0);
    PublishPhase(m, kStatusLookingUp);
  }
  LookUp(m, ServerHost(m.server, m.entry), out, now);
}

// The next entry's round, at once. One whose attempts are still pending
// (after kNextServerMs) keeps them open, and they may still win; its
// addresses not tried yet are left for its next round, and a lookup not
// answered yet is let go (the worker waits on one; it goes on alone in its
// slot of the module's pool). Such a move is traced once until a
// connection.
void NextEntry(ConnectionMachine &m, bool pending, Actions &out,
               uint32_t now) {
  const uint32_t from = m.entry;
  const bool lookup = m.lookingUp;
  AbandonTheLookup(m, out);
  const uint32_t bit = from < 32 ? 1u << from : 0;
  // A failure's own line says a move that follows it; a move after
  // kNextServerMs has no line of its own but this one.
  if (pending && (m.retry.movesSaid & bit) == 0) {
    m.retry.movesSaid |= bit;
    char a[kAddressTextSize], b[kAddressTextSize];
    FormatServerEntry(m.server, from, a);
    FormatServerEntry(m.server, from + 1, b);
    const uint32_t count = ServerCount(m.server);
    MachineSay(m, "server %u of %u (%s) has not answered in %u ms: trying "
              "server %u of %u (%s), %s", from + 1, count, a, kNextServerMs,
              from + 2, count, b,
              lookup ? "its lookup let go" : "its attempts still allowed to win");
  }
  BeginEntry(m, from + 1, out, now);
}

// After a failure: the next entry's round at once when this one has
// nothing left; true while the round goes on (attempts open, a lookup in
// flight), false when the round over the whole list has failed.
bool RoundGoesOn(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (!EntryPending(m) && HasNextEntry(m)) NextEntry(m, false, out, now);
  return OpenCount(m) != 0 || m.lookingUp;
}

} // namespace

void BeginRound(ConnectionMachine &m, Actions &out, uint32_t now) {
  AbandonTheLookup(m, out);
  BeginEntry(m, 0, out, now);
}

void PauseTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (m.libraryStarted) {
    BeginRound(m, out, now);
    return;
  }
  m.phase = kPhaseLibrary;
  Add(out, kActStartLibrary);
}

void AttemptLimitsTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  // A failure may end the round, and with it the limits of the rest.
  for (uint32_t i = 0; i < kAttemptsMax && m.phase == kPhaseConnecting; ++i) {
    if (!m.attempts[i].open || !Due(m.attempts[i].deadline, now)) continue;
    MachineInput late = {};
    late.kind = kInConnectFailed;
    late.attempt = i;
    late.generation = m.attempts[i].generation;
    OnAttemptFailed(m, late, kConnect, true, out, now);
  }
}

void LookupLimitTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  AbandonTheLookup(m, out);
  MachineInput timedOut = {};
  timedOut.kind = kInLookup;
  timedOut.lookup = kLookupTimedOut;
  OnLookup(m, timedOut, out, now);
}

void NextServerTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  NextEntry(m, true, out, now);
}

bool NextServerWaits(const ConnectionMachine &m) {
  return HasNextEntry(m) && EntryPending(m);
}

void OnLibrary(ConnectionMachine &m, const MachineInput &in, Actions &out,
               uint32_t now) {
  if (in.ok) {
    m.libraryStarted = true;
    BeginRound(m, out, now);
    return;
  }
  if (IsNews(m.retry, kStartup, in.error, 0))
    MachineSay(m, "socket library did not start (error %u); "
              "retry in %u ms", in.error, NextPauseMs(m, now));
  PauseAfterFailure(m, now);
  PublishPhase(m, kStatusWaiting, kWhyLibrary, in.error);
}

void OnLookup(ConnectionMachine &m, const MachineInput &in, Actions &out,
              uint32_t now) {
  m.lookingUp = false;
  if (in.lookup == kLookupFound && in.addressCount > 0) {
    BeginAttempts(m, in.addresses, in.addressCount, out, now);
    return;
  }
  const uint32_t key =
      in.lookup == kLookupFailed ? in.error : kOutcomeMark | in.lookup;
  char next[kRetryTextSize];
  RetryText(m, now, next);
  const char *host = ServerHost(m.server, m.entry);
  if (IsNews(m.retry, kLookup, key, m.entry)) {
    if (in.lookup == kLookupFailed)
      MachineSay(m, "lookup of %s failed (error %u); %s", host, in.error,
                 next);
    else if (in.lookup == kLookupTimedOut)
      MachineSay(m, "lookup of %s gave no answer in %u s; %s", host,
                 kLookupWaitMs / 1000, next);
    else
      MachineSay(m, "lookup of %s waits: %u earlier lookups have not ended; "
                 "%s", host, kLookupSlots, next);
  }
  if (RoundGoesOn(m, out, now)) return;
  FailRound(m, out, now);
  PublishPhase(m, kStatusWaiting,
       in.lookup == kLookupFailed     ? kWhyLookupFailed
       : in.lookup == kLookupTimedOut ? kWhyLookupTimedOut
                                      : kWhyLookupBusy,
       in.error);
}

void OnAttemptFailed(ConnectionMachine &m, const MachineInput &in,
                     RoundStep step, bool timedOut, Actions &out,
                     uint32_t now) {
  if (in.attempt >= kAttemptsMax) return;
  AttemptState &attempt = m.attempts[in.attempt];
  if (!attempt.open) return;
  CloseAttempt(m, in.attempt, out);
  char where[kAddressTextSize];
  FormatAddress(attempt.address, where);
  // While other addresses or entries are left, the round goes on: the
  // trace says what comes next.
  char next[kRetryTextSize];
  RetryText(m, now, next);
  const uint32_t key = timedOut ? kOutcomeMark | kConnectLimitMs : in.error;
  if (IsNews(m.retry, step, key, attempt.entry, attempt.address)) {
    if (step == kSocket)
      MachineSay(m, "no socket (error %u); %s", in.error, next);
    else if (timedOut)
      MachineSay(m, "connect to %s gave no answer in %u s; %s",
                where, kConnectLimitMs / 1000, next);
    else
      MachineSay(m, "connect to %s failed (error %u); %s", where,
                in.error, next);
  }
  // The next address at once when the attempt begun last has failed;
  // otherwise at its time. The round fails when no attempt, address or
  // entry is left to try.
  if (in.attempt == m.latestAttempt) StartNextAttempt(m, out, now);
  if (RoundGoesOn(m, out, now)) return;
  FailRound(m, out, now);
  PublishPhase(m, kStatusWaiting,
       step == kSocket ? kWhySocket
       : timedOut      ? kWhyConnectTimedOut
                       : kWhyConnectFailed,
       in.error, &attempt.address);
}
