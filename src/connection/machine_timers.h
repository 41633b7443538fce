// The connection's state machine and time: its timers in one table, in
// the order a time input serves them, each with its name, when it is due
// given the machine and what it does then. Part of the machine
// (connection_machine.h is the entry).
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// The ms from now to the earliest timer armed (0 when one is due), or
// kWaitForever when none is.
uint32_t TimersWaitMs(const ConnectionMachine &m, uint32_t now);
// Every timer due at now, served in the table's order.
void ServeTimers(ConnectionMachine &m, Actions &out, uint32_t now);
