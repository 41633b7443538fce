#include "events/repeat_filter.h"

#include <string.h>

#include "RcModule.h"

const char *FilterButton(RepeatFilterState &state, NameRing &ring,
                         const char *name,
                         uint32_t length, uint32_t now, int32_t delay1,
                         int32_t delay2) {
  if (length >= kButtonNameSize) return nullptr; // cannot come from a line
  const char *last = LastButton(state, ring);
  const bool same = length == state.lastLength && length != 0 &&
                    memcmp(last, name, length) == 0;
  if (!same) {
    state.firstDelayPending = true;
  } else {
    // A negative delay compares as a huge unsigned number, so that button's
    // repeats are then never passed on; the wrap of the tick count is taken
    // care of by the unsigned subtraction.
    const uint32_t limit = static_cast<uint32_t>(
        state.firstDelayPending ? delay1 : delay2);
    const uint32_t elapsed = now - state.lastButtonTime;
    if (elapsed < limit) return nullptr;
    state.firstDelayPending = elapsed >= kRearmGapMs;
  }
  state.lastButtonTime = now;
  state.lastSlot = (state.lastSlot + 1) % kNameRingSlots;
  char *slot = ring.names[state.lastSlot];
  memcpy(slot, name, length);
  slot[length] = '\0';
  state.lastLength = length;
  return slot;
}

bool DispatchButton(ButtonOutput &output, const RcClient &client,
                    const char *name, uint32_t length) {
  const uint32_t now = PlatTickCount();
  const char *passed =
      FilterButton(output.filter, output.names, name, length, now,
                   client.delay1.load(std::memory_order_relaxed),
                   client.delay2.load(std::memory_order_relaxed));
  if (passed == nullptr) return false;
  PlatPostMessage(output.window.load(std::memory_order_relaxed),
                  RC_BUTTON_MESSAGE, RC_BUTTON_EVENT,
                  reinterpret_cast<intptr_t>(passed));
  return true;
}
