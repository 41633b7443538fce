// The line format byte for byte. That the module reads these lines is
// checked through the real DLL by the Wine end-to-end tests, which send
// every line with this formatter.
#include "event_format.h"

#include <gtest/gtest.h>

namespace {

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

TEST_P(FormatsLine, Exactly) {
  const LineCase &c = GetParam();
  EXPECT_EQ(FormatEventLine(c.button, c.repeat, c.remote), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FormatsLine,
    testing::Values(
        LineCase{"a", 0, "QuorvelRemote", "af63dc4c8601ec8c 00 a QuorvelRemote\n"},
        LineCase{"a", 1, "R", "af63dc4c8601ec8c 01 a R\n"},
        LineCase{"a", 0x1f, "R", "af63dc4c8601ec8c 1f a R\n"},
        LineCase{"a", 0x100, "R", "af63dc4c8601ec8c 100 a R\n"},
        LineCase{"a", 0xffffffff, "R", "af63dc4c8601ec8c ffffffff a R\n"},
        // A code with four leading zero digits, which must stay.
        LineCase{"71L9", 0, "R", "00001be18a8c0336 00 71L9 R\n"},
        LineCase{"foobar", 2, "Other", "85944171f73967e8 02 foobar Other\n"}));

TEST(IsPlainWord, TakesOnlyWordsWithoutSpaceOrControl) {
  EXPECT_TRUE(IsPlainWord("KEY_PLAY"));
  EXPECT_TRUE(IsPlainWord("Living-Room#2"));
  EXPECT_FALSE(IsPlainWord(""));
  EXPECT_FALSE(IsPlainWord("two words"));
  EXPECT_FALSE(IsPlainWord("tab\there"));
  EXPECT_FALSE(IsPlainWord("del\x7f"));
}

TEST(FormatSentLog, CountsClientsAsASentence) {
  EXPECT_EQ(FormatSentLog("KEY_X", 2, 1), "sent KEY_X repeat 02 to 1 client");
  EXPECT_EQ(FormatSentLog("KEY_OK", 0x1a, 0), "sent KEY_OK repeat 1a to 0 clients");
  EXPECT_EQ(FormatSentLog("KEY_OK", 0x100, 2), "sent KEY_OK repeat 100 to 2 clients");
}

} // namespace
