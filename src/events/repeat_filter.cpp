// Map: the verdicts' words; the time rule (FilterButton); then, for a line
// that passes the press rules and the time rule, the post rate's bound, the
// name's stored copy and the post (DispatchButton).
#include "events/repeat_filter.h"

#include <string.h>

#include "RcModule.h"
#include "events/event_line.h"
#include "events/press_rules.h"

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
      const uint32_t limit = static_cast<uint32_t>(
          state.firstDelayPending ? delay1 : delay2);
      if (elapsed < limit)
        return state.firstDelayPending ? kDropTooSoonAfterPress
                                       : kDropTooSoonAfterRepeat;
      verdict = kPassDelayOver;
    }
    // A new press updates the state as any pass of the same button does.
    state.firstDelayPending = elapsed >= kRearmGapMs;
  }
  state.lastButtonTime = now;
  return verdict;
}

Dispatched DispatchButton(ButtonOutput &output, RcClient &client,
                          ConnectionPresses &connection, const EventLine &line) {
  ClientCounters &counters = client.counters;
  const uint32_t now = PlatTickCount();
  Dispatched result = {
      JudgeEvent(output.filter, connection, client.press, line, now,
                 client.delay1.load(std::memory_order_relaxed),
                 client.delay2.load(std::memory_order_relaxed)),
      false};
  if (!IsPass(result.verdict)) {
    ++counters.filtered;
    return result;
  }
  if (!TakePost(output.budget, now)) {
    ++counters.overRate;
    return result;
  }
  // Never a pointer to text that may change: a name that cannot be kept
  // is not posted at all.
  const char *kept = KeepName(output.names, line.button, line.buttonLength);
  if (kept == nullptr) {
    if (counters.namesNotKept++ == 0)
      TraceLine(client.trace, "the module keeps %u distinct names (%u KiB) "
                "and has no room for more: new names are not posted",
                kNameStoreNames, kNameStoreBytes / 1024);
    return result;
  }
  const PlatWindow window = output.window.load(std::memory_order_relaxed);
  if (!PlatPostMessage(window, RC_BUTTON_MESSAGE, RC_BUTTON_EVENT,
                       reinterpret_cast<intptr_t>(kept))) {
    ++counters.postsFailed;
    result.hostGone = HostWindowGone(client, window);
    return result;
  }
  ++counters.posted;
  return result;
}
