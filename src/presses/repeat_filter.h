// The repeat filter's time rule: decides which events of a held button
// pass by the time since the last one passed on, and names every verdict.
#pragma once

#include <stdint.h>

static const uint32_t kButtonNameSize = 4096;
// After a gap this long, the next repeat waits the first delay again.
static const uint32_t kRearmGapMs = 10000;

// What the filter made of one event. The passes come first, so that
// IsPass is one comparison.
enum FilterVerdict : uint32_t {
  kPassOtherButton,        // not the button passed on last
  kPassDelayOver,          // the same button, its delay was over
  kPassNewPress,           // repeat count 0, with NewPressFromCount
  kDropTooSoonAfterPress,  // the same button within its first delay
  kDropTooSoonAfterRepeat, // the same button within its second delay
  kDropOtherRemote,        // a remote not named in Remotes
  kDropNoRepeat,           // a repeat of a NoRepeat button
  kDropNameTooLong,        // cannot come from a line
  kDropHeldForLength,      // a long-press button's line: its press decides
  kVerdictCount,
};

inline bool IsPass(FilterVerdict verdict) {
  return verdict < kDropTooSoonAfterPress;
}

// A few words on the verdict, as the replay tool prints it.
const char *VerdictText(FilterVerdict verdict);

// Kept across clients and connections. All zero is the state of a newly
// loaded module: no button passed on yet (lastLength 0 matches no name, and
// a name that differs from the last one re-arms the first delay anyway).
// The filter keeps its own copy of the last name, apart from the posted
// text, which the name store keeps.
struct RepeatFilterState {
  uint32_t lastLength;     // strlen(lastButton), to skip most comparisons
  uint32_t lastButtonTime; // tick count when lastButton was passed on
  bool firstDelayPending;  // the next repeat waits delay1, not delay2
  char lastButton[kButtonNameSize];
};

inline const char *LastButton(const RepeatFilterState &state) {
  return state.lastButton;
}

// The time rule itself, with the time and the delays given. A new press
// (the repeat count rule) passes whatever the time; every pass updates the
// state alike, and a drop changes nothing.
FilterVerdict FilterButton(RepeatFilterState &state, const char *name,
                           uint32_t length, uint32_t now, int32_t delay1,
                           int32_t delay2, bool newPress);

// A line of a button that the time rule does not judge (a long-press
// button's, whose press decides) is still the last button for it: the
// next line of another button passes as another button, and this one's
// next judged line waits the first delay.
void NoteButton(RepeatFilterState &state, const char *name, uint32_t length,
                uint32_t now);
