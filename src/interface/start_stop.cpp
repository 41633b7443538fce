// RcStart and RcStop: the life of the one client. Both run under the
// module lock, so a host that calls them from two threads at once gets one
// after the other: never two workers, never a client that no stop reaches.
#include "RcModule.h"
#include "connection/name_pages.h"
#include "interface/module_record.h"
#include "lifecycle/client_lifecycle.h"

namespace {

// Stops the current client. One that an open options dialog shows is kept
// (stopped) until that dialog closes, which destroys it then.
void StopCurrent() {
  RcClient *client = gModule.currentClient;
  if (client == nullptr || client == gModule.dialogClient) return;
  const bool released = StopClient(client);
  gModule.currentClient = nullptr;
  // A worker that was killed but not seen to end may still use its client,
  // and a stream left with its operation pending may still write into its
  // buffer: the client is left, a leak rather than memory written after
  // it was freed.
  if (!released) return;
  if (client == gModule.dialogShows)
    gModule.destroyAfterDialog = client;
  else
    DestroyClient(client);
}

RcBool Start() {
  // The temporary client of an open options dialog is not the host's to
  // stop or replace: the dialog would go on with a destroyed client.
  if (gModule.dialogClient != nullptr) return 0;
  // A client still running is stopped completely before the new one loads
  // its settings.
  StopCurrent();
  RcClient *client = CreateClient();
  if (client == nullptr) return 0;
  gModule.currentClient = client;
  // The names' block is taken here, on the host's thread, once per load
  // (again at a later start if the system had none to give): the worker
  // then only commits its pages. The names an earlier load posted stay
  // where they are, in that load's block.
  OpenNameStore(gModule.names);
  gModule.output.names = &gModule.names;
  gModule.worker.output = &gModule.output;
  gModule.worker.lookups = &gModule.lookups;
  StartClient(client, gModule.settingsFile, &gModule.worker);
  return 1;
}

} // namespace

extern "C" RcBool RC_CALL RcStart(void) {
  PlatModuleLock();
  const RcBool started = Start();
  PlatModuleUnlock();
  return started;
}

extern "C" void RC_CALL RcStop(void) {
  PlatModuleLock();
  StopCurrent();
  PlatModuleUnlock();
}
