// The connection worker: the body of the client's worker thread, the loop
// that feeds the connection's state machine and performs what it asks for.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "connection/name_lookup.h"
#include "presses/dispatch.h"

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
