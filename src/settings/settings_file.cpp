// Map: the settings read from the file at a start (the trace's path in
// UTF-16); the dialog's four keys and Learn's two gaps written; the server
// as the file has it now. Every call of the system that the settings make
// is here or in section_file.cpp (the section's read): the rest of this
// folder reads and compares what these give it.
#include <stdio.h>
#include <string.h>

#include "settings/hold_settings.h"
#include "settings/section_reader.h"
#include "settings/settings_section.h"
#include "settings/settings_store.h"

namespace {

const char kKeyHost[] = "Host";
const char kKeyPort[] = "Port";
const char kKeyDelay1[] = "Delay1";
const char kKeyDelay2[] = "Delay2";
const char kKeyTrace[] = "Trace";
const char kKeyGapFirst[] = "ReleaseGapFirst";
const char kKeyGap[] = "ReleaseGap";

bool WriteInt(const PlatWideChar *path, const char *key, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  return PlatProfileWriteText(path, kSettingsSection, key, text);
}

} // namespace

void LoadSettings(Settings *settings, const PlatWideChar *path) {
  // A few dozen KiB, on the calling thread's stack for the one read.
  SettingsSection section;
  ReadSettingsSection(path, &section);
  LoadStartSettings(settings, section, path);
}

void LoadStartSettings(Settings *settings, const SettingsSection &section,
                       const PlatWideChar *path) {
  // The trace's path in UTF-16, read by a call of its own and only when it
  // is set: the section's text is ANSI, which may not spell its folder. A
  // path too long to read whole is read one character past the longest.
  PlatWideChar trace[kTracePathSize + 1];
  const SettingsSource probe{section, nullptr, nullptr};
  const bool hasTrace = path != nullptr && HasValue(probe, kKeyTrace);
  if (hasTrace)
    PlatProfileReadWide(path, kSettingsSection, kKeyTrace, trace,
                        kTracePathSize + 1);
  LoadSettings(settings,
               SettingsSource{section, nullptr, hasTrace ? trace : nullptr});
}


bool SaveSettings(const StoredSettings &values, const PlatWideChar *path) {
  // Key by key: a write of the whole section would replace it, and lose
  // the keys the dialog does not show and the comments. The first failure
  // ends the save, with its error for the caller.
  return PlatProfileWriteText(path, kSettingsSection, kKeyHost, values.host) &&
         WriteInt(path, kKeyPort, values.port) &&
         WriteInt(path, kKeyDelay1, values.delay1) &&
         WriteInt(path, kKeyDelay2, values.delay2);
}

bool SaveSettings(const Settings *settings, const PlatWideChar *path) {
  StoredSettings values = {};
  memcpy(values.host, settings->host, sizeof values.host);
  values.port = settings->port;
  values.delay1 = settings->delay1;
  values.delay2 = settings->delay2;
  return SaveSettings(values, path);
}

void ReadShownServer(StoredSettings *shown, const PlatWideChar *path) {
  SettingsSection section;
  ReadSettingsSection(path, &section);
  const SettingsSource from{section, nullptr, nullptr};
  SectionText(section, kKeyHost, kDefaultHost, shown->host, kHostSize);
  char text[kShortValueSize];
  int32_t port = kDefaultPort;
  if (ReadSettingNumber(from, kKeyPort, kLowestPort, kHighestPort, text,
                        &port) || text[0] == '\0')
    shown->port = port;
}

bool SaveReleaseGaps(const PlatWideChar *path, uint32_t firstMs,
                     uint32_t gapMs) {
  char text[16];
  snprintf(text, sizeof text, "%u", firstMs);
  if (!PlatProfileWriteText(path, kSettingsSection, kKeyGapFirst, text))
    return false;
  snprintf(text, sizeof text, "%u", gapMs);
  return PlatProfileWriteText(path, kSettingsSection, kKeyGap, text);
}
