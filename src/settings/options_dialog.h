// The options dialog over the current client's four settings.
#pragma once

#include "platform/platform.h"

// Shows the dialog modally over parent, working on currentClient.
void ShowOptionsDialog(PlatWindow parent);
// The dialog procedure: fills the fields at the start; OK reads them and
// closes, Apply reads them and stays, Cancel closes without reading.
void OptionsDialogProc(PlatDialog dialog, PlatDialogEvent event,
                       uint32_t controlId);
// Stores the four fields into currentClient, as typed, and saves them.
void ReadDialogFields(PlatDialog dialog);
