// Performing the connection machine's actions, and the host's window's
// thread the worker holds in its wait. Part of the connection worker
// (connection_worker.h is the entry; the record is worker_record.h).
#pragma once

#include <stdint.h>

#include "connection/worker_record.h"

// A connect that succeeded, with the buffer the connection receives into
// (or, with none free, as a connect that failed).
void TellConnected(Worker &w, uint32_t attempt);
// A receive's outcome as the machine takes it.
void TellReceived(Worker &w, uint32_t attempt, PlatIoState state,
                  int32_t received);
// A look at the host's window, read afresh, as the machine takes it.
// After the end of the thread that made the window held (threadEnded), that
// window counts as gone even before the system has destroyed it.
MachineInput WindowLook(const Worker &w, bool threadEnded = false);
void DropHostThread(Worker &w);
// The thread that made the host's window is held in the wait: a host that
// goes ends that thread, and its end wakes the worker at once, where
// otherwise only a timed look would find the window gone. Opened again
// whenever the window read afresh is another one (a host that hands a new
// window over). A window whose thread cannot be had may be gone already: it
// is looked at at once, and then left to the timed looks.
void WatchHostThread(Worker &w);
void Perform(Worker &w, const Action &action);
