// What the press room answers with beside its verdicts: the posts it
// decided, each a name the store keeps, which the worker then posts to the
// host's window (and tells back when one fails), and the lines it has to
// say in the trace. The press room itself makes no call of the system.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "client/said.h"

// A line can end the press under way (its own name and its release) and
// pass itself: three posts. The reader takes no more lines for one input
// once the next could not fit, and takes the rest at the next input.
static const uint32_t kPostsPerLine = 3;
static const uint32_t kPostsPerInput = 64;

// A release follows a press that posted something. A press whose posts
// of this answer are all it has posted so far has its release made only
// when one of them was: the release names them (dependsFirst and
// dependsCount), and the worker, which makes them in order, skips it when
// none was made.
struct PressPost {
  const char *kept; // lParam: the stored copy, which outlives the module
  uint32_t row;     // its row in the status record (kStatusNoRow: none)
  uint32_t index;   // its number in the answer
  uint32_t dependsFirst;
  uint32_t dependsCount; // 0: made whatever became of the others
};

struct PressOut {
  uint32_t postCount;
  PressPost posts[kPostsPerInput];
  Said said;
};

// Empties the record for the next input; tracing: a trace is open.
inline void ResetPressOut(PressOut &out, bool tracing) {
  out.postCount = 0;
  ResetSaid(out.said, tracing);
}

inline bool PostsFull(const PressOut &out) {
  return out.postCount + kPostsPerLine > kPostsPerInput;
}

struct ButtonOutput;

// What every step of the press room is given: where the buttons go and
// the state that decides what passes (output), the client whose settings
// and counters it uses, and the record it answers into.
struct PressRoom {
  ButtonOutput &output;
  RcClient &client;
  PressOut &out;
};
