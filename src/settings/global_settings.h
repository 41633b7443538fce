// The keys of the connection and the time rule: Host, Port, Delay1, Delay2
// and Trace, each read by a reader of the table of keys (settings_keys.h);
// the server chosen from Host and Port.
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/key_loaders.h"
#include "settings/settings_limits.h"

void LoadHost(Settings *settings, const SettingsSource &from, KeyScratch &,
              const char *key);
// A port of 1 to 65535.
void LoadPort(Settings *settings, const SettingsSource &from, KeyScratch &,
              const char *key);
// A whole 32-bit number; a negative one holds back every repeat.
void LoadDelay1(Settings *settings, const SettingsSource &from, KeyScratch &,
                const char *key);
void LoadDelay2(Settings *settings, const SettingsSource &from, KeyScratch &,
                const char *key);
// Read in UTF-16 from the file itself, and only at a start (from.path).
void LoadFailBack(Settings *settings, const SettingsSource &from,
                  KeyScratch &, const char *key);
void LoadTracePath(Settings *settings, const SettingsSource &from,
                   KeyScratch &, const char *key);

// Chooses the server a start connects to: a port outside 1-65535 (which
// only the dialog's fields can give) means the default port, and an empty
// host, one with a port inside it or one that is no address and no name
// the default host. Returns false when either setting was replaced.
bool ChooseServer(Settings *settings);
