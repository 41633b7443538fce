// RcStart and RcStop: the life of the one client.
#include "RcModule.h"
#include "interface/module_record.h"
#include "lifecycle/client_lifecycle.h"

extern "C" RcBool RC_CALL RcStart(void) {
  // The temporary client of an open options dialog is not the host's to
  // stop or replace: the dialog would go on with a destroyed client.
  if (gModule.dialogClient != nullptr) return 0;
  // A client still running is stopped completely before the new one loads
  // its settings.
  if (gModule.currentClient != nullptr) RcStop();
  RcClient *client = CreateClient();
  if (client == nullptr) return 0;
  gModule.currentClient = client;
  gModule.worker.output = &gModule.output;
  gModule.worker.lookups = &gModule.lookups;
  StartClient(client, gModule.settingsFile, &gModule.worker);
  return 1;
}

extern "C" void RC_CALL RcStop(void) {
  RcClient *client = gModule.currentClient;
  if (client == nullptr || client == gModule.dialogClient) return;
  StopClient(client);
  gModule.currentClient = nullptr;
  DestroyClient(client);
}
