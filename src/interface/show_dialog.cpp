// RcShowDialog: the options dialog for the running client, or for a
// temporary one that holds the settings while the dialog is open.
//
// The module lock is held while the dialog's client is chosen and again
// when it is let go, but not while the dialog is open: the host's own
// thread may call RcStart or RcStop from its message loop meanwhile, and a
// client that the dialog shows is then kept until the dialog closes.
#include <string.h>

#include "RcModule.h"
#include "interface/module_record.h"
#include "lifecycle/client_lifecycle.h"
#include "lifecycle/dialog_source.h"

namespace {

// The client the dialog will show, or null when there is none to be had
// (another dialog is open, or no memory).
RcClient *OpenFor() {
  if (gModule.dialogShows != nullptr) return nullptr;
  RcClient *client = gModule.currentClient;
  if (client == nullptr) {
    client = OpenDialogClient(gModule.settingsFile);
    if (client == nullptr) return nullptr;
    gModule.currentClient = client;
    gModule.dialogClient = client;
  }
  gModule.dialogShows = client;
  return client;
}

// False, with the OS error, when a temporary client's closing save failed.
bool Close(RcClient *client, const PlatWideChar *path, bool shown,
           uint32_t *error) {
  gModule.dialogShows = nullptr;
  *error = 0;
  if (client == gModule.dialogClient) {
    gModule.dialogClient = nullptr;
    gModule.currentClient = nullptr;
    return CloseDialogClient(client, path, shown, error);
  } else if (client == gModule.destroyAfterDialog) {
    gModule.destroyAfterDialog = nullptr;
    DestroyClient(client);
  }
  return true;
}

} // namespace

extern "C" void RC_CALL RcShowDialog(RcWindow parent) {
  // The dialog writes to the path as it was when it opened: RcGetInfo on
  // another thread may rewrite the module's copy under the lock meanwhile,
  // and the dialog runs without it.
  PlatWideChar path[kSettingsPathSize];
  PlatModuleLock();
  RcClient *client = OpenFor();
  memcpy(path, gModule.settingsFile, sizeof path);
  PlatModuleUnlock();
  if (client == nullptr) return;
  const DialogSource source = {&gModule.currentClient,
                               client == gModule.dialogClient,
                               &gModule.lookups, &gModule.output.watched};
  const bool shown = ShowOptions(client, path, parent, source);
  PlatModuleLock();
  uint32_t error = 0;
  const bool saved = Close(client, path, shown, &error);
  PlatModuleUnlock();
  if (!saved) ReportDialogSaveFailure(parent, error, path);
}
