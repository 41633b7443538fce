// Script reading: the commands and their arguments, comments and blank
// lines, the escapes of raw, and the messages for faulty lines.
#include "script.h"

#include <stdio.h>

#include <gtest/gtest.h>

namespace {

// Holds the fields of one parsed command that the tests compare. Rows fill it by position, so the
// member order must match the rows below. A field the command has no use for is expected as zero
// or an empty string.
struct Expected {
  CommandKind kind;
  int line;
  // Depends on the kind: a button name, the decoded bytes of raw, the words of say or the name
  // given to remote.
  std::string text;
  // Only wait-client rows expect a number here, and it is 1 when the script gives none.
  uint32_t count;
  // The length of a hold, wait or restart pause. For wait-client it is the timeout, expected as
  // 30000 when left out.
  uint32_t durationMs;
  uint32_t everyMs;
  // The default lets rows of other kinds leave this out. A hold without a FIRST argument expects
  // the EVERY value here, as in "hold KEY_VOLUMEUP 2000 110", which gives 110.
  uint32_t firstMs = 0;
};

struct GoodCase {
  const char *name;
  std::string text;
  std::vector<Expected> commands;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it, failures would show the parameter as raw bytes.
void PrintTo(const GoodCase &c, std::ostream *out) { *out << c.name; }


using K = CommandKind;

class ScriptParses : public testing::TestWithParam<GoodCase> {};

TEST_P(ScriptParses, IntoTheExpectedCommands) {
  const GoodCase &c = GetParam();
  Script script;
  std::string error;
  // Stops the test on a parse failure and prints the parser's own message, since comparing
  // commands would then tell nothing.
  ASSERT_TRUE(ParseScript(c.text, "s.txt", &script, &error)) << error;
  EXPECT_EQ(script.fileName, "s.txt");
  // Must be an ASSERT: the loop below indexes the parsed commands by the expected count and would
  // read past the end of a shorter list.
  ASSERT_EQ(script.commands.size(), c.commands.size());
  for (size_t i = 0; i < c.commands.size(); ++i) {
    const Command &got = script.commands[i];
    const Expected &want = c.commands[i];
    // Adds the index to each failure inside the loop, so a mismatch in a script of several
    // commands can be placed.
    SCOPED_TRACE("command " + std::to_string(i));
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.line, want.line);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.durationMs, want.durationMs);
    EXPECT_EQ(got.everyMs, want.everyMs);
    // For other kinds the parser may leave any value in firstMs, so it is compared for holds only.
    if (want.kind == K::kHold) EXPECT_EQ(got.firstMs, want.firstMs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptParses,
    testing::Values(
        GoodCase{"WaitClientDefaults", "wait-client",
                 {{K::kWaitClient, 1, "", 1, 30000, 0}}},
        GoodCase{"WaitClientCount", "wait-client 2",
                 {{K::kWaitClient, 1, "", 2, 30000, 0}}},
        GoodCase{"WaitClientCountAndTimeout", "wait-client 3 5000",
                 {{K::kWaitClient, 1, "", 3, 5000, 0}}},
        GoodCase{"Tap", "tap KEY_PLAY", {{K::kTap, 1, "KEY_PLAY", 0, 0, 0}}},
        GoodCase{"Hold", "hold KEY_VOLUMEUP 2000 110",
                 {{K::kHold, 1, "KEY_VOLUMEUP", 0, 2000, 110, 110}}},
        GoodCase{"HoldWithALaterFirstRepeat", "hold KEY_VOLUMEUP 2000 110 450",
                 {{K::kHold, 1, "KEY_VOLUMEUP", 0, 2000, 110, 450}}},
        GoodCase{"HoldOfNoTime", "hold KEY_A 0 1",
                 {{K::kHold, 1, "KEY_A", 0, 0, 1, 1}}},
        GoodCase{"Wait", "wait 700", {{K::kWait, 1, "", 0, 700, 0}}},
        GoodCase{"WaitLongest", "wait 86400000",
                 {{K::kWait, 1, "", 0, 86400000, 0}}},
        GoodCase{"RawDecodesEscapes", "raw a b\\tc\\n",
                 {{K::kRaw, 1, "a b\tc\n", 0, 0, 0}}},
        GoodCase{"ListeningSteps", "drop\nstop-listening\nlisten\nrestart 1500",
                 {{K::kDrop, 1, "", 0, 0, 0},
                  {K::kStopListening, 2, "", 0, 0, 0},
                  {K::kListen, 3, "", 0, 0, 0},
                  {K::kRestart, 4, "", 0, 1500, 0}}},
        GoodCase{"SayKeepsInnerSpaces", "say  Demo:  the reconnect ",
                 {{K::kSay, 1, "Demo:  the reconnect", 0, 0, 0}}},
        GoodCase{"Remote", "remote Living-Room",
                 {{K::kRemote, 1, "Living-Room", 0, 0, 0}}},
        GoodCase{"CommentsAndBlankLinesKeepLineNumbers",
                 "# title\n\n   \n\ttap KEY_A   # a press\n"
                 "say a#b # the rest\n#wait 5\nraw x#y\n",
                 {{K::kTap, 4, "KEY_A", 0, 0, 0},
                  {K::kSay, 5, "a#b", 0, 0, 0},
                  {K::kRaw, 7, "x#y", 0, 0, 0}}},
        GoodCase{"CrLfLineEnds", "tap KEY_A\r\nwait 5\r\nsay hi\r\n",
                 {{K::kTap, 1, "KEY_A", 0, 0, 0},
                  {K::kWait, 2, "", 0, 5, 0},
                  {K::kSay, 3, "hi", 0, 0, 0}}},
        GoodCase{"NoLineFeedAtTheEnd", "wait 1\ntap KEY_B",
                 {{K::kWait, 1, "", 0, 1, 0}, {K::kTap, 2, "KEY_B", 0, 0, 0}}},
        GoodCase{"Empty", "", {}},
        GoodCase{"OnlyComments", "# nothing\n  # at all\n", {}}),
    [](const testing::TestParamInfo<GoodCase> &info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique within the suite, which limits what a case may be called.
      return info.param.name;
    });

struct EscapeCase {
  const char *name;
  std::string text;
  // Chooses which output is compared with result: the decoded bytes on success, the error text on
  // failure.
  bool ok;
  std::string result; // the bytes, or the message
};

void PrintTo(const EscapeCase &c, std::ostream *out) { *out << c.name; }


class RawEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(RawEscapes, DecodeOrFailWithAReason) {
  const EscapeCase &c = GetParam();
  // The starting text shows that a successful decode replaces the old content: appending would
  // give "unchangedKEY_A x" for the first case. After a failure the bytes are not looked at.
  std::string bytes = "unchanged", error;
  EXPECT_EQ(DecodeEscapes(c.text, &bytes, &error), c.ok);
  EXPECT_EQ(c.ok ? bytes : error, c.result);
}

// The Hex case passes the length 4 because its first byte is NUL; without it the string would end
// there and be empty. PartialLine shows that no line feed is added to the text.
INSTANTIATE_TEST_SUITE_P(
    Escapes, RawEscapes,
    testing::Values(
        EscapeCase{"Plain", "KEY_A x", true, "KEY_A x"},
        EscapeCase{"Named", "\\n\\r\\t\\\\", true, "\n\r\t\\"},
        EscapeCase{"Hex", "\\x00\\x41\\xfF\\x7e", true,
                   std::string("\0A\xff~", 4)},
        EscapeCase{"PartialLine", "0123 00 KEY", true, "0123 00 KEY"},
        EscapeCase{"Unknown", "a\\qb", false,
                   "unknown escape '\\q' (known: \\n \\r \\t \\\\ \\xNN)"},
        EscapeCase{"HexWithOneDigit", "\\x4", false, "\\x needs two hex digits"},
        EscapeCase{"HexWithNonDigit", "\\xg0", false,
                   "\\x needs two hex digits"},
        EscapeCase{"BackslashAtTheEnd", "ab\\", false,
                   "a backslash ends the text (write \\\\ for a backslash)"}),
    [](const testing::TestParamInfo<EscapeCase> &info) {
      return info.param.name;
    });

struct BadCase {
  const char *name;
  std::string text;
  std::string message;
};

void PrintTo(const BadCase &c, std::ostream *out) { *out << c.name; }


class ScriptFault : public testing::TestWithParam<BadCase> {};

// Compares the whole message, including the file name handed to the parser, so any change of
// wording there must be repeated in the table.
TEST_P(ScriptFault, NamesFileLineAndFault) {
  Script script;
  std::string error;
  EXPECT_FALSE(ParseScript(GetParam().text, "demo.txt", &script, &error));
  EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptFault,
    testing::Values(
        BadCase{"UnknownCommand", "tap KEY_A\ntapp KEY_B",
                "demo.txt:2: unknown command 'tapp'"},
        BadCase{"UnknownAfterCommentsAndBlanks", "\n# c\n\n  foo 1",
                "demo.txt:4: unknown command 'foo'"},
        BadCase{"TapWithoutButton", "tap",
                "demo.txt:1: tap: missing argument BUTTON (usage: tap BUTTON)"},
        BadCase{"HoldWithoutEvery", "hold KEY_A 100",
                "demo.txt:1: hold: missing argument EVERY "
                "(usage: hold BUTTON DURATION EVERY [FIRST])"},
        BadCase{"HoldFirstZero", "hold KEY_A 100 10 0",
                "demo.txt:1: hold: FIRST must be at least 1 ms"},
        BadCase{"TapWithTwoButtons", "tap KEY_A KEY_B",
                "demo.txt:1: tap: too many arguments (usage: tap BUTTON)"},
        BadCase{"DropWithArgument", "drop all",
                "demo.txt:1: drop: too many arguments (usage: drop)"},
        BadCase{"WaitClientWithThreeNumbers", "wait-client 1 2 3",
                "demo.txt:1: wait-client: too many arguments "
                "(usage: wait-client [N] [TIMEOUT])"},
        BadCase{"WaitNotANumber", "wait 1s",
                "demo.txt:1: wait: DURATION '1s' is not a number"},
        BadCase{"WaitNegative", "wait -5",
                "demo.txt:1: wait: DURATION '-5' is not a number"},
        BadCase{"WaitTooLong", "wait 86400001",
                "demo.txt:1: wait: DURATION '86400001' is too large "
                "(at most 86400000)"},
        BadCase{"WaitFarTooLong", "wait 99999999999999999999999",
                "demo.txt:1: wait: DURATION '99999999999999999999999' is too "
                "large (at most 86400000)"},
        BadCase{"HoldEveryZero", "hold KEY_A 100 0",
                "demo.txt:1: hold: EVERY must be at least 1 ms"},
        BadCase{"HoldDurationNotANumber", "hold KEY_A long 10",
                "demo.txt:1: hold: DURATION 'long' is not a number"},
        BadCase{"WaitClientZero", "wait-client 0",
                "demo.txt:1: wait-client: N must be at least 1"},
        BadCase{"WaitClientTimeoutNotANumber", "wait-client 1 soon",
                "demo.txt:1: wait-client: TIMEOUT 'soon' is not a number"},
        BadCase{"RawWithoutText", "raw   # nothing",
                "demo.txt:1: raw: missing argument TEXT (usage: raw TEXT)"},
        BadCase{"RawBadEscape", "raw a\\qb",
                "demo.txt:1: raw: unknown escape '\\q' "
                "(known: \\n \\r \\t \\\\ \\xNN)"},
        BadCase{"SayWithoutText", "say",
                "demo.txt:1: say: missing argument TEXT (usage: say TEXT)"},
        BadCase{"ButtonWithControlCharacter", "tap KEY\x01",
                "demo.txt:1: tap: BUTTON 'KEY\x01' holds a control character"},
        BadCase{"ListenWhileListening", "tap KEY_A\nlisten",
                "demo.txt:2: listen: the server is already listening"},
        BadCase{"StopListeningTwice", "stop-listening\nwait 5\nstop-listening",
                "demo.txt:3: stop-listening: the server is not listening"},
        BadCase{"RestartWhileStopped", "stop-listening\nrestart 10",
                "demo.txt:2: restart: the server is not listening"}),
    [](const testing::TestParamInfo<BadCase> &info) {
      return info.param.name;
    });

} // namespace

namespace {

// The demo script ships with the project; it must read cleanly and stay
// short enough for a demo.
TEST(DemoScript, ParsesAndRunsUnderTenSeconds) {
  // Binary mode keeps the line ends as they are in the file, so the parser sees the same bytes on
  // every platform.
  FILE *file = fopen(EVENT_SERVER_DEMO_SCRIPT, "rb");
  ASSERT_NE(file, nullptr) << EVENT_SERVER_DEMO_SCRIPT;
  std::string text;
  char chunk[4096];
  // Each chunk is appended by its length, as fread adds no terminating NUL; a count of zero ends
  // the loop.
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
    text.append(chunk, got);
  fclose(file);

  Script script;
  std::string error;
  ASSERT_TRUE(ParseScript(text, "demo.txt", &script, &error)) << error;
  constexpr uint32_t kLongestDemoMs = 10000;
  uint32_t scriptedMs = 0;
  bool restarts = false;
  for (const Command &command : script.commands) {
    // Only commands whose duration is time spent by the script are added up. A wait-client
    // duration is a timeout, and its default of 30000 would alone exceed the limit.
    if (command.kind == CommandKind::kWait ||
        command.kind == CommandKind::kHold ||
        command.kind == CommandKind::kRestart)
      scriptedMs += command.durationMs;
    restarts = restarts || command.kind == CommandKind::kRestart;
  }
  // The limit itself is excluded: a total of 9999 passes and 10000 fails.
  EXPECT_LT(scriptedMs, kLongestDemoMs);
  EXPECT_TRUE(restarts);
  // Guards the access to the first command below, which an empty script would not have.
  ASSERT_FALSE(script.commands.empty());
  EXPECT_EQ(script.commands[0].kind, CommandKind::kSay);
}

} // namespace
