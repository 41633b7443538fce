// Map: StartClient (Running, settings, trace, the server chosen, stop
// signal, worker); RequestStop
// (Stopped, wake the worker, close the socket); FinishStop (wait, forced end
// as the last resort, socket library shut down once); the options dialog's
// client.
#include "lifecycle/client_lifecycle.h"

#include "settings/press_settings.h"
#include "settings/settings_store.h"
#include "ui/options_dialog.h"

void StartClient(RcClient *client, const PlatWideChar *settingsPath,
                 WorkerContext *worker) {
  client->runState.store(Running);
  LoadSettings(client, settingsPath);
  client->trace = OpenTrace(client->tracePath);
  TraceLine(client->trace, "started: server %s port %d, Delay1 %d ms, "
            "Delay2 %d ms", client->host, client->port, client->delay1.load(),
            client->delay2.load());
  if (!ChooseServer(client))
    TraceLine(client->trace, "settings: Host \"%s\" and Port %d give no "
              "server; connecting to %s port %u instead", client->host,
              client->port, client->serverHost, client->serverPort);
  TracePressSettings(client);
  client->hostHadWindow = PlatIsWindow(worker->output->window.load());
  if (!client->hostHadWindow)
    TraceLine(client->trace, "warning: the window given to RcGetInfo is not a "
              "window, so buttons go nowhere");
  client->stopSignal = PlatSignalCreate(kStaysRaised);
  worker->client = client;
  // A thread (or a signal) that cannot be made is not reported to the host
  // (only the trace says it): the client stays idle until it is stopped. A
  // worker without its signal could not pause, so it is not started at all.
  if (client->stopSignal != nullptr)
    client->workerThread =
        PlatThreadStart(ConnectionWorkerMain, worker, "worker");
  if (client->workerThread == nullptr) {
    TraceLine(client->trace, "no worker thread (error %u): idle until stopped",
              PlatLastError());
    client->runState.store(Idle);
  }
}

void StopClient(RcClient *client) {
  RequestStop(client);
  FinishStop(client);
}

void RequestStop(RcClient *client) {
  client->runState.store(Stopped);
  // Wakes a worker pausing between connect attempts.
  if (client->stopSignal != nullptr) PlatSignalRaise(client->stopSignal);
  // Closing the socket wakes a worker blocked in connect or receive. Taking
  // it out of the client first makes this the one close of that socket.
  const PlatSocket socket = client->socket.exchange(kNoSocket);
  if (socket != kNoSocket) PlatSocketClose(socket);
}

void FinishStop(RcClient *client) {
  if (client->workerThread != nullptr) {
    if (!PlatThreadWait(client->workerThread, kStopWaitMs)) {
      TraceLine(client->trace, "the worker did not end within %u ms and was "
                "ended by force", kStopWaitMs);
      PlatThreadKill(client->workerThread);
      // A worker ended by force may have handed over a socket since.
      const PlatSocket left = client->socket.exchange(kNoSocket);
      if (left != kNoSocket) PlatSocketClose(left);
    }
    PlatThreadClose(client->workerThread);
    client->workerThread = nullptr;
  }
  // Balances the worker's start-up, and only one that succeeded: an extra
  // shut-down would tear down the host's own use of the socket library.
  if (client->socketLibraryStarted.exchange(false)) PlatNetCleanup();
  if (client->stopSignal != nullptr) {
    PlatSignalClose(client->stopSignal);
    client->stopSignal = nullptr;
  }
  const ClientCounters &c = client->counters;
  TraceLine(client->trace, "stopped: %u lines read, %u skipped, %u dropped by "
            "the filter, %u posted; %u connects, %u lookups", c.linesRead,
            c.linesSkipped, c.filtered, c.posted, c.connects, c.lookups);
  if (c.postsFailed != 0 || c.overRate != 0 || c.namesNotKept != 0)
    TraceLine(client->trace, "not posted: %u over the post rate, %u names "
              "with no room left, %u posts the host's queue refused",
              c.overRate, c.namesNotKept, c.postsFailed);
  CloseTrace(client->trace, kTraceCloseWaitMs);
  client->trace = nullptr;
}

void ShowOptions(RcClient *client, const PlatWideChar *settingsPath,
                 PlatWindow parent) {
  OptionsDialog options = {client, settingsPath};
  ShowOptionsDialog(parent, &options);
}

RcClient *OpenDialogClient(const PlatWideChar *settingsPath) {
  RcClient *client = CreateClient();
  if (client != nullptr) LoadSettings(client, settingsPath);
  return client;
}

void CloseDialogClient(RcClient *client, const PlatWideChar *settingsPath) {
  SaveSettings(client, settingsPath);
  DestroyClient(client);
}
