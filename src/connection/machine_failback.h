// Back to the first: while connected to a later entry of the list of
// servers, the earlier entries are tried again now and then, and one that
// accepts becomes the connection at a moment no press is under way. Part
// of the machine (connection_machine.h is the entry).
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// The next try of the earlier entries, from now (none when connected to
// the first, or with FailBack=0).
void ArmFailBack(ConnectionMachine &m, uint32_t now);
// True when no press is under way: none with hold rules open, and no
// bytes for kNoPressGapMs.
bool NoPressUnderWay(const ConnectionMachine &m, uint32_t now);
// What the fail-back's timers do when due (machine_timers): the next try
// begins with the first entry (unless a press is under way: then soon
// after); the tries' attempts and lookup past their limits end, and the
// next entry's try follows; the candidate becomes the connection (or,
// while a wake's probe runs, is let go).
void FailBackTime(ConnectionMachine &m, Actions &out, uint32_t now);
void TriesTime(ConnectionMachine &m, Actions &out, uint32_t now);
void CandidateTime(ConnectionMachine &m, Actions &out, uint32_t now);
// Inputs about a candidate's attempt or its lookup, while connected.
bool IsCandidate(const ConnectionMachine &m, uint32_t attempt);
void OnCandidateConnected(ConnectionMachine &m, const MachineInput &in,
                          Actions &out, uint32_t now);
void OnCandidateFailed(ConnectionMachine &m, const MachineInput &in,
                       Actions &out, uint32_t now);
void OnCandidateLookup(ConnectionMachine &m, const MachineInput &in,
                       Actions &out, uint32_t now);
void OnCandidateBytes(ConnectionMachine &m, const MachineInput &in,
                      Actions &out, uint32_t now);
void OnCandidateEnded(ConnectionMachine &m, const MachineInput &in,
                      Actions &out, uint32_t now);
// Every try and candidate ended, as the connection ends or changes.
void EndFailBack(ConnectionMachine &m, Actions &out);
// The connection taken back ended: one that lived less than kShortLivedMs
// makes the tries half as frequent.
void FailBackDropped(ConnectionMachine &m, uint32_t now);
