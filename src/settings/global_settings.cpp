// Map: a number under the file's rule; Host, Port, the two delays and
// Trace; the server chosen from Host and Port.
#include "settings/global_settings.h"

#include <string.h>

#include "client/host_text.h"
#include "settings/settings_section.h"


namespace {

// A number key under the one rule of the file: a value that is no number
// of min to max is as if absent, so *value keeps its default, and the note
// says what was read and what is used instead (in a change while the
// client runs, the value in force, in inForce). An empty value is absent.
// What names the values taken, and unit follows the value in the note.
void LoadNumber(Settings *settings, const SettingsSource &from,
                const char *key, int32_t min, int32_t max, const char *what,
                const char *unit, const int32_t *inForce, int32_t *value) {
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
void LoadDelay(Settings *settings, const SettingsSource &from, const char *key,
               int32_t *value, const int32_t *inForce) {
  LoadNumber(settings, from, key, INT32_MIN, INT32_MAX, "a whole 32-bit number",
             " ms", inForce, value);
  if (*value < 0)
    Note(settings, "%s=%d is negative: repeats of a held button never pass",
         key, *value);
}

} // namespace

void LoadHost(Settings *settings, const SettingsSource &from, KeyScratch &,
              const char *key) {
  SectionText(from.section, key, kDefaultHost, settings->host, kHostSize);
}

void LoadPort(Settings *settings, const SettingsSource &from, KeyScratch &,
              const char *key) {
  LoadNumber(settings, from, key, kLowestPort, kHighestPort,
             "a port of 1 to 65535", "",
             from.inForce != nullptr ? &from.inForce->port : nullptr,
             &settings->port);
}

void LoadDelay1(Settings *settings, const SettingsSource &from, KeyScratch &,
                const char *key) {
  LoadDelay(settings, from, key, &settings->delay1,
            from.inForce != nullptr ? &from.inForce->delay1 : nullptr);
}

void LoadDelay2(Settings *settings, const SettingsSource &from, KeyScratch &,
                const char *key) {
  LoadDelay(settings, from, key, &settings->delay2,
            from.inForce != nullptr ? &from.inForce->delay2 : nullptr);
}

// The trace's path is read in UTF-16 and stays so up to the file calls:
// narrowed to ANSI, a folder the code page cannot spell would never be
// written. A path too long to read whole is not cut into another one. It
// counts from a start only: a change keeps the path the client started
// with.
void LoadTracePath(Settings *settings, const SettingsSource &from,
                   KeyScratch &, const char *key) {
  if (from.inForce != nullptr) {
    memcpy(settings->tracePath, from.inForce->tracePath,
           sizeof settings->tracePath);
    return;
  }
  // Read by the file's reader in UTF-16 when it is set: the section's text
  // is ANSI, which may not spell its folder.
  if (from.traceWide == nullptr || !HasValue(from, key)) return;
  const PlatWideChar *text = from.traceWide;
  uint32_t length = 0;
  while (length <= kTracePathSize && text[length] != 0) ++length;
  if (length >= kTracePathSize) {
    Note(settings, "%s is longer than %u characters: no trace", key,
         kTracePathSize - 1);
    return;
  }
  memcpy(settings->tracePath, text, (length + 1) * sizeof *text);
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
