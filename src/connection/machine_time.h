// Small helpers of the connection's state machine and its attempt
// schedule: deadlines on the wrapping tick count, and the list of actions.
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

// Deadlines are tick counts, which wrap: one is due once the time since it
// is below half the range.
inline bool Due(uint32_t deadline, uint32_t now) {
  return static_cast<int32_t>(now - deadline) >= 0;
}

inline uint32_t Until(uint32_t deadline, uint32_t now) {
  return Due(deadline, now) ? 0 : deadline - now;
}

inline void Add(Actions &out, ActionKind kind, uint32_t attempt = 0,
         const PlatAddress &address = PlatAddress{}) {
  if (out.count < kActionsMax) out.list[out.count++] = {kind, attempt, address};
}
