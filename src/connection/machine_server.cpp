// Map: the server taken from the settings; a change of server in each
// phase.
#include "connection/machine_server.h"

#include <string.h>

#include "connection/machine_connected.h"
#include "connection/machine_failback.h"
#include "connection/machine_window.h"
#include "connection/machine_round.h"
#include "connection/machine_steps.h"
#include "connection/machine_time.h"


void TakeServer(ConnectionMachine &m, const ServerSpec &server) {
  m.server = server;
  TakeEntry(m, 0);
  m.failBackShift = 0;
  m.retry = Retry{kFirstRetryMs, kNoStep, 0, 0, {}, 0, 0};
}

namespace {

// The entry of servers that is host on port, or kServersMax.
uint32_t FindEntry(const ServerSpec &servers, const char *host, uint16_t port) {
  for (uint32_t i = 0; i < ServerCount(servers); ++i)
    if (ServerPort(servers, i) == port && SameHost(ServerHost(servers, i), host))
      return i;
  return kServersMax;
}

} // namespace

void OnServerChanged(ConnectionMachine &m, const ServerSpec &server,
                     Actions &out, uint32_t now) {
  // A new list that still holds the entry connected keeps the connection;
  // an earlier entry now before it is reached by the fail-back.
  char host[kHostSize] = "";
  uint16_t port = 0;
  if (m.phase == kPhaseConnected) {
    memcpy(host, ServerHost(m.server, m.connectedEntry),
           strlen(ServerHost(m.server, m.connectedEntry)) + 1);
    port = ServerPort(m.server, m.connectedEntry);
  }
  TakeServer(m, server);
  const uint32_t kept =
      m.phase == kPhaseConnected ? FindEntry(m.server, host, port) : kServersMax;
  if (kept != kServersMax) {
    EndFailBack(m, out);
    m.connectedEntry = kept;
    char where[kAddressTextSize];
    FormatAddress(m.attempts[m.connected].address, where);
    MachineSay(m, "the servers changed: the connection to %s stays (server "
              "%u of %u)", where, kept + 1, ServerCount(m.server));
    ArmFailBack(m, now);
    return;
  }
  switch (m.phase) {
  case kPhaseNew:
  case kPhaseLibrary:
  case kPhaseEnded:
    return;
  case kPhasePausing:
    if (!m.libraryStarted) return;
    break;
  case kPhaseLookingUp:
  case kPhaseConnecting:
    AbandonTheLookup(m, out);
    for (uint32_t i = 0; i < kAttemptsMax; ++i) CloseAttempt(m, i, out);
    break;
  case kPhaseConnected: {
    char where[kAddressTextSize];
    EndConnection(m, out, now, where);
    MachineSay(m, "connection to %s closed: the server changed", where);
    // Its probe ends with it, and found nothing: the module closed it.
    m.probing = false;
    break;
  }
  }
  BeginRound(m, out, now);
}
