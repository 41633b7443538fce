// Starting and stopping the one client, and the client an options dialog
// works on (the exports use these; the dialog itself is dialog_source.h).
#pragma once

#include "client/rc_client.h"
#include "connection/connection_worker.h"
#include "connection/stream_end.h"
#include "lifecycle/stop_bounds.h"

// The stop's waits, one after another, fit its bound.
static_assert(kStopWaitMs + kKilledWaitMs + kStreamCollectMs +
                      kTraceCloseWaitMs <= kStopBoundMs - 150,
              "the stop's waits fit its bound, with room for its calls");
static_assert(kStreamCollectMs < kStopWaitMs,
              "a worker that ends its streams is not ended by force for it");

// Marks the client Running, loads its settings from settingsPath and starts
// its worker on worker, whose output the caller has set; worker must
// outlive the worker thread.
void StartClient(RcClient *client, const PlatWideChar *settingsPath,
                 WorkerContext *worker);
// The same, for a client whose settings the caller has loaded already
// from settingsPath (named in the trace).
void RunClient(RcClient *client, WorkerContext *worker,
               const PlatWideChar *settingsPath);
// Stops the worker (promptly in every state; it closes its own sockets)
// and shuts the socket library down if the worker had started it:
// RequestStop, then FinishStop.
bool StopClient(RcClient *client);
// Marks the client Stopped and wakes its worker wherever it waits.
void RequestStop(RcClient *client);
// Waits for the worker (forced end as the last resort) and releases what
// the client holds of the platform. False when the client must never be
// destroyed: a killed worker could not be seen to end (then nothing is
// released, as a thread may still use it), or streams were left whose
// operations may still write into the client's receive buffer.
bool FinishStop(RcClient *client);

// A client that only holds the settings while a dialog is open: loaded from
// settingsPath, or null when there is no memory for it.
RcClient *OpenDialogClient(const PlatWideChar *settingsPath);
// Saves what the dialog client holds, however its dialog was left (OK,
// Apply, Cancel or closed), when the dialog was shown; a dialog that never
// showed writes nothing, so the file keeps its bytes. Destroys the client.
// False, with the OS error, when the save failed.
bool CloseDialogClient(RcClient *client, const PlatWideChar *settingsPath,
                       bool shown, uint32_t *error);
// Says that the closing save failed, in a message over parent (never under
// the module lock: the message runs a loop of its own, from which the host
// may call the exports).
void ReportDialogSaveFailure(PlatWindow parent, uint32_t error,
                             const PlatWideChar *path);
