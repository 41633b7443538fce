// Map: failure helpers (the back-off, a failure traced once); the steps of
// a round (the library, the addresses, their attempts as attempt_schedule
// orders and starts them, the pause after the round); what ends the
// machine (the host gone, stop); the inputs, one by one (a wake from sleep
// as machine_wake has it); the next deadline.
#include "connection/connection_machine.h"

#include <stdio.h>
#include <string.h>

#include "connection/attempt_schedule.h"
#include "connection/machine_time.h"
#include "connection/machine_wake.h"

namespace {

// "retry in 1000 ms", "trying the next address" and the like, with its NUL.
const uint32_t kRetryTextSize = 48;

// A failure that has no OS error of its own (a lookup that gave no answer
// in time, a connect that did not end within its limit) is told apart
// by its kind, above every error number.
const uint32_t kOutcomeMark = 0x80000000u;

enum Step : uint32_t { kNoStep, kStartup, kLookup, kSocket, kConnect };

// True when this failure is not the one traced last (and so is traced): a
// run of the same outcome of the same step, for the same address, is
// traced once.
bool IsNews(Retry &retry, Step step, uint32_t error,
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

// Where the connection stands, for an open options dialog.
void Show(ConnectionMachine &m, LivePhase phase, LiveWhy why = kWhyNone,
          uint32_t error = 0, const PlatAddress *address = nullptr,
          uint32_t since = 0) {
  LiveSetState(m.client->live, phase, why, error, address, since,
               m.pauseUntil);
}

void PauseFor(ConnectionMachine &m, uint32_t ms, uint32_t now) {
  m.phase = kPhasePausing;
  m.pauseUntil = now + ms;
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
    TraceLine(m.client->trace, "no connection for %u s since the last one "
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
  Add(out, kActCheckHost);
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

void CloseAttempt(ConnectionMachine &m, uint32_t attempt, Actions &out) {
  if (!m.attempts[attempt].open) return;
  m.attempts[attempt].open = false;
  Add(out, kActClose, attempt);
}

// Every attempt closed and the lookup let go; the machine has ended.
void CloseEverything(ConnectionMachine &m, Actions &out) {
  for (uint32_t i = 0; i < kAttemptsMax; ++i) CloseAttempt(m, i, out);
  if (m.phase == kPhaseLookingUp) Add(out, kActAbandonLookup);
  m.phase = kPhaseEnded;
}

// The client leaves Connected for Running unless a stop came meanwhile.
void LeaveConnected(RcClient &client) {
  int32_t expected = Connected;
  client.runState.compare_exchange_strong(expected, Running);
}

// The worker ends early: the client stays Idle until it is stopped. Only a
// Running client becomes Idle, so a stop that came meanwhile is kept.
void GiveUp(RcClient &client) {
  LeaveConnected(client);
  int32_t expected = Running;
  client.runState.compare_exchange_strong(expected, Idle);
}

void BeginAttempts(ConnectionMachine &m, const PlatAddress *addresses,
                   uint32_t count, Actions &out, uint32_t now) {
  OrderAddresses(m, addresses, count);
  TraceOrder(m);
  m.phase = kPhaseConnecting;
  Show(m, kLiveConnecting, kWhyNone, 0, &m.addresses[0]);
  StartNextAttempt(m, out, now);
}

// A round: the addresses (a literal one as it is, a name looked up afresh
// for every round), then their attempts.
void BeginRound(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (m.literal) {
    BeginAttempts(m, &m.literalAddress, 1, out, now);
    return;
  }
  ++m.client->counters.lookups;
  m.phase = kPhaseLookingUp;
  Show(m, kLiveLookingUp);
  m.lookupUntil = now + kLookupWaitMs;
  Add(out, kActLookUp);
}

void OnLibrary(ConnectionMachine &m, const MachineInput &in, Actions &out,
               uint32_t now) {
  if (in.ok) {
    m.libraryStarted = true;
    BeginRound(m, out, now);
    return;
  }
  if (IsNews(m.retry, kStartup, in.error))
    TraceLine(m.client->trace, "socket library did not start (error %u); "
              "retry in %u ms", in.error, NextPauseMs(m, now));
  PauseAfterFailure(m, now);
  Show(m, kLiveWaiting, kWhyLibrary, in.error);
}

void OnLookup(ConnectionMachine &m, const MachineInput &in, Actions &out,
              uint32_t now) {
  if (in.lookup == kLookupFound && in.addressCount > 0) {
    BeginAttempts(m, in.addresses, in.addressCount, out, now);
    return;
  }
  RcClient &client = *m.client;
  const uint32_t key =
      in.lookup == kLookupFailed ? in.error : kOutcomeMark | in.lookup;
  const uint32_t pauseMs = NextPauseMs(m, now);
  if (IsNews(m.retry, kLookup, key)) {
    if (in.lookup == kLookupFailed)
      TraceLine(client.trace, "lookup of %s failed (error %u); retry in %u ms",
                client.serverHost, in.error, pauseMs);
    else if (in.lookup == kLookupTimedOut)
      TraceLine(client.trace,
                "lookup of %s gave no answer in %u s; retry in %u ms",
                client.serverHost, kLookupWaitMs / 1000, pauseMs);
    else
      TraceLine(client.trace,
                "lookup of %s waits: %u earlier lookups have not ended; "
                "retry in %u ms",
                client.serverHost, kLookupSlots, pauseMs);
  }
  FailRound(m, out, now);
  Show(m, kLiveWaiting,
       in.lookup == kLookupFailed     ? kWhyLookupFailed
       : in.lookup == kLookupTimedOut ? kWhyLookupTimedOut
                                      : kWhyLookupBusy,
       in.error);
}

// An attempt that ended without a connection: its socket could not be
// made, its connect failed, or its limit passed (timedOut).
void OnAttemptFailed(ConnectionMachine &m, const MachineInput &in, Step step,
                     bool timedOut, Actions &out, uint32_t now) {
  if (in.attempt >= kAttemptsMax) return;
  AttemptState &attempt = m.attempts[in.attempt];
  if (!attempt.open) return;
  CloseAttempt(m, in.attempt, out);
  RcClient &client = *m.client;
  char where[kAddressTextSize];
  FormatAddress(attempt.address, where);
  // While other addresses are left, the round goes on: the trace says
  // what comes next.
  char next[kRetryTextSize];
  RetryText(m, now, next);
  const uint32_t key = timedOut ? kOutcomeMark | kConnectLimitMs : in.error;
  if (IsNews(m.retry, step, key, attempt.address)) {
    if (step == kSocket)
      TraceLine(client.trace, "no socket (error %u); %s", in.error, next);
    else if (timedOut)
      TraceLine(client.trace, "connect to %s gave no answer in %u s; %s",
                where, kConnectLimitMs / 1000, next);
    else
      TraceLine(client.trace, "connect to %s failed (error %u); %s", where,
                in.error, next);
  }
  // The next address at once when the attempt begun last has failed;
  // otherwise at its time. The round fails when none is left to try.
  if (in.attempt == m.latestAttempt) StartNextAttempt(m, out, now);
  if (OpenCount(m) != 0) return;
  FailRound(m, out, now);
  Show(m, kLiveWaiting,
       step == kSocket ? kWhySocket
       : timedOut      ? kWhyConnectTimedOut
                       : kWhyConnectFailed,
       in.error, &attempt.address);
}

// The first look at a quiet connection, counted from its last line.
void LookAfterQuiet(ConnectionMachine &m, uint32_t now) {
  m.lookEveryMs = kFirstLookMs;
  m.hostCheckAt = now + kFirstLookMs;
}

void OnConnected(ConnectionMachine &m, const MachineInput &in, Actions &out,
                 uint32_t now) {
  if (!m.attempts[in.attempt].open) return;
  RcClient &client = *m.client;
  // The first to connect wins; the others are closed.
  for (uint32_t i = 0; i < kAttemptsMax; ++i)
    if (i != in.attempt) CloseAttempt(m, i, out);
  ++client.counters.connects;
  char where[kAddressTextSize];
  FormatAddress(m.attempts[in.attempt].address, where);
  if (m.retry.repeats > 1)
    TraceLine(client.trace, "connected to %s after %u failed attempts", where,
              m.retry.repeats);
  else
    TraceLine(client.trace, "connected to %s", where);
  m.retry = Retry{kFirstRetryMs, kNoStep, 0, {}, 0};
  // Only a client still Running becomes Connected: a stop that lands as
  // the connection completes must not be overwritten.
  int32_t expected = Running;
  client.runState.compare_exchange_strong(expected, Connected);
  ReaderBegin(m.reader);
  m.phase = kPhaseConnected;
  m.connected = in.attempt;
  m.probing = false;
  LookAfterQuiet(m, now);
  Show(m, kLiveConnected, kWhyNone, 0, &m.attempts[in.attempt].address, now);
  Add(out, kActReceive, in.attempt);
}

// When the host's window, missing since hostMissingSince, has had its
// grace.
uint32_t HostGraceEnd(const ConnectionMachine &m) {
  return m.hostMissingSince + kHostGraceMs;
}

// The host went without RcStop: no stop may ever come, so the worker lets
// go of what would keep the module loaded or leak and ends. A stop that
// still comes finds nothing left to release but the client itself.
void OnHostGone(ConnectionMachine &m, Actions &out) {
  TraceLine(m.client->trace, "the host's window is gone without RcStop: the "
            "worker ends by itself");
  CloseEverything(m, out);
  GiveUp(*m.client);
  Add(out, kActEndWithoutHost);
  Show(m, kLiveEnded, kWhyHostGone);
}

// The host's window, read afresh, is a window or not. One that is not is
// given its grace time before the host counts as gone; posts meanwhile
// fail and are counted.
void OnHostChecked(ConnectionMachine &m, bool there, Actions &out,
                   uint32_t now) {
  RcClient &client = *m.client;
  if (there) {
    if (!m.hostMissing) return;
    m.hostMissing = false;
    LiveSetHostMissing(client.live, false);
    TraceLine(client.trace, "the host's window is a window again after %u ms "
              "(%u posts failed meanwhile)", now - m.hostMissingSince,
              client.counters.postsFailed - m.postsFailedBefore);
    return;
  }
  if (!m.hostMissing) {
    m.hostMissing = true;
    m.hostMissingSince = now;
    LiveSetHostMissing(client.live, true);
    m.postsFailedBefore = client.counters.postsFailed;
    TraceLine(client.trace, "the host's window is not a window: the worker "
              "ends unless it is one again within %u ms", kHostGraceMs);
    return;
  }
  if (Due(HostGraceEnd(m), now)) OnHostGone(m, out);
}

void OnBytes(ConnectionMachine &m, const MachineInput &in, Actions &out,
             uint32_t now) {
  if (m.phase != kPhaseConnected || in.attempt != m.connected) return;
  if (!ReaderTake(m.reader, *m.client, *m.output, in.count, now))
    OnHostChecked(m, false, out, now);
  if (MachineEnded(m)) return;
  // Bytes do not end a probe: the system may have held them from before
  // the sleep, from a peer that is gone now.
  LookAfterQuiet(m, now);
  Add(out, kActReceive, in.attempt);
}

void OnEnded(ConnectionMachine &m, const MachineInput &in, Actions &out,
             uint32_t now) {
  if (m.phase != kPhaseConnected || in.attempt != m.connected) return;
  CloseAttempt(m, in.attempt, out);
  RcClient &client = *m.client;
  // A press ends with its connection: the host never sees a button held
  // down while the module runs. (A stop posts nothing more.)
  const bool hostThere = ReaderEnd(m.reader, client, *m.output, now);
  char where[kAddressTextSize];
  FormatAddress(m.attempts[in.attempt].address, where);
  if (in.error == 0)
    TraceLine(client.trace, "connection to %s closed by the server; "
              "reconnect in %u ms", where, kReconnectPauseMs);
  else
    TraceLine(client.trace, "connection to %s lost (error %u); "
              "reconnect in %u ms", where, in.error, kReconnectPauseMs);
  ProbeEnded(m, now);
  LeaveConnected(client);
  Add(out, kActCheckHost);
  m.quickRetry = true;
  m.quickRetryUntil = now + kQuickRetryForMs;
  PauseFor(m, kReconnectPauseMs, now);
  Show(m, kLiveWaiting, in.error == 0 ? kWhyClosed : kWhyLost, in.error,
       &m.attempts[in.attempt].address);
  if (!hostThere) OnHostChecked(m, false, out, now);
}

// The server the client's settings choose, taken whenever they change: a
// literal address is never looked up.
void TakeServer(ConnectionMachine &m) {
  const ParsedHost host = ParseHost(m.client->serverHost);
  m.literal = host.kind == kHostIPv4 || host.kind == kHostIPv6;
  m.literalAddress = host.address;
  m.port = m.client->serverPort;
  m.literalAddress.port = m.port;
  m.retry = Retry{kFirstRetryMs, kNoStep, 0, {}, 0};
  m.tracedCount = 0;
}

// The settings chose another server while the client runs: whatever was
// under way for the old one ends (a connection as if it had closed, its
// press with it), and a round for the new one begins at once. Before the
// socket library is up there is nothing to end: the first round goes to
// the new server anyway.
void OnServerChanged(ConnectionMachine &m, Actions &out, uint32_t now) {
  TakeServer(m);
  RcClient &client = *m.client;
  switch (m.phase) {
  case kPhaseNew:
  case kPhaseLibrary:
  case kPhaseEnded:
    return;
  case kPhasePausing:
    if (!m.libraryStarted) return;
    break;
  case kPhaseLookingUp:
    Add(out, kActAbandonLookup);
    break;
  case kPhaseConnecting:
    for (uint32_t i = 0; i < kAttemptsMax; ++i) CloseAttempt(m, i, out);
    break;
  case kPhaseConnected: {
    CloseAttempt(m, m.connected, out);
    const bool hostThere = ReaderEnd(m.reader, client, *m.output, now);
    char where[kAddressTextSize];
    FormatAddress(m.attempts[m.connected].address, where);
    TraceLine(client.trace, "connection to %s closed: the server changed",
              where);
    LeaveConnected(client);
    if (!hostThere) OnHostChecked(m, false, out, now);
    if (MachineEnded(m)) return;
    break;
  }
  }
  BeginRound(m, out, now);
}

void OnTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  // The grace time is over: one last look decides.
  if (m.hostMissing && Due(HostGraceEnd(m), now)) Add(out, kActCheckHost);
  switch (m.phase) {
  case kPhasePausing:
    if (!Due(m.pauseUntil, now)) return;
    if (m.libraryStarted) {
      BeginRound(m, out, now);
    } else {
      m.phase = kPhaseLibrary;
      Add(out, kActStartLibrary);
    }
    return;
  case kPhaseLookingUp:
    if (!Due(m.lookupUntil, now)) return;
    Add(out, kActAbandonLookup);
    {
      MachineInput timedOut = {};
      timedOut.kind = kInLookup;
      timedOut.lookup = kLookupTimedOut;
      OnLookup(m, timedOut, out, now);
    }
    return;
  case kPhaseConnecting:
    for (uint32_t i = 0; i < kAttemptsMax && m.phase == kPhaseConnecting; ++i) {
      if (!m.attempts[i].open || !Due(m.attempts[i].deadline, now)) continue;
      MachineInput late = {};
      late.kind = kInConnectFailed;
      late.attempt = i;
      OnAttemptFailed(m, late, kConnect, true, out, now);
    }
    // The next address's turn, while the earlier attempts still try.
    if (m.phase == kPhaseConnecting && Due(m.nextAttemptAt, now))
      StartNextAttempt(m, out, now);
    return;
  case kPhaseConnected:
    // The press under way may have reached its long-press time or its end.
    if (!ReaderTime(m.reader, *m.client, *m.output, now))
      OnHostChecked(m, false, out, now);
    if (MachineEnded(m)) return;
    ProbeTime(m, out, now);
    // A quiet connection is looked at now and then, ever less often: a
    // host that went without RcStop must not keep this worker reading for
    // ever, and a host that is there must not pay for the looks.
    if (!Due(m.hostCheckAt, now)) return;
    m.lookEveryMs = m.lookEveryMs * 2 > kLongestLookMs ? kLongestLookMs
                                                       : m.lookEveryMs * 2;
    m.hostCheckAt = now + m.lookEveryMs;
    if (!m.hostMissing) Add(out, kActCheckHost);
    return;
  case kPhaseNew:
  case kPhaseLibrary:
  case kPhaseEnded:
    return;
  }
}

} // namespace

void MachineInit(ConnectionMachine &machine, RcClient *client,
                 ButtonOutput *output) {
  machine = ConnectionMachine{};
  machine.client = client;
  machine.output = output;
  TakeServer(machine);
}

void MachineFeed(ConnectionMachine &m, const MachineInput &in, uint32_t now,
                 Actions &out) {
  if (m.phase == kPhaseEnded) return;
  switch (in.kind) {
  case kInStart:
    if (m.phase != kPhaseNew) return;
    m.phase = kPhaseLibrary;
    Add(out, kActStartLibrary);
    return;
  case kInLibrary:
    if (m.phase == kPhaseLibrary) OnLibrary(m, in, out, now);
    return;
  case kInLookup:
    if (m.phase == kPhaseLookingUp) OnLookup(m, in, out, now);
    return;
  case kInConnected:
    if (m.phase == kPhaseConnecting) OnConnected(m, in, out, now);
    return;
  case kInSocketFailed:
    if (m.phase == kPhaseConnecting)
      OnAttemptFailed(m, in, kSocket, false, out, now);
    return;
  case kInConnectFailed:
    if (m.phase == kPhaseConnecting)
      OnAttemptFailed(m, in, kConnect, false, out, now);
    return;
  case kInKeepAliveFailed:
    TraceLine(m.client->trace,
              "keep-alive could not be set (error %u): a vanished server "
              "may go unnoticed",
              in.error);
    return;
  case kInBytes:
    OnBytes(m, in, out, now);
    return;
  case kInEnded:
    OnEnded(m, in, out, now);
    return;
  case kInNoRetriesFailed:
    // Windows before 10 (1703) and Wine (8) have no such option; a refused
    // connect there fails as before (under Wine at once). Said once: every
    // attempt would say it.
    if (m.noRetriesTraced) return;
    m.noRetriesTraced = true;
    TraceLine(m.client->trace,
              "the system cannot limit a loopback connect to one SYN (error "
              "%u): its own retries of a refused connect stay", in.error);
    return;
  case kInTime:
    OnTime(m, out, now);
    return;
  case kInHostChecked:
    OnHostChecked(m, in.ok, out, now);
    return;
  case kInWaitFailed:
    TraceLine(m.client->trace, "the worker's wait failed (error %u): idle "
              "until stopped", in.error);
    CloseEverything(m, out);
    GiveUp(*m.client);
    Show(m, kLiveEnded, kWhyWaitFailed, in.error);
    return;
  case kInServerChanged:
    OnServerChanged(m, out, now);
    return;
  case kInStop:
    CloseEverything(m, out);
    Show(m, kLiveEnded, kWhyStopped);
    return;
  case kInWoke:
    MachineWoke(m, in, out, now);
    return;
  }
}

namespace {

uint32_t PhaseWaitMs(const ConnectionMachine &m, uint32_t now) {
  switch (m.phase) {
  case kPhasePausing:
    return Until(m.pauseUntil, now);
  case kPhaseLookingUp:
    return Until(m.lookupUntil, now);
  case kPhaseConnecting: {
    uint32_t wait = m.nextAddress < m.addressCount && OpenCount(m) < kAttemptsMax
                        ? Until(m.nextAttemptAt, now)
                        : kWaitForever;
    for (const AttemptState &attempt : m.attempts) {
      if (!attempt.open) continue;
      const uint32_t left = Until(attempt.deadline, now);
      if (left < wait) wait = left;
    }
    return wait;
  }
  case kPhaseConnected: {
    uint32_t wait = Until(m.hostCheckAt, now);
    uint32_t pressAt = 0;
    if (ReaderDeadline(m.reader, &pressAt) &&
        Until(pressAt, now) < wait)
      wait = Until(pressAt, now);
    const uint32_t probe = ProbeWaitMs(m, now);
    return probe < wait ? probe : wait;
  }
  case kPhaseNew:
  case kPhaseLibrary:
  case kPhaseEnded:
    break;
  }
  return kWaitForever;
}

} // namespace

uint32_t MachineWaitMs(const ConnectionMachine &m, uint32_t now) {
  const uint32_t wait = PhaseWaitMs(m, now);
  if (!m.hostMissing || m.phase == kPhaseEnded) return wait;
  const uint32_t grace = Until(HostGraceEnd(m), now);
  return grace < wait ? grace : wait;
}
