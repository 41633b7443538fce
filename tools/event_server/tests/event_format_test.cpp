// The line format, checked against the module's own line parser, which is
// what reads these lines on the other end.
#include "event_format.h"

#include <gtest/gtest.h>

#include "events/event_line.h"

namespace {

// Checks the text of an event line from both sides: against exact expected strings, and by parsing
// the result back into its fields. The button hash is pinned first against known FNV-1a values,
// because the line cases then rely on ButtonCode to check the parsed code.
TEST(ButtonCode, IsSixtyFourBitFnv1a) {
  // Published FNV-1a test values.
  EXPECT_EQ(ButtonCode(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(ButtonCode("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(ButtonCode("foobar"), 0x85944171f73967e8ull);
  EXPECT_NE(ButtonCode("KEY_UP"), ButtonCode("KEY_DOWN"));
}

struct LineCase {
  std::string button;
  uint32_t repeat;
  std::string remote;
  std::string line;
};

void PrintTo(const LineCase &c, std::ostream *out) { *out << c.button << " " << c.repeat; }


class FormatsLine : public testing::TestWithParam<LineCase> {};

TEST_P(FormatsLine, ExactlyAndReadableByTheModule) {
  const LineCase &c = GetParam();
  const std::string line = FormatEventLine(c.button, c.repeat, c.remote);
  EXPECT_EQ(line, c.line);

  EventLine parsed;
  // The parser is handed the line without its closing line feed, so the length is one less than
  // the size.
  const uint32_t length = static_cast<uint32_t>(line.size() - 1);
  ASSERT_TRUE(ParseEventLine(line.data(), length, &parsed));
  EXPECT_EQ(parsed.code, ButtonCode(c.button));
  EXPECT_EQ(parsed.repeatCount, c.repeat);
  EXPECT_EQ(std::string(parsed.button, parsed.buttonLength), c.button);
  EXPECT_EQ(std::string(parsed.remote, parsed.remoteLength), c.remote);
}

// The repeat count is lowercase hex with at least two digits and grows when needed: 0 gives 00,
// 0x1f gives 1f and 0x100 gives 100.
INSTANTIATE_TEST_SUITE_P(
    Lines, FormatsLine,
    testing::Values(
        LineCase{"a", 0, "QuorvelRemote", "af63dc4c8601ec8c 00 a QuorvelRemote\n"},
        LineCase{"a", 1, "R", "af63dc4c8601ec8c 01 a R\n"},
        LineCase{"a", 0x1f, "R", "af63dc4c8601ec8c 1f a R\n"},
        LineCase{"a", 0x100, "R", "af63dc4c8601ec8c 100 a R\n"},
        // A code with four leading zero digits, which must stay.
        LineCase{"71L9", 0, "R", "00001be18a8c0336 00 71L9 R\n"},
        LineCase{"foobar", 2, "Other", "85944171f73967e8 02 foobar Other\n"}));

TEST(IsPlainWord, TakesOnlyWordsWithoutSpaceOrControl) {
  EXPECT_TRUE(IsPlainWord("KEY_PLAY"));
  EXPECT_TRUE(IsPlainWord("Living-Room#2"));
  EXPECT_FALSE(IsPlainWord(""));
  EXPECT_FALSE(IsPlainWord("two words"));
  EXPECT_FALSE(IsPlainWord("tab\there"));
  // 0x7f lies above the printable ASCII characters, so a check only for bytes below the space
  // would miss it.
  EXPECT_FALSE(IsPlainWord("del\x7f"));
}

} // namespace
