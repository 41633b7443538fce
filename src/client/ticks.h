// Deadlines on the tick count (PlatTickCount), which wraps after 49.7 days:
// a deadline is due once the time since it is below half the range, and of
// two times the earlier is the one the other is ahead of. The press room's
// presses and the connection's machine both keep their deadlines so.
#pragma once

#include <stdint.h>

inline bool Due(uint32_t deadline, uint32_t now) {
  return static_cast<int32_t>(now - deadline) >= 0;
}

// The ms from now until deadline; 0 once it is due.
inline uint32_t Until(uint32_t deadline, uint32_t now) {
  return Due(deadline, now) ? 0 : deadline - now;
}

// True when a comes before b.
inline bool Before(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) < 0;
}
