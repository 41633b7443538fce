// RcShowDialog: the options dialog for the running client, or for a
// temporary one that holds the settings while the dialog is open.
#include "RcModule.h"
#include "client/module_state.h"
#include "settings/options_dialog.h"
#include "settings/settings_store.h"

extern "C" void RC_CALL RcShowDialog(RcWindow parent) {
  if (gModule.currentClient.load() != nullptr) {
    ShowOptionsDialog(parent);
    return;
  }
  RcClient *temporary = CreateClient();
  if (temporary == nullptr) return;
  gModule.currentClient.store(temporary);
  gModule.dialogClient = temporary;
  LoadSettings(temporary);
  ShowOptionsDialog(parent);
  // Saved however the dialog was left: OK, Cancel or its close box.
  SaveSettings(temporary);
  gModule.dialogClient = nullptr;
  gModule.currentClient.store(nullptr);
  DestroyClient(temporary);
}
