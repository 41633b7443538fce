// The press options' keys of the settings section: NewPressFromCount,
// Remotes, NoRepeat, Delay1.<button> and Delay2.<button>. Read only, never
// written: the options dialog edits the global delays alone.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "settings/setting_values.h"

// Clears the press options and the notes: today's behaviour.
void ClearPressSettings(RcClient *client);
// Reads the keys from the section into client->press. A value that cannot
// be read is ignored as if it were absent (in a change: the value in force
// stays) and noted in client->settingsNotes for the trace.
void LoadPressSettings(RcClient *client, const SettingsSource &from);
// Traces the press options in force and every note, once the client's
// trace is open; with no press key set it traces nothing.
void TracePressSettings(const RcClient *client);

