/*
 * Builds a complete Settings from a parsed section, and turns whole numbers into decimal text. A
 * load lays down the defaults first, then runs the readers of the single keys, then walks the
 * section once for the per-button keys. All readers of one load share the same scratch and add
 * their notes to the same settings. The hold rules are counted only when the last reader is done.
 */
#include "settings/settings_store.h"

#include <string.h>

#include "settings/hold_settings.h"
#include "settings/settings_keys.h"


void SetDefaultSettings(Settings *settings) {
  // Zero is every key absent: no press option, no note, no trace.
  *settings = Settings();
  memcpy(settings->host, kDefaultHost, sizeof kDefaultHost);
  settings->port = kDefaultPort;
  settings->failBack = kDefaultFailBack;
  settings->delay1 = kDefaultDelay1;
  settings->delay2 = kDefaultDelay2;
  PressOptions &press = settings->press;
  press.releaseGapFirstMs = kDefaultReleaseGapFirstMs;
  press.releaseGapMs = kDefaultReleaseGapMs;
  memcpy(press.longSuffix, kDefaultLongSuffix, sizeof kDefaultLongSuffix);
  memcpy(press.releaseSuffix, kDefaultReleaseSuffix,
         sizeof kDefaultReleaseSuffix);
  // The copies above take the closing NUL along; the lengths leave it out.
  press.longSuffixLength = sizeof kDefaultLongSuffix - 1;
  press.releaseSuffixLength = sizeof kDefaultReleaseSuffix - 1;
}

void LoadSettings(Settings *settings, const SettingsSource &from) {
  SetDefaultSettings(settings);
  KeyScratch scratch;
  // The per-button readers run once for each key, so these counts must be zero before the walk and
  // last through it.
  scratch.delayButtons = 0;
  scratch.longButtons = 0;
  for (uint32_t i = 0; i < kSettingsKeyCount; ++i)
    if (!kSettingsKeys[i].perButton)
      kSettingsKeys[i].load(settings, from, scratch, kSettingsKeys[i].name);
  // The per-button keys in the section's order, each by its family's row.
  ForEachSectionKey(from.section, [&](const char *key) {
    const SettingsKey *row = FindSettingsKey(key);
    // Single keys turn up in this walk too; without the perButton test they would be loaded a
    // second time.
    if (row != nullptr && row->perButton) row->load(settings, from, scratch, key);
  });
  CountHoldRules(settings->press);
  if (from.section.cut || from.section.tooManyLines)
    Note(settings, "the section is longer than %u bytes or %u lines: the "
         "lines past that are not read", kSectionTextSize, kSectionLinesMax);
}

void FormatDecimal(int32_t value, char (&text)[kDecimalTextSize]) {
  // Work in unsigned so that the most negative value has a magnitude too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value)
                                 : static_cast<uint32_t>(value);
  char digits[kDecimalTextSize];
  uint32_t count = 0;
  // The digits come out lowest first, 150 as 0, 5, 1, and are copied back in reverse. The body
  // runs once even for 0, which gives "0".
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  uint32_t at = 0;
  if (value < 0) text[at++] = '-';
  while (count > 0) text[at++] = digits[--count];
  text[at] = '\0';
}
