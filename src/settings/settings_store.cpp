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

// A global delay is taken as the profile API reads it (the leading digits,
// 0 without any), which the options dialog and hosts rely on; the trace
// says when that is not what the file spells, and when a negative delay
// means that a held button's repeats never pass.
void NoteDelay(RcClient *client, const PlatWideChar *path, const char *key,
               int32_t value) {
  char text[kShortValueSize];
  PlatProfileReadText(path, kSettingsSection, key, "", text, sizeof text);
  int32_t exact = 0;
  if (text[0] != '\0' && !ParseDelayText(text, &exact))
    Note(client, "%s=%.*s is not a whole number: read as %d ms", key,
         kShownValue, text, value);
  if (value < 0)
    Note(client, "%s=%d is negative: repeats of a held button never pass",
         key, value);
}

void WriteInt(const PlatWideChar *path, const char *key, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  PlatProfileWriteText(path, kSettingsSection, key, text);
}

} // namespace

void SetDefaultSettings(RcClient *client) {
  memcpy(client->host, kDefaultHost, sizeof kDefaultHost);
  client->tracePath[0] = '\0';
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
  client->port =
      PlatProfileReadInt(path, kSettingsSection, kKeyPort, client->port);
  client->delay1.store(PlatProfileReadInt(path, kSettingsSection, kKeyDelay1,
                                          client->delay1.load()));
  client->delay2.store(PlatProfileReadInt(path, kSettingsSection, kKeyDelay2,
                                          client->delay2.load()));
  // Read only, never written: the dialog does not show it, so saving the
  // dialog's values leaves the user's trace setting as it is.
  PlatProfileReadText(path, kSettingsSection, kKeyTrace, "", client->tracePath,
                      sizeof client->tracePath);
  // Read only as well: the dialog edits the global delays alone.
  LoadPressSettings(client, path);
  NoteDelay(client, path, kKeyDelay1, client->delay1.load());
  NoteDelay(client, path, kKeyDelay2, client->delay2.load());
}

void SaveSettings(const RcClient *client, const PlatWideChar *path) {
  PlatProfileWriteText(path, kSettingsSection, kKeyHost, client->host);
  WriteInt(path, kKeyPort, client->port);
  WriteInt(path, kKeyDelay1, client->delay1.load());
  WriteInt(path, kKeyDelay2, client->delay2.load());
}

bool ChooseServer(RcClient *client) {
  const int32_t kLowestPort = 1;
  const int32_t kHighestPort = 65535;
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
