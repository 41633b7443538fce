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

// A name of a list, with its first and last eight bytes as numbers: the
// event path compares a line's name with a list's names on every event,
// and two number comparisons settle most of them without a byte loop.
struct OptionName {
  uint32_t length;
  uint64_t head; // the first min(8, length) bytes, the rest zero
  uint64_t tail; // the last min(8, length) bytes, the rest zero
  char text[kOptionNameSize]; // not NUL-terminated when it is full
};

// The first and last min(8, length) bytes of text, as the fields hold them.
inline void NameEnds(const char *text, uint32_t length, uint64_t *head,
                     uint64_t *tail) {
  const uint32_t kWord = 8;
  *head = 0;
  *tail = 0;
  if (length >= kWord) {
    memcpy(head, text, kWord);
    memcpy(tail, text + length - kWord, kWord);
    return;
  }
  for (uint32_t i = 0; i < length; ++i)
    *head |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  *tail = *head;
}

// Fills name from text (at most kOptionNameSize bytes).
inline void SetOptionName(OptionName &name, const char *text, uint32_t length) {
  name.length = length;
  memcpy(name.text, text, length);
  NameEnds(text, length, &name.head, &name.tail);
}

// What one button does apart from the global rule.
struct ButtonRule {
  OptionName name;
  bool noRepeat;  // lines with a repeat count above 0 are dropped
  bool hasDelay1; // delay1 replaces the global Delay1 for this button
  bool hasDelay2;
  int32_t delay1;
  int32_t delay2;
};

// The button rules are found through a small hash table, at most half
// full, so that a line's button costs one probe or two, however many rules.
static const uint32_t kRuleIndexSlots = 2 * kMaxButtonRules;

// All zero is today's behaviour: no new-press rule, every remote heard, no
// button rule.
struct PressOptions {
  bool newPressFromCount;
  uint32_t remoteCount; // 0: every remote is heard
  OptionName remotes[kMaxRemotes];
  uint32_t ruleCount;
  ButtonRule rules[kMaxButtonRules];
  uint8_t ruleIndex[kRuleIndexSlots]; // a rule's number + 1; 0 is free
};

inline bool SameName(const OptionName &name, const char *text,
                     uint32_t length) {
  const uint32_t kBothEnds = 16;
  if (name.length != length) return false;
  uint64_t head, tail;
  NameEnds(text, length, &head, &tail);
  if (head != name.head || tail != name.tail) return false;
  // The two ends cover every byte of a name of up to 16 bytes.
  return length <= kBothEnds ||
         memcmp(name.text + 8, text + 8, length - kBothEnds) == 0;
}

// Where a name's probe in the rule index begins.
inline uint32_t RuleSlot(uint64_t head, uint64_t tail, uint32_t length) {
  static_assert((kRuleIndexSlots & (kRuleIndexSlots - 1)) == 0,
                "the index size is a power of two");
  const uint64_t kMix = 0x9E3779B97F4A7C15ull; // 2^64 / the golden ratio
  const uint64_t mixed = (head ^ (tail * kMix) ^ length) * kMix;
  return static_cast<uint32_t>(mixed >> 32) & (kRuleIndexSlots - 1);
}

// The rule of this button, or null when it has none.
inline const ButtonRule *FindButtonRule(const PressOptions &options,
                                        const char *name, uint32_t length) {
  uint64_t head, tail;
  NameEnds(name, length, &head, &tail);
  for (uint32_t slot = RuleSlot(head, tail, length);;
       slot = (slot + 1) & (kRuleIndexSlots - 1)) {
    const uint32_t entry = options.ruleIndex[slot];
    if (entry == 0) return nullptr;
    const ButtonRule &rule = options.rules[entry - 1];
    if (rule.name.head == head && rule.name.tail == tail &&
        SameName(rule.name, name, length))
      return &rule;
  }
}

// The rule of this button, made (and indexed) when it has none yet; null
// when the table is full. Names longer than kOptionNameSize are not taken.
inline ButtonRule *AddButtonRule(PressOptions &options, const char *name,
                                 uint32_t length) {
  if (const ButtonRule *found = FindButtonRule(options, name, length))
    return const_cast<ButtonRule *>(found);
  if (options.ruleCount == kMaxButtonRules || length > kOptionNameSize)
    return nullptr;
  ButtonRule &rule = options.rules[options.ruleCount++];
  rule = ButtonRule();
  SetOptionName(rule.name, name, length);
  uint32_t slot = RuleSlot(rule.name.head, rule.name.tail, length);
  while (options.ruleIndex[slot] != 0) slot = (slot + 1) & (kRuleIndexSlots - 1);
  options.ruleIndex[slot] = static_cast<uint8_t>(options.ruleCount);
  return &rule;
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
