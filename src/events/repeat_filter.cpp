// Map: the repeat rule (FilterButton); then, for a button that passes, the
// post rate's bound, the name's stored copy and the post (DispatchButton).
#include "events/repeat_filter.h"

#include <string.h>

#include "RcModule.h"

bool FilterButton(RepeatFilterState &state, const char *name, uint32_t length,
                  uint32_t now, int32_t delay1, int32_t delay2) {
  if (length >= kButtonNameSize) return false; // cannot come from a line
  const bool same = length == state.lastLength && length != 0 &&
                    memcmp(state.lastButton, name, length) == 0;
  if (!same) {
    state.firstDelayPending = true;
  } else {
    // A negative delay compares as a huge unsigned number, so that button's
    // repeats are then never passed on; the wrap of the tick count is taken
    // care of by the unsigned subtraction.
    const uint32_t limit = static_cast<uint32_t>(
        state.firstDelayPending ? delay1 : delay2);
    const uint32_t elapsed = now - state.lastButtonTime;
    if (elapsed < limit) return false;
    state.firstDelayPending = elapsed >= kRearmGapMs;
  }
  state.lastButtonTime = now;
  memcpy(state.lastButton, name, length);
  state.lastButton[length] = '\0';
  state.lastLength = length;
  return true;
}

bool DispatchButton(ButtonOutput &output, RcClient &client, const char *name,
                    uint32_t length) {
  ClientCounters &counters = client.counters;
  const uint32_t now = PlatTickCount();
  if (!FilterButton(output.filter, name, length, now,
                    client.delay1.load(std::memory_order_relaxed),
                    client.delay2.load(std::memory_order_relaxed))) {
    ++counters.filtered;
    return true;
  }
  if (!TakePost(output.budget, now)) {
    ++counters.overRate;
    return true;
  }
  // Never a pointer to text that may change: a name that cannot be kept
  // is not posted at all.
  const char *kept = KeepName(output.names, name, length);
  if (kept == nullptr) {
    if (counters.namesNotKept++ == 0)
      TraceLine(client.trace, "the module keeps %u distinct names (%u KiB) "
                "and has no room for more: new names are not posted",
                kNameStoreNames, kNameStoreBytes / 1024);
    return true;
  }
  const PlatWindow window = output.window.load(std::memory_order_relaxed);
  if (!PlatPostMessage(window, RC_BUTTON_MESSAGE, RC_BUTTON_EVENT,
                       reinterpret_cast<intptr_t>(kept))) {
    ++counters.postsFailed;
    return !HostWindowGone(client, window);
  }
  ++counters.posted;
  return true;
}
