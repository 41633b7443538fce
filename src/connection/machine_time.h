// Small helpers of the connection's state machine and its attempt
// schedule: deadlines on the wrapping tick count (client/ticks.h), and the
// list of actions.
#pragma once

#include <stdint.h>

#include "client/ticks.h"
#include "connection/machine_state.h"

inline void Add(Actions &out, ActionKind kind, uint32_t attempt = 0,
         const PlatAddress &address = PlatAddress{}, uint32_t generation = 0,
         const char *name = nullptr) {
  if (out.count < kActionsMax)
    out.list[out.count++] = {kind, attempt, address, generation, name};
}
