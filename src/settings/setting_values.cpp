// Map: the notes; key prefixes; a list of buttons; a number key.
#include "settings/setting_values.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>


void Note(Settings *settings, const char *format, ...) {
  SettingsNotes &notes = settings->notes;
  // With every slot used, a further note is only counted in lost, so count stops at
  // kSettingsNoteSlots and the index below stays inside notes.text.
  if (notes.count == kSettingsNoteSlots) {
    ++notes.lost;
    return;
  }
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a long note to its slot and ends it with a NUL; count moves on to the next free
  // slot in the same step.
  vsnprintf(notes.text[notes.count++], kSettingsNoteSize, format, args);
  va_end(args);
}

bool HasValue(const SettingsSource &from, const char *key) {
  const SectionLine *line =
      FindSectionLine(from.section, key, static_cast<uint32_t>(strlen(key)));
  return line != nullptr && line->hasValue && line->valueLength > 0;
}

const ButtonRule *RuleInForce(const SettingsSource &from, const char *button,
                              uint32_t length) {
  if (from.inForce == nullptr) return nullptr;
  return FindButtonRule(from.inForce->press, button, length);
}

bool HasPrefix(const char *key, const char *prefix) {
  const size_t length = strlen(prefix);
  // The length is checked first, so that the comparison never runs past the end of a key shorter
  // than the prefix.
  return strlen(key) >= length &&
         SameWithoutCase(key, prefix, static_cast<uint32_t>(length));
}

bool SameKeyName(const char *a, const char *b) {
  const size_t length = strlen(a);
  return length == strlen(b) &&
         SameWithoutCase(a, b, static_cast<uint32_t>(length));
}

void LoadButtonList(Settings *settings, const SettingsSource &from, char *text,
                    const char *key, uint32_t limit, bool ButtonRule::*flag) {
  SectionText(from.section, key, "", text, kListTextSize);
  uint32_t count = 0;
  bool noted = false;
  ForEachName(settings, key, text, [&](const char *name, uint32_t n) {
    PressOptions &press = settings->press;
    const ButtonRule *known = FindButtonRule(press, name, n);
    // A button that already has the flag takes no place. This comes before the limit check: with a
    // limit of 2, "A,B,A,C" passes over the second A in silence and notes C.
    if (known != nullptr && known->*flag) return;
    if (count == limit) {
      if (!noted)
        Note(settings, "%s names more than %u buttons: \"%.*s\" and later "
             "ones are ignored", key, limit, static_cast<int>(n), name);
      noted = true;
      return;
    }
    AddButtonRule(press, name, n)->*flag = true;
    ++count;
  });
}

bool ReadSettingNumber(const SettingsSource &from, const char *key, int32_t min,
                       int32_t max, char (&text)[kShortValueSize],
                       int32_t *value) {
  SectionText(from.section, key, "", text, sizeof text);
  // A text of 31 characters fills the 32 bytes and is refused even when it was whole, such as a
  // number with many leading zeros. The text stays with the caller, who can tell a bad value from
  // an empty one.
  if (strlen(text) == sizeof text - 1) return false;
  return ParseSettingNumber(text, min, max, value);
}
