// Map: StartClient (Running, settings, trace, the server chosen, stop
// signal, the watch for a wake from sleep, worker); RequestStop (Stopped,
// wake the worker); FinishStop (wait, forced end as the last resort, its
// module reference dropped and what it left in its slots ended (its
// settings watch left), socket
// library shut down once, the signals and the wake's watch, the client kept
// when streams were left); the options dialog's client.
#include "lifecycle/client_lifecycle.h"

#include "client/host_text.h"

#include "connection/settings_in_force.h"
#include "settings/press_settings.h"
#include "settings/settings_store.h"
#include "ui/options_dialog.h"

namespace {

// The system's word of a wake from sleep, as one more signal of the
// worker's wait. Without it the worker still sees a sleep by its clocks,
// but only at its next wake, which may be seconds later.
void WatchForWake(RcClient *client) {
  client->wakeSignal = PlatSignalCreate(kResetsOnWake);
  if (client->wakeSignal == nullptr) return;
  bool neverComes = false;
  client->resumeWatch = PlatResumeWatchOpen(client->wakeSignal, &neverComes);
  if (client->resumeWatch == nullptr)
    TraceLine(client->trace, "this system does not report a wake from sleep "
              "(error %u): after a sleep the module notices it at its "
              "next wake of its own and connects again then; nothing to do",
              PlatLastError());
  else if (neverComes)
    TraceLine(client->trace, "this system does not report a wake from sleep "
              "(as under Wine): after a sleep the module notices it at its "
              "next wake of its own and connects again then; nothing to do");
}

} // namespace

void StartClient(RcClient *client, const PlatWideChar *settingsPath,
                 WorkerContext *worker) {
  client->runState.store(Running);
  // The section is read once, and kept: the worker compares later reads of
  // the file with it. Without the memory for that, the file still counts,
  // from the next start.
  client->settingsInForce = OpenSettingsInForce(settingsPath);
  if (client->settingsInForce != nullptr)
    LoadStartSettings(&client->settings, client->settingsInForce->inForceText,
                      settingsPath);
  else
    LoadSettings(&client->settings, settingsPath);
  RunClient(client, worker, settingsPath);
}

void RunClient(RcClient *client, WorkerContext *worker,
               const PlatWideChar *settingsPath) {
  client->runState.store(Running);
  // Before the worker runs: the record's one writer is this thread so far.
  StatusSetStarted(client->live, PlatTickCount());
  Settings &settings = client->settings;
  client->trace = OpenTrace(settings.tracePath);
  TraceLine(client->trace, "started: server %s port %d, Delay1 %d ms, "
            "Delay2 %d ms", settings.host, settings.port, settings.delay1,
            settings.delay2);
  // Where the profile calls read the file: a bare name is the Windows
  // folder's, which a user rarely thinks of.
  char file[kTracePathSize];
  PlatProfileFullPath(settingsPath, file, sizeof file);
  TraceLine(client->trace, "INI file in use: %s", file);
  if (!ChooseServer(&settings))
    TraceLine(client->trace, "settings: Host \"%s\" and Port %d give no "
              "server; connecting to %s port %u instead", settings.host,
              settings.port, settings.server.host, settings.server.port);
  if (ServerCount(settings.server) > 1) {
    char list[kTraceLineSize];
    FormatServers(settings.server, list, sizeof list - 48);
    TraceLine(client->trace, "%u servers, tried in this order: %s",
              ServerCount(settings.server), list);
  }
  TracePressSettings(settings, client->trace);
  // The names the hold rules post are kept before any line can take their
  // room in the store.
  KeepHoldNamesTraced(worker->output->names, settings.press, client->trace);
  // Before the worker exists: from here the value is the worker's.
  PublishSettings(client->published, settings);
  const PlatWindow window = worker->output->window.load();
  const PlatWindowOwner owner = PlatWindowOwnerOf(window);
  client->hostHadWindow = owner == kWindowOurs;
  const PlatWindow refused =
      owner == kWindowForeign ? window : worker->output->refusedWindow.load();
  if (!client->hostHadWindow && refused != nullptr)
    TraceWindowRefused(*client, refused);
  else if (!client->hostHadWindow)
    TraceLine(client->trace, "warning: the window given to RcGetInfo is not a "
              "window, so buttons go nowhere");
  client->stopSignal = PlatSignalCreate(kStaysRaised);
  WatchForWake(client);
  // Without it a save of the options dialog still counts, at the next
  // line that wakes the worker or the next start.
  client->settingsSignal = PlatSignalCreate(kResetsOnWake);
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

bool StopClient(RcClient *client) {
  RequestStop(client);
  return FinishStop(client);
}

void RequestStop(RcClient *client) {
  client->runState.store(Stopped);
  // The first thing the worker's one wait waits for: it wakes wherever it
  // is and closes its sockets itself. Closing them from here could land
  // while a call still used the handle, which Windows may by then have
  // given to a socket of the host's.
  if (client->stopSignal != nullptr) PlatSignalRaise(client->stopSignal);
}

// What a worker ended by force left in the client's slots is nobody's
// now: this thread ends it, as the worker would have. A stream the worker
// had already taken out of its slot is not there: it may have been closed
// already, and is never closed twice.
void EndLeftStreams(RcClient *client) {
  PlatStream taken[kAttemptsMax + kClosingMax];
  uint32_t count = 0;
  for (PlatStream &stream : client->streams) {
    if (stream != nullptr) taken[count++] = stream;
    stream = nullptr;
  }
  for (PlatStream &stream : client->closingStreams) {
    if (stream != nullptr) taken[count++] = stream;
    stream = nullptr;
  }
  EndStreams(*client, taken, count, kStreamCollectMs);
}

bool FinishStop(RcClient *client) {
  bool forced = false;
  if (client->workerThread != nullptr) {
    if (!PlatThreadWait(client->workerThread, kStopWaitMs)) {
      TraceLine(client->trace, "the worker did not end within %u ms and was "
                "ended by force", kStopWaitMs);
      PlatThreadKill(client->workerThread);
      // The kill only asks for the end. Until the thread is gone for sure,
      // everything it may touch stays as it is: the client, its signal,
      // its streams, the library and the trace are left to it for good.
      if (!PlatThreadWait(client->workerThread, kKilledWaitMs)) {
        TraceLine(client->trace, "the killed worker did not end within %u "
                  "ms: what it holds is left to it", kKilledWaitMs);
        PlatThreadClose(client->workerThread);
        client->workerThread = nullptr;
        return false;
      }
      // Gone: the module reference it never dropped is dropped for it, so
      // that the module can still be unloaded.
      PlatThreadDropKilled(client->workerThread);
      EndLeftStreams(client);
      const PlatSignal hostThread = client->hostThread;
      client->hostThread = nullptr;
      if (hostThread != nullptr) PlatSignalClose(hostThread);
      forced = true;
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
  // The watch first, so that nothing raises the signal once it is closed.
  PlatResumeWatchClose(client->resumeWatch);
  client->resumeWatch = nullptr;
  if (client->wakeSignal != nullptr) {
    PlatSignalClose(client->wakeSignal);
    client->wakeSignal = nullptr;
  }
  // The stop holds the module lock, as a dialog's request to read the
  // settings does: the signal is never raised once closed.
  if (client->settingsSignal != nullptr) {
    PlatSignalClose(client->settingsSignal);
    client->settingsSignal = nullptr;
  }
  // A watch a killed worker left in its slot may have its read in flight:
  // it is left to the system, whose completion may still write into it.
  SettingsInForce *live = client->settingsInForce;
  client->settingsInForce = nullptr;
  CloseSettingsInForce(live, forced);
  const ClientCounters &c = client->counters;
  TraceLine(client->trace, "stopped: %u lines read, %u skipped, %u dropped by "
            "the filter, %u posted; %u connects, %u lookups", c.linesRead,
            c.linesSkipped, c.filtered, c.posted, c.connects, c.lookups);
  if (c.postsFailed != 0 || c.overRate != 0 || c.namesNotKept != 0 ||
      c.notTheHosts != 0)
    TraceLine(client->trace, "not posted: %u over the post rate, %u names "
              "with no room left, %u posts the host's queue refused, %u with "
              "no window given, %u to a window of another process",
              c.overRate, c.namesNotKept, c.postsFailed - c.postsNoWindow,
              c.postsNoWindow, c.notTheHosts);
  const uint32_t left = client->streamsLeft.load();
  if (left != 0)
    TraceLine(client->trace, "%u connections were left with their "
              "operations pending: the client stays in memory for good", left);
  CloseClientTrace(client, kTraceCloseWaitMs);
  return left == 0;
}

RcClient *OpenDialogClient(const PlatWideChar *settingsPath) {
  RcClient *client = CreateClient();
  if (client != nullptr) LoadSettings(&client->settings, settingsPath);
  return client;
}

bool CloseDialogClient(RcClient *client, const PlatWideChar *settingsPath,
                       bool shown, uint32_t *error) {
  const bool saved = !shown || SaveSettings(&client->settings, settingsPath);
  *error = saved ? 0 : PlatLastError();
  DestroyClient(client);
  return saved;
}

void ReportDialogSaveFailure(PlatWindow parent, uint32_t error,
                             const PlatWideChar *path) {
  ReportSaveFailure(parent, nullptr, error, path);
}
