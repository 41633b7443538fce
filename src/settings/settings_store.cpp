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
// says what was read and what is used instead. An empty value is absent.
// What names the values taken, and unit follows the default in the note.
void LoadNumber(RcClient *client, const PlatWideChar *path, const char *key,
                int32_t min, int32_t max, const char *what, const char *unit,
                int32_t *value) {
  char text[kShortValueSize];
  if (ReadSettingNumber(path, key, min, max, text, value) || text[0] == '\0')
    return;
  Note(client, "%s=%.*s is not %s: the default %d%s is used", key,
       kShownValue, text, what, *value, unit);
}

// A negative delay stays as read: the repeat filter then never passes a
// held button's repeats, which the trace says.
int32_t LoadDelay(RcClient *client, const PlatWideChar *path, const char *key,
                  int32_t fallback) {
  int32_t value = fallback;
  LoadNumber(client, path, key, INT32_MIN, INT32_MAX, "a whole 32-bit number",
             " ms", &value);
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
  PlatProfileReadWide(path, kSettingsSection, kKeyTrace, text, kTracePathSize + 1);
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  if (length >= kTracePathSize) {
    Note(client, "%s is longer than %u characters: no trace", kKeyTrace,
         kTracePathSize - 1);
    return;
  }
  memcpy(client->tracePath, text, (length + 1) * sizeof *text);
}

void WriteInt(const PlatWideChar *path, const char *key, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  PlatProfileWriteText(path, kSettingsSection, key, text);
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
  SetDefaultSettings(client);
  // The fallback is the default already in host; the read writes into the
  // same field, so it gets a copy of its own.
  char fallback[kHostSize];
  memcpy(fallback, client->host, sizeof fallback);
  PlatProfileReadText(path, kSettingsSection, kKeyHost, fallback, client->host,
                      kHostSize);
  // Read only: the dialog edits the global delays alone. It clears the
  // notes, so the keys that may note something are read after it.
  LoadPressSettings(client, path);
  // Read only, never written: the dialog does not show it, so saving the
  // dialog's values leaves the user's trace setting as it is.
  LoadTracePath(client, path);
  LoadNumber(client, path, kKeyPort, kLowestPort, kHighestPort,
             "a port of 1 to 65535", "", &client->port);
  client->delay1.store(
      LoadDelay(client, path, kKeyDelay1, client->delay1.load()));
  client->delay2.store(
      LoadDelay(client, path, kKeyDelay2, client->delay2.load()));
}

void SaveSettings(const RcClient *client, const PlatWideChar *path) {
  PlatProfileWriteText(path, kSettingsSection, kKeyHost, client->host);
  WriteInt(path, kKeyPort, client->port);
  WriteInt(path, kKeyDelay1, client->delay1.load());
  WriteInt(path, kKeyDelay2, client->delay2.load());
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
