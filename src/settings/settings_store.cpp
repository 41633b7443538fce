#include "settings/settings_store.h"

#include <string.h>

#include "settings/hold_settings.h"
#include "settings/settings_keys.h"

namespace {

const char kKeyHost[] = "Host";
const char kKeyPort[] = "Port";
const char kKeyDelay1[] = "Delay1";
const char kKeyDelay2[] = "Delay2";

bool WriteInt(const PlatWideChar *path, const char *key, int32_t value) {
  char text[kDecimalTextSize];
  FormatDecimal(value, text);
  return PlatProfileWriteText(path, kSettingsSection, key, text);
}

} // namespace

void SetDefaultSettings(Settings *settings) {
  // Zero is every key absent: no press option, no note, no trace.
  *settings = Settings();
  memcpy(settings->host, kDefaultHost, sizeof kDefaultHost);
  settings->port = kDefaultPort;
  settings->delay1 = kDefaultDelay1;
  settings->delay2 = kDefaultDelay2;
  PressOptions &press = settings->press;
  press.releaseGapFirstMs = kDefaultReleaseGapFirstMs;
  press.releaseGapMs = kDefaultReleaseGapMs;
  memcpy(press.longSuffix, kDefaultLongSuffix, sizeof kDefaultLongSuffix);
  memcpy(press.releaseSuffix, kDefaultReleaseSuffix,
         sizeof kDefaultReleaseSuffix);
  press.longSuffixLength = sizeof kDefaultLongSuffix - 1;
  press.releaseSuffixLength = sizeof kDefaultReleaseSuffix - 1;
}

void LoadSettings(Settings *settings, const PlatWideChar *path) {
  // A few dozen KiB, on the calling thread's stack for the one read.
  SettingsSection section;
  ReadSettingsSection(path, &section);
  LoadSettings(settings, SettingsSource{section, nullptr, path});
}

void LoadSettings(Settings *settings, const SettingsSource &from) {
  SetDefaultSettings(settings);
  KeyScratch scratch;
  scratch.delayButtons = 0;
  scratch.longButtons = 0;
  for (uint32_t i = 0; i < kSettingsKeyCount; ++i)
    if (!kSettingsKeys[i].perButton)
      kSettingsKeys[i].load(settings, from, scratch, kSettingsKeys[i].name);
  // The per-button keys in the section's order, each by its family's row.
  ForEachSectionKey(from.section, [&](const char *key) {
    const SettingsKey *row = FindSettingsKey(key);
    if (row != nullptr && row->perButton) row->load(settings, from, scratch, key);
  });
  CountHoldRules(settings->press);
  if (from.section.cut || from.section.tooManyLines)
    Note(settings, "the section is longer than %u bytes or %u lines: the "
         "lines past that are not read", kSectionTextSize, kSectionLinesMax);
}

bool SaveSettings(const StoredSettings &values, const PlatWideChar *path) {
  // Key by key: a write of the whole section would replace it, and lose
  // the keys the dialog does not show and the comments. The first failure
  // ends the save, with its error for the caller.
  return PlatProfileWriteText(path, kSettingsSection, kKeyHost, values.host) &&
         WriteInt(path, kKeyPort, values.port) &&
         WriteInt(path, kKeyDelay1, values.delay1) &&
         WriteInt(path, kKeyDelay2, values.delay2);
}

bool SaveSettings(const Settings *settings, const PlatWideChar *path) {
  StoredSettings values = {};
  memcpy(values.host, settings->host, sizeof values.host);
  values.port = settings->port;
  values.delay1 = settings->delay1;
  values.delay2 = settings->delay2;
  return SaveSettings(values, path);
}

void ReadShownServer(StoredSettings *shown, const PlatWideChar *path) {
  SettingsSection section;
  ReadSettingsSection(path, &section);
  const SettingsSource from{section, nullptr, nullptr};
  SectionText(section, kKeyHost, kDefaultHost, shown->host, kHostSize);
  char text[kShortValueSize];
  int32_t port = kDefaultPort;
  if (ReadSettingNumber(from, kKeyPort, kLowestPort, kHighestPort, text,
                        &port) || text[0] == '\0')
    shown->port = port;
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
