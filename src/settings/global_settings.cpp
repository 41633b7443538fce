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

// Host is read up to kHostSize - 1 characters; a longer one is cut there,
// and unless the cut falls between two entries the entry it lands in is
// left out when the servers are chosen.
void LoadHost(Settings *settings, const SettingsSource &from, KeyScratch &,
              const char *key) {
  char text[kHostSize + 1];
  SectionText(from.section, key, kDefaultHost, text, sizeof text);
  const size_t length = strlen(text);
  settings->hostCut = length == kHostSize && text[kHostSize - 1] != ',' &&
                      text[kHostSize - 1] != ' ' &&
                      text[kHostSize - 1] != '\t';
  text[kHostSize - 1] = '\0';
  memcpy(settings->host, text, kHostSize);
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

// FailBack counts from a start only, as the trace's path does: a change
// keeps the value the client started with.
void LoadFailBack(Settings *settings, const SettingsSource &from,
                  KeyScratch &, const char *key) {
  if (from.inForce != nullptr) {
    settings->failBack = from.inForce->failBack;
    return;
  }
  LoadNumber(settings, from, key, 0, 1, "0 or 1", "", nullptr,
             &settings->failBack);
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

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Adds an entry read from Host to the servers (with its NUL after the
// entries before it); the entry's port, or Port's.
void AddServer(ServerSpec &server, const HostEntry &entry, uint16_t port) {
  uint32_t at = 0;
  if (server.count > 0) {
    const uint32_t last = server.count - 1;
    at = server.hostAt[last] +
         static_cast<uint32_t>(strlen(server.host + server.hostAt[last])) + 1;
  }
  memcpy(server.host + at, entry.host, entry.hostLength);
  server.host[at + entry.hostLength] = '\0';
  server.hostAt[server.count] = static_cast<uint8_t>(at);
  server.ports[server.count] = entry.port != 0 ? entry.port : port;
  ++server.count;
}

// Host's entries, in order: an entry that cannot be read is left out, and
// so are the entries after kServersMax and the one a cut of Host lands in;
// the notes say which and why. The entries together are never longer than
// Host itself (each comma and bracket gives room for a NUL), so they fit.
void ReadServers(Settings *settings, uint16_t port) {
  ServerSpec &server = settings->server;
  server = ServerSpec{};
  const char *text = settings->host;
  const char *at = text;
  for (;;) {
    const char *comma = strchr(at, ',');
    const char *end = comma != nullptr ? comma : at + strlen(at);
    const char *first = at;
    while (first < end && IsBlank(*first)) ++first;
    const char *last = end;
    while (last > first && IsBlank(last[-1])) --last;
    const uint32_t length = static_cast<uint32_t>(last - first);
    const int shown = length < static_cast<uint32_t>(kShownValue)
                          ? static_cast<int>(length)
                          : kShownValue;
    if (comma == nullptr && settings->hostCut) {
      if (length > 0)
        Note(settings, "Host is longer than %u characters: its entry "
             "\"%.*s...\", which the cut lands in, is left out",
             kHostSize - 1, shown, first);
      break;
    }
    if (length > 0 && server.count == kServersMax) {
      Note(settings, "Host lists more than %u servers: \"%.*s\" and the "
           "entries after it are left out", kServersMax, shown, first);
      break;
    }
    if (length > 0) {
      const HostEntry entry = ParseHostEntry(first, length);
      if (entry.fault == kEntryOk)
        AddServer(server, entry, port);
      else
        Note(settings, "Host's entry \"%.*s\" is left out: %s", shown, first,
             EntryFaultWords(entry.fault));
    }
    if (comma == nullptr) break;
    at = comma + 1;
  }
  server.port = server.count > 0 ? server.ports[0] : 0;
}

} // namespace

bool ChooseServer(Settings *settings) {
  bool asStored = true;
  uint16_t port = static_cast<uint16_t>(kDefaultPort);
  if (settings->port < kLowestPort || settings->port > kHighestPort)
    asStored = false;
  else
    port = static_cast<uint16_t>(settings->port);
  // A list with no entry left (empty, or none that can be read) gives no
  // server: the default one, on Port's port.
  ReadServers(settings, port);
  settings->server.stay = settings->failBack == 0;
  if (settings->server.count == 0) {
    ServerSpec &server = settings->server;
    memcpy(server.host, kDefaultHost, sizeof kDefaultHost);
    server.count = 1;
    server.hostAt[0] = 0;
    server.ports[0] = port;
    server.port = port;
    server.stay = settings->failBack == 0;
    asStored = false;
  }
  return asStored;
}
