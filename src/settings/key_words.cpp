// Map: the change text; the server compared; numbers, texts and lists;
// each button's values, rule by rule; each key's comparison; each key's
// value in words.
#include "settings/key_words.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "client/append_text.h"
#include "client/host_text.h"

namespace {

// Room for the Trace key's value, as far as it is compared.
const uint32_t kTraceKeyText = 1024;

} // namespace

void AddChange(SettingsChange *change, const char *format, ...) {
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

namespace {

// One server, whichever way it is spelt: addresses by their bytes (127.1
// is 127.0.0.1), names without case, as the name system takes them.
bool SameEntry(const ServerSpec &a, uint32_t i, const ServerSpec &b,
               uint32_t j) {
  if (ServerPort(a, i) != ServerPort(b, j)) return false;
  return SameHost(ServerHost(a, i), ServerHost(b, j));
}

// The same servers in the same order.
bool SameServer(const ServerSpec &a, const ServerSpec &b) {
  if (ServerCount(a) != ServerCount(b)) return false;
  for (uint32_t i = 0; i < ServerCount(a); ++i)
    if (!SameEntry(a, i, b, i)) return false;
  return true;
}

void Number(SettingsChange *change, const char *key, int64_t before,
            int64_t after) {
  if (before != after)
    AddChange(change, "%s %lld -> %lld", key, static_cast<long long>(before),
              static_cast<long long>(after));
}

void Text(SettingsChange *change, const char *key, const char *before,
          const char *after) {
  if (strcmp(before, after) != 0)
    AddChange(change, "%s %s -> %s", key, before, after);
}


// The remotes heard, comma-separated, or "all".
void RemotesText(const PressOptions &press, char *text, size_t size) {
  text[0] = '\0';
  if (press.remoteCount == 0) snprintf(text, size, "all");
  for (uint32_t i = 0; i < press.remoteCount; ++i)
    AppendText(text, size, "%s%.*s", i > 0 ? "," : "",
           static_cast<int>(press.remotes[i].length), press.remotes[i].text);
}

// Calls compare(old, now) for every button with a rule on either side; a
// side without a rule for it gives an empty one.
template <typename Compare>
void ForEachRulePair(const PressOptions &a, const PressOptions &b,
                     Compare compare) {
  const ButtonRule none = ButtonRule();
  for (uint32_t i = 0; i < a.ruleCount; ++i) {
    const ButtonRule &old = a.rules[i];
    const ButtonRule *now = FindButtonRule(b, old.name.text, old.name.length);
    compare(old, now != nullptr ? *now : none);
  }
  for (uint32_t i = 0; i < b.ruleCount; ++i) {
    const ButtonRule &now = b.rules[i];
    if (FindButtonRule(a, now.name.text, now.name.length) == nullptr)
      compare(none, now);
  }
}

const OptionName &NameOf(const ButtonRule &old, const ButtonRule &now) {
  return old.name.length != 0 ? old.name : now.name;
}

// A per-button value: added, removed, or from one to the other. family is
// the key's prefix with its dot ("Delay1.").
void ButtonValue(SettingsChange *change, const char *family,
                 const OptionName &name, bool hadIt, int64_t before,
                 bool hasIt, int64_t after) {
  const int n = static_cast<int>(name.length);
  if (hadIt && !hasIt)
    AddChange(change, "%s%.*s removed", family, n, name.text);
  else if (!hadIt && hasIt)
    AddChange(change, "%s%.*s added", family, n, name.text);
  else if (hadIt && before != after)
    AddChange(change, "%s%.*s %lld -> %lld", family, n, name.text,
              static_cast<long long>(before), static_cast<long long>(after));
}

// A button in a list: added or removed.
void ListMember(const KeyPair &pair, const char *key, bool ButtonRule::*flag,
                SettingsChange *change) {
  ForEachRulePair(pair.before.press, pair.after.press,
                  [&](const ButtonRule &old, const ButtonRule &now) {
    if (old.*flag == now.*flag) return;
    const OptionName &name = NameOf(old, now);
    AddChange(change, "%s %.*s %s", key, static_cast<int>(name.length),
              name.text, now.*flag ? "added" : "removed");
  });
}

// The buttons of a list, comma-separated, or "none".
void ListText(const Settings &settings, bool ButtonRule::*flag, char *out,
              size_t size) {
  out[0] = '\0';
  const PressOptions &press = settings.press;
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    const ButtonRule &rule = press.rules[i];
    if (!(rule.*flag)) continue;
    AppendText(out, size, "%s%.*s", out[0] != '\0' ? ", " : "",
           static_cast<int>(rule.name.length), rule.name.text);
  }
  if (out[0] == '\0') snprintf(out, size, "none");
}

// Each button's value of a per-button key (has: whether it has one): added,
// removed, or from one to the other.
template <typename Value>
void CompareRuleValue(const KeyPair &pair, const char *family,
                      bool ButtonRule::*has, Value ButtonRule::*value,
                      SettingsChange *change) {
  ForEachRulePair(pair.before.press, pair.after.press,
                  [&](const ButtonRule &old, const ButtonRule &now) {
    ButtonValue(change, family, NameOf(old, now), old.*has, old.*value,
                now.*has, now.*value);
  });
}

// The buttons with a value of a per-button key, with it in ms, or "none";
// a long press with its long name once the store keeps it.
template <typename Value>
void ShowRuleValues(const Settings &s, bool ButtonRule::*has,
                    Value ButtonRule::*value, char *out, size_t size) {
  out[0] = '\0';
  for (uint32_t i = 0; i < s.press.ruleCount; ++i) {
    const ButtonRule &rule = s.press.rules[i];
    if (!(rule.*has)) continue;
    AppendText(out, size, "%s%.*s %lld ms", out[0] != '\0' ? ", " : "",
           static_cast<int>(rule.name.length), rule.name.text,
           static_cast<long long>(rule.*value));
    if (has == &ButtonRule::hasLong && rule.longName != nullptr)
      AppendText(out, size, " (%s)", rule.longName);
  }
  if (out[0] == '\0') snprintf(out, size, "none");
}

} // namespace

void CompareServer(const KeyPair &pair, const char *, SettingsChange *change) {
  if (SameServer(pair.before.server, pair.after.server)) return;
  change->server = true;
  // Both lists fit the change's text, cut if they must be.
  const size_t kListShown = (kChangeTextSize - 16) / 2;
  char before[kListShown], after[kListShown];
  FormatServers(pair.before.server, before, sizeof before);
  FormatServers(pair.after.server, after, sizeof after);
  AddChange(change, "%s %s -> %s",
            ServerCount(pair.after.server) > 1 ? "servers" : "server", before,
            after);
}

void CompareNothing(const KeyPair &, const char *, SettingsChange *) {}

void CompareDelay1(const KeyPair &pair, const char *key,
                   SettingsChange *change) {
  Number(change, key, pair.before.delay1, pair.after.delay1);
}

void CompareDelay2(const KeyPair &pair, const char *key,
                   SettingsChange *change) {
  Number(change, key, pair.before.delay2, pair.after.delay2);
}

void CompareNewPress(const KeyPair &pair, const char *key,
                     SettingsChange *change) {
  Number(change, key, pair.before.press.newPressFromCount,
         pair.after.press.newPressFromCount);
}

void CompareRemotes(const KeyPair &pair, const char *key,
                    SettingsChange *change) {
  char before[kChangeTextSize], after[kChangeTextSize];
  RemotesText(pair.before.press, before, sizeof before);
  RemotesText(pair.after.press, after, sizeof after);
  Text(change, key, before, after);
}

void CompareNoRepeat(const KeyPair &pair, const char *key,
                     SettingsChange *change) {
  ListMember(pair, key, &ButtonRule::noRepeat, change);
}

void CompareRelease(const KeyPair &pair, const char *key,
                    SettingsChange *change) {
  ListMember(pair, key, &ButtonRule::release, change);
}

void CompareButtonDelay1(const KeyPair &pair, const char *family,
                         SettingsChange *change) {
  CompareRuleValue(pair, family, &ButtonRule::hasDelay1, &ButtonRule::delay1,
                   change);
}

void CompareButtonDelay2(const KeyPair &pair, const char *family,
                         SettingsChange *change) {
  CompareRuleValue(pair, family, &ButtonRule::hasDelay2, &ButtonRule::delay2,
                   change);
}

void CompareLongPress(const KeyPair &pair, const char *family,
                      SettingsChange *change) {
  CompareRuleValue(pair, family, &ButtonRule::hasLong, &ButtonRule::longMs,
                   change);
}

void CompareGapFirst(const KeyPair &pair, const char *key,
                     SettingsChange *change) {
  Number(change, key, pair.before.press.releaseGapFirstMs,
         pair.after.press.releaseGapFirstMs);
}

void CompareGap(const KeyPair &pair, const char *key, SettingsChange *change) {
  Number(change, key, pair.before.press.releaseGapMs,
         pair.after.press.releaseGapMs);
}

void CompareLongSuffix(const KeyPair &pair, const char *key,
                       SettingsChange *change) {
  Text(change, key, pair.before.press.longSuffix, pair.after.press.longSuffix);
}

void CompareReleaseSuffix(const KeyPair &pair, const char *key,
                          SettingsChange *change) {
  Text(change, key, pair.before.press.releaseSuffix,
       pair.after.press.releaseSuffix);
}

void CompareTrace(const KeyPair &pair, const char *key,
                  SettingsChange *change) {
  // The trace stays as it was opened: its path counts from the next start.
  char before[kTraceKeyText], after[kTraceKeyText];
  SectionText(pair.beforeText, key, "", before, sizeof before);
  SectionText(pair.afterText, key, "", after, sizeof after);
  if (strcmp(before, after) != 0)
    AddChange(change, "%s (from the next start)", key);
}

// The text as stored and, when it lists several servers or leaves some
// out, the servers it gives in their order.
void ShowHost(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%s", s.host);
  if (ServerCount(s.server) < 2 && strchr(s.host, ',') == nullptr) return;
  const size_t used = strlen(out);
  char list[kChangeTextSize];
  FormatServers(s.server, list, sizeof list);
  snprintf(out + used, size - used, " (%u servers, tried in order: %s)",
           ServerCount(s.server), list);
}

void ShowPort(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%d", s.port);
}

void ShowFailBack(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%d (%s)", s.failBack,
           s.failBack != 0 ? "the earlier servers are tried again"
                           : "the connection stays where it is");
}

void ShowDelay1(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%d ms", s.delay1);
}

void ShowDelay2(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%d ms", s.delay2);
}

void ShowNewPress(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%s", s.press.newPressFromCount ? "on" : "off");
}

void ShowRemotes(const Settings &s, char *out, size_t size) {
  RemotesText(s.press, out, size);
}

void ShowNoRepeat(const Settings &s, char *out, size_t size) {
  ListText(s, &ButtonRule::noRepeat, out, size);
}

void ShowRelease(const Settings &s, char *out, size_t size) {
  ListText(s, &ButtonRule::release, out, size);
}

void ShowButtonDelay1(const Settings &s, char *out, size_t size) {
  ShowRuleValues(s, &ButtonRule::hasDelay1, &ButtonRule::delay1, out, size);
}

void ShowButtonDelay2(const Settings &s, char *out, size_t size) {
  ShowRuleValues(s, &ButtonRule::hasDelay2, &ButtonRule::delay2, out, size);
}

void ShowLongPress(const Settings &s, char *out, size_t size) {
  ShowRuleValues(s, &ButtonRule::hasLong, &ButtonRule::longMs, out, size);
}

void ShowGapFirst(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%u ms", s.press.releaseGapFirstMs);
}

void ShowGap(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%u ms", s.press.releaseGapMs);
}

void ShowLongSuffix(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%s", s.press.longSuffix);
}

void ShowReleaseSuffix(const Settings &s, char *out, size_t size) {
  snprintf(out, size, "%s", s.press.releaseSuffix);
}

void ShowTrace(const Settings &s, char *out, size_t size) {
  // ASCII as it is, any other character as '?': the words only name it.
  size_t n = 0;
  for (; s.tracePath[n] != 0 && n + 1 < size; ++n)
    out[n] = s.tracePath[n] < 0x80 ? static_cast<char>(s.tracePath[n]) : '?';
  out[n] = '\0';
  if (n == 0) snprintf(out, size, "none");
}
