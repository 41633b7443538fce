// The bounds of a stop, apart from the lifecycle's functions, so that the
// programs that time RcStop from a host's side take the same values.
#pragma once

#include <stdint.h>

// A stop returns within kStopBoundMs, every wait in it included. Its waits:
// for the worker, which ends its streams itself within kStreamCollectMs;
// past kStopWaitMs it is ended by force, and then the killed thread gets
// kKilledWaitMs to be gone, and the streams it left kStreamCollectMs to be
// collected; last, the trace's writer gets kTraceCloseWaitMs.
static const uint32_t kStopBoundMs = 5000;
static const uint32_t kStopWaitMs = 3000;
static const uint32_t kKilledWaitMs = 750;
