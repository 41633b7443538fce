// The keys of presses told by their length or their end: LongPress.<button>,
// Release, ReleaseGapFirst, ReleaseGap, LongSuffix and ReleaseSuffix, each
// read by a reader of the table of keys (settings_keys.h). Read only,
// except the two gaps, which the options dialog writes when the user asks
// it to keep what it learned; absent keys leave every press as it was.
#pragma once

#include <stdint.h>

#include "client/settings_value.h"
#include "settings/key_loaders.h"

// The prefix of the long-press keys, as LongPress.KEY_OK.
inline constexpr char kPrefixLongPress[] = "LongPress.";

// A time of 1 to kLongestTimeKeyMs ms.
void LoadReleaseGapFirst(Settings *settings, const SettingsSource &from,
                         KeyScratch &scratch, const char *key);
void LoadReleaseGap(Settings *settings, const SettingsSource &from,
                    KeyScratch &scratch, const char *key);
// 1 to kSuffixMax printable characters without blanks.
void LoadLongSuffix(Settings *settings, const SettingsSource &from,
                    KeyScratch &scratch, const char *key);
void LoadReleaseSuffix(Settings *settings, const SettingsSource &from,
                       KeyScratch &scratch, const char *key);
// Comma-separated buttons, at most kMaxReleaseButtons.
void LoadRelease(Settings *settings, const SettingsSource &from,
                 KeyScratch &scratch, const char *key);
// One LongPress.<button> key (key is the section's), once ReleaseGapFirst
// is read: above it, at most kLongestTimeKeyMs; at most kMaxLongPressButtons.
void LoadLongPress(Settings *settings, const SettingsSource &from,
                   KeyScratch &scratch, const char *key);
// Counts the rules with a long press or a release, once all are read.
void CountHoldRules(PressOptions &press);
// Traces the hold options in force; nothing when there are none.
void TraceHoldSettings(const Settings &settings, Trace *trace);
// Writes ReleaseGapFirst and ReleaseGap to the section at path; false
// (with the OS error for PlatLastError) when a write failed.
bool SaveReleaseGaps(const PlatWideChar *path, uint32_t firstMs,
                     uint32_t gapMs);
