// The four settings and their section of the host's INI file.
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/global_settings.h"
#include "settings/setting_values.h"
#include "settings/settings_section.h"
// Holds the base-10 text of any 32-bit value with its sign and NUL.
static const uint32_t kDecimalTextSize = 20;

void SetDefaultSettings(Settings *settings);
// The defaults, then whatever the settings file at path holds, read in one
// call, key by key as the table of keys (settings_keys.h) reads them. A
// number that is not one under the file's rule (setting_number.h), or a
// port outside 1-65535, is as if absent: the default, with a note for the
// trace.
void LoadSettings(Settings *settings, const PlatWideChar *path);
// The same from a section read at a start (the file at path read again for
// the trace's path alone).
void LoadStartSettings(Settings *settings, const SettingsSection &section,
                       const PlatWideChar *path);
// The same from a section already read; with from.inForce, a bad value
// keeps the value in force instead of the default. Makes no call of the
// system: the file's calls are those of settings_file.cpp.
void LoadSettings(Settings *settings, const SettingsSource &from);
// The four keys the options dialog edits, as it saves them.
struct StoredSettings {
  char host[kHostSize];
  int32_t port;
  int32_t delay1;
  int32_t delay2;
};
// Writes Host, Port, Delay1 and Delay2 to path, one key at a time. False
// (with the OS error for PlatLastError) when a write failed.
bool SaveSettings(const StoredSettings &values, const PlatWideChar *path);
bool SaveSettings(const Settings *settings, const PlatWideChar *path);
// Host and Port into shown as the file at path has them now, for the
// options dialog of a running client: a port that is no port keeps the
// one shown.
void ReadShownServer(StoredSettings *shown, const PlatWideChar *path);

// Base-10 text of value, with a minus sign when negative.
void FormatDecimal(int32_t value, char (&text)[kDecimalTextSize]);
