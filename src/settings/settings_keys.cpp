// The rows of the table of keys, in the order README's settings table has
// them; when a change counts, in words; the search for a section key's row.
#include "settings/settings_keys.h"

#include "settings/global_settings.h"
#include "settings/hold_settings.h"
#include "settings/press_settings.h"

// The fields are set by position: the first bool of a row is perButton, the second is press, which
// makes CompareSettings set change->press when the row finds a difference. LoadSettings calls the
// readers of the single keys in this order, while the per-button rows are reached through
// FindSettingsKey, in the order of the section's own keys.
const SettingsKey kSettingsKeys[] = {
    {"Host", false, "127.0.0.1", "10.0.0.2", kTakesAtOnce, false, LoadHost,
     CompareServer, ShowHost},
    // Compared with Host: both choose the server.
    {"Port", false, "8765", "9000", kTakesAtOnce, false, LoadPort,
     CompareNothing, ShowPort},
    {"FailBack", false, "1", "0", kTakesNextStart, false, LoadFailBack,
     CompareTrace, ShowFailBack},
    {"Delay1", false, "1000", "600", kTakesNextEvent, false, LoadDelay1,
     CompareDelay1, ShowDelay1},
    {"Delay2", false, "200", "150", kTakesNextEvent, false, LoadDelay2,
     CompareDelay2, ShowDelay2},
    {"Trace", false, "none", "other.txt", kTakesNextStart, false,
     LoadTracePath, CompareTrace, ShowTrace},
    {"NewPressFromCount", false, "absent (off)", "1", kTakesNextLine, true,
     LoadNewPress, CompareNewPress, ShowNewPress},
    {"Remotes", false, "absent (all)", "TV", kTakesNextLine, true,
     LoadRemotes, CompareRemotes, ShowRemotes},
    {"NoRepeat", false, "absent (none)", "KEY_EXAMPLE", kTakesNextLine, true,
     LoadNoRepeat, CompareNoRepeat, ShowNoRepeat},
    {"Release", false, "absent (none)", "KEY_EXAMPLE", kTakesNextLine, true,
     LoadRelease, CompareRelease, ShowRelease},
    {"ReleaseGapFirst", false, "500", "250", kTakesNextLine, true,
     LoadReleaseGapFirst, CompareGapFirst, ShowGapFirst},
    {"ReleaseGap", false, "300", "150", kTakesNextLine, true, LoadReleaseGap,
     CompareGap, ShowGap},
    {"LongSuffix", false, "_LONG", "_HELD", kTakesNextLine, true,
     LoadLongSuffix, CompareLongSuffix, ShowLongSuffix},
    {"ReleaseSuffix", false, "_UP", "_OFF", kTakesNextLine, true,
     LoadReleaseSuffix, CompareReleaseSuffix, ShowReleaseSuffix},
    {kPrefixDelay1, true, "absent (the global delays)", "600", kTakesNextLine,
     true, LoadButtonDelay, CompareButtonDelay1, ShowButtonDelay1},
    {kPrefixDelay2, true, "absent (the global delays)", "150", kTakesNextLine,
     true, LoadButtonDelay, CompareButtonDelay2, ShowButtonDelay2},
    {kPrefixLongPress, true, "absent (none)", "800", kTakesNextLine, true,
     LoadLongPress, CompareLongPress, ShowLongPress},
};

// Taken from the array itself, so a new row is counted without an edit here.
const uint32_t kSettingsKeyCount = sizeof kSettingsKeys / sizeof kSettingsKeys[0];

const char *KeyTakesEffectWords(KeyTakesEffect takes) {
  switch (takes) {
  case kTakesAtOnce:
    return "at once: the connection moves to the new server";
  case kTakesNextEvent:
    return "at the next event";
  case kTakesNextLine:
    return "at once, from the next line (a press under way keeps its hold "
           "rules until it ends)";
  // This case leaves the switch for the return at the end, which also answers for a value that is
  // none of the enumerators.
  case kTakesNextStart:
    break;
  }
  return "at the next `RcStart`";
}

const SettingsKey *FindSettingsKey(const char *key) {
  for (uint32_t i = 0; i < kSettingsKeyCount; ++i) {
    const SettingsKey &row = kSettingsKeys[i];
    // A family matches by its prefix, dot included, and a single key by its whole name.
    // "Delay1.KEY_UP" has 13 characters against the 6 of "Delay1", so that row is passed over and
    // "Delay1." takes it; a plain "Delay1" lacks the dot and stays with the single key.
    const bool match = row.perButton ? HasPrefix(key, row.name)
                                     : SameKeyName(key, row.name);
    if (match) return &row;
  }
  // A key of the section that no row knows ends here, and LoadSettings passes over it without a
  // note.
  return nullptr;
}
