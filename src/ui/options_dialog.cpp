#include "ui/options_dialog.h"

#include <stdlib.h>

#include "resource_ids.h"
#include "settings/settings_store.h"

namespace {

// host is read with a count of 199: at most 198 characters and the NUL.
const uint32_t kHostFieldCount = kHostSize - 1;
const uint32_t kNumberFieldCount = kDecimalTextSize - 1;

void SetNumber(PlatDialog dialog, uint32_t controlId, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  PlatDialogSetText(dialog, controlId, text);
}

// No validation: atoi takes leading digits (after white space and a sign),
// and text without digits gives 0.
int32_t ReadNumber(PlatDialog dialog, uint32_t controlId) {
  char text[kDecimalTextSize] = {};
  PlatDialogGetText(dialog, controlId, text, kNumberFieldCount);
  return static_cast<int32_t>(atoi(text));
}

} // namespace

bool ShowOptionsDialog(PlatWindow parent, OptionsDialog *options) {
  options->shown = false;
  PlatRunDialog(parent, IDD_OPTIONS, OptionsDialogProc, options);
  // A Test still running ends with the dialog.
  if (options->live != nullptr) LiveClose(*options->live);
  return options->shown;
}

void OptionsDialogProc(PlatDialog dialog, PlatDialogEvent event,
                       uint32_t controlId, void *context) {
  OptionsDialog &options = *static_cast<OptionsDialog *>(context);
  const RcClient *client = options.client;
  if (event == kDialogInit) {
    options.shown = true;
    PlatDialogSetText(dialog, IDC_HOST, client->host);
    SetNumber(dialog, IDC_PORT, client->port);
    SetNumber(dialog, IDC_DELAY1, client->delay1.load());
    SetNumber(dialog, IDC_DELAY2, client->delay2.load());
    if (options.live != nullptr) LiveOpen(*options.live, dialog);
    return;
  }
  if (options.live != nullptr) {
    if (event == kDialogTimer) LiveRefresh(*options.live, dialog);
    if (event == kDialogDraw) LiveDraw(*options.live, dialog);
    if (event != kDialogCommand) return;
  }
  switch (controlId) {
  case IDOK:
    ApplyDialogFields(dialog, options);
    PlatDialogClose(dialog, IDOK);
    break;
  case IDCANCEL:
    PlatDialogClose(dialog, IDCANCEL);
    break;
  case IDC_APPLY:
    ApplyDialogFields(dialog, options);
    break;
  default:
    if (options.live != nullptr) LiveCommand(*options.live, dialog, controlId);
    break;
  }
}

void ApplyDialogFields(PlatDialog dialog, const OptionsDialog &options) {
  RcClient *client = options.client;
  // Straight into the client: a running worker reads host only when it
  // starts, so the new address serves from the next start.
  PlatDialogGetText(dialog, IDC_HOST, client->host, kHostFieldCount);
  client->port = ReadNumber(dialog, IDC_PORT);
  // The delays serve from the very next event.
  client->delay1.store(ReadNumber(dialog, IDC_DELAY1));
  client->delay2.store(ReadNumber(dialog, IDC_DELAY2));
  SaveSettings(client, options.settingsPath);
}
