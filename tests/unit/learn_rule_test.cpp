// "Learn my remote" on presses as remotes send them: the gaps it measures
// and the release gaps it proposes.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "client/press_options.h"
#include "ui/learn_rule.h"

namespace {

struct Case {
  const char *remote;
  std::vector<uint32_t> lineAt; // ms, as the press's lines came
  LearnKind kind;
  uint32_t firstGap, period, proposedFirst, proposedGap;
};

// A press of count lines: the first gap, then every period ms, each line
// late by the jitter pattern's next value.
std::vector<uint32_t> Press(uint32_t first, uint32_t period, uint32_t count,
                            std::vector<uint32_t> jitter = {0}) {
  std::vector<uint32_t> at = {1000};
  for (uint32_t i = 1; i < count; ++i)
    at.push_back(1000 + first + (i - 1) * period + jitter[i % jitter.size()]);
  return at;
}

TEST(LearnRuleTest, GapsMeasuredAndProposedForSeveralRemotes) {
  const Case cases[] = {
      // The event server tool's hold script (hold KEY_VOLUMEUP 2000 110),
      // as its log had the lines: every 110 ms, a millisecond either way.
      {"the event server tool's hold",
       {510, 620, 731, 840, 950, 1061, 1170, 1280, 1390, 1500, 1611, 1720,
        1830, 1941, 2050, 2160, 2271, 2380, 2491},
       kLearnMeasured, 110, 110, 210, 280},
      // The replay tool's recorded session: VOL+ whose first repeat came
      // 250 ms after its first line, then every 110 ms.
      {"a late first repeat (hold-session.txt)",
       {6000, 6250, 6360, 6470, 6580, 6690, 6800, 6910, 7020, 7130, 7240,
        7350},
       kLearnMeasured, 250, 110, 380, 280},
      // A fast remote (Sony-like, 45 ms frames) whose lines come late now
      // and then by up to 30 ms: the longest gap sets ReleaseGap.
      {"a fast remote with late lines", Press(45, 45, 40, {0, 3, 30, 1}),
       kLearnMeasured, 48, 46, 150, 130},
      // A driver that holds the first repeat back 400 ms.
      {"a long first delay", Press(400, 100, 16), kLearnMeasured, 400, 100,
       600, 250},
      {"a remote that sends no repeats", {1000}, kLearnNoRepeats, 0, 0, 0, 0},
      {"three lines: too few to measure", {1000, 1110, 1220}, kLearnTooShort,
       110, 0, 0, 0},
  };
  const PressOptions none = {};
  for (const Case &c : cases) {
    const LearnResult r =
        LearnRemote(c.lineAt.data(), static_cast<uint32_t>(c.lineAt.size()), none);
    EXPECT_EQ(r.kind, c.kind) << c.remote;
    EXPECT_EQ(r.lines, c.lineAt.size()) << c.remote;
    EXPECT_EQ(r.firstGapMs, c.firstGap) << c.remote;
    EXPECT_EQ(r.periodMs, c.period) << c.remote;
    EXPECT_EQ(r.proposedFirstMs, c.proposedFirst) << c.remote;
    EXPECT_EQ(r.proposedGapMs, c.proposedGap) << c.remote;
    EXPECT_EQ(r.reachedLongPress, nullptr) << c.remote;
  }
}

// A LongPress must stay above ReleaseGapFirst: the shortest one that the
// proposal reaches is named, one above it is not.
TEST(LearnRuleTest, WarnsOfTheLongPressTheProposalReaches) {
  PressOptions press = {};
  const char *names[] = {"KEY_OK", "KEY_MENU", "KEY_BACK"};
  const uint32_t longMs[] = {800, 600, 550};
  for (int i = 0; i < 3; ++i) {
    ButtonRule *rule = AddButtonRule(press, names[i],
                                     static_cast<uint32_t>(strlen(names[i])));
    ASSERT_NE(rule, nullptr);
    rule->hasLong = true;
    rule->longMs = longMs[i];
  }
  const std::vector<uint32_t> at = Press(400, 100, 16); // proposes 600 ms
  const LearnResult r = LearnRemote(at.data(), static_cast<uint32_t>(at.size()), press);
  ASSERT_NE(r.reachedLongPress, nullptr);
  EXPECT_EQ(r.reachedLongPress->longMs, 550u);
  press.rules[1].longMs = 601;
  press.rules[2].longMs = 900;
  EXPECT_EQ(LearnRemote(at.data(), static_cast<uint32_t>(at.size()), press)
                .reachedLongPress,
            nullptr);
}

// The tick count wraps: a press across the wrap measures as any other.
TEST(LearnRuleTest, APressAcrossTheTickWrap) {
  std::vector<uint32_t> at = Press(110, 110, 12);
  for (uint32_t &t : at) t += 0xFFFFFFFFu - 1500;
  const LearnResult r =
      LearnRemote(at.data(), static_cast<uint32_t>(at.size()), PressOptions{});
  EXPECT_EQ(r.firstGapMs, 110u);
  EXPECT_EQ(r.periodMs, 110u);
  EXPECT_EQ(r.proposedGapMs, 280u);
}

} // namespace
