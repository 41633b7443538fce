// The repeat filter as tables of (time, name) -> passed or dropped.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "presses/dispatch.h"
#include "fake_platform.h"
#include "test_output.h"

namespace {

struct Step {
  uint32_t time;
  const char *name;
  bool passed;
};

struct Case {
  const char *what;
  int32_t delay1;
  int32_t delay2;
  std::vector<Step> steps;
};

// Runs the steps through a fresh filter and reports the first mismatch.
// Each case also runs through the press rules with every option off, with
// repeat counts and remotes that vary from line to line: with no option
// set, they must not change a single verdict.
void RunCase(const Case &c) {
  static RepeatFilterState state, judged;
  state = RepeatFilterState();
  judged = RepeatFilterState();
  const PressOptions noOptions = {};
  ConnectionPresses connection = {};
  const char *remotes[] = {"TV", "Hifi", "TV\r"};
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step &s = c.steps[i];
    const FilterVerdict verdict = FilterButton(
        state, s.name, strlen(s.name), s.time, c.delay1, c.delay2, false);
    ASSERT_EQ(IsPass(verdict), s.passed)
        << c.what << ": step " << i << " (" << s.name << " at " << s.time
        << ")";
    if (IsPass(verdict)) EXPECT_STREQ(LastButton(state), s.name);
    EventLine line = {};
    line.repeatCount = static_cast<uint32_t>(i % 3);
    line.button = s.name;
    line.buttonLength = static_cast<uint32_t>(strlen(s.name));
    line.remote = remotes[i % 3];
    line.remoteLength = static_cast<uint32_t>(strlen(line.remote));
    ASSERT_EQ(JudgeEvent(judged, connection, noOptions, line, s.time,
                         c.delay1, c.delay2),
              verdict)
        << c.what << ": step " << i << " with the press rules off";
  }
}

// A button held with its name arriving every periodMs, from start on.
std::vector<Step> Held(const char *name, uint32_t start, uint32_t periodMs,
                       int arrivals, std::vector<int> passing) {
  std::vector<Step> steps;
  for (int i = 0; i < arrivals; ++i) {
    bool passed = false;
    for (int p : passing) passed = passed || p == i;
    steps.push_back({start + periodMs * i, name, passed});
  }
  return steps;
}

TEST(RepeatFilter, HeldButtonWithDefaults) {
  // Passed at the first arrival, at the tenth after it (1100 ms: the first
  // gap not below 1000), then at every second arrival (220 ms apart).
  RunCase({"held every 110 ms", 1000, 200,
           Held("PLAY", 50000, 110, 18, {0, 10, 12, 14, 16})});
}

TEST(RepeatFilter, TableOfRules) {
  const Case cases[] = {
      {"first event after load passes", 1000, 200, {{0, "PLAY", true}}},
      {"a different button passes at once, its repeat waits delay1",
       1000,
       200,
       {{100, "PLAY", true},
        {150, "STOP", true},
        {160, "PLAY", true},
        {1100, "PLAY", false},
        {1159, "PLAY", false},
        {1160, "PLAY", true},
        {1360, "PLAY", true}}},
      {"a gap of 5000 ms passes and keeps the short delay",
       1000,
       200,
       {{0, "OK", true},
        {5000, "OK", true},
        {5199, "OK", false},
        {5200, "OK", true}}},
      {"a gap of 10000 ms or more makes the next repeat wait delay1",
       1000,
       200,
       {{0, "OK", true},
        {10000, "OK", true},
        {10200, "OK", false},
        {10999, "OK", false},
        {11000, "OK", true},
        {11200, "OK", true}}},
      {"after a gap of 10000 ms delay1 judges the line, not a negative delay2",
       1000,
       -1,
       {{0, "OK", true},
        {1000, "OK", true},
        {1200, "OK", false},
        {10999, "OK", false},
        {11000, "OK", true},
        {11200, "OK", false},
        {12000, "OK", true}}},
      {"after a gap of 10000 ms delay1 judges the line, not a longer delay2",
       1000,
       30000,
       {{0, "OK", true},
        {1000, "OK", true},
        {10999, "OK", false},
        {11000, "OK", true},
        {11999, "OK", false},
        {12000, "OK", true}}},
      {"a gap of 9999 ms still keeps the short delay",
       1000,
       200,
       {{0, "OK", true}, {9999, "OK", true}, {10199, "OK", true}}},
      {"the tick count wraps between two events",
       1000,
       200,
       {{0xFFFFFF00u, "UP", true},
        {0x00000100u, "UP", false}, // 512 ms later
        {0x000002E8u, "UP", true}}}, // 1000 ms later
      {"delay 0 passes every repeat",
       0,
       0,
       {{7, "VOL+", true}, {7, "VOL+", true}, {8, "VOL+", true}}},
      {"a negative delay never passes a repeat, but a new button",
       -1,
       -5,
       {{0, "MUTE", true},
        {20000, "MUTE", false},
        {4000000, "MUTE", false},
        {4000001, "HOME", true}}},
      {"names compare with case and length",
       1000,
       200,
       {{0, "Play", true}, {1, "PLAY", true}, {2, "PLAYER", true},
        {3, "PLAY", true}}},
  };
  for (const Case &c : cases) RunCase(c);
}

TEST(RepeatFilter, DroppedEventMovesNothing) {
  static RepeatFilterState state, before;
  state = RepeatFilterState();
  ASSERT_TRUE(IsPass(FilterButton(state, "A", 1, 1000, 1000, 200, false)));
  before = state;
  EXPECT_EQ(FilterButton(state, "A", 1, 1500, 1000, 200, false),
            kDropTooSoonAfterPress);
  EXPECT_EQ(memcmp(&before, &state, sizeof state), 0);
}

class DispatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::Reset();
    output = new TestOutput(); // as in a newly loaded module
    client = CreateClient();
    client->settings.delay1 = 1000;
    client->settings.delay2 = 200;
    output->window = reinterpret_cast<PlatWindow>(0x1234);
  }
  void TearDown() override {
    DestroyClient(client);
    delete output;
  }
  void Dispatch(const char *name) {
    EventLine line = {};
    line.button = name;
    line.buttonLength = static_cast<uint32_t>(strlen(name));
    line.remote = "TV";
    line.remoteLength = 2;
    DeliverButton(*output, *client, connection, line, PlatTickCount());
  }
  ConnectionPresses connection = {};
  RcClient *client = nullptr;
  TestOutput *output = nullptr;
};

TEST_F(DispatchTest, PostsTheButtonMessageToTheHostWindow) {
  fake::SetTime(500);
  Dispatch("PLAY");
  Dispatch("PLAY"); // a repeat too soon: dropped
  ASSERT_EQ(fake::Posts().size(), 1u);
  const fake::Post &post = fake::Posts()[0];
  EXPECT_EQ(post.window, reinterpret_cast<PlatWindow>(0x1234));
  EXPECT_EQ(post.message, RC_BUTTON_MESSAGE);
  EXPECT_EQ(post.wParam, RC_BUTTON_EVENT);
  EXPECT_EQ(post.text, "PLAY");
  EXPECT_STREQ(LastButton(output->filter), "PLAY");
}

TEST_F(DispatchTest, DelaysAreReadAtEveryEvent) {
  Dispatch("UP");
  fake::SetTime(300);
  Dispatch("UP");
  client->settings.delay1 = 250; // as the options dialog's Apply would
  Dispatch("UP");
  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{"UP", "UP"}));
}

TEST_F(DispatchTest, PostedNamesNeverChange) {
  // A slow host reads lParam late: after every dispatch, every post made so
  // far must still point at the name it was posted with, and a name posted
  // again points at the same copy.
  std::vector<std::string> names;
  for (int n = 0; n < 60; ++n) {
    names.push_back("BTN" + std::to_string(n % 40));
    fake::SetTime(n * 20); // faster than a remote, slower than the bound
    Dispatch(names.back().c_str());
    const std::vector<fake::Post> &posts = fake::Posts();
    ASSERT_EQ(posts.size(), names.size());
    for (size_t i = 0; i < posts.size(); ++i)
      ASSERT_STREQ(reinterpret_cast<const char *>(posts[i].lParam),
                   names[i].c_str())
          << "post " << i << " after " << n + 1 << " dispatches";
  }
  EXPECT_EQ(fake::Posts()[45].lParam, fake::Posts()[5].lParam);
  EXPECT_EQ(client->counters.posted, 60u);
}

// What becomes of a button that passes the filter, counted.
TEST_F(DispatchTest, WhatIsNotPostedIsCounted) {
  // Over the post rate: a flood of distinct names within one tick.
  for (int n = 0; n < 150; ++n) Dispatch(("FLOOD" + std::to_string(n)).c_str());
  EXPECT_EQ(client->counters.posted, kPostBurst);
  EXPECT_EQ(client->counters.overRate, 150 - kPostBurst);
  // The host's queue refuses a post.
  fake::SetTime(60000);
  fake::FailCall(fake::Call::PostMessage, 1816, 1, 1); // ERROR_NOT_ENOUGH_QUOTA
  Dispatch("REFUSED");
  EXPECT_EQ(client->counters.postsFailed, 1u);
  // No room left for new names: a known name still goes, a new one not.
  fake::SetTime(120000);
  for (uint32_t n = output->names->count; n < kNameStoreNames; ++n)
    KeepName(*output->names, ("X" + std::to_string(n)).c_str(),
             static_cast<uint32_t>(("X" + std::to_string(n)).size()));
  const size_t before = fake::Posts().size();
  Dispatch("NEVER_SEEN");
  Dispatch("FLOOD0");
  ASSERT_EQ(fake::Posts().size(), before + 1);
  EXPECT_EQ(fake::Posts().back().text, "FLOOD0");
  EXPECT_EQ(client->counters.namesNotKept, 1u);
}

TEST_F(DispatchTest, NoWindowStillMovesTheFilter) {
  output->window = nullptr;
  Dispatch("OK");
  EXPECT_STREQ(LastButton(output->filter), "OK");
  EXPECT_EQ(fake::Posts().size(), 1u); // posted to no window
}

} // namespace
