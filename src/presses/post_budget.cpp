#include "presses/post_budget.h"

namespace {
const uint32_t kMilli = 1000;
}

bool TakePost(PostBudget &budget, uint32_t now) {
  // Milliseconds times posts per second is thousandths of a token; 64 bits
  // so that a long quiet spell cannot overflow. The wrap of the tick count
  // is taken care of by the unsigned subtraction.
  const uint64_t back =
      static_cast<uint64_t>(now - budget.lastTick) * kPostsPerSecond;
  budget.lastTick = now;
  budget.takenMilli = back >= budget.takenMilli
                          ? 0
                          : budget.takenMilli - static_cast<uint32_t>(back);
  if (budget.takenMilli + kMilli > kPostBurst * kMilli) return false;
  budget.takenMilli += kMilli;
  return true;
}
