// The connection worker: the body of the client's worker thread.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "events/name_lookup.h"
#include "events/repeat_filter.h"

// Pacing of the connect attempts while the server cannot be reached: the
// first back-off, doubling up to the longest.
static const uint32_t kFirstRetryMs = 100;
static const uint32_t kMaxRetryMs = 1000;
// The pause after a connection has ended, before the next attempt.
static const uint32_t kReconnectPauseMs = 100;

// What one worker runs on: its client, the module's output for the buttons
// it accepts, and the module's lookup slots. It must outlive the worker
// thread.
struct WorkerContext {
  RcClient *client;
  ButtonOutput *output;
  LookupPool *lookups;
};

// Starts the socket library, then finds the server, connects and reads
// connection after connection until the client is stopped, retrying every
// failure. The parameter is a WorkerContext.
uint32_t ConnectionWorkerMain(void *context);
