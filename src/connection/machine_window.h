// The connection's state machine and the host's window: the timed looks at
// a quiet connection, ever less often, and the grace a window that is no
// window is given before the host counts as gone. Parts of the machine
// (connection_machine.h is the entry).
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// The first look at a quiet connection, counted from its last line.
void LookAfterQuiet(ConnectionMachine &m, uint32_t now);
// While connected, its time come: the look at a quiet connection, and
// the next one twice as far off.
void QuietLookTime(ConnectionMachine &m, Actions &out, uint32_t now);
// When the host's window, missing since hostMissingSince, has had its
// grace; then one last look decides (GraceTime).
uint32_t WindowGraceEnd(const ConnectionMachine &m);
void GraceTime(ConnectionMachine &m, Actions &out, uint32_t now);
// The host's window, read afresh, is a window or not. One that is not is
// given its grace time before the host counts as gone; posts meanwhile
// fail and are counted.
void OnWindowLooked(ConnectionMachine &m, bool there, Actions &out,
                   uint32_t now);
