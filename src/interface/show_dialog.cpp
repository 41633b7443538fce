// RcShowDialog: the options dialog for the running client, or for a
// temporary one that holds the settings while the dialog is open.
#include "RcModule.h"
#include "interface/module_record.h"
#include "lifecycle/client_lifecycle.h"

extern "C" void RC_CALL RcShowDialog(RcWindow parent) {
  if (gModule.currentClient != nullptr) {
    ShowOptions(gModule.currentClient, gModule.settingsFile, parent);
    return;
  }
  RcClient *temporary = OpenDialogClient(gModule.settingsFile);
  if (temporary == nullptr) return;
  gModule.currentClient = temporary;
  gModule.dialogClient = temporary;
  ShowOptions(temporary, gModule.settingsFile, parent);
  gModule.dialogClient = nullptr;
  gModule.currentClient = nullptr;
  CloseDialogClient(temporary, gModule.settingsFile);
}
