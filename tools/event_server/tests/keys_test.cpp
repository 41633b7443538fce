// Interactive mode's reading of terminal bytes and its hold tracking.
#include "keys.h"

#include <gtest/gtest.h>

namespace {

// Feeds raw terminal bytes to DecodeKey and timed button arrivals to NextRepeat, and compares what
// they return. The table cases decode one key from the front of a buffer; the burst test walks a
// whole buffer by adding up the returned lengths. The hold test keeps one tracker through a list
// of arrivals, so their order matters. Times are passed in as plain numbers, so no test has to
// wait.
struct KeyCase {
  const char *name;
  std::string input;
  KeyAction action;
  std::string button;
  size_t length;
};

void PrintTo(const KeyCase &c, std::ostream *out) { *out << c.name; }


class DecodesKey : public testing::TestWithParam<KeyCase> {};

TEST_P(DecodesKey, FromTheFirstBytes) {
  const KeyCase &c = GetParam();
  const Key key = DecodeKey(c.input.data(), c.input.size());
  EXPECT_EQ(key.action, c.action);
  EXPECT_EQ(key.button, c.button);
  EXPECT_EQ(key.length, c.length);
}

using A = KeyAction;

// An ignored key still has a length, which tells the caller how many bytes to skip. A cut sequence
// is skipped whole, while an escape before a plain letter takes only its own byte, so the letter
// is read next as a key of its own.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodesKey,
    testing::Values(
        KeyCase{"Up", "\x1b[A", A::kButton, "KEY_UP", 3},
        KeyCase{"Down", "\x1b[B", A::kButton, "KEY_DOWN", 3},
        KeyCase{"Right", "\x1b[C", A::kButton, "KEY_RIGHT", 3},
        KeyCase{"Left", "\x1b[D", A::kButton, "KEY_LEFT", 3},
        KeyCase{"UpInApplicationMode", "\x1bOA", A::kButton, "KEY_UP", 3},
        KeyCase{"CtrlRight", "\x1b[1;5C", A::kButton, "KEY_RIGHT", 6},
        KeyCase{"ArrowThenMore", "\x1b[Bxyz", A::kButton, "KEY_DOWN", 3},
        KeyCase{"FunctionKeyIgnored", "\x1b[15~", A::kIgnore, "", 5},
        KeyCase{"LoneEscapeIgnored", "\x1b", A::kIgnore, "", 1},
        KeyCase{"CutSequenceIgnored", "\x1b[1;", A::kIgnore, "", 4},
        KeyCase{"EscapeThenLetter", "\x1bx", A::kIgnore, "", 1},
        KeyCase{"Return", "\r", A::kButton, "KEY_OK", 1},
        KeyCase{"LineFeed", "\n", A::kButton, "KEY_OK", 1},
        KeyCase{"Space", " ", A::kButton, "KEY_PLAY", 1},
        KeyCase{"Delete", "\x7f", A::kButton, "KEY_BACK", 1},
        KeyCase{"CtrlH", "\x08", A::kButton, "KEY_BACK", 1},
        KeyCase{"Plus", "+", A::kButton, "KEY_VOLUMEUP", 1},
        KeyCase{"Minus", "-", A::kButton, "KEY_VOLUMEDOWN", 1},
        KeyCase{"Zero", "0", A::kButton, "KEY_0", 1},
        KeyCase{"Nine", "9", A::kButton, "KEY_9", 1},
        KeyCase{"Lower", "a", A::kButton, "KEY_A", 1},
        KeyCase{"Upper", "Z", A::kButton, "KEY_Z", 1},
        KeyCase{"QuitQ", "q", A::kQuit, "", 1},
        KeyCase{"QuitUpperQ", "Q", A::kQuit, "", 1},
        KeyCase{"QuitCtrlC", "\x03", A::kQuit, "", 1},
        KeyCase{"OtherIgnored", "~", A::kIgnore, "", 1},
        KeyCase{"HighByteIgnored", "\xc3", A::kIgnore, "", 1}),
    [](const testing::TestParamInfo<KeyCase> &info) {
      return info.param.name;
    });

TEST(DecodesKey, SplitsABurstOfKeys) {
  const std::string input = "a\x1b[B\r9q";
  std::vector<std::string> seen;
  for (size_t at = 0; at < input.size();) {
    const Key key = DecodeKey(input.data() + at, input.size() - at);
    // A length of 0 would leave the position unchanged and loop forever, so the test stops here.
    ASSERT_GE(key.length, 1u);
    // In this input the keys start at offsets 0, 1, 4, 5 and 6.
    at += key.length;
    seen.push_back(key.action == KeyAction::kQuit ? "quit" : key.button);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"KEY_A", "KEY_DOWN", "KEY_OK",
                                            "KEY_9", "quit"}));
}

TEST(NextRepeat, CountsAutoRepeatAndStartsOverOnANewPress) {
  struct Arrival {
    const char *button;
    int64_t ms;
    uint32_t repeat;
  };
  // The window is 300 ms and runs from the previous arrival, not from the first press: 1830 is 330
  // ms after 1500 but 300 after 1530, so it counts as repeat 2. 2191 is 301 ms after 1890 and
  // starts over. KEY_A at 1890 starts over only 60 ms after 1830, because KEY_B came between.
  const Arrival arrivals[] = {
      {"KEY_A", 1000, 0}, // first press
      {"KEY_A", 1500, 0}, // after the window: a new press
      {"KEY_A", 1530, 1}, // auto-repeat
      {"KEY_A", 1830, 2}, // exactly at the window's end still holds
      {"KEY_B", 1860, 0}, // another key
      {"KEY_A", 1890, 0}, // back to the first: a new press
      {"KEY_A", 2191, 0}, // one past the window
      {"KEY_A", 2200, 1},
  };
  HoldTracker tracker;
  for (const Arrival &arrival : arrivals) {
    SCOPED_TRACE(std::string(arrival.button) + " at " +
                 std::to_string(arrival.ms));
    EXPECT_EQ(NextRepeat(&tracker, arrival.button, arrival.ms), arrival.repeat);
  }
}

} // namespace
