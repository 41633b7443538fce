// The press options of a client: the new-press rule, the remotes heard, and
// the buttons with repeat rules of their own. LoadSettings fills them at
// RcStart; afterwards only the worker reads them, so they need no atomics.
// Every table has a fixed size, so the event path never allocates.
#pragma once

#include <stdint.h>
#include <string.h>

// Limits of the lists; entries past them are ignored (and traced).
static const uint32_t kMaxRemotes = 8;
static const uint32_t kMaxNoRepeatButtons = 32;
static const uint32_t kMaxDelayButtons = 32;
// A button can be in both lists, so the table holds the two limits.
static const uint32_t kMaxButtonRules = kMaxNoRepeatButtons + kMaxDelayButtons;
// The longest remote or button name a list can hold, in bytes.
static const uint32_t kOptionNameSize = 64;

struct OptionName {
  uint32_t length;
  char text[kOptionNameSize]; // not NUL-terminated when it is full
};

// What one button does apart from the global rule.
struct ButtonRule {
  OptionName name;
  bool noRepeat;  // lines with a repeat count above 0 are dropped
  bool hasDelay1; // delay1 replaces the global Delay1 for this button
  bool hasDelay2;
  int32_t delay1;
  int32_t delay2;
};

// All zero is today's behaviour: no new-press rule, every remote heard, no
// button rule.
struct PressOptions {
  bool newPressFromCount;
  uint32_t remoteCount; // 0: every remote is heard
  OptionName remotes[kMaxRemotes];
  uint32_t ruleCount;
  ButtonRule rules[kMaxButtonRules];
};

inline bool SameName(const OptionName &name, const char *text,
                     uint32_t length) {
  return name.length == length && memcmp(name.text, text, length) == 0;
}

// The rule of this button, or null when it has none.
inline const ButtonRule *FindButtonRule(const PressOptions &options,
                                        const char *name, uint32_t length) {
  for (uint32_t i = 0; i < options.ruleCount; ++i)
    if (SameName(options.rules[i].name, name, length)) return &options.rules[i];
  return nullptr;
}

// Settings values that were ignored, kept until the trace exists (the trace
// is opened after the settings are read). Notes past the limit are counted.
static const uint32_t kSettingsNoteSlots = 8;
static const uint32_t kSettingsNoteSize = 160;

struct SettingsNotes {
  uint32_t count;
  uint32_t lost; // notes that found every slot taken
  char text[kSettingsNoteSlots][kSettingsNoteSize];
};
