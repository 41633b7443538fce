// Map: a gap and a suffix; the two gaps, the two suffixes and the Release
// list; one long-press key; the count.
#include "settings/hold_settings.h"

#include <stdio.h>
#include <string.h>

#include "settings/setting_values.h"
#include "settings/settings_section.h"

namespace {

const uint32_t kPrefixLength = sizeof kPrefixLongPress - 1;

// A time of 1 to kLongestTimeKeyMs ms; a bad one is noted and the value already
// in *ms (the default, or the one in force) kept.
void LoadGap(Settings *settings, const SettingsSource &from, const char *key,
             uint32_t *ms) {
  char text[kShortValueSize];
  int32_t value = 0;
  if (ReadSettingNumber(from, key, 1, static_cast<int32_t>(kLongestTimeKeyMs), text,
                        &value)) {
    *ms = static_cast<uint32_t>(value);
    return;
  }
  if (text[0] == '\0') return;
  Note(settings, "%s=%.*s is not a time of 1 to %u ms, ignored", key,
       kShownValue, text, kLongestTimeKeyMs);
}

// 1 to kSuffixMax printable characters without blanks, as a button name
// has them; a bad one is noted and the value already in suffix kept.
void LoadSuffix(Settings *settings, const SettingsSource &from, const char *key,
                char (&suffix)[kSuffixSize]) {
  char text[kShortValueSize];
  SectionText(from.section, key, "", text, sizeof text);
  if (text[0] == '\0') return;
  const size_t length = strlen(text);
  bool fits = length <= kSuffixMax;
  for (size_t i = 0; fits && i < length; ++i)
    fits = text[i] > ' ' && text[i] <= '~';
  if (!fits) {
    Note(settings, "%s=%.*s is not 1 to %u printable characters without "
         "blanks, ignored", key, kShownValue, text, kSuffixMax);
    return;
  }
  memcpy(suffix, text, length + 1);
}

} // namespace

namespace {

// A gap key: a bad value in a change keeps the one in force, an absent key
// still means the default.
void LoadGapKey(Settings *settings, const SettingsSource &from,
                const char *key, uint32_t PressOptions::*gap) {
  if (from.inForce != nullptr && HasValue(from, key))
    settings->press.*gap = from.inForce->press.*gap;
  LoadGap(settings, from, key, &(settings->press.*gap));
}

// A suffix key, the same way, with its length.
void LoadSuffixKey(Settings *settings, const SettingsSource &from,
                   const char *key, char (PressOptions::*suffix)[kSuffixSize],
                   uint32_t PressOptions::*length) {
  PressOptions &press = settings->press;
  if (from.inForce != nullptr && HasValue(from, key))
    memcpy(press.*suffix, from.inForce->press.*suffix, kSuffixSize);
  LoadSuffix(settings, from, key, press.*suffix);
  press.*length = static_cast<uint32_t>(strlen(press.*suffix));
}

} // namespace

void LoadReleaseGapFirst(Settings *settings, const SettingsSource &from,
                         KeyScratch &, const char *key) {
  LoadGapKey(settings, from, key, &PressOptions::releaseGapFirstMs);
}

void LoadReleaseGap(Settings *settings, const SettingsSource &from,
                    KeyScratch &, const char *key) {
  LoadGapKey(settings, from, key, &PressOptions::releaseGapMs);
}

void LoadLongSuffix(Settings *settings, const SettingsSource &from,
                    KeyScratch &, const char *key) {
  LoadSuffixKey(settings, from, key, &PressOptions::longSuffix,
                &PressOptions::longSuffixLength);
}

void LoadReleaseSuffix(Settings *settings, const SettingsSource &from,
                       KeyScratch &, const char *key) {
  LoadSuffixKey(settings, from, key, &PressOptions::releaseSuffix,
                &PressOptions::releaseSuffixLength);
}

void LoadRelease(Settings *settings, const SettingsSource &from,
                 KeyScratch &scratch, const char *key) {
  LoadButtonList(settings, from, scratch.text, key, kMaxReleaseButtons,
                 &ButtonRule::release);
}

void LoadLongPress(Settings *settings, const SettingsSource &from,
                   KeyScratch &scratch, const char *key) {
  uint32_t *count = &scratch.longButtons;
  const char *button = key + kPrefixLength;
  const uint32_t length = static_cast<uint32_t>(strlen(button));
  if (length == 0 || length > kOptionNameSize) {
    Note(settings, "%.*s: no button name of 1 to %u bytes, ignored",
         kShownValue + static_cast<int>(kPrefixLength), key, kOptionNameSize);
    return;
  }
  PressOptions &press = settings->press;
  char text[kShortValueSize];
  int32_t value = 0;
  // A press that has had no repeat yet cannot be told held before its
  // first gap is over, so a long press must be longer than that gap (which
  // is at most kLongestTimeKeyMs, so the lowest bound fits).
  if (!ReadSettingNumber(from, key,
                         static_cast<int32_t>(press.releaseGapFirstMs) + 1,
                         static_cast<int32_t>(kLongestTimeKeyMs), text, &value)) {
    Note(settings, "%s=%.*s is not a time above ReleaseGapFirst (%u ms) and "
         "up to %u ms, ignored", key, kShownValue, text,
         press.releaseGapFirstMs, kLongestTimeKeyMs);
    // In a change, the button's long press in force stays.
    const ButtonRule *old = RuleInForce(from, button, length);
    if (old == nullptr || !old->hasLong) return;
    value = static_cast<int32_t>(old->longMs);
  }
  ButtonRule *rule =
      const_cast<ButtonRule *>(FindButtonRule(press, button, length));
  if (rule == nullptr || !rule->hasLong) {
    if (*count == kMaxLongPressButtons) {
      Note(settings, "more than %u buttons have a long press: %s is ignored",
           kMaxLongPressButtons, key);
      return;
    }
    ++*count;
    if (rule == nullptr) rule = AddButtonRule(press, button, length);
  }
  rule->hasLong = true;
  rule->longMs = static_cast<uint32_t>(value);
}

void CountHoldRules(PressOptions &press) {
  press.holdCount = 0;
  for (uint32_t i = 0; i < press.ruleCount; ++i)
    press.holdCount += IsHoldRule(press.rules[i]) ? 1 : 0;
}
