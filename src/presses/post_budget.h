// The bound on the post rate that protects the host's queue: no more posts
// than a human can press, whatever a server sends. A token bucket: a post
// takes a token, tokens come back at kPostsPerSecond up to kPostBurst, and
// a post that finds none is dropped (and counted by the caller).
#pragma once

#include <stdint.h>

static const uint32_t kPostsPerSecond = 100;
static const uint32_t kPostBurst = 100;

// Module-wide, touched by the worker alone. All zero is a full bucket: the
// bucket keeps what was taken (in thousandths of a token), not what is
// left, so a newly loaded module starts with its whole burst.
struct PostBudget {
  uint32_t takenMilli;
  uint32_t lastTick;
};

// Takes a token at tick count now; false when there is none.
bool TakePost(PostBudget &budget, uint32_t now);
