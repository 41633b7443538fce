// The press options' keys of the settings section: NewPressFromCount,
// Remotes, NoRepeat, Delay1.<button> and Delay2.<button>. Read only, never
// written: the options dialog edits the global delays alone.
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/setting_values.h"

// Clears the press options and the notes: today's behaviour.
void ClearPressSettings(Settings *settings);
// Reads the keys from the section into settings->press. A value that cannot
// be read is ignored as if it were absent (in a change: the value in force
// stays) and noted in settings->notes for the trace.
void LoadPressSettings(Settings *settings, const SettingsSource &from);
// Traces the press options in force and every note, once the client's
// trace is open; with no press key set it traces nothing.
void TracePressSettings(const Settings &settings, Trace *trace);

