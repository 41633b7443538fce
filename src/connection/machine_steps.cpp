// Map: the dialog's view of the connection; a pause; attempts closed and
// the machine ended; the client's run state as a connection ends or the
// worker gives up.
#include "connection/machine_steps.h"

#include "client/host_text.h"

#include "connection/machine_time.h"

#include <stdarg.h>

void MachineSay(ConnectionMachine &m, const char *format, ...) {
  va_list args;
  va_start(args, format);
  SayList(m.answer->press.said, m.now, format, args);
  va_end(args);
}

void PublishPhase(ConnectionMachine &m, StatusPhase phase, StatusWhy why, uint32_t error,
          const PlatAddress *address, uint32_t since) {
  // The pause's end is read from the machine here, so PauseFor has to run before a pause is
  // published.
  StatusSetState(m.client->live, phase, why, error, address, since,
               m.pauseUntil);
}

void PauseFor(ConnectionMachine &m, uint32_t ms, uint32_t now) {
  m.phase = kPhasePausing;
  // The sum may wrap: at tick 4294967000 a pause of 1000 ms ends at tick 704. With ms 0 the pause
  // is due at once.
  m.pauseUntil = now + ms;
}

void CloseAttempt(ConnectionMachine &m, uint32_t attempt, Actions &out) {
  // A slot already closed adds no action, so CloseEverything can go through every slot.
  if (!m.attempts[attempt].open) return;
  m.attempts[attempt].open = false;
  Add(out, kActClose, attempt);
}

void CloseEverything(ConnectionMachine &m, Actions &out) {
  for (uint32_t i = 0; i < kAttemptsMax; ++i) CloseAttempt(m, i, out);
  AbandonTheLookup(m, out);
  m.phase = kPhaseEnded;
}

void AbandonTheLookup(ConnectionMachine &m, Actions &out) {
  if (!m.lookingUp) return;
  m.lookingUp = false;
  Add(out, kActAbandonLookup);
}

void LookUp(ConnectionMachine &m, const char *name, Actions &out,
            uint32_t now) {
  m.lookingUp = true;
  m.lookupUntil = now + kLookupWaitMs;
  // The count goes up before it is passed: with lookups at 4, this request carries generation 5.
  Add(out, kActLookUp, 0, PlatAddress{}, ++m.lookups, name);
}

void LeaveConnected(RcClient &client) {
  int32_t expected = Connected;
  client.runState.compare_exchange_strong(expected, Running);
}

void GiveUp(RcClient &client) {
  // From Connected the client goes to Running and then Idle; without this step the exchange below,
  // which takes only Running, would leave it Connected.
  LeaveConnected(client);
  int32_t expected = Running;
  client.runState.compare_exchange_strong(expected, Idle);
}

void TakeEntry(ConnectionMachine &m, uint32_t entry) {
  m.entry = entry;
  const ParsedHost host = ParseHost(ServerHost(m.server, entry));
  m.literal = host.kind == kHostIPv4 || host.kind == kHostIPv6;
  m.literalAddress = host.address;
  m.port = ServerPort(m.server, entry);
  // Set after the whole address is copied, since that copy would overwrite the port.
  m.literalAddress.port = m.port;
  m.tracedCount = 0;
}
