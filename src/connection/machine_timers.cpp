// Map: when each of the machine's timers is due, phase by phase; the
// table in the order they are served; the one minimum and the one
// dispatch over it.
//
// Each row is looked at afresh as the dispatch reaches it, so a row served
// may arm or disarm the rows after it: a round's attempts that all fail at
// their limit end the round, and the next server's timer with it.
// The order matters where two are due at once: the window's grace first
// (its last look decides whatever else happens), the attempts' limits
// before the next attempt (a failed one frees its slot and starts the next
// at once), the press under way before the probe, the looks and the
// fail-back (a press that time has ended lets a candidate be taken).
#include "connection/machine_timers.h"

#include "connection/attempt_schedule.h"
#include "connection/machine_failback.h"
#include "connection/machine_round.h"
#include "connection/machine_steps.h"
#include "connection/machine_wake.h"
#include "connection/machine_window.h"
#include "connection/timer_rows.h"

namespace {

// While a candidate waits for the press under way to end, it is looked at
// again this often.
const uint32_t kCandidateLookMs = kWholeSecondMs / 4;

using MachineTimer =
    TimerRow<ConnectionMachine, void (*)(ConnectionMachine &, Actions &,
                                         uint32_t)>;

bool Rounding(const ConnectionMachine &m) {
  return m.phase == kPhaseLookingUp || m.phase == kPhaseConnecting;
}

TimerDue GraceDue(const ConnectionMachine &m, uint32_t) {
  return m.hostMissing && m.phase != kPhaseEnded ? DueAt(WindowGraceEnd(m))
                                                 : kNotArmed;
}

TimerDue PauseDue(const ConnectionMachine &m, uint32_t) {
  return m.phase == kPhasePausing ? DueAt(m.pauseUntil) : kNotArmed;
}

TimerDue AttemptLimitsDue(const ConnectionMachine &m, uint32_t) {
  if (m.phase != kPhaseConnecting) return kNotArmed;
  TimerDue due = kNotArmed;
  for (const AttemptState &attempt : m.attempts)
    if (attempt.open) due = Sooner(due, DueAt(attempt.deadline));
  return due;
}

TimerDue NextAttemptDue(const ConnectionMachine &m, uint32_t) {
  return m.phase == kPhaseConnecting && m.nextAddress < m.addressCount &&
                 OpenCount(m) < kAttemptsMax
             ? DueAt(m.nextAttemptAt)
             : kNotArmed;
}

TimerDue LookupLimitDue(const ConnectionMachine &m, uint32_t) {
  return Rounding(m) && m.lookingUp ? DueAt(m.lookupUntil) : kNotArmed;
}

TimerDue NextServerDue(const ConnectionMachine &m, uint32_t) {
  return Rounding(m) && NextServerWaits(m) ? DueAt(m.nextEntryAt) : kNotArmed;
}

TimerDue PressDue(const ConnectionMachine &m, uint32_t) {
  uint32_t at = 0;
  return m.phase == kPhaseConnected && ReaderDeadline(m.reader, &at)
             ? DueAt(at)
             : kNotArmed;
}

TimerDue ProbeDue(const ConnectionMachine &m, uint32_t) {
  return m.phase == kPhaseConnected && m.probing ? DueAt(m.probeUntil)
                                                 : kNotArmed;
}

TimerDue QuietLookDue(const ConnectionMachine &m, uint32_t) {
  return m.phase == kPhaseConnected ? DueAt(m.windowLookAt) : kNotArmed;
}

// Due once no press is under way; until then at the end of the quiet
// that follows the last bytes, or, with a press still under way after it,
// a while later.
TimerDue CandidateDue(const ConnectionMachine &m, uint32_t now) {
  if (m.phase != kPhaseConnected || !m.candidateUp) return kNotArmed;
  if (NoPressUnderWay(m, now)) return DueAt(now);
  const uint32_t quiet = m.lastBytesAt + kNoPressGapMs;
  return Due(quiet, now) ? DueAt(now + kCandidateLookMs) : DueAt(quiet);
}

// The earliest limit of the tries' attempts and lookup; with neither left,
// the next entry's try is due at once.
TimerDue TriesDue(const ConnectionMachine &m, uint32_t now) {
  if (m.phase != kPhaseConnected || m.candidateUp || !m.tryingBack)
    return kNotArmed;
  TimerDue due = m.lookingUp ? DueAt(m.lookupUntil) : kNotArmed;
  for (uint32_t i = 0; i < kAttemptsMax; ++i)
    if (IsCandidate(m, i)) due = Sooner(due, DueAt(m.attempts[i].deadline));
  return due.armed ? due : DueAt(now);
}

TimerDue FailBackDue(const ConnectionMachine &m, uint32_t) {
  return m.phase == kPhaseConnected && !m.candidateUp && !m.tryingBack &&
                 m.failBackArmed
             ? DueAt(m.failBackAt)
             : kNotArmed;
}

void HeldPressTime(ConnectionMachine &m, Actions &, uint32_t now) {
  PressRoom room = RoomOf(m);
  ReaderTime(m.reader, room, now);
}

const MachineTimer kMachineTimers[] = {
    {"the window's grace", GraceDue, GraceTime},
    {"the pause", PauseDue, PauseTime},
    {"the attempts' limits", AttemptLimitsDue, AttemptLimitsTime},
    {"the next attempt", NextAttemptDue, StartNextAttempt},
    {"the lookup's limit", LookupLimitDue, LookupLimitTime},
    {"the next server", NextServerDue, NextServerTime},
    {"the press under way", PressDue, HeldPressTime},
    {"the wake's probe", ProbeDue, ProbeTime},
    {"the quiet look", QuietLookDue, QuietLookTime},
    {"the candidate taken", CandidateDue, CandidateTime},
    {"the tries' limits", TriesDue, TriesTime},
    {"the next try", FailBackDue, FailBackTime},
};

} // namespace

uint32_t TimersWaitMs(const ConnectionMachine &m, uint32_t now) {
  return Earliest(kMachineTimers, m, now);
}

void ServeTimers(ConnectionMachine &m, Actions &out, uint32_t now) {
  for (const MachineTimer &timer : kMachineTimers)
    if (RowDue(timer, m, now)) timer.serve(m, out, now);
}
