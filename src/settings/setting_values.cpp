// Map: the notes; key prefixes; whole numbers.
#include "settings/setting_values.h"

#include <stdarg.h>
#include <stdio.h>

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

