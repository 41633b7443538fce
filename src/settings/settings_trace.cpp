// The settings in force as a start traces them: the press options, the
// hold options and every note of what was ignored.
#include "settings/hold_settings.h"
#include "settings/press_settings.h"

#include <stdio.h>

#include "settings/settings_keys.h"

namespace {
// Room for the remotes heard by name in the press options' line.
const size_t kTraceRemotesSize = 160;
} // namespace

void TraceHoldSettings(const Settings &settings, Trace *trace) {
  const PressOptions &press = settings.press;
  if (press.holdCount == 0) return;
  uint32_t longs = 0, releases = 0;
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    longs += press.rules[i].hasLong ? 1 : 0;
    releases += press.rules[i].release ? 1 : 0;
  }
  TraceLine(trace, "hold options: %u long-press buttons (suffix %s), "
            "%u release buttons (suffix %s); a press ends after %u ms without "
            "a line before its first repeat, %u ms after it", longs,
            press.longSuffix, releases, press.releaseSuffix,
            press.releaseGapFirstMs, press.releaseGapMs);
}

void TracePressSettings(const Settings &settings, Trace *trace) {
  const PressOptions &press = settings.press;
  uint32_t noRepeat = 0, ownDelays = 0;
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    noRepeat += press.rules[i].noRepeat ? 1 : 0;
    ownDelays += press.rules[i].hasDelay1 || press.rules[i].hasDelay2 ? 1 : 0;
  }
  // The remotes by name, as the Remotes key lists them ("all": no key).
  char remotes[kTraceRemotesSize];
  const SettingsKey *row = FindSettingsKey("Remotes");
  if (row != nullptr) row->show(settings, remotes, sizeof remotes);
  else snprintf(remotes, sizeof remotes, "%u", press.remoteCount);
  if (press.newPressFromCount || press.remoteCount != 0 || press.ruleCount != 0)
    TraceLine(trace, "press options: NewPressFromCount %s, remotes heard: "
              "%s, %u no-repeat buttons, %u buttons with delays of their own",
              press.newPressFromCount ? "on" : "off", remotes, noRepeat,
              ownDelays);
  TraceHoldSettings(settings, trace);
  const SettingsNotes &notes = settings.notes;
  for (uint32_t i = 0; i < notes.count; ++i)
    TraceLine(trace, "settings: %s", notes.text[i]);
  if (notes.lost != 0)
    TraceLine(trace, "settings: %u more values ignored", notes.lost);
}
