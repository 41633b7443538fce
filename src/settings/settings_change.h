// A change of the settings while the client runs: the settings read afresh
// beside those in force, what differs between them (what the worker must
// do, and the trace's one line for it).
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/key_words.h"
#include "settings/section_reader.h"

// Reads the settings of section into loaded for a client whose settings in
// force are inForce: a bad value keeps the one in force (and is noted in
// loaded's notes), a Host and Port that give no server keep the server in
// force, and the trace's path stays the one the client started with.
void LoadChangedSettings(Settings *loaded, const SettingsSection &section,
                         const Settings &inForce);
// What differs from inForce to loaded, key by key as the table of keys
// (settings_keys.h) compares them: the server chosen (127.1 is 127.0.0.1),
// the delays, every press option; and the Trace key from the section before
// to the one after (a new path takes effect at the next start).
void CompareSettings(const Settings &inForce, const Settings &loaded,
                     const SettingsSection &before,
                     const SettingsSection &after, SettingsChange *change);
