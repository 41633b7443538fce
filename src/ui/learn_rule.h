// "Learn my remote": from the lines of one held press, the remote's gap
// before its first repeat and its repeat period, and the release gaps
// that fit them.
//
// The proposals, rounded up to 10 ms and kept within 1-60000 ms:
//   ReleaseGapFirst = max(1.5 x first gap, first gap + 100 ms)
//   ReleaseGap      = max(2.5 x median period, longest repeat gap + 50 ms)
// A press then ends only when its next line is half its first gap late
// (and at least 100 ms), or when more than two repeats in a row are
// missing; a line held up on a loaded machine must not split a press.
#pragma once

#include <stdint.h>

#include "client/press_options.h"

// Fewer lines than this give no proposal: the first gap and at least two
// repeat gaps are needed for a median worth the name.
static const uint32_t kLearnLinesMin = 4;

enum LearnKind : uint32_t {
  kLearnNoRepeats, // one line only: a tap, or a remote that never repeats
  kLearnTooShort,  // some repeats, too few to measure
  kLearnMeasured,  // the gaps measured and the gaps proposed
};

struct LearnResult {
  LearnKind kind;
  uint32_t lines;
  uint32_t firstGapMs;   // the first line to the first repeat
  uint32_t periodMs;     // the median gap between repeats
  uint32_t longestRepeatGapMs;
  uint32_t proposedFirstMs; // ReleaseGapFirst
  uint32_t proposedGapMs;   // ReleaseGap
  // A LongPress.<button> that the proposed ReleaseGapFirst would reach,
  // which makes that key invalid (null: none).
  const ButtonRule *reachedLongPress;
};

// lineAt: the tick counts of the press's lines, in order (at most 64 are
// looked at); press: the options in force, for their LongPress keys.
LearnResult LearnRemote(const uint32_t *lineAt, uint32_t count,
                        const PressOptions &press);
