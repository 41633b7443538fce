// The press options' keys as LoadSettings reads them: good values, and a
// table of bad ones, each with the defined result and its note.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "client/rc_client.h"
#include "settings/press_settings.h"
#include "settings/settings_store.h"
#include "trace/trace.h"

namespace {

using Keys = std::map<std::string, std::string>;

// Built from text and length together, so a name filling all 64 bytes is compared whole, without
// relying on a terminator.
std::string Name(const OptionName &name) {
  return std::string(name.text, name.length);
}

// The options read, as text a table can hold: "new", each remote as
// "r:NAME", each button rule as "b:NAME[ norepeat][ d1=N][ d2=N][ long=N]
// [ release]", and the gaps and the suffixes when they are not the
// defaults, as "gaps F/G" and "suffixes L/R".
std::vector<std::string> Describe(const PressOptions &press) {
  // The order of the lines is fixed: "new", remotes, button rules, gaps, suffixes, with remotes
  // and rules in the order the client stores them. Expected lists are compared as vectors, so they
  // must follow the same order.
  std::vector<std::string> out;
  if (press.newPressFromCount) out.push_back("new");
  for (uint32_t i = 0; i < press.remoteCount; ++i)
    out.push_back("r:" + Name(press.remotes[i]));
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    const ButtonRule &r = press.rules[i];
    std::string text = "b:" + Name(r.name);
    if (r.noRepeat) text += " norepeat";
    // The has flags decide what is printed, not the values, so a delay of 0 or -5 still shows up
    // and an unset one never does.
    if (r.hasDelay1) text += " d1=" + std::to_string(r.delay1);
    if (r.hasDelay2) text += " d2=" + std::to_string(r.delay2);
    if (r.hasLong) text += " long=" + std::to_string(r.longMs);
    if (r.release) text += " release";
    out.push_back(text);
  }
  // One gap off its default prints both. With only ReleaseGapFirst set to 900 the line reads "gaps
  // 900/300", the 300 being the untouched default.
  if (press.releaseGapFirstMs != kDefaultReleaseGapFirstMs ||
      press.releaseGapMs != kDefaultReleaseGapMs)
    out.push_back("gaps " + std::to_string(press.releaseGapFirstMs) + "/" +
                  std::to_string(press.releaseGapMs));
  if (strcmp(press.longSuffix, kDefaultLongSuffix) != 0 ||
      strcmp(press.releaseSuffix, kDefaultReleaseSuffix) != 0)
    out.push_back(std::string("suffixes ") + press.longSuffix + "/" +
                  press.releaseSuffix);
  return out;
}

// Joins numbered names with commas: List("R", 9) gives "R0,R1,...,R8", one more than the eight
// remotes kept.
std::string List(const char *prefix, int count, int nameLength = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string name = prefix + std::to_string(i);
    if (nameLength > 0) name.resize(nameLength, 'x');
    text += (i ? "," : "") + name;
  }
  return text;
}

class PressSettingsTest : public ::testing::Test {
protected:
  // The fake platform's state is shared between tests, so it is cleared before the client is
  // created.
  void SetUp() override {
    fake::Reset();
    client = CreateClient();
  }
  void TearDown() override { DestroyClient(client); }
  // Assigns the whole section, so keys from an earlier Load are gone. The client stays the same,
  // and what an earlier Load left in its settings has to be replaced by LoadSettings itself.
  void Load(const Keys &keys) {
    fake::Profiles()["host.ini"]["QuorvelClient"] = keys;
    LoadSettings(&client->settings, u"host.ini");
  }
  // Returns only the notes that got a slot; those past the slots are just a number in notes.lost.
  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    for (uint32_t i = 0; i < client->settings.notes.count; ++i)
      notes.push_back(client->settings.notes.text[i]);
    return notes;
  }
  RcClient *client = nullptr;
};

// "Delay1x" has no dot after Delay1, so it must be taken neither as a button's delay nor as a bad
// value worth a note.
TEST_F(PressSettingsTest, AbsentKeysLeaveEveryOptionOff) {
  Load({{"Host", "h"}, {"Delay1", "5"}, {"Delay1x", "7"}});
  EXPECT_TRUE(Describe(client->settings.press).empty());
  EXPECT_TRUE(Notes().empty());
  // Saving writes the four keys only, never a press option.
  SaveSettings(&client->settings, u"host.ini");
  EXPECT_EQ(fake::ProfileWrites().size(), 4u);
}

TEST_F(PressSettingsTest, TableOfValues) {
  const std::string name64(64, 'n');
  const std::string name65(65, 'n');
  // An empty read list means every press option is at its default. It also shows that a refused
  // value leaves no rule behind, since a bare rule would still print as "b:NAME". The last field
  // is how many notes are expected, not their text.
  struct Case {
    const char *what;
    Keys keys;
    std::vector<std::string> read;
    size_t notes;
  };
  std::vector<std::string> eightRemotes, thirtyTwoButtons, thirtyTwoDelays;
  for (int i = 0; i < 8; ++i) eightRemotes.push_back("r:R" + std::to_string(i));
  for (int i = 0; i < 32; ++i)
    thirtyTwoButtons.push_back("b:B" + std::to_string(i) + " norepeat");
  std::vector<std::string> sixteenReleases, sixteenLongs;
  Keys manyLongs;
  for (int i = 0; i < 16; ++i) sixteenReleases.push_back("b:V" + std::to_string(i) + " release");
  // Numbering from 100 keeps the names equally long, so the map's text order is also the numeric
  // order. L100 to L115 are kept and L116, the 17th, is cut; with plain numbers L10 would sort
  // before L2 and the expected list would not match.
  for (int i = 0; i < 17; ++i) {
    manyLongs["LongPress.L" + std::to_string(100 + i)] = "900";
    if (i < 16) sixteenLongs.push_back("b:L" + std::to_string(100 + i) + " long=900");
  }
  Keys manyDelays;
  // The same numbering for delays: D100 to D131 fill the 32 rules and D132 is the one left out.
  for (int i = 0; i < 33; ++i) {
    manyDelays["Delay1.D" + std::to_string(100 + i)] = "5";
    if (i < 32) thirtyTwoDelays.push_back("b:D" + std::to_string(100 + i) + " d1=5");
  }
  // Rule order matters in these rows. In the row of good hold keys VOL comes before OK, although
  // LongPress.OK sorts ahead of Release in the section, so reading the keys in another order
  // changes the expected list. A long press is judged against the first gap in force: 800 passes
  // with a gap of 600 but is refused with 900, and then the gap itself still stands.
  const Case cases[] = {
      {"all good", {{"NewPressFromCount", "1"}, {"Remotes", "TV,Hifi"},
                    {"NoRepeat", "KEY_POWER"}, {"Delay1.KEY_POWER", "-5"},
                    {"Delay2.KEY_UP", "+80"}, {"delay1.KEY_UP", " 300 "}},
       {"new", "r:TV", "r:Hifi", "b:KEY_POWER norepeat d1=-5",
        "b:KEY_UP d1=300 d2=80"}, 0},
      {"NewPressFromCount 0 is off", {{"NewPressFromCount", "0"}}, {}, 0},
      {"NewPressFromCount empty is absent", {{"NewPressFromCount", ""}}, {}, 0},
      {"NewPressFromCount yes", {{"NewPressFromCount", "yes"}}, {}, 1},
      {"NewPressFromCount 2", {{"NewPressFromCount", "2"}}, {}, 1},
      {"NewPressFromCount 1x", {{"NewPressFromCount", "1x"}}, {}, 1},
      {"a list of nothing but commas is empty", {{"Remotes", " , ,,"}}, {}, 0},
      {"duplicates count once", {{"Remotes", "A,A,B"}, {"NoRepeat", "P,P"}},
       {"r:A", "r:B", "b:P norepeat"}, 0},
      {"a 64-byte name is kept", {{"Remotes", name64}}, {"r:" + name64}, 0},
      {"a 65-byte name is ignored, its list as if absent",
       {{"Remotes", name65}}, {}, 1},
      {"a 65-byte name among good ones", {{"NoRepeat", "A," + name65 + ",B"}},
       {"b:A norepeat", "b:B norepeat"}, 1},
      {"nine remotes are cut to eight", {{"Remotes", List("R", 9)}},
       eightRemotes, 1},
      {"33 no-repeat buttons are cut to 32", {{"NoRepeat", List("B", 33)}},
       thirtyTwoButtons, 1},
      {"33 buttons with delays are cut to 32", manyDelays, thirtyTwoDelays, 1},
      {"a delay that is not a number", {{"Delay1.UP", "3OO"}}, {}, 1},
      {"a delay past 32 bits", {{"Delay2.UP", "2147483648"}}, {}, 1},
      {"the smallest 32-bit delay", {{"Delay2.UP", "-2147483648"}},
       {"b:UP d2=-2147483648"}, 0},
      {"an empty delay", {{"Delay1.UP", ""}}, {}, 1},
      {"a delay key without a button", {{"Delay1.", "5"}}, {}, 1},
      {"a delay key with a 65-byte button", {{"Delay1." + name65, "5"}}, {}, 1},
      {"a bad delay leaves the button's good one",
       {{"Delay1.UP", "x"}, {"Delay2.UP", "9"}}, {"b:UP d2=9"}, 1},
      {"every hold key good",
       {{"LongPress.OK", "800"}, {"Release", "VOL, OK"},
        {"ReleaseGapFirst", "600"}, {"ReleaseGap", "250"},
        {"LongSuffix", "#hold"}, {"ReleaseSuffix", "~up"}},
       {"b:VOL release", "b:OK long=800 release", "gaps 600/250",
        "suffixes #hold/~up"}, 0},
      {"a long press not above the first gap", {{"LongPress.OK", "500"}}, {}, 1},
      {"a long press above a raised first gap only",
       {{"ReleaseGapFirst", "900"}, {"LongPress.OK", "800"}}, {"gaps 900/300"}, 1},
      {"a long press of 0", {{"LongPress.OK", "0"}}, {}, 1},
      {"a negative long press", {{"LongPress.OK", "-900"}}, {}, 1},
      {"a long press that is not a number", {{"LongPress.OK", "8OO"}}, {}, 1},
      {"a long press past its limit", {{"LongPress.OK", "60001"}}, {}, 1},
      {"a long-press key without a button", {{"LongPress.", "900"}}, {}, 1},
      {"gaps of 0, text and past the limit keep the defaults",
       {{"ReleaseGapFirst", "0"}, {"ReleaseGap", "x"}}, {}, 2},
      {"a gap past its limit", {{"ReleaseGap", "60001"}}, {}, 1},
      {"suffixes with a blank, or too long, keep the defaults",
       {{"LongSuffix", "_ LONG"}, {"ReleaseSuffix", "_UUUUUUUUUUUUUUUP"}}, {}, 2},
      {"an empty suffix is absent", {{"LongSuffix", ""}}, {}, 0},
      {"17 release buttons are cut to 16", {{"Release", List("V", 17)}},
       sixteenReleases, 1},
      {"17 long-press buttons are cut to 16", manyLongs, sixteenLongs, 1},
  };
  // All rows run on one client, so an option or note left over from one row makes a later one
  // fail.
  for (const Case &c : cases) {
    Load(c.keys);
    EXPECT_EQ(Describe(client->settings.press), c.read) << c.what;
    EXPECT_EQ(Notes().size(), c.notes) << c.what;
    // The global settings are untouched by any of it.
    EXPECT_EQ(client->settings.delay1, kDefaultDelay1) << c.what;
  }
}

TEST_F(PressSettingsTest, OverlongValuesAreCutNotOverrun) {
  // A list longer than the read buffer: the name the cut lands in is left
  // out, the names before it are kept (up to the limit).
  std::string list = List("A", 3) + "," + std::string(5000, ' ') + "LAST";
  // The value is 5013 characters long, nearly all blanks, which puts LAST far behind the three
  // short names. The one note expected is for the cut.
  Load({{"Remotes", list}});
  EXPECT_EQ(Describe(client->settings.press),
            (std::vector<std::string>{"r:A0", "r:A1", "r:A2"}));
  EXPECT_EQ(Notes().size(), 1u);

  // A section longer than its read holds: the read is cut, the keys it
  // holds are read, and the cut is noted.
  Keys keys;
  // Together these entries come to about 36,000 characters of key=value text. None of them is a
  // press option, so they add no rules and no notes of their own.
  for (int i = 0; i < 1200; ++i) keys["Other" + std::string(20, 'k') + std::to_string(i)] = "1";
  keys["Delay1.AAA"] = "7"; // sorted first by the store
  Load(keys);
  EXPECT_EQ(Describe(client->settings.press), (std::vector<std::string>{"b:AAA d1=7"}));
  EXPECT_EQ(Notes().size(), 1u);
}

TEST_F(PressSettingsTest, NotesPastTheirSlotsAreCountedAndTraced) {
  Keys keys = {{"NewPressFromCount", "on"}};
  // Twelve bad delays and the bad NewPressFromCount make 13 notes. The trace's "5 more" means that
  // eight have slots. NewPressFromCount must be among those eight although it sorts after the
  // Delay1 keys, because its text is looked for below.
  for (int i = 0; i < 12; ++i) keys["Delay1.B" + std::to_string(i)] = "x";
  keys["Trace"] = "trace.txt";
  Load(keys);
  EXPECT_EQ(client->settings.notes.count, kSettingsNoteSlots);
  EXPECT_EQ(client->settings.notes.lost, 13u - kSettingsNoteSlots);
  // The path comes from the Trace key, so the trace can be opened only after Load.
  client->trace = OpenTrace(client->settings.tracePath);
  TracePressSettings(client->settings, client->trace);
  CloseTrace(client->trace, 0);
  // The trace file is looked at only after the pending threads have run. The pointer is then
  // cleared, so that TearDown does not pass DestroyClient a client still holding a closed trace.
  fake::RunPendingThreads();
  client->trace = nullptr;
  const std::string &text = fake::Files()["trace.txt"];
  EXPECT_NE(text.find("settings: NewPressFromCount=on is neither 0 nor 1, "
                      "ignored"), std::string::npos) << text;
  EXPECT_NE(text.find("settings: Delay1.B0=x is not a number, ignored"),
            std::string::npos) << text;
  EXPECT_NE(text.find("settings: 5 more values ignored"), std::string::npos)
      << text;
}

// Trace is not a press option, so it causes no settings line. The file must be entirely empty,
// which also means that opening and closing a trace add no text here.
TEST_F(PressSettingsTest, NothingIsTracedWithoutPressKeys) {
  Load({{"Trace", "trace.txt"}});
  client->trace = OpenTrace(client->settings.tracePath);
  TracePressSettings(client->settings, client->trace);
  CloseTrace(client->trace, 0);
  fake::RunPendingThreads();
  client->trace = nullptr;
  EXPECT_EQ(fake::Files()["trace.txt"], "");
}

} // namespace
