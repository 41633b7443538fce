// The press options through the dispatch path, as tables of timed event
// lines -> verdict, with the options given as the settings file holds them
// and read by LoadSettings. The clock is the fake's.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "presses/event_line.h"
#include "fake_platform.h"
#include "test_output.h"
#include "read_chunks.h"
#include "settings/settings_store.h"

namespace {

using Keys = std::map<std::string, std::string>;

// A connection boundary in a table: the guard of NewPressFromCount starts
// afresh.
const char kNewConnection[] = "new connection";

struct Step {
  uint32_t time;
  std::string line; // "<repeat> <button> <remote>", or kNewConnection
  FilterVerdict verdict;
};

struct Case {
  const char *what;
  Keys keys; // besides Delay1=1000 and Delay2=200
  std::vector<Step> steps;
};

const FilterVerdict kOther = kPassOtherButton;
const FilterVerdict kOver = kPassDelayOver;
const FilterVerdict kNew = kPassNewPress;
const FilterVerdict kSoon1 = kDropTooSoonAfterPress;
const FilterVerdict kSoon2 = kDropTooSoonAfterRepeat;
const FilterVerdict kRemote = kDropOtherRemote;
const FilterVerdict kNoRep = kDropNoRepeat;

// A button held from start on, one line every periodMs with the repeat
// count going up from 0; the arrivals listed in passing pass.
std::vector<Step> Held(const char *name, uint32_t start, uint32_t periodMs,
                       uint32_t arrivals, std::vector<uint32_t> passing) {
  std::vector<Step> steps;
  for (uint32_t i = 0; i < arrivals; ++i) {
    char line[64];
    snprintf(line, sizeof line, "%02x %s TV", i, name);
    FilterVerdict verdict = i == 0 ? kOther : kSoon1;
    for (uint32_t p : passing)
      if (p == i && i != 0) verdict = kOver;
    if (verdict == kSoon1 && i > passing[1]) verdict = kSoon2;
    steps.push_back({start + periodMs * i, line, verdict});
  }
  return steps;
}

// Runs the steps through a freshly loaded module's output and reports the
// first mismatch; every pass must be posted with its name.
void RunCase(const Case &c) {
  fake::Reset();
  Keys &section = fake::Profiles()["host.ini"]["QuorvelClient"];
  section = c.keys;
  RcClient *client = CreateClient();
  LoadSettings(&client->settings, u"host.ini");
  ASSERT_EQ(client->settings.notes.count, 0u) << c.what << ": "
                                             << client->settings.notes.text[0];
  TestOutput *output = new TestOutput();
  output->window = reinterpret_cast<PlatWindow>(0x1234);
  ConnectionPresses connection = {};
  size_t passes = 0;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step &s = c.steps[i];
    if (s.line == kNewConnection) {
      connection = ConnectionPresses();
      continue;
    }
    const std::string text = "0 " + s.line;
    EventLine line;
    ASSERT_TRUE(ParseEventLine(text.data(), text.size(), &line));
    fake::SetTime(s.time);
    const FilterVerdict got =
        DeliverButton(*output, *client, connection, line, PlatTickCount()).verdict;
    EXPECT_EQ(got, s.verdict) << c.what << ": step " << i << " (" << s.line
                              << " at " << s.time << "): " << VerdictText(got)
                              << " instead of " << VerdictText(s.verdict);
    if (IsPass(got)) {
      ++passes;
      ASSERT_EQ(fake::Posts().size(), passes);
      EXPECT_EQ(fake::Posts().back().text,
                std::string(line.button, line.buttonLength));
    }
  }
  EXPECT_EQ(fake::Posts().size(), passes) << c.what;
  delete output;
  DestroyClient(client);
}

TEST(PressRules, EachOptionAlone) {
  const Case cases[] = {
      {"every option off: the repeat count changes nothing",
       {},
       {{1000, "00 DOWN TV", kOther},
        {1300, "00 DOWN TV", kSoon1}, // pressed again: the time rule drops it
        {1999, "01 DOWN TV", kSoon1},
        {2000, "02 DOWN TV", kOver},
        {2199, "00 DOWN Other", kSoon2},
        {2200, "03 DOWN Other", kOver}}},
      {"NewPressFromCount: a server that always sends 0 keeps the time rule",
       {{"NewPressFromCount", "1"}},
       {{1000, "00 DOWN TV", kOther},
        {1300, "00 DOWN TV", kSoon1},
        {1600, "00 DOWN TV", kSoon1},
        {2000, "00 DOWN TV", kOver}}},
      {"NewPressFromCount: once a count was seen, a count of 0 passes at once",
       {{"NewPressFromCount", "1"}},
       {{1000, "00 DOWN TV", kOther},
        {1110, "01 DOWN TV", kSoon1}, // the guard is up from here
        {1300, "00 DOWN TV", kNew},
        {1350, "00 DOWN TV", kNew},
        // A new press starts the time rule afresh: its repeats wait Delay1,
        // counted from the press, as a first press's do.
        {1549, "01 DOWN TV", kSoon1},
        {2349, "02 DOWN TV", kSoon1},
        {2350, "03 DOWN TV", kOver},
        {2549, "04 DOWN TV", kSoon2},
        {2600, "00 UP TV", kOther},
        {2700, "00 DOWN TV", kOther},
        {2800, "01 DOWN TV", kSoon1}}},
      {"NewPressFromCount: a tap, then a 1.2 s hold gives the hold's press "
       "and one repeat",
       {{"NewPressFromCount", "1"}},
       {{1000, "00 OK TV", kOther},
        {1130, "01 OK TV", kSoon1},
        {2000, "00 OK TV", kNew},
        {2130, "01 OK TV", kSoon1},
        {2910, "07 OK TV", kSoon1},
        {3040, "08 OK TV", kOver},
        {3170, "09 OK TV", kSoon2}}},
      {"NewPressFromCount: the guard belongs to the connection",
       {{"NewPressFromCount", "1"}},
       {{1000, "00 OK TV", kOther},
        {1100, "01 OK TV", kSoon1},
        {1500, "00 OK TV", kNew},
        {1600, kNewConnection, kOther},
        {1650, "00 OK TV", kSoon1}, // no count seen on this connection yet
        {1660, "05 OK TV", kSoon1},
        {1670, "00 OK TV", kNew}}},
      {"NewPressFromCount: repeats still follow the delays",
       {{"NewPressFromCount", "1"}},
       Held("VOL", 1000, 110, 14, {0, 10, 12})},
      {"Remotes: only the named remotes, exactly and with case",
       {{"Remotes", "TV,Hifi"}},
       {{1000, "00 PLAY TV", kOther},
        {1100, "00 STOP Neighbour", kRemote},
        {1200, "00 STOP tv", kRemote},
        {1300, "00 STOP TV2", kRemote},
        {1400, "00 STOP T", kRemote},
        {1500, "00 PLAY Hifi", kSoon1}, // the drops above moved nothing
        {2000, "01 PLAY TV\r", kOver}}}, // a CR LF line's CR is not the name
      {"Remotes: names with blanks around them, and an empty list",
       {{"Remotes", " TV , My Hifi ,,"}},
       {{1000, "00 A My Hifi", kOther},
        {1100, "00 B TV", kOther},
        {1200, "00 C Hifi", kRemote}}},
      {"Remotes: an empty value takes every remote",
       {{"Remotes", ""}},
       {{1000, "00 A anything", kOther}}},
      {"NoRepeat: a press passes, its repeats never, a later press by time",
       {{"NoRepeat", "KEY_POWER,KEY_OK"}},
       {{1000, "00 KEY_POWER TV", kOther},
        {1110, "01 KEY_POWER TV", kNoRep},
        {2500, "0d KEY_POWER TV", kNoRep},
        {20000, "0e KEY_POWER TV", kNoRep},
        {20500, "00 KEY_POWER TV", kOver},
        {20800, "00 KEY_POWER TV", kSoon1}, // a new press, too soon by time
        {21000, "01 KEY_UP TV", kOther},    // other buttons keep their repeats
        {21100, "02 KEY_UP TV", kSoon1}}},
      {"own delays: the button's, the global ones for the rest",
       {{"Delay1.KEY_VOLUMEUP", "300"}, {"Delay2.KEY_VOLUMEUP", "80"},
        {"Delay2.KEY_DOWN", "50"}},
       {{1000, "00 KEY_VOLUMEUP TV", kOther},
        {1299, "01 KEY_VOLUMEUP TV", kSoon1},
        {1300, "02 KEY_VOLUMEUP TV", kOver},
        {1379, "03 KEY_VOLUMEUP TV", kSoon2},
        {1380, "04 KEY_VOLUMEUP TV", kOver},
        {2000, "00 KEY_DOWN TV", kOther},
        {2999, "01 KEY_DOWN TV", kSoon1}, // Delay1 stays the global one
        {3000, "02 KEY_DOWN TV", kOver},
        {3050, "03 KEY_DOWN TV", kOver},
        {4000, "00 KEY_UP TV", kOther},
        {4300, "01 KEY_UP TV", kSoon1}}},
      {"own delays: a negative one never passes that button's repeat",
       {{"Delay2.MUTE", "-1"}},
       {{0, "00 MUTE TV", kOther},
        {1000, "01 MUTE TV", kOver},
        {9000, "02 MUTE TV", kSoon2}}},
  };
  for (const Case &c : cases) RunCase(c);
}

TEST(PressRules, AllOptionsTogether) {
  const Keys all = {{"NewPressFromCount", "1"},
                    {"Remotes", "TV,Hifi"},
                    {"NoRepeat", "KEY_POWER"},
                    {"Delay1.KEY_VOLUMEUP", "300"},
                    {"Delay2.KEY_VOLUMEUP", "80"},
                    {"Delay1.KEY_POWER", "0"}};
  RunCase({"all options on",
           all,
           {{1000, "00 KEY_DOWN TV", kOther},
            {1110, "01 KEY_DOWN TV", kSoon1},
            {1200, "00 KEY_DOWN TV", kNew},      // pressing down twice
            {1250, "00 KEY_DOWN Neighbour", kRemote},
            {1300, "00 KEY_VOLUMEUP Hifi", kOther},
            {1400, "01 KEY_VOLUMEUP Hifi", kSoon1},
            {1600, "02 KEY_VOLUMEUP Hifi", kOver},
            {1680, "03 KEY_VOLUMEUP Hifi", kOver},
            {1700, "04 KEY_VOLUMEUP Neighbour", kRemote},
            {1720, "04 KEY_VOLUMEUP Hifi", kSoon2},
            {2000, "00 KEY_POWER TV", kOther},
            {2100, "01 KEY_POWER TV", kNoRep}, // its own Delay1 of 0 aside
            {2200, "00 KEY_POWER TV", kNew},
            {2300, "00 KEY_POWER Neighbour", kRemote}}});
}

// The guard through the line reader: every connection begins without it.
TEST(PressRules, EveryConnectionBeginsWithoutTheGuard) {
  fake::Reset();
  fake::Profiles()["host.ini"]["QuorvelClient"] = {{"NewPressFromCount", "1"}};
  RcClient *client = CreateClient();
  LoadSettings(&client->settings, u"host.ini");
  TestOutput *output = new TestOutput();
  const std::string stream = "1 00 OK TV\n1 01 OK TV\n1 00 OK TV\n";
  for (int connection = 0; connection < 2; ++connection) {
    ReadChunks(client, output, {{stream, 100}});
  }
  // First connection: the press, the repeat dropped, the new press passed.
  // Second: the same bytes a moment later, first press too soon by time.
  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{"OK", "OK", "OK"}));
  delete output;
  DestroyClient(client);
}

} // namespace
