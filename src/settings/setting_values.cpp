// Map: the notes; key prefixes; a list of buttons; a number key.
#include "settings/setting_values.h"

#include <stdarg.h>
#include <stdio.h>

#include "settings/settings_section.h"

void Note(RcClient *client, const char *format, ...) {
  SettingsNotes &notes = client->settingsNotes;
  if (notes.count == kSettingsNoteSlots) {
    ++notes.lost;
    return;
  }
  va_list args;
  va_start(args, format);
  vsnprintf(notes.text[notes.count++], kSettingsNoteSize, format, args);
  va_end(args);
}

bool HasPrefix(const char *key, const char *prefix) {
  for (uint32_t i = 0; prefix[i] != '\0'; ++i) {
    char c = key[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    char p = prefix[i];
    if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
    if (c != p) return false;
  }
  return true;
}

void LoadButtonList(RcClient *client, const PlatWideChar *path, char *text,
                    const char *key, uint32_t limit, bool ButtonRule::*flag) {
  PlatProfileReadText(path, kSettingsSection, key, "", text, kListTextSize);
  uint32_t count = 0;
  bool noted = false;
  ForEachName(client, key, text, [&](const char *name, uint32_t n) {
    PressOptions &press = client->press;
    const ButtonRule *known = FindButtonRule(press, name, n);
    if (known != nullptr && known->*flag) return;
    if (count == limit) {
      if (!noted)
        Note(client, "%s names more than %u buttons: \"%.*s\" and later "
             "ones are ignored", key, limit, static_cast<int>(n), name);
      noted = true;
      return;
    }
    AddButtonRule(press, name, n)->*flag = true;
    ++count;
  });
}

bool ReadSettingNumber(const PlatWideChar *path, const char *key, int32_t min,
                       int32_t max, char (&text)[kShortValueSize],
                       int32_t *value) {
  PlatProfileReadText(path, kSettingsSection, key, "", text, sizeof text);
  if (strlen(text) == sizeof text - 1) return false;
  return ParseSettingNumber(text, min, max, value);
}
