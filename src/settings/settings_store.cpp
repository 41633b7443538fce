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
void LoadNumber(RcClient *client, const SettingsSource &from, const char *key,
                int32_t min, int32_t max, const char *what, const char *unit,
                const int32_t *inForce, int32_t *value) {
  char text[kShortValueSize];
  if (ReadSettingNumber(from, key, min, max, text, value) || text[0] == '\0')
    return;
  if (inForce != nullptr) {
    *value = *inForce;
    Note(client, "%s=%.*s is not %s: %d%s stays in force", key, kShownValue,
         text, what, *value, unit);
    return;
  }
  Note(client, "%s=%.*s is not %s: the default %d%s is used", key,
       kShownValue, text, what, *value, unit);
}

// A negative delay stays as read: the repeat filter then never passes a
// held button's repeats, which the trace says.
int32_t LoadDelay(RcClient *client, const SettingsSource &from, const char *key,
                  int32_t fallback, const std::atomic<int32_t> *inForce) {
  int32_t value = fallback;
  const int32_t current = inForce != nullptr ? inForce->load() : 0;
  LoadNumber(client, from, key, INT32_MIN, INT32_MAX, "a whole 32-bit number",
             " ms", inForce != nullptr ? &current : nullptr, &value);
  if (value < 0)
    Note(client, "%s=%d is negative: repeats of a held button never pass",
         key, value);
  return value;
}

// The trace's path is read in UTF-16 and stays so up to the file calls:
// narrowed to ANSI, a folder the code page cannot spell would never be
// written. A path too long to read whole is not cut into another one.
void LoadTracePath(RcClient *client, const PlatWideChar *path) {
  PlatWideChar text[kTracePathSize + 1];
  PlatProfileReadWide(path, kSettingsSection, kKeyTrace, text,
                      kTracePathSize + 1);
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  if (length >= kTracePathSize) {
    Note(client, "%s is longer than %u characters: no trace", kKeyTrace,
         kTracePathSize - 1);
    return;
  }
  memcpy(client->tracePath, text, (length + 1) * sizeof *text);
}

bool WriteInt(const PlatWideChar *path, const char *key, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  return PlatProfileWriteText(path, kSettingsSection, key, text);
}

} // namespace

void SetDefaultSettings(RcClient *client) {
  memcpy(client->host, kDefaultHost, sizeof kDefaultHost);
  client->tracePath[0] = 0;
  client->port = kDefaultPort;
  client->delay1.store(kDefaultDelay1);
  client->delay2.store(kDefaultDelay2);
  ClearPressSettings(client);
}

void LoadSettings(RcClient *client, const PlatWideChar *path) {
  // A few dozen KiB, on the calling thread's stack for the one read.
  SettingsSection section;
  ReadSettingsSection(path, &section);
  LoadSettings(client, SettingsSource{section, nullptr, path});
}

void LoadSettings(RcClient *client, const SettingsSource &from) {
  const SettingsSection &section = from.section;
  const RcClient *inForce = from.inForce;
  SetDefaultSettings(client);
  SectionText(section, kKeyHost, kDefaultHost, client->host, kHostSize);
  // Read only: the dialog edits the global delays alone. It clears the
  // notes, so the keys that may note something are read after it.
  LoadPressSettings(client, from);
  // Read only, never written: the dialog does not show it, so saving the
  // dialog's values leaves the user's trace setting as it is. Read in
  // UTF-16 by a call of its own, and only when it is set: the section's
  // text is ANSI, which may not spell its folder.
  if (from.path != nullptr && HasValue(from, kKeyTrace))
    LoadTracePath(client, from.path);
  LoadNumber(client, from, kKeyPort, kLowestPort, kHighestPort,
             "a port of 1 to 65535", "",
             inForce != nullptr ? &inForce->port : nullptr, &client->port);
  client->delay1.store(LoadDelay(client, from, kKeyDelay1,
                                 client->delay1.load(),
                                 inForce != nullptr ? &inForce->delay1 : nullptr));
  client->delay2.store(LoadDelay(client, from, kKeyDelay2,
                                 client->delay2.load(),
                                 inForce != nullptr ? &inForce->delay2 : nullptr));
  if (section.cut || section.tooManyLines)
    Note(client, "the section is longer than %u bytes or %u lines: the "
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

bool SaveSettings(const RcClient *client, const PlatWideChar *path) {
  StoredSettings values = {};
  memcpy(values.host, client->host, sizeof values.host);
  values.port = client->port;
  values.delay1 = client->delay1.load();
  values.delay2 = client->delay2.load();
  return SaveSettings(values, path);
}

void ReadShownServer(RcClient *client, const PlatWideChar *path) {
  SettingsSection section;
  ReadSettingsSection(path, &section);
  const SettingsSource from{section, nullptr, nullptr};
  SectionText(section, kKeyHost, kDefaultHost, client->host, kHostSize);
  char text[kShortValueSize];
  int32_t port = kDefaultPort;
  if (ReadSettingNumber(from, kKeyPort, kLowestPort, kHighestPort, text,
                        &port) || text[0] == '\0')
    client->port = port;
}

bool ChooseServer(RcClient *client) {
  bool asStored = true;
  // A host with a port of its own ([::1]:9000, server:9000), or text that
  // is no address and no name ([server], 1::2::3), gives no server: the
  // port is Port's.
  const HostKind kind = ParseHost(client->host).kind;
  if (client->host[0] == '\0' || kind == kHostWithPort || kind == kHostBad) {
    memcpy(client->serverHost, kDefaultHost, sizeof kDefaultHost);
    asStored = false;
  } else {
    memcpy(client->serverHost, client->host, sizeof client->serverHost);
  }
  if (client->port < kLowestPort || client->port > kHighestPort) {
    client->serverPort = static_cast<uint16_t>(kDefaultPort);
    asStored = false;
  } else {
    client->serverPort = static_cast<uint16_t>(client->port);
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
