// Starting and stopping the one client (RcStart and RcStop use these).
#pragma once

#include "client/rc_client.h"

// How long a stop waits for the worker before it ends it by force.
static const uint32_t kStopWaitMs = 5000;

// Marks the client Running, loads its settings and starts its worker.
void StartClient(RcClient *client);
// Stops the worker (promptly in every state), closes the socket and shuts
// the socket library down if the worker had started it: RequestStop, then
// FinishStop.
void StopClient(RcClient *client);
// Marks the client Stopped and wakes its worker wherever it waits.
void RequestStop(RcClient *client);
// Waits for the worker (forced end as the last resort) and releases what
// the client holds of the platform.
void FinishStop(RcClient *client);
