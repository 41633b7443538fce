// The press options' keys of the settings section: NewPressFromCount,
// Remotes, NoRepeat, Delay1.<button> and Delay2.<button>, each read by a
// reader of the table of keys (settings_keys.h). Read only, never written:
// the options dialog edits the global delays alone.
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/key_loaders.h"

// The prefixes of the per-button delay keys, as Delay1.KEY_UP.
inline constexpr char kPrefixDelay1[] = "Delay1.";
inline constexpr char kPrefixDelay2[] = "Delay2.";

// 0 or 1.
void LoadNewPress(Settings *settings, const SettingsSource &from,
                  KeyScratch &scratch, const char *key);
// Comma-separated names, at most kMaxRemotes.
void LoadRemotes(Settings *settings, const SettingsSource &from,
                 KeyScratch &scratch, const char *key);
// Comma-separated buttons, at most kMaxNoRepeatButtons.
void LoadNoRepeat(Settings *settings, const SettingsSource &from,
                  KeyScratch &scratch, const char *key);
// One Delay1.<button> or Delay2.<button> key (key is the section's): at
// most kMaxDelayButtons buttons have delays of their own.
void LoadButtonDelay(Settings *settings, const SettingsSource &from,
                     KeyScratch &scratch, const char *key);
// Traces the press options in force and every note, once the client's
// trace is open; with no press key set it traces nothing.
void TracePressSettings(const Settings &settings, Trace *trace);
