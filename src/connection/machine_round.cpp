// Map: a failure traced once; the pause after a failure (the back-off, the
// quick attempts after a drop); what follows a failed attempt, as the
// trace says it; the steps of a round (the library, the addresses, their
// attempts as attempt_schedule orders and starts them) and their failures.
#include "connection/machine_round.h"

#include <stdio.h>

#include "connection/attempt_schedule.h"
#include "connection/machine_steps.h"
#include "connection/machine_time.h"

namespace {

// "retry in 1000 ms", "trying the next address" and the like, with its NUL.
const uint32_t kRetryTextSize = 48;

// A failure that has no OS error of its own (a lookup that gave no answer
// in time, a connect that did not end within its limit) is told apart
// by its kind, above every error number.
const uint32_t kOutcomeMark = 0x80000000u;

// True when this failure is not the one traced last (and so is traced): a
// run of the same outcome of the same step, for the same address, is
// traced once.
bool IsNews(Retry &retry, RoundStep step, uint32_t error,
            const PlatAddress &address = PlatAddress{}) {
  ++retry.repeats;
  if (retry.lastStep == step && retry.lastError == error &&
      SameAddress(retry.lastAddress, address))
    return false;
  retry.lastStep = step;
  retry.lastError = error;
  retry.lastAddress = address;
  return true;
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
    MachineSay(m, "no connection for %u s since the last one "
              "ended: retry every %u ms", kQuickRetryForMs / 1000, ms);
  } else if (!m.quickRetry) {
    m.retry.backoffMs = ms * 2 > kMaxRetryMs ? kMaxRetryMs : ms * 2;
  }
  PauseFor(m, ms, now);
}

// The end of an attempt that found no connection: a host that has gone
// is noticed before the next one, and without a pause a server that is
// down would keep a core busy (on loopback a refused connect fails at once).
void FailRound(ConnectionMachine &m, Actions &out, uint32_t now) {
  Add(out, kActLookAtWindow);
  PauseAfterFailure(m, now);
}

// What follows a failed attempt, as the trace says it.
void RetryText(const ConnectionMachine &m, uint32_t now,
               char (&text)[kRetryTextSize]) {
  if (m.nextAddress < m.addressCount)
    snprintf(text, sizeof text, "trying the next address");
  else if (OpenCount(m) > 0)
    snprintf(text, sizeof text, "the other attempts go on");
  else
    snprintf(text, sizeof text, "retry in %u ms", NextPauseMs(m, now));
}

void BeginAttempts(ConnectionMachine &m, const PlatAddress *addresses,
                   uint32_t count, Actions &out, uint32_t now) {
  OrderAddresses(m, addresses, count);
  TraceOrder(m);
  m.phase = kPhaseConnecting;
  PublishPhase(m, kLiveConnecting, kWhyNone, 0, &m.addresses[0]);
  StartNextAttempt(m, out, now);
}

} // namespace

void BeginRound(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (m.literal) {
    BeginAttempts(m, &m.literalAddress, 1, out, now);
    return;
  }
  ++m.client->counters.lookups;
  m.phase = kPhaseLookingUp;
  PublishPhase(m, kLiveLookingUp);
  m.lookupUntil = now + kLookupWaitMs;
  Add(out, kActLookUp, 0, PlatAddress{}, 0, m.server.host);
}

void OnLibrary(ConnectionMachine &m, const MachineInput &in, Actions &out,
               uint32_t now) {
  if (in.ok) {
    m.libraryStarted = true;
    BeginRound(m, out, now);
    return;
  }
  if (IsNews(m.retry, kStartup, in.error))
    MachineSay(m, "socket library did not start (error %u); "
              "retry in %u ms", in.error, NextPauseMs(m, now));
  PauseAfterFailure(m, now);
  PublishPhase(m, kLiveWaiting, kWhyLibrary, in.error);
}

void OnLookup(ConnectionMachine &m, const MachineInput &in, Actions &out,
              uint32_t now) {
  if (in.lookup == kLookupFound && in.addressCount > 0) {
    BeginAttempts(m, in.addresses, in.addressCount, out, now);
    return;
  }
  const uint32_t key =
      in.lookup == kLookupFailed ? in.error : kOutcomeMark | in.lookup;
  const uint32_t pauseMs = NextPauseMs(m, now);
  if (IsNews(m.retry, kLookup, key)) {
    if (in.lookup == kLookupFailed)
      MachineSay(m, "lookup of %s failed (error %u); retry in %u ms",
                m.server.host, in.error, pauseMs);
    else if (in.lookup == kLookupTimedOut)
      MachineSay(m, "lookup of %s gave no answer in %u s; retry in %u ms",
                m.server.host, kLookupWaitMs / 1000, pauseMs);
    else
      MachineSay(m, "lookup of %s waits: %u earlier lookups have not ended; "
                "retry in %u ms",
                m.server.host, kLookupSlots, pauseMs);
  }
  FailRound(m, out, now);
  PublishPhase(m, kLiveWaiting,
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
  // While other addresses are left, the round goes on: the trace says
  // what comes next.
  char next[kRetryTextSize];
  RetryText(m, now, next);
  const uint32_t key = timedOut ? kOutcomeMark | kConnectLimitMs : in.error;
  if (IsNews(m.retry, step, key, attempt.address)) {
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
  // otherwise at its time. The round fails when none is left to try.
  if (in.attempt == m.latestAttempt) StartNextAttempt(m, out, now);
  if (OpenCount(m) != 0) return;
  FailRound(m, out, now);
  PublishPhase(m, kLiveWaiting,
       step == kSocket ? kWhySocket
       : timedOut      ? kWhyConnectTimedOut
                       : kWhyConnectFailed,
       in.error, &attempt.address);
}
