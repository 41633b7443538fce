// A change of the settings while the client runs: the settings read afresh
// beside those in force, what differs between them (what the worker must
// do, and the trace's one line for it).
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/section_reader.h"

// Room for the changes of one trace line, its NUL included.
static const uint32_t kChangeTextSize = 200;

struct SettingsChange {
  uint32_t count; // the changes found (those past the text's room too)
  uint32_t shown; // those in text
  bool server;    // the server chosen is another one: reconnect
  bool press;     // a press option changed
  // "Delay1 1000 -> 600, LongPress.KEY_OK added"
  char text[kChangeTextSize];
};

// Reads the settings of section into loaded for a client whose settings in
// force are inForce: a bad value keeps the one in force (and is noted in
// loaded's notes), and a Host and Port that give no server keep the server
// in force.
void LoadChangedSettings(Settings *loaded, const SettingsSection &section,
                         const Settings &inForce);
// What differs from inForce to loaded, as the settings in force count it:
// the server chosen (127.1 is 127.0.0.1), the delays, every press option;
// and the Trace key from the section before to the one after (a new path
// takes effect at the next start).
void CompareSettings(const Settings &inForce, const Settings &loaded,
                     const SettingsSection &before,
                     const SettingsSection &after, SettingsChange *change);
