// RcStart and RcStop: the life of the one client.
#include "RcModule.h"
#include "client/client_lifecycle.h"
#include "client/module_state.h"

extern "C" RcBool RC_CALL RcStart(void) {
  // The temporary client of an open options dialog is not the host's to
  // stop or replace: the dialog would go on with a destroyed client.
  if (gModule.dialogClient != nullptr) return 0;
  // A client still running is stopped completely before the new one loads
  // its settings.
  if (gModule.currentClient.load() != nullptr) RcStop();
  RcClient *client = CreateClient();
  if (client == nullptr) return 0;
  gModule.currentClient.store(client);
  StartClient(client);
  return 1;
}

extern "C" void RC_CALL RcStop(void) {
  RcClient *client = gModule.currentClient.load();
  if (client == nullptr || client == gModule.dialogClient) return;
  StopClient(client);
  gModule.currentClient.store(nullptr);
  DestroyClient(client);
}
