// Map: the notes; key prefixes; a list of buttons; whole numbers.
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

bool ParseDelayText(const char *text, int32_t *value) {
  const char *at = text;
  while (IsBlank(*at)) ++at;
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  // The magnitude of the most negative 32-bit value is one more than the
  // largest positive one.
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  const char *digits = at;
  while (*at >= '0' && *at <= '9') {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
    if (magnitude > limit) return false;
    ++at;
  }
  if (at == digits) return false;
  while (IsBlank(*at)) ++at;
  if (*at != '\0') return false;
  *value = negative ? static_cast<int32_t>(0 - magnitude)
                    : static_cast<int32_t>(magnitude);
  return true;
}

