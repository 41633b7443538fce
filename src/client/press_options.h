// The press options of a client: the new-press rule, the remotes heard, the
// buttons with repeat rules of their own, and the buttons whose presses are
// told by their length (long press) or their end (release). LoadSettings fills them at
// RcStart; afterwards only the worker reads them, so they need no atomics.
// Every table has a fixed size, so the event path never allocates.
#pragma once

#include <stdint.h>
#include <string.h>

// Limits of the lists; entries past them are ignored (and traced).
static const uint32_t kMaxRemotes = 8;
static const uint32_t kMaxNoRepeatButtons = 32;
static const uint32_t kMaxDelayButtons = 32;
static const uint32_t kMaxLongPressButtons = 16;
static const uint32_t kMaxReleaseButtons = 16;
// A button can be in every list, so the table holds all the limits.
static const uint32_t kMaxButtonRules = kMaxNoRepeatButtons + kMaxDelayButtons +
                                        kMaxLongPressButtons + kMaxReleaseButtons;
// The longest remote or button name a list can hold, in bytes.
static const uint32_t kOptionNameSize = 64;
// The longest suffix of a generated name (LongSuffix, ReleaseSuffix), in
// bytes, and its storage with the NUL.
static const uint32_t kSuffixMax = 15;
static const uint32_t kSuffixSize = kSuffixMax + 1;
// The defaults of the press-end keys: a press has ended when no line of its
// button has come for ReleaseGapFirst ms while its first repeat has not
// come yet (some remotes wait longer before the first repeat than between
// later ones), or for ReleaseGap ms after it (common remotes repeat about
// every 110 ms: more than two repeats missed).
static const uint32_t kDefaultReleaseGapFirstMs = 500;
static const uint32_t kDefaultReleaseGapMs = 300;
// The longest LongPress time taken, and the gaps' longest.
static const uint32_t kLongestTimeKeyMs = 60000;
inline constexpr char kDefaultLongSuffix[] = "_LONG";
inline constexpr char kDefaultReleaseSuffix[] = "_UP";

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
  // Long press: one name per press, the button's own at a press's end
  // when it was shorter than longMs, else the long name at longMs.
  bool hasLong;
  uint32_t longMs;
  // Release: the release name after all a press posted, at its end.
  bool release;
  // The names this rule posts, in the process's name store, kept when the
  // client starts (null until then, or when no room was left).
  const char *ownName;
  const char *longName;
  const char *releaseName;
};

inline bool IsHoldRule(const ButtonRule &rule) {
  return rule.hasLong || rule.release;
}

// The button rules are found through a small hash table, at most half
// full, so that a line's button costs one probe or two, however many rules.
static const uint32_t kRuleIndexSlots = 256;
static_assert(kRuleIndexSlots >= 2 * kMaxButtonRules, "at most half full");
static_assert(kMaxButtonRules < 256, "a rule's number + 1 fits the index");

// All zero is the time rule alone: no new-press rule, every remote heard, no
// button rule, no press told by its length or end (the gaps and suffixes
// count only for those, and are set by the settings reader).
struct PressOptions {
  bool newPressFromCount;
  uint32_t remoteCount; // 0: every remote is heard
  OptionName remotes[kMaxRemotes];
  uint32_t ruleCount;
  ButtonRule rules[kMaxButtonRules];
  uint8_t ruleIndex[kRuleIndexSlots]; // a rule's number + 1; 0 is free
  uint32_t holdCount; // rules with a long press or a release
  uint32_t releaseGapFirstMs;
  uint32_t releaseGapMs;
  char longSuffix[kSuffixSize];
  char releaseSuffix[kSuffixSize];
  uint32_t longSuffixLength;
  uint32_t releaseSuffixLength;
};

// Whether name is text, whose ends (NameEnds) the caller worked out once
// for all the names it compares it with.
inline bool SameNameWithEnds(const OptionName &name, const char *text,
                             uint32_t length, uint64_t head, uint64_t tail) {
  const uint32_t kBothEnds = 16;
  if (name.length != length || head != name.head || tail != name.tail)
    return false;
  // The two ends cover every byte of a name of up to 16 bytes.
  return length <= kBothEnds ||
         memcmp(name.text + 8, text + 8, length - kBothEnds) == 0;
}

inline bool SameName(const OptionName &name, const char *text,
                     uint32_t length) {
  uint64_t head, tail;
  NameEnds(text, length, &head, &tail);
  return SameNameWithEnds(name, text, length, head, tail);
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
    if (SameNameWithEnds(rule.name, name, length, head, tail)) return &rule;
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
