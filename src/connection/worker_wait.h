// The connection worker's one wait: every signal it holds, the machine's
// next deadline, and what woke it, told to the machine. Part of the
// connection worker (connection_worker.h is the entry; the record is
// worker_record.h).
#pragma once

#include "connection/worker_record.h"

// The one wait: the stop first, so that it is never starved; then the
// options dialog's save, so that its delays count from the next line; then
// every attempt's socket, so that no busy source can hold a button back;
// then the system's word that the machine woke, the lookup, the host's
// window's thread and the settings file's watch; until the machine's next
// deadline or the settings' (see SettingsWaitMs). One wake serves every signal
// raised: the wait gives the first, a look without waiting the rest. At
// every wake the clocks are compared as well: the second sign of a sleep,
// and the only one where the system gives no word.
void WaitOnce(Worker &w);
