// Map: the three keys of their own; one per-button delay key.
#include "settings/press_settings.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "settings/settings_section.h"
#include "settings/hold_settings.h"
#include "settings/setting_values.h"

namespace {

// Without the NUL that sizeof counts. LoadButtonDelay skips this many characters for either delay
// family, so both prefixes must be equally long.
const uint32_t kPrefixLength = sizeof kPrefixDelay1 - 1;

} // namespace

void LoadNewPress(Settings *settings, const SettingsSource &from,
                  KeyScratch &, const char *key) {
  char text[kShortValueSize];
  int32_t value = 0;
  if (ReadSettingNumber(from, key, 0, 1, text, &value)) {
    settings->press.newPressFromCount = value == 1;
    return;
  }
  // Empty text means there was no value to judge, so the setting stays as it was, without a note.
  if (text[0] == '\0') return;
  Note(settings, "%s=%.*s is neither 0 nor 1, ignored", key, kShownValue,
       text);
  // Only a bad value in a change gets here with settings in force; at a start the value already in
  // settings stays.
  if (from.inForce != nullptr)
    settings->press.newPressFromCount = from.inForce->press.newPressFromCount;
}

void LoadRemotes(Settings *settings, const SettingsSource &from,
                 KeyScratch &scratch, const char *key) {
  char *text = scratch.text;
  SectionText(from.section, key, "", text, kListTextSize);
  PressOptions &press = settings->press;
  bool noted = false;
  // A return inside the lambda skips one name only. Duplicates are dropped before the limit is
  // checked, so repeating a listed remote in a full list is not noted.
  ForEachName(settings, key, text, [&](const char *name, uint32_t n) {
    for (uint32_t i = 0; i < press.remoteCount; ++i)
      if (SameName(press.remotes[i], name, n)) return;
    if (press.remoteCount == kMaxRemotes) {
      // One note covers the whole list, however many names are over the limit.
      if (!noted)
        Note(settings, "%s names more than %u remotes: \"%.*s\" and later "
             "ones are ignored", key, kMaxRemotes,
             static_cast<int>(n), name);
      noted = true;
      return;
    }
    SetOptionName(press.remotes[press.remoteCount++], name, n);
  });
}

void LoadNoRepeat(Settings *settings, const SettingsSource &from,
                  KeyScratch &scratch, const char *key) {
  LoadButtonList(settings, from, scratch.text, key, kMaxNoRepeatButtons,
                 &ButtonRule::noRepeat);
}

// Both delays of a button share one rule and one place in the count: Delay1.KEY_UP and
// Delay2.KEY_UP together raise delayButtons by one.
void LoadButtonDelay(Settings *settings, const SettingsSource &from,
                     KeyScratch &scratch, const char *key) {
  uint32_t *delayButtons = &scratch.delayButtons;
  const bool first = HasPrefix(key, kPrefixDelay1);
  // "Delay1.KEY_UP" leaves "KEY_UP", length 6.
  const char *button = key + kPrefixLength;
  const uint32_t length = static_cast<uint32_t>(strlen(button));
  if (length == 0 || length > kOptionNameSize) {
    Note(settings, "%.*s: no button name of 1 to %u bytes, ignored",
         kShownValue + static_cast<int>(kPrefixLength), key, kOptionNameSize);
    return;
  }
  char text[kShortValueSize];
  int32_t value = 0;
  if (!ReadSettingNumber(from, key, INT32_MIN, INT32_MAX, text, &value)) {
    Note(settings, "%s=%.*s is not a number, ignored", key, kShownValue, text);
    // In a change, the button's delay in force stays.
    const ButtonRule *old = RuleInForce(from, button, length);
    if (old == nullptr || !(first ? old->hasDelay1 : old->hasDelay2)) return;
    // The kept delay goes on through the steps below like a freshly read one, so it also counts
    // towards kMaxDelayButtons.
    value = first ? old->delay1 : old->delay2;
  }
  PressOptions &press = settings->press;
  ButtonRule *rule =
      const_cast<ButtonRule *>(FindButtonRule(press, button, length));
  // The rule may exist already for another key, such as NoRepeat; without a delay it still has to
  // take a place in the count, but no second rule is added.
  const bool hasDelay = rule != nullptr && (rule->hasDelay1 || rule->hasDelay2);
  if (!hasDelay) {
    if (*delayButtons == kMaxDelayButtons) {
      Note(settings, "more than %u buttons have delays of their own: %s is "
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
