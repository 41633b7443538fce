// The event line format, field by field.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "event_format.h"
#include "presses/event_line.h"

namespace {

std::string Remote(const EventLine &line) {
  return std::string(line.remote, line.remoteLength);
}

struct Row {
  const char *line;
  bool accepted;
  const char *button;
  const char *remote;
};

TEST(EventLine, AcceptsExactlyTheFourFieldLines) {
  const Row rows[] = {
      {"000000037ff07bee 00 KEY_PLAY TV", true, "KEY_PLAY", "TV"},
      {"ABCDEF0123456789 1F Up remote one", true, "Up", "remote one"},
      {"abcdef0123456789 1f Up r", true, "Up", "r"},
      {"0x1f 0X02 MENU lirc", true, "MENU", "lirc"},
      {"-1 +a VOL- TV", true, "VOL-", "TV"},
      {"  \t1\v2\fOK\t\tremote  ", true, "OK", "remote  "},
      {"1 0 PLAY TV\r", true, "PLAY", "TV\r"}, // CR stays with the remote
      {"1 0 PLAY \r", false, nullptr, nullptr}, // a lone CR is white space
      {"0x 0 A B", true, "A", "B"},            // "0x" alone converts as 0
      {"123456789abcdef0123 0 LONG R", true, "LONG", "R"}, // overflow is fine
      {"1 0 PLAY", false, nullptr, nullptr},   // three fields
      {"1 0 PLAY ", false, nullptr, nullptr},  // trailing space only
      {"1 0 PLAY \t ", false, nullptr, nullptr},
      {"1 0", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
      {"   ", false, nullptr, nullptr},
      {"zz 0 PLAY TV", false, nullptr, nullptr}, // code not hex
      {"1 g PLAY TV", false, nullptr, nullptr},  // repeat count not hex
      {"0xg 0 PLAY TV", false, nullptr, nullptr}, // 'g' ends the code
      {"+ 1 PLAY TV", false, nullptr, nullptr},   // a sign without digits
      {"hello world", false, nullptr, nullptr},
  };
  for (const Row &row : rows) {
    EventLine line = {};
    const bool accepted = ParseEventLine(row.line, strlen(row.line), &line);
    ASSERT_EQ(accepted, row.accepted) << "[" << row.line << "]";
    if (!accepted) continue;
    EXPECT_EQ(std::string(line.button, line.buttonLength), row.button)
        << row.line;
    EXPECT_EQ(Remote(line), row.remote)
        << row.line;
  }
}

TEST(EventLine, ParsesTheNumbers) {
  EventLine line = {};
  const char text[] = "000000037FF07bee 1a KEY_PLAY TV";
  ASSERT_TRUE(ParseEventLine(text, strlen(text), &line));
  EXPECT_EQ(line.code, 0x37ff07beeull);
  EXPECT_EQ(line.repeatCount, 0x1au);
}

TEST(EventLine, StopsAtTheGivenLengthAndAtANul) {
  const char text[] = "1 0 PLAY TV and more";
  EventLine line = {};
  ASSERT_TRUE(ParseEventLine(text, 11, &line));
  EXPECT_EQ(Remote(line), "TV");
  // A NUL inside the line ends it, as it ends a C string.
  const char withNul[] = "1 0 PLAY\0TV";
  EXPECT_FALSE(ParseEventLine(withNul, sizeof withNul - 1, &line));
  const char nulInRemote[] = "1 0 PLAY T\0V";
  ASSERT_TRUE(ParseEventLine(nulInRemote, sizeof nulInRemote - 1, &line));
  EXPECT_EQ(Remote(line), "T");
}

} // namespace

// What the server tool writes, the module reads back field by field.
TEST(EventLine, ReadsBackWhatTheServerToolFormats) {
  struct Row {
    const char *button;
    uint32_t repeat;
    const char *remote;
  } rows[] = {{"a", 0, "QuorvelRemote"}, {"KEY_VOLUMEUP", 0x1f, "TV"},
              {"71L9", 0xffffffff, "Living-Room#2"}};
  for (const Row &row : rows) {
    const std::string line = FormatEventLine(row.button, row.repeat, row.remote);
    EventLine parsed;
    ASSERT_TRUE(ParseEventLine(line.data(),
                               static_cast<uint32_t>(line.size() - 1), &parsed));
    EXPECT_EQ(parsed.code, ButtonCode(row.button));
    EXPECT_EQ(parsed.repeatCount, row.repeat);
    EXPECT_EQ(std::string(parsed.button, parsed.buttonLength), row.button);
    EXPECT_EQ(Remote(parsed), row.remote);
  }
}
