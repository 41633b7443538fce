#include "ui/options_dialog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "connection/settings_in_force.h"
#include "resource_ids.h"
#include "settings/settings_store.h"
#include "ui/dialog_fields.h"

namespace {

// The system's reason, and the message around it.
const uint32_t kReasonSize = 256;
const uint32_t kMessageSize = 512;

void SetNumber(PlatDialog dialog, uint32_t controlId, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  PlatDialogSetText(dialog, controlId, text);
}


} // namespace

bool ShowOptionsDialog(PlatWindow parent, OptionsDialog *options) {
  options->shown = false;
  PlatRunDialog(parent, IDD_OPTIONS, OptionsDialogProc, options);
  // A Test still running ends with the dialog.
  if (options->live != nullptr) ViewClose(*options->live);
  return options->shown;
}

void OptionsDialogProc(PlatDialog dialog, PlatDialogEvent event,
                       uint32_t controlId, void *context) {
  OptionsDialog &options = *static_cast<OptionsDialog *>(context);
  if (event == kDialogInit) {
    options.shown = true;
    const StoredSettings &opening = options.opening;
    PlatDialogSetText(dialog, IDC_HOST, opening.host);
    SetNumber(dialog, IDC_PORT, opening.port);
    SetNumber(dialog, IDC_DELAY1, opening.delay1);
    SetNumber(dialog, IDC_DELAY2, opening.delay2);
    if (options.live != nullptr) ViewOpen(*options.live, dialog);
    return;
  }
  if (options.live != nullptr) {
    if (event == kDialogTimer) ViewRefresh(*options.live, dialog);
    if (event == kDialogDraw) ViewDraw(*options.live, dialog);
    if (event != kDialogCommand) return;
  }
  switch (controlId) {
  case IDOK:
    // A save that failed keeps the dialog open with the user's values.
    if (ApplyDialogFields(dialog, options)) PlatDialogClose(dialog, IDOK);
    break;
  case IDCANCEL:
    PlatDialogClose(dialog, IDCANCEL);
    break;
  case IDC_APPLY:
    ApplyDialogFields(dialog, options);
    break;
  default:
    if (options.live != nullptr) ViewCommand(*options.live, dialog, controlId);
    break;
  }
}

bool ApplyDialogFields(PlatDialog dialog, const OptionsDialog &options) {
  // Every field is checked before anything is stored or saved: a refused
  // one stores nothing, the other fields neither. The client is fetched
  // only after that, since the message's loop may have run the host's
  // calls meanwhile.
  StoredSettings typed = {};
  if (!ReadDialogFields(dialog, &typed)) return false;
  RcClient *client = options.client;
  // Saved first: values that did not reach the file are not put in force
  // either, so that the dialog and the file never disagree.
  if (!SaveSettings(typed, options.settingsPath)) {
    ReportSaveFailure(dialog, client->trace.load(), PlatLastError(),
                      options.settingsPath);
    return false;
  }
  if (!options.running) {
    // No worker: the closing save writes what the client holds.
    Settings &settings = client->settings;
    memcpy(settings.host, typed.host, sizeof settings.host);
    settings.port = typed.port;
    settings.delay1 = typed.delay1;
    settings.delay2 = typed.delay2;
    return true;
  }
  // The worker reads the file again and puts it in force before its next
  // line: the delays serve from the very next event, a new server is
  // connected to at once, and the file's other keys count too. The worker
  // asked is the current client's, fetched now under the module lock
  // (which a stop holds while it closes the signal): the host may have
  // restarted the client since the dialog opened, and the one the dialog
  // opened over then reads nothing more.
  PlatModuleLock();
  RcClient *current = options.current != nullptr ? *options.current : nullptr;
  if (current != nullptr) RequestSettingsRead(*current);
  PlatModuleUnlock();
  return true;
}

void ReportSaveFailure(PlatWindow owner, Trace *trace, uint32_t error,
                       const PlatWideChar *path) {
  char reason[kReasonSize];
  PlatErrorText(error, reason, sizeof reason);
  // The file by its full path: a bare name is not where a user looks.
  char file[kReasonSize];
  PlatProfileFullPath(path, file, sizeof file);
  TraceLine(trace, "settings: the options dialog could not save them to %s "
            "(error %u: %s)", file, error, reason);
  char text[kMessageSize];
  snprintf(text, sizeof text, "The settings could not be saved to the "
           "settings file %s: %s (error %u).\n\nThey are not in force; the "
           "file keeps what it had.", file,
           reason[0] != '\0' ? reason : "no reason given", error);
  PlatShowMessage(owner, kDialogMessageCaption, text);
}
