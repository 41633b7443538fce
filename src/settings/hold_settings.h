// The keys of presses told by their length or their end: LongPress.<button>,
// Release, ReleaseGapFirst, ReleaseGap, LongSuffix and ReleaseSuffix. Read
// only, except the two gaps, which the options dialog writes when the user
// asks it to keep what it learned; absent keys leave every press as it was.
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/setting_values.h"

// The prefix of the long-press keys, as LongPress.KEY_OK.
inline constexpr char kPrefixLongPress[] = "LongPress.";

// The defaults, then ReleaseGapFirst, ReleaseGap, the suffixes and Release
// from the section; text is scratch of kListTextSize bytes.
void LoadHoldSettings(Settings *settings, const SettingsSource &from,
                      char *text);
// One LongPress.<button> key, after LoadHoldSettings; counts the buttons
// given a long press so far.
void LoadLongPress(Settings *settings, const SettingsSource &from,
                   const char *key, uint32_t *count);
// Counts the rules with a long press or a release, once all are read.
void CountHoldRules(PressOptions &press);
// Traces the hold options in force; nothing when there are none.
void TraceHoldSettings(const Settings &settings, Trace *trace);
// Writes ReleaseGapFirst and ReleaseGap to the section at path; failures
// are silent, as every write of the settings is.
void SaveReleaseGaps(const PlatWideChar *path, uint32_t firstMs,
                     uint32_t gapMs);
