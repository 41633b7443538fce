// The connection as a state machine that does no I/O of its own: it is fed
// what happened with the time it happened and answers with what to do next
// and its next deadline (the records are in machine_state.h, and so is
// MachineEnded). Its parts are the machine_*.h files of this folder, for
// the machine alone.
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// A machine for client and its output, not yet begun, for server: its
// host (a literal address or a name) and its port.
void MachineInit(ConnectionMachine &machine, RcClient *client,
                 ButtonOutput *output, const ServerSpec &server);
// Feeds one input at time now; the actions to perform, in order, are
// appended to out (which the caller empties).
void MachineFeed(ConnectionMachine &machine, const MachineInput &input,
                 uint32_t now, Actions &out);
// Milliseconds from now to the earliest deadline (0 when one is due), or
// kWaitForever when nothing is timed.
uint32_t MachineWaitMs(const ConnectionMachine &machine, uint32_t now);
