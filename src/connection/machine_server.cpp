// Map: the server taken from the settings; a change of server in each
// phase.
#include "connection/machine_server.h"

#include "connection/machine_connected.h"
#include "connection/machine_window.h"
#include "connection/machine_round.h"
#include "connection/machine_steps.h"
#include "connection/machine_time.h"

void TakeEntry(ConnectionMachine &m, uint32_t entry) {
  m.entry = entry;
  const ParsedHost host = ParseHost(ServerHost(m.server, entry));
  m.literal = host.kind == kHostIPv4 || host.kind == kHostIPv6;
  m.literalAddress = host.address;
  m.port = ServerPort(m.server, entry);
  m.literalAddress.port = m.port;
  m.tracedCount = 0;
}

void TakeServer(ConnectionMachine &m, const ServerSpec &server) {
  m.server = server;
  TakeEntry(m, 0);
  m.retry = Retry{kFirstRetryMs, kNoStep, 0, 0, {}, 0, 0};
}

void OnServerChanged(ConnectionMachine &m, const ServerSpec &server,
                     Actions &out, uint32_t now) {
  TakeServer(m, server);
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
