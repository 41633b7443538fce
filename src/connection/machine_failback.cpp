// Map: the draw of the next try's time; a try over the earlier entries one
// by one (a literal's attempt, a name's lookup and its addresses'
// attempts); whether a press is under way; the candidate taken; what the
// timers do when due; the candidate that accepted, its bytes dropped until
// it is taken; the end of it all.
#include "connection/machine_failback.h"

#include <stdio.h>

#include "connection/attempt_schedule.h"
#include "connection/machine_steps.h"
#include "connection/machine_time.h"
#include "connection/machine_window.h"

namespace {

// Doublings of the interval: 20-30 s doubled five times passes 5 minutes.
const uint32_t kFailBackShiftMax = 5;

// The machine's own sequence from the worker's seed (xorshift32): the
// spread of the tries needs no more.
uint32_t Draw(ConnectionMachine &m) {
  uint32_t x = m.random != 0 ? m.random : 1;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  m.random = x;
  return x;
}

uint32_t Count(const ConnectionMachine &m) { return ServerCount(m.server); }

void CloseCandidates(ConnectionMachine &m, Actions &out, uint32_t except) {
  for (uint32_t i = 0; i < kAttemptsMax; ++i)
    if (i != m.connected && i != except) CloseAttempt(m, i, out);
}

bool CandidatesOpen(const ConnectionMachine &m) {
  for (uint32_t i = 0; i < kAttemptsMax; ++i)
    if (i != m.connected && m.attempts[i].open) return true;
  return false;
}

// Opens an attempt to address for the entry tried back, in a free slot.
void OpenCandidate(ConnectionMachine &m, const PlatAddress &address,
                   Actions &out, uint32_t now) {
  for (uint32_t slot = 0; slot < kAttemptsMax; ++slot) {
    if (slot == m.connected || m.attempts[slot].open) continue;
    m.attempts[slot] = {true, address, now + kConnectLimitMs, ++m.generations,
                        m.backEntry};
    Add(out, kActOpen, slot, address, m.attempts[slot].generation);
    return;
  }
}

// The try of entry m.backEntry, or, past the earlier entries, the next
// try's time.
void TryEntry(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (m.backEntry >= m.connectedEntry) {
    m.tryingBack = false;
    ArmFailBack(m, now);
    return;
  }
  const ParsedHost host = ParseHost(ServerHost(m.server, m.backEntry));
  if (host.kind == kHostIPv4 || host.kind == kHostIPv6) {
    PlatAddress address = host.address;
    address.port = ServerPort(m.server, m.backEntry);
    OpenCandidate(m, address, out, now);
    return;
  }
  LookUp(m, ServerHost(m.server, m.backEntry), out, now);
}

void NextEntryBack(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (CandidatesOpen(m) || m.lookingUp) return;
  ++m.backEntry;
  TryEntry(m, out, now);
}

} // namespace

bool NoPressUnderWay(const ConnectionMachine &m, uint32_t now) {
  uint32_t at = 0;
  if (ReaderDeadline(m.reader, &at)) return false;
  return Due(m.lastBytesAt + kNoPressGapMs, now);
}

namespace {

void TakeCandidate(ConnectionMachine &m, Actions &out, uint32_t now) {
  const uint32_t from = m.connected;
  const uint32_t fromEntry = m.connectedEntry;
  char was[kAddressTextSize], taken[kAddressTextSize];
  FormatAddress(m.attempts[from].address, was);
  FormatAddress(m.attempts[m.candidate].address, taken);
  CloseAttempt(m, from, out);
  PressRoom room = RoomOf(m);
  ReaderEnd(m.reader, room, now);
  m.candidateUp = false;
  m.connected = m.candidate;
  m.connectedEntry = m.attempts[m.candidate].entry;
  ++m.client->counters.connects;
  MachineSay(m, "back to server %u of %u (%s): the connection to server %u "
            "(%s) closed", m.connectedEntry + 1, Count(m), taken,
            fromEntry + 1, was);
  ReaderBegin(m.reader, m.candidateBuffer);
  m.takenBack = true;
  m.takenAt = now;
  m.lastBytesAt = now - kNoPressGapMs;
  m.probing = false;
  LookAfterQuiet(m, now);
  PublishPhase(m, kStatusConnected, kWhyNone, 0, &m.attempts[m.connected].address,
               now);
  // Its receive is under way already, into the buffer the reader now has.
  ArmFailBack(m, now);
}

} // namespace

void CandidateTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (m.probing) {
    // The candidate lived through a sleep too, and taken now it would end
    // the probe unprobed itself: a connection that died meanwhile would be
    // kept until keep-alive's normal values notice. It is let go, and the
    // earlier servers are tried again later.
    char where[kAddressTextSize];
    FormatAddress(m.attempts[m.candidate].address, where);
    MachineSay(m, "server %u of %u (%s) accepted before the sleep: let go, "
              "tried again later", m.backEntry + 1, Count(m), where);
    CloseAttempt(m, m.candidate, out);
    m.candidateUp = false;
    ArmFailBack(m, now);
    return;
  }
  TakeCandidate(m, out, now);
}

void ArmFailBack(ConnectionMachine &m, uint32_t now) {
  m.failBackArmed = !m.server.stay && m.connectedEntry > 0;
  uint32_t ms = 0;
  if (m.failBackArmed) {
    ms = kFailBackMinMs + Draw(m) % (kFailBackSpreadMs + 1);
    for (uint32_t i = 0; i < m.failBackShift && ms < kFailBackLongestMs; ++i)
      ms *= 2;
    if (ms > kFailBackLongestMs) ms = kFailBackLongestMs;
    m.failBackAt = now + ms;
  }
  // The status line names the server's place in the list.
  StatusSetPlace(m.client->live, m.connectedEntry, Count(m), ms);
}

bool IsCandidate(const ConnectionMachine &m, uint32_t attempt) {
  return m.phase == kPhaseConnected && attempt < kAttemptsMax &&
         attempt != m.connected && m.attempts[attempt].open;
}

void FailBackTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  // Only while no press is under way: until then, looked at again soon.
  if (!NoPressUnderWay(m, now)) {
    m.failBackAt = now + kNoPressGapMs;
    return;
  }
  m.failBackArmed = false;
  m.tryingBack = true;
  m.backEntry = 0;
  TryEntry(m, out, now);
}

void TriesTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  for (uint32_t i = 0; i < kAttemptsMax; ++i) {
    if (!IsCandidate(m, i) || !Due(m.attempts[i].deadline, now)) continue;
    CloseAttempt(m, i, out);
  }
  if (m.lookingUp && Due(m.lookupUntil, now)) AbandonTheLookup(m, out);
  NextEntryBack(m, out, now);
}

void OnCandidateConnected(ConnectionMachine &m, const MachineInput &in,
                          Actions &out, uint32_t now) {
  if (!m.tryingBack) {
    CloseAttempt(m, in.attempt, out);
    return;
  }
  CloseCandidates(m, out, in.attempt);
  AbandonTheLookup(m, out);
  m.tryingBack = false;
  m.candidateUp = true;
  m.candidate = in.attempt;
  m.candidateBuffer = in.buffer;
  char where[kAddressTextSize];
  FormatAddress(m.attempts[in.attempt].address, where);
  MachineSay(m, "server %u of %u (%s) accepts again: it becomes the "
            "connection once no press is under way", m.backEntry + 1,
            Count(m), where);
  // What it sends until then is received and dropped.
  Add(out, kActReceive, in.attempt);
  if (NoPressUnderWay(m, now)) TakeCandidate(m, out, now);
}

void OnCandidateFailed(ConnectionMachine &m, const MachineInput &in,
                       Actions &out, uint32_t now) {
  CloseAttempt(m, in.attempt, out);
  if (m.tryingBack) NextEntryBack(m, out, now);
}

void OnCandidateLookup(ConnectionMachine &m, const MachineInput &in,
                       Actions &out, uint32_t now) {
  m.lookingUp = false;
  if (!m.tryingBack) return;
  if (in.lookup == kLookupFound) {
    const uint32_t count =
        in.addressCount < kLookupAddressesMax ? in.addressCount
                                              : kLookupAddressesMax;
    for (uint32_t i = 0; i < count; ++i) {
      PlatAddress address = in.addresses[i];
      address.port = ServerPort(m.server, m.backEntry);
      OpenCandidate(m, address, out, now);
    }
  }
  NextEntryBack(m, out, now);
}

void OnCandidateBytes(ConnectionMachine &m, const MachineInput &in,
                      Actions &out, uint32_t) {
  if (m.candidateUp && in.attempt == m.candidate)
    Add(out, kActReceive, in.attempt);
}

void OnCandidateEnded(ConnectionMachine &m, const MachineInput &in,
                      Actions &out, uint32_t now) {
  CloseAttempt(m, in.attempt, out);
  if (!m.candidateUp || in.attempt != m.candidate) return;
  m.candidateUp = false;
  ArmFailBack(m, now);
}

void EndFailBack(ConnectionMachine &m, Actions &out) {
  CloseCandidates(m, out, kAttemptsMax);
  if (m.phase == kPhaseConnected) AbandonTheLookup(m, out);
  m.tryingBack = false;
  m.candidateUp = false;
  m.failBackArmed = false;
}

void FailBackDropped(ConnectionMachine &m, uint32_t now) {
  if (!m.takenBack) return;
  m.takenBack = false;
  if (!Due(m.takenAt + kShortLivedMs, now) &&
      m.failBackShift < kFailBackShiftMax) {
    ++m.failBackShift;
    MachineSay(m, "the server taken back dropped within %u s: the earlier "
              "servers are tried half as often", kShortLivedMs / 1000);
  }
}
