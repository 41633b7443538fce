#include "settings/settings_store.h"

#include <string.h>

#include "client/host_text.h"
#include "settings/press_settings.h"
#include "settings/setting_values.h"

const char kDefaultHost[] = "127.0.0.1";

namespace {

const char kKeyHost[] = "Host";
const char kKeyPort[] = "Port";
const char kKeyDelay1[] = "Delay1";
const char kKeyDelay2[] = "Delay2";
const char kKeyTrace[] = "Trace";
const int32_t kLowestPort = 1;
const int32_t kHighestPort = 65535;

// A number key under the one rule of the file: a value that is no number
// of min to max is as if absent, so *value keeps its default, and the note
// says what was read and what is used instead (in a change while the
// client runs, the value in force, in inForce). An empty value is absent.
// What names the values taken, and unit follows the value in the note.
void LoadNumber(Settings *settings, const SettingsSource &from, const char *key,
                int32_t min, int32_t max, const char *what, const char *unit,
                const int32_t *inForce, int32_t *value) {
  char text[kShortValueSize];
  if (ReadSettingNumber(from, key, min, max, text, value) || text[0] == '\0')
    return;
  if (inForce != nullptr) {
    *value = *inForce;
    Note(settings, "%s=%.*s is not %s: %d%s stays in force", key, kShownValue,
         text, what, *value, unit);
    return;
  }
  Note(settings, "%s=%.*s is not %s: the default %d%s is used", key,
       kShownValue, text, what, *value, unit);
}

// A negative delay stays as read: the repeat filter then never passes a
// held button's repeats, which the trace says.
int32_t LoadDelay(Settings *settings, const SettingsSource &from, const char *key,
                  int32_t fallback, const int32_t *inForce) {
  int32_t value = fallback;
  LoadNumber(settings, from, key, INT32_MIN, INT32_MAX, "a whole 32-bit number",
             " ms", inForce, &value);
  if (value < 0)
    Note(settings, "%s=%d is negative: repeats of a held button never pass",
         key, value);
  return value;
}

// The trace's path is read in UTF-16 and stays so up to the file calls:
// narrowed to ANSI, a folder the code page cannot spell would never be
// written. A path too long to read whole is not cut into another one.
void LoadTracePath(Settings *settings, const PlatWideChar *path) {
  PlatWideChar text[kTracePathSize + 1];
  PlatProfileReadWide(path, kSettingsSection, kKeyTrace, text,
                      kTracePathSize + 1);
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  if (length >= kTracePathSize) {
    Note(settings, "%s is longer than %u characters: no trace", kKeyTrace,
         kTracePathSize - 1);
    return;
  }
  memcpy(settings->tracePath, text, (length + 1) * sizeof *text);
}

bool WriteInt(const PlatWideChar *path, const char *key, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  return PlatProfileWriteText(path, kSettingsSection, key, text);
}

} // namespace

void SetDefaultSettings(Settings *settings) {
  memcpy(settings->host, kDefaultHost, sizeof kDefaultHost);
  settings->tracePath[0] = 0;
  settings->port = kDefaultPort;
  settings->delay1 = kDefaultDelay1;
  settings->delay2 = kDefaultDelay2;
  ClearPressSettings(settings);
}

void LoadSettings(Settings *settings, const PlatWideChar *path) {
  // A few dozen KiB, on the calling thread's stack for the one read.
  SettingsSection section;
  ReadSettingsSection(path, &section);
  LoadSettings(settings, SettingsSource{section, nullptr, path});
}

void LoadSettings(Settings *settings, const SettingsSource &from) {
  const SettingsSection &section = from.section;
  const Settings *inForce = from.inForce;
  SetDefaultSettings(settings);
  SectionText(section, kKeyHost, kDefaultHost, settings->host, kHostSize);
  // Read only: the dialog edits the global delays alone. It clears the
  // notes, so the keys that may note something are read after it.
  LoadPressSettings(settings, from);
  // Read only, never written: the dialog does not show it, so saving the
  // dialog's values leaves the user's trace setting as it is. Read in
  // UTF-16 by a call of its own, and only when it is set: the section's
  // text is ANSI, which may not spell its folder.
  if (from.path != nullptr && HasValue(from, kKeyTrace))
    LoadTracePath(settings, from.path);
  LoadNumber(settings, from, kKeyPort, kLowestPort, kHighestPort,
             "a port of 1 to 65535", "",
             inForce != nullptr ? &inForce->port : nullptr, &settings->port);
  settings->delay1 = LoadDelay(settings, from, kKeyDelay1, settings->delay1,
                               inForce != nullptr ? &inForce->delay1 : nullptr);
  settings->delay2 = LoadDelay(settings, from, kKeyDelay2, settings->delay2,
                               inForce != nullptr ? &inForce->delay2 : nullptr);
  if (section.cut || section.tooManyLines)
    Note(settings, "the section is longer than %u bytes or %u lines: the "
         "lines past that are not read", kSectionTextSize, kSectionLinesMax);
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

bool ChooseServer(Settings *settings) {
  bool asStored = true;
  // A host with a port of its own ([::1]:9000, server:9000), or text that
  // is no address and no name ([server], 1::2::3), gives no server: the
  // port is Port's.
  const HostKind kind = ParseHost(settings->host).kind;
  if (settings->host[0] == '\0' || kind == kHostWithPort || kind == kHostBad) {
    memcpy(settings->server.host, kDefaultHost, sizeof kDefaultHost);
    asStored = false;
  } else {
    memcpy(settings->server.host, settings->host, sizeof settings->server.host);
  }
  if (settings->port < kLowestPort || settings->port > kHighestPort) {
    settings->server.port = static_cast<uint16_t>(kDefaultPort);
    asStored = false;
  } else {
    settings->server.port = static_cast<uint16_t>(settings->port);
  }
  return asStored;
}

void FormatDecimal(int32_t value, char (&text)[kDecimalTextSize]) {
  // Work in unsigned so that the most negative value has a magnitude too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value)
                                 : static_cast<uint32_t>(value);
  char digits[kDecimalTextSize];
  uint32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  uint32_t at = 0;
  if (value < 0) text[at++] = '-';
  while (count > 0) text[at++] = digits[--count];
  text[at] = '\0';
}
