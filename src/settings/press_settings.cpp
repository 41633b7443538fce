// Map: the three keys of their own; the per-button delays found among the
// section's key names (and the hold keys' in the same pass); the trace of
// what is in force.
#include "settings/press_settings.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "settings/settings_section.h"
#include "settings/hold_settings.h"
#include "settings/setting_values.h"

namespace {

const char kKeyNewPress[] = "NewPressFromCount";
const char kKeyRemotes[] = "Remotes";
const char kKeyNoRepeat[] = "NoRepeat";
// The prefixes of the per-button delay keys, as Delay1.KEY_UP.
const char kPrefixDelay1[] = "Delay1.";
const char kPrefixDelay2[] = "Delay2.";
const uint32_t kPrefixLength = sizeof kPrefixDelay1 - 1;
void LoadNewPress(RcClient *client, const PlatWideChar *path) {
  char text[kShortValueSize];
  int32_t value = 0;
  if (ReadSettingNumber(path, kKeyNewPress, 0, 1, text, &value))
    client->press.newPressFromCount = value == 1;
  else if (text[0] != '\0')
    Note(client, "%s=%.*s is neither 0 nor 1, ignored", kKeyNewPress,
         kShownValue, text);
}

void LoadRemotes(RcClient *client, const PlatWideChar *path, char *text) {
  PlatProfileReadText(path, kSettingsSection, kKeyRemotes, "", text,
                      kListTextSize);
  PressOptions &press = client->press;
  bool noted = false;
  ForEachName(client, kKeyRemotes, text, [&](const char *name, uint32_t n) {
    for (uint32_t i = 0; i < press.remoteCount; ++i)
      if (SameName(press.remotes[i], name, n)) return;
    if (press.remoteCount == kMaxRemotes) {
      if (!noted)
        Note(client, "%s names more than %u remotes: \"%.*s\" and later "
             "ones are ignored", kKeyRemotes, kMaxRemotes,
             static_cast<int>(n), name);
      noted = true;
      return;
    }
    SetOptionName(press.remotes[press.remoteCount++], name, n);
  });
}

// One Delay1.<button> or Delay2.<button> key; counts the buttons given a
// delay so far.
void LoadButtonDelay(RcClient *client, const PlatWideChar *path, const char *key,
                     uint32_t *delayButtons) {
  const bool first = HasPrefix(key, kPrefixDelay1);
  const char *button = key + kPrefixLength;
  const uint32_t length = static_cast<uint32_t>(strlen(button));
  if (length == 0 || length > kOptionNameSize) {
    Note(client, "%.*s: no button name of 1 to %u bytes, ignored",
         kShownValue + static_cast<int>(kPrefixLength), key, kOptionNameSize);
    return;
  }
  char text[kShortValueSize];
  int32_t value = 0;
  if (!ReadSettingNumber(path, key, INT32_MIN, INT32_MAX, text, &value)) {
    Note(client, "%s=%.*s is not a number, ignored", key, kShownValue, text);
    return;
  }
  PressOptions &press = client->press;
  ButtonRule *rule =
      const_cast<ButtonRule *>(FindButtonRule(press, button, length));
  const bool hasDelay = rule != nullptr && (rule->hasDelay1 || rule->hasDelay2);
  if (!hasDelay) {
    if (*delayButtons == kMaxDelayButtons) {
      Note(client, "more than %u buttons have delays of their own: %s is "
           "ignored", kMaxDelayButtons, key);
      return;
    }
    ++*delayButtons;
    if (rule == nullptr) rule = AddButtonRule(press, button, length);
  }
  if (first) {
    rule->hasDelay1 = true;
    rule->delay1 = value;
  } else {
    rule->hasDelay2 = true;
    rule->delay2 = value;
  }
}

void LoadButtonDelays(RcClient *client, const PlatWideChar *path) {
  char keys[kKeyListSize];
  const uint32_t length =
      PlatProfileListKeys(path, kSettingsSection, keys, sizeof keys);
  if (length == kKeyListSize - 2)
    Note(client, "the section's key names exceed %u bytes: keys past them "
         "are not read", kKeyListSize);
  uint32_t delayButtons = 0;
  uint32_t longButtons = 0;
  uint32_t at = 0;
  while (at < length) {
    const char *key = keys + at;
    const uint32_t n = static_cast<uint32_t>(strnlen(key, length - at));
    // A name that runs to the end of a cut list may be cut itself.
    const bool whole = at + n < length;
    at += n + 1;
    if (n == 0 || !whole) continue;
    if (HasPrefix(key, kPrefixDelay1) || HasPrefix(key, kPrefixDelay2))
      LoadButtonDelay(client, path, key, &delayButtons);
    else if (HasPrefix(key, kPrefixLongPress))
      LoadLongPress(client, path, key, &longButtons);
  }
}

} // namespace

void ClearPressSettings(RcClient *client) {
  client->press = PressOptions();
  client->settingsNotes.count = 0;
  client->settingsNotes.lost = 0;
}

void LoadPressSettings(RcClient *client, const PlatWideChar *path) {
  ClearPressSettings(client);
  // One buffer for both lists, read in turn: a list's names are copied out
  // before the next is read.
  char text[kListTextSize];
  LoadNewPress(client, path);
  LoadRemotes(client, path, text);
  LoadButtonList(client, path, text, kKeyNoRepeat, kMaxNoRepeatButtons,
                 &ButtonRule::noRepeat);
  // The gaps first: a long press must be longer than the first gap.
  LoadHoldSettings(client, path, text);
  LoadButtonDelays(client, path);
  CountHoldRules(client->press);
}

void TracePressSettings(const RcClient *client) {
  const PressOptions &press = client->press;
  uint32_t noRepeat = 0, ownDelays = 0;
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    noRepeat += press.rules[i].noRepeat ? 1 : 0;
    ownDelays += press.rules[i].hasDelay1 || press.rules[i].hasDelay2 ? 1 : 0;
  }
  if (press.newPressFromCount || press.remoteCount != 0 || press.ruleCount != 0)
    TraceLine(client->trace, "press options: NewPressFromCount %s, %u remotes "
              "heard (0: all), %u no-repeat buttons, %u buttons with delays "
              "of their own", press.newPressFromCount ? "on" : "off",
              press.remoteCount, noRepeat, ownDelays);
  TraceHoldSettings(client);
  const SettingsNotes &notes = client->settingsNotes;
  for (uint32_t i = 0; i < notes.count; ++i)
    TraceLine(client->trace, "settings: %s", notes.text[i]);
  if (notes.lost != 0)
    TraceLine(client->trace, "settings: %u more values ignored", notes.lost);
}
