// Steps that several parts of the connection's state machine take: what an
// open options dialog is shown, a pause begun, attempts closed, the
// machine ended, and the client's run state as a connection ends or the
// worker gives up. Parts of the machine (connection_machine.h is the
// entry).
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// A line for the trace, said with the input being fed (printf style).
void MachineSay(ConnectionMachine &m, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// The press room as the input being fed uses it.
inline PressRoom RoomOf(ConnectionMachine &m) {
  return PressRoom{*m.output, *m.client, m.answer->press};
}

// Where the connection stands, for an open options dialog.
void PublishPhase(ConnectionMachine &m, StatusPhase phase, StatusWhy why = kWhyNone,
          uint32_t error = 0, const PlatAddress *address = nullptr,
          uint32_t since = 0);
void PauseFor(ConnectionMachine &m, uint32_t ms, uint32_t now);
void CloseAttempt(ConnectionMachine &m, uint32_t attempt, Actions &out);
// The lookup in flight, if any, let go.
void AbandonTheLookup(ConnectionMachine &m, Actions &out);
// Asks for a lookup of name, under a generation of its own, with its
// limit from now.
void LookUp(ConnectionMachine &m, const char *name, Actions &out,
            uint32_t now);
// Every attempt closed and the lookup let go; the machine has ended.
void CloseEverything(ConnectionMachine &m, Actions &out);
// The entry of the servers whose round begins: its address or name, its
// port.
void TakeEntry(ConnectionMachine &m, uint32_t entry);
// The client leaves Connected for Running unless a stop came meanwhile.
void LeaveConnected(RcClient &client);
// The worker ends early: the client stays Idle until it is stopped. Only a
// Running client becomes Idle, so a stop that came meanwhile is kept.
void GiveUp(RcClient &client);
