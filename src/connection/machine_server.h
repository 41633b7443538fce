// The connection's state machine and the server the client's settings
// choose: taken at the start and whenever the settings change, and a
// change while the client runs. Parts of the machine (connection_machine.h
// is the entry).
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// The server the client's settings choose, copied into the machine at its
// start and whenever the settings change: a literal address is never
// looked up.
void TakeServer(ConnectionMachine &m, const ServerSpec &server);
// The settings chose another server while the client runs: whatever was
// under way for the old one ends (a connection as if it had closed, its
// press with it), and a round for the new one begins at once. Before the
// socket library is up there is nothing to end: the first round goes to
// the new server anyway.
void OnServerChanged(ConnectionMachine &m, const ServerSpec &server,
                     Actions &out, uint32_t now);
