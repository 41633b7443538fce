// The four fields as the dialog reads them for OK, Apply and Test: Host as
// typed, and each number whole, under the settings file's number rule and
// its key's range. A field that breaks them is named to the user, with its
// range, and gets the focus, as Windows dialogs do.
#pragma once

#include "platform/platform.h"
#include "settings/settings_store.h"

// The caption of the module's messages: not the dialog's, which a host's
// automation may look for.
static const char kDialogMessageCaption[] = "QuorvelClient";

// Reads the fields into typed; false (typed partly filled) when a number
// field's whole text is not a number the file takes for its key: then a
// message has said which and why, and the focus is on that field. The
// message's loop runs the dialog's timer and may run the host's calls: the
// caller fetches anything it holds again after a false.
bool ReadDialogFields(PlatDialog dialog, StoredSettings *typed);
