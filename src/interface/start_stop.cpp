// RcStart and RcStop: the life of the one client.
#include "RcModule.h"
#include "client/client_lifecycle.h"
#include "client/module_state.h"

extern "C" RcBool RC_CALL RcStart(void) {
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
  if (client == nullptr) return;
  StopClient(client);
  gModule.currentClient.store(nullptr);
  DestroyClient(client);
}
