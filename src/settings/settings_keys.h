// The one table of the settings keys: each key's name, its reader, its
// comparison and its words, its default and when a change of it counts, as
// README's settings table gives them. Loading (settings_store), the
// comparison of a change (settings_change), the trace's change line and the
// replay tool's print all walk it, so a key is added as one row.
#pragma once

#include <stdint.h>

#include "settings/key_loaders.h"
#include "settings/key_words.h"

// When a change of the key counts while the client runs.
enum KeyTakesEffect : uint32_t {
  kTakesAtOnce,    // at once: the connection moves to the new server
  kTakesNextEvent, // from the next event
  kTakesNextLine,  // from the next line; a press under way keeps its hold
                   // rules until it ends
  kTakesNextStart, // at the next RcStart
};

struct SettingsKey {
  // The key, or for a family of per-button keys its prefix with the dot
  // ("Delay1."), each key of it naming a button ("Delay1.KEY_UP").
  const char *name;
  bool perButton;
  // The default as README's table gives it.
  const char *defaultText;
  // A value of the key's range other than the default (for a per-button
  // key, the value of the button KEY_EXAMPLE), which the tests put in the
  // file alone.
  const char *example;
  KeyTakesEffect takes;
  bool press; // a press option: a press under way keeps its own copy
  KeyLoad load;
  KeyCompare compare;
  KeyShow show;
};

// The rows in the order they are read: the per-button families last, read
// in one walk of the section's keys in their order (a long press is above
// ReleaseGapFirst, which is read before it).
extern const SettingsKey kSettingsKeys[];
extern const uint32_t kSettingsKeyCount;

// When a change counts, in README's words.
const char *KeyTakesEffectWords(KeyTakesEffect takes);

// The row of a key of the section ("Delay1.KEY_UP" is Delay1.'s), or null.
const SettingsKey *FindSettingsKey(const char *key);
