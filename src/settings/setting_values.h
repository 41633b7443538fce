// Reading the values of the press keys: notes on values that were ignored,
// key prefixes, comma-separated lists and whole numbers.
#pragma once

#include <stdint.h>
#include <string.h>

#include "client/settings_value.h"
#include "settings/setting_number.h"
#include "settings/section_reader.h"

// Room for a switch or a number as typed, with its NUL.
static const uint32_t kShortValueSize = 32;
// How much of a bad value a note shows.
static const int kShownValue = 24;
// The most text read of one list value, its NUL included.
static const uint32_t kListTextSize = 4096;

// What the settings are read from: the section as parsed, and while the
// client runs the settings in force (null at a start), whose value a bad
// one in a change leaves in place, where at a start the default stays;
// and the one key read in UTF-16 from the file (Trace, at most
// kTracePathSize + 1 characters with its NUL; null: not read).
struct SettingsSource {
  const SettingsSection &section;
  const Settings *inForce;
  const PlatWideChar *traceWide;
};

// True when key is in the section with a value that is not empty (an empty
// one reads as an absent key).
bool HasValue(const SettingsSource &from, const char *key);
// The rule in force for the button, or null (also at a start).
const ButtonRule *RuleInForce(const SettingsSource &from, const char *button,
                              uint32_t length);

// A value that was ignored, kept in settings->notes for the trace.
void Note(Settings *settings, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// True when key begins with prefix, without regard to case, as the profile
// API compares key names.
bool HasPrefix(const char *key, const char *prefix);
// True when a and b are one key name, without regard to case.
bool SameKeyName(const char *a, const char *b);

// Reads the comma-separated list of buttons under key into the rules, each
// given flag, at most limit of them (the rest noted once); text is scratch
// of kListTextSize bytes.
void LoadButtonList(Settings *settings, const SettingsSource &from, char *text,
                    const char *key, uint32_t limit, bool ButtonRule::*flag);

// Reads key's value into text and takes it as a number of min to max under
// the one rule (setting_number.h) into *value; false, with *value
// untouched, for anything else. A value that fills text may have been cut,
// so it is no number. An empty text means the key is absent or empty.
bool ReadSettingNumber(const SettingsSource &from, const char *key, int32_t min,
                       int32_t max, char (&text)[kShortValueSize],
                       int32_t *value);

// Calls take(name, length) for each name of a comma-separated list, with
// blanks around it trimmed and empty items skipped. A name too long for a
// list entry is noted and skipped. A value that filled the whole buffer
// may have been cut inside its last name, so that name is left out.
template <typename Take>
void ForEachName(Settings *settings, const char *key, const char *text,
                 Take take) {
  const size_t total = strlen(text);
  const bool cut = total == kListTextSize - 1;
  const char *at = text;
  for (;;) {
    const char *comma = strchr(at, ',');
    const char *end = comma != nullptr ? comma : text + total;
    const char *first = at;
    const char *last = end;
    while (first < last && IsBlank(*first)) ++first;
    while (last > first && IsBlank(last[-1])) --last;
    const uint32_t length = static_cast<uint32_t>(last - first);
    if (cut && comma == nullptr) {
      Note(settings, "%s is longer than %u bytes: the rest from \"%.*s\" is "
           "ignored", key, kListTextSize - 1, kShownValue, first);
    } else if (length > kOptionNameSize) {
      Note(settings, "%s: the name \"%.*s...\" is longer than %u bytes, ignored",
           key, kShownValue, first, kOptionNameSize);
    } else if (length > 0) {
      take(first, length);
    }
    if (comma == nullptr) break;
    at = comma + 1;
  }
}
