/*
 * Turns the arrival ticks of one held press into two proposed release gaps. The first gap is
 * measured alone, the later ones are sorted for their median and longest, and the first proposal
 * is then compared with the long-press rules. No state is kept between calls.
 */
#include "ui/learn_rule.h"

#include <stdlib.h>

namespace {

const uint32_t kLinesLooked = 64;
const uint32_t kRoundMs = 10;
const uint32_t kFirstMarginMs = 100;
const uint32_t kRepeatMarginMs = 50;

uint32_t RoundUp(uint32_t ms) {
  // Integer ceiling to a multiple of 10: 275 becomes 280, while 280 stays. Zero stays zero here,
  // so the next line raises it to 1.
  const uint32_t rounded = (ms + kRoundMs - 1) / kRoundMs * kRoundMs;
  if (rounded < 1) return 1;
  return rounded > kLongestTimeKeyMs ? kLongestTimeKeyMs : rounded;
}

uint32_t Larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

int CompareGaps(const void *a, const void *b) {
  const uint32_t x = *static_cast<const uint32_t *>(a);
  const uint32_t y = *static_cast<const uint32_t *>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

LearnResult LearnRemote(const uint32_t *lineAt, uint32_t count,
                        const PressOptions &press) {
  // Zeroed, so the early returns carry no proposals and a null reachedLongPress.
  LearnResult result = {};
  if (count > kLinesLooked) count = kLinesLooked;
  result.lines = count;
  if (count <= 1) {
    result.kind = kLearnNoRepeats;
    return result;
  }
  // Gaps as the tick count has them: differences wrap as it does.
  result.firstGapMs = lineAt[1] - lineAt[0];
  if (count < kLearnLinesMin) {
    result.kind = kLearnTooShort;
    return result;
  }
  uint32_t gaps[kLinesLooked];
  // At least four lines by now, so the subtraction cannot wrap and the middle two gaps exist.
  const uint32_t gapCount = count - 2;
  for (uint32_t i = 0; i < gapCount; ++i) gaps[i] = lineAt[i + 2] - lineAt[i + 1];
  qsort(gaps, gapCount, sizeof gaps[0], CompareGaps);
  // The median; of an even count, the mean of the middle two.
  result.periodMs = gapCount % 2 != 0
                        ? gaps[gapCount / 2]
                        : (gaps[gapCount / 2 - 1] + gaps[gapCount / 2]) / 2;
  result.longestRepeatGapMs = gaps[gapCount - 1];
  result.kind = kLearnMeasured;
  const uint32_t first = result.firstGapMs;
  result.proposedFirstMs =
      RoundUp(Larger(first + first / 2, first + kFirstMarginMs));
  // A period of 110 with a longest gap of 130 gives max(275, 180), rounded to 280.
  result.proposedGapMs =
      RoundUp(Larger(result.periodMs * 5 / 2,
                     result.longestRepeatGapMs + kRepeatMarginMs));
  // A long press must be above ReleaseGapFirst; the shortest one reached
  // is named.
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    const ButtonRule &rule = press.rules[i];
    if (!rule.hasLong || rule.longMs > result.proposedFirstMs) continue;
    // The pointer kept is into the caller's rules, so the result must not outlive them.
    if (result.reachedLongPress == nullptr ||
        rule.longMs < result.reachedLongPress->longMs)
      result.reachedLongPress = &rule;
  }
  return result;
}
