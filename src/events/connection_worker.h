// The connection worker: the body of the client's worker thread.
#pragma once

#include <stdint.h>

// Pacing of the connect attempts while the server cannot be reached.
static const uint32_t kFirstRetryMs = 100;
static const uint32_t kMaxRetryMs = 1000;

// Starts the socket library, resolves the server once, then connects and
// reads connection after connection until the client is stopped. The
// parameter is the client.
uint32_t ClientThreadProc(void *parameter);
