// The options dialog over one client's four settings.
#pragma once

#include "client/rc_client.h"
#include "platform/platform.h"
#include "settings/settings_store.h"
#include "ui/dialog_view.h"

// What the dialog works on: the client whose settings it shows and edits,
// the settings file they are saved to, and the four values it opens with.
// A running client's settings are its worker's: the dialog saves the file
// and has the worker of the host's current client read it. A client that
// does not run (the dialog's temporary one) is the host thread's, and
// takes the values itself.
struct OptionsDialog {
  RcClient *client;
  const PlatWideChar *settingsPath;
  StoredSettings opening;
  bool running;
  bool shown; // the dialog was made and filled (set by its procedure)
  DialogView *live; // the live view below the settings (null: none)
  // The host's current client, read under the module lock: the one whose
  // worker an Apply asks to read the file (null: the dialog's client does
  // not run).
  RcClient *const *current;
};

// Shows the dialog modally over parent and returns when it is closed: true
// when it was shown, false when it could not be made (no display, no
// memory, a parent that is no window).
bool ShowOptionsDialog(PlatWindow parent, OptionsDialog *options);
// The dialog procedure (context is the OptionsDialog): fills the fields at
// the start; OK applies them and closes (stays open when the save
// failed), Apply applies them and stays, Cancel closes without applying.
void OptionsDialogProc(PlatDialog dialog, PlatDialogEvent event,
                       uint32_t controlId, void *context);
// Saves the four fields, as typed; then a running client's worker reads
// the file again, and a client that does not run takes them. False when
// the save failed: then the message says why, and the client and the
// fields are as they were.
bool ApplyDialogFields(PlatDialog dialog, const OptionsDialog &options);
// Says that a save failed, with the system's reason for error: in a
// message over owner and in the trace (null: none).
void ReportSaveFailure(PlatWindow owner, Trace *trace, uint32_t error,
                       const PlatWideChar *path);
