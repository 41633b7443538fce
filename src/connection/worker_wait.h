// The connection worker's one wait: every signal it holds, the machine's
// next deadline, and what woke it, told to the machine. Part of the
// connection worker (connection_worker.h is the entry; the record is
// worker_record.h).
#pragma once

#include "connection/worker_record.h"

// The one wait: the stop first, so that it is never starved; then the
// system's word that the machine woke, then the options dialog's save and
// the settings file's folder, so that a change comes before the lines
// after it; then every attempt's socket, then the lookup, then the host's
// window's thread; until the machine's next deadline or the settle read's.
// At every wake the clocks are compared as well: the second sign of a
// sleep, and the only one where the system gives no word.
void WaitOnce(Worker &w);
