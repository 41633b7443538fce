// Map: the machine begun; the inputs, one by one, each to the part that
// takes it (machine_round: the rounds and their failures; machine_connected:
// the connection; machine_window: the host's window; machine_server: a change
// of server; machine_wake: a wake from sleep; machine_timers: the time);
// the next deadline, from the same table of timers.
#include "connection/connection_machine.h"

#include "connection/machine_connected.h"
#include "connection/machine_failback.h"
#include "connection/machine_window.h"
#include "connection/machine_round.h"
#include "connection/machine_server.h"
#include "connection/machine_steps.h"
#include "connection/machine_time.h"
#include "connection/machine_timers.h"
#include "connection/machine_wake.h"

void MachineInit(ConnectionMachine &machine, RcClient *client,
                 ButtonOutput *output, const ServerSpec &server) {
  machine = ConnectionMachine{};
  machine.client = client;
  machine.output = output;
  machine.random = 1; // until the start's seed
  TakeServer(machine, server);
}

namespace {

// True for an input about an attempt that is no longer the one its slot
// holds (closed since, perhaps with another attempt in its slot now): a
// completion that came too late, or a warning about a stream now gone;
// and for the answer of a lookup other than the one asked for last.
bool IsStale(const ConnectionMachine &m, const MachineInput &in) {
  switch (in.kind) {
  case kInConnected:
  case kInSocketFailed:
  case kInConnectFailed:
  case kInKeepAliveFailed:
  case kInNoRetriesFailed:
  case kInBytes:
  case kInEnded:
  case kInTakeMore:
    return in.attempt >= kAttemptsMax || !m.attempts[in.attempt].open ||
           m.attempts[in.attempt].generation != in.generation;
  case kInLookup:
    return in.generation != m.lookups;
  default:
    return false;
  }
}

} // namespace

namespace {

// One input, to the part of the machine that takes it.
void FeedOne(ConnectionMachine &m, const MachineInput &in, uint32_t now,
             Actions &out) {
  switch (in.kind) {
  case kInStart:
    if (m.phase != kPhaseNew) return;
    m.random = in.seed;
    // A server that comes up after the host is reached soon after it
    // listens: the quick attempts that follow a drop apply to the first
    // minute after a start too.
    m.quickRetry = true;
    m.quickRetryUntil = now + kQuickRetryForMs;
    m.quickSinceStart = true;
    m.phase = kPhaseLibrary;
    Add(out, kActStartLibrary);
    return;
  case kInLibrary:
    if (m.phase == kPhaseLibrary) OnLibrary(m, in, out, now);
    return;
  case kInLookup:
    if (m.lookingUp && m.phase == kPhaseConnected)
      OnCandidateLookup(m, in, out, now);
    else if (m.lookingUp)
      OnLookup(m, in, out, now);
    return;
  case kInConnected:
    if (m.phase == kPhaseConnecting) OnConnected(m, in, out, now);
    else if (IsCandidate(m, in.attempt)) OnCandidateConnected(m, in, out, now);
    return;
  case kInSocketFailed:
    if (m.phase == kPhaseConnecting)
      OnAttemptFailed(m, in, kSocket, false, out, now);
    else if (IsCandidate(m, in.attempt))
      OnCandidateFailed(m, in, out, now);
    return;
  case kInConnectFailed:
    if (m.phase == kPhaseConnecting)
      OnAttemptFailed(m, in, kConnect, false, out, now);
    else if (IsCandidate(m, in.attempt))
      OnCandidateFailed(m, in, out, now);
    return;
  case kInKeepAliveFailed:
    MachineSay(m, "keep-alive could not be set (error %u): a vanished server "
              "may go unnoticed",
              in.error);
    return;
  case kInBytes:
    if (IsCandidate(m, in.attempt)) OnCandidateBytes(m, in, out, now);
    else OnBytes(m, in, out, now);
    return;
  case kInEnded:
    if (IsCandidate(m, in.attempt)) OnCandidateEnded(m, in, out, now);
    else OnEnded(m, in, out, now);
    return;
  case kInNoRetriesFailed:
    // Windows before 10 (1703) and Wine (8) have no such option; a refused
    // connect there takes the system's retries (under Wine it fails at
    // once). Said once: every attempt would say it.
    if (m.noRetriesTraced) return;
    m.noRetriesTraced = true;
    MachineSay(m, "a server not yet listening on this machine may be found "
              "refused only after the system's own retries, about 2 s "
              "(connects here cannot be limited to one SYN: error %u)",
              in.error);
    return;
  case kInTime:
    ServeTimers(m, out, now);
    return;
  case kInWindowLooked:
    OnWindowLooked(m, in.ok, out, now);
    return;
  case kInWaitFailed:
    MachineSay(m, "the worker's wait failed (error %u): idle "
              "until stopped", in.error);
    CloseEverything(m, out);
    GiveUp(*m.client);
    PublishPhase(m, kStatusEnded, kWhyWaitFailed, in.error);
    return;
  case kInServerChanged:
    if (in.server != nullptr) OnServerChanged(m, *in.server, out, now);
    return;
  case kInStop:
    CloseEverything(m, out);
    PublishPhase(m, kStatusEnded, kWhyStopped);
    return;
  case kInWoke:
    MachineWoke(m, in, out, now);
    return;
  case kInPostFailed:
    PostFailed(*m.output, *m.client, in.post, in.failure);
    PressPostFailed(m.reader.presses, in.post.index);
    if (!in.ok) OnWindowLooked(m, false, out, now);
    return;
  case kInTakeMore:
    OnBytes(m, in, out, now);
    return;
  }
}

} // namespace

void MachineFeed(ConnectionMachine &m, const MachineInput &in, uint32_t now,
                 Actions &out) {
  if (m.phase == kPhaseEnded || IsStale(m, in)) return;
  m.answer = &out;
  m.now = now;
  // The worker tells every post of an answer that failed before anything
  // else: by any other input, the rest were made.
  if (in.kind != kInPostFailed) PressPostsSettled(m.reader.presses);
  FeedOne(m, in, now, out);
  m.answer = nullptr;
}

uint32_t MachineWaitMs(const ConnectionMachine &m, uint32_t now) {
  return TimersWaitMs(m, now);
}
