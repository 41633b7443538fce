// Map: the settings read for a change (bad values and a server that is none
// keep what is in force); the text of the changes; the comparison, setting
// by setting and button by button.
#include "settings/settings_change.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "client/host_text.h"
#include "settings/setting_values.h"
#include "settings/settings_store.h"

namespace {

// Room for the Trace key's value, as far as it is compared.
const uint32_t kTraceKeyText = 1024;

// The server as the trace names it: 127.0.0.1:8765, [::1]:8765, or a name
// with its port.
void FormatServer(const char *host, uint16_t port, char (&text)[kAddressTextSize]) {
  const ParsedHost parsed = ParseHost(host);
  if (parsed.kind == kHostIPv4 || parsed.kind == kHostIPv6) {
    PlatAddress address = parsed.address;
    address.port = port;
    FormatAddress(address, text);
    return;
  }
  snprintf(text, sizeof text, "%.*s:%u", static_cast<int>(sizeof text) - 7,
           host, port);
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One server, whichever way it is spelt: addresses by their bytes (127.1
// is 127.0.0.1), names without case, as the name system takes them.
bool SameServer(const ServerSpec &a, const ServerSpec &b) {
  if (a.port != b.port) return false;
  const ParsedHost x = ParseHost(a.host);
  const ParsedHost y = ParseHost(b.host);
  if (x.kind != y.kind) return false;
  if (x.kind == kHostIPv4 || x.kind == kHostIPv6)
    return x.address.family == y.address.family &&
           x.address.scope == y.address.scope &&
           memcmp(x.address.bytes, y.address.bytes, sizeof x.address.bytes) == 0;
  size_t i = 0;
  while (a.host[i] != '\0' && Upper(a.host[i]) == Upper(b.host[i])) ++i;
  return a.host[i] == b.host[i];
}

// Adds one change to the text; one that no longer fits is counted, and the
// text says how many more there were once it is complete.
__attribute__((format(printf, 2, 3))) void Add(SettingsChange *change,
                                               const char *format, ...) {
  // Room kept for ", and 999 more".
  const size_t kMoreRoom = 16;
  char item[kChangeTextSize];
  va_list args;
  va_start(args, format);
  vsnprintf(item, sizeof item, format, args);
  va_end(args);
  const size_t used = strlen(change->text);
  const size_t needed = (used > 0 ? 2 : 0) + strlen(item);
  ++change->count;
  if (change->count != change->shown + 1 ||
      used + needed + kMoreRoom >= sizeof change->text)
    return;
  ++change->shown;
  snprintf(change->text + used, sizeof change->text - used, "%s%s",
           used > 0 ? ", " : "", item);
}

void Number(SettingsChange *change, const char *key, int64_t before,
            int64_t after) {
  if (before != after)
    Add(change, "%s %lld -> %lld", key, static_cast<long long>(before),
        static_cast<long long>(after));
}

void Text(SettingsChange *change, const char *key, const char *before,
          const char *after) {
  if (strcmp(before, after) != 0) Add(change, "%s %s -> %s", key, before, after);
}

// The remotes heard, comma-separated, or "all".
void RemotesText(const PressOptions &press, char (&text)[kChangeTextSize]) {
  text[0] = '\0';
  if (press.remoteCount == 0) snprintf(text, sizeof text, "all");
  for (uint32_t i = 0; i < press.remoteCount; ++i) {
    const size_t used = strlen(text);
    snprintf(text + used, sizeof text - used, "%s%.*s", i > 0 ? "," : "",
             static_cast<int>(press.remotes[i].length), press.remotes[i].text);
  }
}

// A per-button value: added, removed, or from one to the other.
void ButtonValue(SettingsChange *change, const char *key,
                 const OptionName &name, bool hadIt, int64_t before,
                 bool hasIt, int64_t after) {
  const int n = static_cast<int>(name.length);
  if (hadIt && !hasIt)
    Add(change, "%s.%.*s removed", key, n, name.text);
  else if (!hadIt && hasIt)
    Add(change, "%s.%.*s added", key, n, name.text);
  else if (hadIt && before != after)
    Add(change, "%s.%.*s %lld -> %lld", key, n, name.text,
        static_cast<long long>(before), static_cast<long long>(after));
}

// A button in a list: added or removed.
void ListMember(SettingsChange *change, const char *key,
                const OptionName &name, bool before, bool after) {
  if (before != after)
    Add(change, "%s %.*s %s", key, static_cast<int>(name.length), name.text,
        after ? "added" : "removed");
}

void CompareRules(SettingsChange *change, const ButtonRule &old,
                  const ButtonRule &now) {
  const OptionName &name = old.name.length != 0 ? old.name : now.name;
  ButtonValue(change, "Delay1", name, old.hasDelay1, old.delay1, now.hasDelay1,
              now.delay1);
  ButtonValue(change, "Delay2", name, old.hasDelay2, old.delay2, now.hasDelay2,
              now.delay2);
  ButtonValue(change, "LongPress", name, old.hasLong, old.longMs, now.hasLong,
              now.longMs);
  ListMember(change, "NoRepeat", name, old.noRepeat, now.noRepeat);
  ListMember(change, "Release", name, old.release, now.release);
}

void ComparePress(const PressOptions &a, const PressOptions &b,
                  SettingsChange *change) {
  const uint32_t before = change->count;
  Number(change, "NewPressFromCount", a.newPressFromCount, b.newPressFromCount);
  char remotesA[kChangeTextSize], remotesB[kChangeTextSize];
  RemotesText(a, remotesA);
  RemotesText(b, remotesB);
  Text(change, "Remotes", remotesA, remotesB);
  Number(change, "ReleaseGapFirst", a.releaseGapFirstMs, b.releaseGapFirstMs);
  Number(change, "ReleaseGap", a.releaseGapMs, b.releaseGapMs);
  Text(change, "LongSuffix", a.longSuffix, b.longSuffix);
  Text(change, "ReleaseSuffix", a.releaseSuffix, b.releaseSuffix);
  const ButtonRule none = ButtonRule();
  for (uint32_t i = 0; i < a.ruleCount; ++i) {
    const ButtonRule &old = a.rules[i];
    const ButtonRule *now = FindButtonRule(b, old.name.text, old.name.length);
    CompareRules(change, old, now != nullptr ? *now : none);
  }
  for (uint32_t i = 0; i < b.ruleCount; ++i) {
    const ButtonRule &now = b.rules[i];
    if (FindButtonRule(a, now.name.text, now.name.length) == nullptr)
      CompareRules(change, none, now);
  }
  change->press = change->count != before;
}

} // namespace

void LoadChangedSettings(Settings *loaded, const SettingsSection &section,
                         const Settings &inForce) {
  // Trace is not read again: its path counts from the next start.
  LoadSettings(loaded, SettingsSource{section, &inForce, nullptr});
  if (ChooseServer(loaded)) return;
  loaded->server = inForce.server;
  Note(loaded, "Host \"%.*s\" and Port %d give no server: %.*s port %u stays "
       "in force", kShownValue, loaded->host, loaded->port, kShownValue,
       loaded->server.host, loaded->server.port);
}

void CompareSettings(const Settings &inForce, const Settings &loaded,
                     const SettingsSection &before,
                     const SettingsSection &after, SettingsChange *change) {
  *change = SettingsChange{};
  change->server = !SameServer(inForce.server, loaded.server);
  if (change->server) {
    char before[kAddressTextSize], after[kAddressTextSize];
    FormatServer(inForce.server.host, inForce.server.port, before);
    FormatServer(loaded.server.host, loaded.server.port, after);
    Add(change, "server %s -> %s", before, after);
  }
  Number(change, "Delay1", inForce.delay1, loaded.delay1);
  Number(change, "Delay2", inForce.delay2, loaded.delay2);
  ComparePress(inForce.press, loaded.press, change);
  // The trace stays as it was opened: its path counts from the next start.
  char traceBefore[kTraceKeyText], traceAfter[kTraceKeyText];
  SectionText(before, "Trace", "", traceBefore, sizeof traceBefore);
  SectionText(after, "Trace", "", traceAfter, sizeof traceAfter);
  if (strcmp(traceBefore, traceAfter) != 0)
    Add(change, "Trace (from the next start)");
  if (change->count > change->shown) {
    const size_t used = strlen(change->text);
    snprintf(change->text + used, sizeof change->text - used, ", and %u more",
             change->count - change->shown);
  }
}

