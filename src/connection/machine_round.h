// The connection's state machine between connections: a round (the socket
// library, the server's addresses, their attempts) and its failures, each
// run of one traced once, and the pause after a round that failed (the
// back-off, or the quick attempts after a drop). Parts of the machine
// (connection_machine.h is the entry).
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// The step of a round that failed, as the trace tells runs of one apart.
enum RoundStep : uint32_t { kNoStep, kStartup, kLookup, kSocket, kConnect };

// A round over the servers' entries in order: each entry's addresses (a
// literal one as it is, a name looked up afresh for every round), then
// their attempts; the next entry's when one has nothing left.
void BeginRound(ConnectionMachine &m, Actions &out, uint32_t now);
// The time of a round, each when it has come (machine_timers): the pause
// over (the round, or the socket library again); the attempts past their
// limit failed; the lookup past its limit given up; the next entry's round
// once this one's attempts or lookup have been pending kNextServerMs.
void PauseTime(ConnectionMachine &m, Actions &out, uint32_t now);
void AttemptLimitsTime(ConnectionMachine &m, Actions &out, uint32_t now);
void LookupLimitTime(ConnectionMachine &m, Actions &out, uint32_t now);
void NextServerTime(ConnectionMachine &m, Actions &out, uint32_t now);
// True while the next entry's round waits for this one's: there is a next
// entry, and this one still has something that may connect.
bool NextServerWaits(const ConnectionMachine &m);
void OnLibrary(ConnectionMachine &m, const MachineInput &in, Actions &out,
               uint32_t now);
void OnLookup(ConnectionMachine &m, const MachineInput &in, Actions &out,
              uint32_t now);
// An attempt that ended without a connection: its socket could not be
// made, its connect failed, or its limit passed (timedOut).
void OnAttemptFailed(ConnectionMachine &m, const MachineInput &in,
                     RoundStep step, bool timedOut, Actions &out,
                     uint32_t now);
