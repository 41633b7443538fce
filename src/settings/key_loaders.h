// What every key's reader is given, so that one table (settings_keys.h)
// can name them all: the settings being made, the section they come from,
// and scratch that the readers share (a list's text, the counts of the
// per-button keys read so far).
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/setting_values.h"

struct KeyScratch {
  char text[kListTextSize];
  uint32_t delayButtons; // buttons given a delay of their own so far
  uint32_t longButtons;  // buttons given a long press so far
};

// Reads one key into settings: a key of its own (key is its name), or one
// key of a per-button family (key is the section's, "Delay1.KEY_UP"). An
// absent key leaves the default; a bad value is noted and ignored (in a
// change, the value in force stays).
typedef void (*KeyLoad)(Settings *settings, const SettingsSource &from,
                        KeyScratch &scratch, const char *key);
