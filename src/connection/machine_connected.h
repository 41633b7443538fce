// The connection's state machine while connected: the first attempt to
// connect wins, its lines go to the press room's reader, and its end
// (closed by the server or lost) begins the pause before the next round.
// Parts of the machine (connection_machine.h is the entry).
#pragma once

#include <stdint.h>

#include "client/host_text.h"
#include "connection/machine_state.h"

// The connection ends (closed by the server, lost, or another server
// chosen): its attempt closed, its press ended with it, the client no
// longer Connected; where it was, for the trace. The caller says why, and
// then ends a probe of it (ProbeEnded).
void EndConnection(ConnectionMachine &m, Actions &out, uint32_t now,
                   char (&where)[kAddressTextSize]);

void OnConnected(ConnectionMachine &m, const MachineInput &in, Actions &out,
                 uint32_t now);
void OnBytes(ConnectionMachine &m, const MachineInput &in, Actions &out,
             uint32_t now);
void OnEnded(ConnectionMachine &m, const MachineInput &in, Actions &out,
             uint32_t now);
