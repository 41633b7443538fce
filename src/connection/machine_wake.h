// The connection's state machine at a wake from sleep: what each phase
// does when the machine woke, and the probe of a connection that may not
// have outlived the sleep (short keep-alive values, then the normal ones
// again). Parts of the machine (connection_machine.cpp feeds them).
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// The machine woke: in.count ms asleep by the clocks, or 0 when only the
// system's notification told. A second sign of the same wake changes
// nothing.
void MachineWoke(ConnectionMachine &m, const MachineInput &in, Actions &out,
                 uint32_t now);
// While connected: the probe's time (probeUntil) is over, and the
// connection is still there.
void ProbeTime(ConnectionMachine &m, Actions &out, uint32_t now);
// The connection ended; during a probe, that is what the probe found.
void ProbeEnded(ConnectionMachine &m, uint32_t now);
