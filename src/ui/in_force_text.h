// The words of what is in force, under the options dialog's status line:
// while the connection is not up, for how long, after how many attempts,
// its likeliest cause and what to check; the settings file in use (its
// full path), whether a trace is written and where, and the hold keys in
// force with their release gaps. Plain text, as status_text.h words the rest.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/status_record.h"
#include "client/settings_value.h"

static const uint32_t kInForceTextSize = 640;

// "Not connected for 12 s, 3 attempts failed. Likeliest: ... Check: ...",
// or "" while the connection is up.
void FormatDownHint(const StatusSnapshot &snapshot, uint32_t nowTick, char *out,
                    size_t size);
// The settings in force (null: no client runs, so none are) and the file's
// full path: "Settings file: ... Trace: ... Hold keys: ...".
void FormatInForce(const Settings *inForce, const char *filePath, char *out,
                   size_t size);
