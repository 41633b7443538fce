// Map: the verdicts' words; the time rule (FilterButton); a button it does
// not judge (NoteButton).
#include "presses/repeat_filter.h"

#include <string.h>

const char *VerdictText(FilterVerdict verdict) {
  switch (verdict) {
  case kPassOtherButton: return "another button";
  case kPassDelayOver: return "delay over";
  case kPassNewPress: return "new press (repeat count 0)";
  case kDropTooSoonAfterPress: return "too soon after the first press";
  case kDropTooSoonAfterRepeat: return "too soon after the last repeat";
  case kDropOtherRemote: return "other remote";
  case kDropNoRepeat: return "no-repeat button";
  case kDropNameTooLong: return "name too long";
  case kDropHeldForLength: return "long-press button: its press decides";
  case kVerdictCount: break;
  }
  return "?";
}

FilterVerdict FilterButton(RepeatFilterState &state, const char *name,
                           uint32_t length, uint32_t now, int32_t delay1,
                           int32_t delay2, bool newPress) {
  if (length >= kButtonNameSize) return kDropNameTooLong;
  const bool same = length == state.lastLength && length != 0 &&
                    memcmp(state.lastButton, name, length) == 0;
  FilterVerdict verdict = kPassOtherButton;
  if (!same) {
    state.firstDelayPending = true;
    memcpy(state.lastButton, name, length);
    state.lastButton[length] = '\0';
    state.lastLength = length;
  } else {
    // A negative delay compares as a huge unsigned number, so that button's
    // repeats are then never passed on; the wrap of the tick count is taken
    // care of by the unsigned subtraction.
    const uint32_t elapsed = now - state.lastButtonTime;
    if (newPress) {
      verdict = kPassNewPress;
    } else {
      // After a gap of 10 s since the last pass the line is a first
      // repeat again: Delay1 judges it, its length and its sign alike.
      const bool firstRepeat =
          state.firstDelayPending || elapsed >= kRearmGapMs;
      const uint32_t limit = static_cast<uint32_t>(firstRepeat ? delay1 : delay2);
      if (elapsed < limit)
        return firstRepeat ? kDropTooSoonAfterPress : kDropTooSoonAfterRepeat;
      verdict = kPassDelayOver;
    }
    // A new press starts the time rule afresh: its own repeats wait the
    // first delay again, as a first press's do.
    state.firstDelayPending = newPress || elapsed >= kRearmGapMs;
  }
  state.lastButtonTime = now;
  return verdict;
}

void NoteButton(RepeatFilterState &state, const char *name, uint32_t length,
                uint32_t now) {
  if (length >= kButtonNameSize) return;
  memcpy(state.lastButton, name, length);
  state.lastButton[length] = '\0';
  state.lastLength = length;
  state.firstDelayPending = true;
  state.lastButtonTime = now;
}
