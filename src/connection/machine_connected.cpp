// Map: the attempt that connected (the others closed, the retries
// forgotten, the client Connected); bytes to the reader; the connection's
// end and the pause before the next round.
#include "connection/machine_connected.h"

#include <stdio.h>

#include "connection/machine_failback.h"
#include "connection/machine_window.h"
#include "connection/machine_round.h"
#include "connection/machine_steps.h"
#include "connection/machine_time.h"
#include "connection/machine_wake.h"

namespace {

// " (server 2 of 8)", with its NUL.
const uint32_t kPlaceTextSize = 32;

} // namespace

void OnConnected(ConnectionMachine &m, const MachineInput &in, Actions &out,
                 uint32_t now) {
  if (!m.attempts[in.attempt].open) return;
  RcClient &client = *m.client;
  // The first to connect wins; the others are closed.
  for (uint32_t i = 0; i < kAttemptsMax; ++i)
    if (i != in.attempt) CloseAttempt(m, i, out);
  AbandonTheLookup(m, out);
  ++client.counters.connects;
  char where[kAddressTextSize];
  FormatAddress(m.attempts[in.attempt].address, where);
  // With a list, which of its servers.
  const uint32_t entry = m.attempts[in.attempt].entry;
  char place[kPlaceTextSize] = "";
  if (ServerCount(m.server) > 1)
    snprintf(place, sizeof place, " (server %u of %u)", entry + 1,
             ServerCount(m.server));
  if (m.retry.repeats > 1)
    MachineSay(m, "connected to %s%s after %u failed attempts", where, place,
              m.retry.repeats);
  else
    MachineSay(m, "connected to %s%s", where, place);
  m.retry = Retry{kFirstRetryMs, kNoStep, 0, 0, {}, 0, 0};
  m.connectedEntry = entry;
  m.takenBack = false;
  m.lastBytesAt = now - kNoPressGapMs;
  ArmFailBack(m, now);
  // Only a client still Running becomes Connected: a stop that lands as
  // the connection completes must not be overwritten.
  int32_t expected = Running;
  client.runState.compare_exchange_strong(expected, Connected);
  ReaderBegin(m.reader, in.buffer);
  m.phase = kPhaseConnected;
  m.connected = in.attempt;
  m.probing = false;
  LookAfterQuiet(m, now);
  PublishPhase(m, kStatusConnected, kWhyNone, 0, &m.attempts[in.attempt].address, now);
  Add(out, kActReceive, in.attempt);
}

void OnBytes(ConnectionMachine &m, const MachineInput &in, Actions &out,
             uint32_t now) {
  if (m.phase != kPhaseConnected || in.attempt != m.connected) return;
  PressRoom room = RoomOf(m);
  const bool more = ReaderTake(m.reader, room,
                               in.kind == kInBytes ? in.count : 0, now);
  m.lastBytesAt = now;
  // Bytes do not end a probe: the system may have held them from before
  // the sleep, from a peer that is gone now.
  LookAfterQuiet(m, now);
  // Lines left over are taken at the next input, once these posts are
  // made; the next receive waits for them.
  Add(out, more ? kActTakeMore : kActReceive, m.connected);
}

void EndConnection(ConnectionMachine &m, Actions &out, uint32_t now,
                   char (&where)[kAddressTextSize]) {
  CloseAttempt(m, m.connected, out);
  // Tries of earlier servers end with it: the next round begins with the
  // first.
  EndFailBack(m, out);
  // A press ends with its connection: the host never sees a button held
  // down while the module runs. (A stop posts nothing more.)
  PressRoom room = RoomOf(m);
  ReaderEnd(m.reader, room, now);
  FormatAddress(m.attempts[m.connected].address, where);
  LeaveConnected(*m.client);
}

void OnEnded(ConnectionMachine &m, const MachineInput &in, Actions &out,
             uint32_t now) {
  if (m.phase != kPhaseConnected || in.attempt != m.connected) return;
  char where[kAddressTextSize];
  EndConnection(m, out, now, where);
  FailBackDropped(m, now);
  if (in.error == 0)
    MachineSay(m, "connection to %s closed by the server; "
              "reconnect in %u ms", where, kReconnectPauseMs);
  else
    MachineSay(m, "connection to %s lost (error %u); "
              "reconnect in %u ms", where, in.error, kReconnectPauseMs);
  // Said after the end itself: what a probe of it found.
  ProbeEnded(m, now);
  Add(out, kActLookAtWindow);
  m.quickRetry = true;
  m.quickRetryUntil = now + kQuickRetryForMs;
  m.quickSinceStart = false;
  PauseFor(m, kReconnectPauseMs, now);
  PublishPhase(m, kStatusWaiting, in.error == 0 ? kWhyClosed : kWhyLost, in.error,
       &m.attempts[in.attempt].address);
}
