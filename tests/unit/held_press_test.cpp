// Presses told by their length and their end, as timed line sequences with
// a clock the test holds. Between two lines every deadline the presses ask
// for is met at its time, as the worker's one wait meets it; each row then
// lists the names posted and when.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/ticks.h"
#include "fake_platform.h"
#include "presses/dispatch.h"
#include "settings/settings_store.h"
#include "test_output.h"

namespace {

using Keys = std::map<std::string, std::string>;

// A line ("01 KEY_OK TV": repeat count, button, remote) at a time, or the
// end of the connection ("lost"; "late-lost": learnt of before the
// deadlines up to then were met), or a stop ("stop": nothing more
// happens), or just time passing ("wait").
struct Step {
  uint32_t time;
  std::string line;
};

struct Post {
  std::string name;
  uint32_t time;
  bool operator==(const Post &other) const {
    return name == other.name && time == other.time;
  }
};

std::ostream &operator<<(std::ostream &out, const Post &post) {
  return out << post.name << "@" << post.time;
}

struct Case {
  const char *what;
  Keys keys;
  std::vector<Step> steps;
  std::vector<Post> posts;
  // Until when deadlines are met after the last step (the server silent).
  uint32_t until = 10000;
};

const Keys kLongOk = {{"LongPress.KEY_OK", "800"}};
const Keys kReleaseVol = {{"Release", "KEY_VOL"}};

// A held button: a line at first, then one every spacing ms until last.
std::vector<Step> Held(const std::string &button, uint32_t first,
                       uint32_t spacing, uint32_t last) {
  std::vector<Step> steps;
  uint32_t count = 0;
  for (uint32_t t = first; t <= last; t += spacing, ++count) {
    char text[16];
    snprintf(text, sizeof text, "%02x ", count);
    steps.push_back({t, text + button + " TV"});
  }
  return steps;
}

std::vector<Step> Join(std::vector<Step> a, const std::vector<Step> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class HeldPressTest : public ::testing::Test {
protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override {
    delete output;
    DestroyClient(client);
  }

  // Loads the keys, keeps the hold names as a start does, and makes the
  // output as a newly loaded module's.
  void Start(const Keys &keys) {
    fake::Profiles()["host.ini"]["QuorvelClient"] = keys;
    client = CreateClient();
    LoadSettings(&client->settings, u"host.ini");
    ASSERT_EQ(client->settings.notes.count, 0u) << client->settings.notes.text[0];
    output = new TestOutput();
    output->window = reinterpret_cast<PlatWindow>(0x1234);
    ASSERT_EQ(KeepHoldNames(*output->names, client->settings.press), 0u);
  }

  // Every deadline up to time, each at its own time.
  void MeetDeadlines(uint32_t time) {
    uint32_t at = 0;
    while (PressDeadline(connection, &at) &&
           Due(at, time)) {
      fake::SetTime(at);
      DeliverPressTime(*output, *client, connection, at);
    }
  }

  std::vector<Post> Run(const Case &c) {
    Start(c.keys);
    bool stopped = false;
    for (const Step &step : c.steps) {
      if (step.line != "late-lost") MeetDeadlines(step.time);
      fake::SetTime(step.time);
      if (step.line == "stop") {
        stopped = true;
        break;
      }
      if (step.line == "lost" || step.line == "late-lost") {
        DeliverPressesEnd(*output, *client, connection, step.time);
        connection = ConnectionPresses();
        continue;
      }
      if (step.line == "wait") continue;
      const std::string text = "0 " + step.line;
      EventLine line;
      EXPECT_TRUE(ParseEventLine(text.data(), text.size(), &line)) << text;
      DeliverButton(*output, *client, connection, line, step.time);
    }
    if (!stopped) MeetDeadlines(c.until);
    std::vector<Post> posts;
    for (const fake::Post &post : fake::Posts())
      posts.push_back({post.text, post.time});
    return posts;
  }

  RcClient *client = nullptr;
  TestOutput *output = nullptr;
  ConnectionPresses connection = {};
};

TEST_F(HeldPressTest, PressesByLengthAndEnd) {
  const Case cases[] = {
      {"a tap of a long-press button: its name at the first gap's end",
       kLongOk, {{1000, "00 KEY_OK TV"}}, {{"KEY_OK", 1500}}},
      {"held just under the long time: its name when the gap ends",
       kLongOk, Held("KEY_OK", 1000, 110, 1440), {{"KEY_OK", 1740}}},
      {"held just over: the long name at 800 ms, whether or not a line "
       "comes then, and nothing more for that press",
       kLongOk, Held("KEY_OK", 1000, 110, 2650), {{"KEY_OK_LONG", 1800}}},
      {"a late first repeat (between the two gaps) continues the press",
       kLongOk, {{1000, "00 KEY_OK TV"}, {1400, "01 KEY_OK TV"}},
       {{"KEY_OK", 1700}}},
      {"the first gap exactly reached: the press has ended, the line begins "
       "a new one",
       kLongOk, {{1000, "00 KEY_OK TV"}, {1500, "01 KEY_OK TV"}},
       {{"KEY_OK", 1500}, {"KEY_OK", 2000}}},
      {"a release button held: its posts as the time rule gives them, then "
       "the release after them",
       kReleaseVol, Held("KEY_VOL", 1000, 110, 2320),
       {{"KEY_VOL", 1000}, {"KEY_VOL", 2100}, {"KEY_VOL", 2320},
        {"KEY_VOL_UP", 2620}}},
      {"two buttons interleaved: another button's line ends the press, its "
       "release first",
       kReleaseVol,
       {{1000, "00 KEY_VOL TV"}, {1110, "01 KEY_VOL TV"}, {1200, "00 KEY_OK TV"},
        {1300, "00 KEY_VOL TV"}},
       {{"KEY_VOL", 1000}, {"KEY_VOL_UP", 1200}, {"KEY_OK", 1200},
        {"KEY_VOL", 1300}, {"KEY_VOL_UP", 1800}}},
      {"a new press by its count within the gap ends the press",
       {{"Release", "KEY_VOL"}, {"NewPressFromCount", "1"}},
       {{1000, "00 KEY_VOL TV"}, {1110, "01 KEY_VOL TV"}, {1200, "00 KEY_VOL TV"}},
       {{"KEY_VOL", 1000}, {"KEY_VOL_UP", 1200}, {"KEY_VOL", 1200},
        {"KEY_VOL_UP", 1700}}},
      {"a line of a remote not listed neither starts nor ends a press",
       {{"Release", "KEY_VOL"}, {"Remotes", "TV"}},
       {{1000, "00 KEY_VOL TV"}, {1100, "00 KEY_OK Other"},
        {1400, "01 KEY_VOL TV"}},
       {{"KEY_VOL", 1000}, {"KEY_VOL_UP", 1700}}},
      {"with hold keys too, a count from a remote not listed shows that the "
       "server counts: a later count of 0 is a new press, whose repeat waits "
       "Delay1",
       {{"Release", "KEY_VOL"}, {"Remotes", "TV"}, {"NewPressFromCount", "1"}},
       {{1000, "00 KEY_OK TV"}, {1100, "01 KEY_OK Other"},
        {3000, "00 KEY_OK TV"}, {3300, "01 KEY_OK TV"}},
       {{"KEY_OK", 1000}, {"KEY_OK", 3000}}},
      {"a long-press button's line is the last button for the time rule: "
       "the other button after it passes at once",
       kLongOk,
       {{1000, "00 KEY_VOL TV"}, {1300, "00 KEY_OK TV"}, {1400, "00 KEY_VOL TV"}},
       {{"KEY_VOL", 1000}, {"KEY_OK", 1400}, {"KEY_VOL", 1400}}},
      {"the connection lost mid-hold ends the press at once",
       {{"LongPress.KEY_OK", "800"}, {"Release", "KEY_OK"}},
       Join(Held("KEY_OK", 1000, 110, 1220), {{1300, "lost"}}),
       {{"KEY_OK", 1300}, {"KEY_OK_UP", 1300}}},
      {"the connection's end learnt of after the long-press time, before "
       "it was met: the long name still, then the release",
       {{"LongPress.KEY_OK", "800"}, {"Release", "KEY_OK"}},
       Join(Held("KEY_OK", 1000, 110, 1770), {{1850, "late-lost"}}),
       {{"KEY_OK_LONG", 1850}, {"KEY_OK_UP", 1850}}},
      {"long, then released",
       {{"LongPress.KEY_OK", "800"}, {"Release", "KEY_OK"}},
       Held("KEY_OK", 1000, 110, 2100),
       {{"KEY_OK_LONG", 1800}, {"KEY_OK_UP", 2400}}},
      {"a stop mid-hold posts nothing more",
       {{"LongPress.KEY_OK", "800"}, {"Release", "KEY_VOL"}},
       Join(Join(Held("KEY_VOL", 1000, 110, 1220), {{1300, "00 KEY_OK TV"}}),
            {{1500, "stop"}}),
       {{"KEY_VOL", 1000}, {"KEY_VOL_UP", 1300}}},
      {"the gaps and the suffixes can be changed",
       {{"LongPress.KEY_OK", "700"}, {"Release", "KEY_OK"},
        {"ReleaseGapFirst", "650"}, {"ReleaseGap", "150"},
        {"LongSuffix", "#hold"}, {"ReleaseSuffix", "#up"}},
       Join(Held("KEY_OK", 1000, 600, 1600), {{1700, "wait"}}),
       {{"KEY_OK#hold", 1700}, {"KEY_OK#up", 1750}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reset();
    connection = ConnectionPresses();
    delete output;
    output = nullptr;
    DestroyClient(client);
    client = nullptr;
    EXPECT_EQ(Run(c), c.posts);
  }
}

// The names a press makes were kept at start: a store that the server fills
// afterwards cannot refuse them, nor the press's own name; and a store that
// an earlier client's server filled still has room for a later client's,
// kept apart from what a server can take.
TEST_F(HeldPressTest, AFullStoreLosesNoGeneratedName) {
  Start({{"Release", "KEY_VOL"}});
  NameStore &store = *output->names;
  for (uint32_t n = 0; n < kNameStoreNames; ++n) {
    const std::string name = "FILL" + std::to_string(n);
    if (KeepName(store, name.data(), name.size()) == nullptr) break;
  }
  EXPECT_EQ(store.count, kNameStoreNames - kNameStoreReservedNames);
  EXPECT_EQ(KeepName(store, "NEW", 3), nullptr);
  // The later client, with a hold button of its own.
  DestroyClient(client);
  fake::Profiles()["host.ini"]["QuorvelClient"] = {
      {"Release", "KEY_VOL"}, {"LongPress.KEY_OK", "800"}};
  client = CreateClient();
  LoadSettings(&client->settings, u"host.ini");
  ASSERT_EQ(KeepHoldNames(store, client->settings.press), 0u);
  EXPECT_EQ(KeepName(store, "NEW", 3), nullptr);
  const Case c = {"", {}, Join(Held("KEY_VOL", 1000, 110, 1220),
                               Held("KEY_OK", 2000, 110, 2900)), {}};
  uint32_t at = 0;
  for (const Step &step : c.steps) {
    while (PressDeadline(connection, &at) &&
           Due(at, step.time))
      DeliverPressTime(*output, *client, connection, at);
    const std::string text = "0 " + step.line;
    EventLine line;
    ASSERT_TRUE(ParseEventLine(text.data(), text.size(), &line));
    DeliverButton(*output, *client, connection, line, step.time);
  }
  DeliverPressesEnd(*output, *client, connection, 3000);
  EXPECT_EQ(fake::PostedNames(),
            (std::vector<std::string>{"KEY_VOL", "KEY_VOL_UP", "KEY_OK_LONG"}));
  EXPECT_EQ(client->counters.namesNotKept, 0u);
}

// A server whose own names end in a generated suffix is said once.
TEST_F(HeldPressTest, AServerNameEqualToAGeneratedOneIsTraced) {
  Start(kReleaseVol);
  client->trace = OpenTrace(u"trace.txt");
  for (uint32_t t = 1000; t < 1500; t += 100) {
    const std::string text = "0 00 KEY_VOL_UP TV";
    EventLine line;
    ASSERT_TRUE(ParseEventLine(text.data(), text.size(), &line));
    DeliverButton(*output, *client, connection, line, t);
  }
  CloseClientTrace(client, kWaitForever);
  const std::string &trace = fake::Files()["trace.txt"];
  const std::string piece = "the server sends KEY_VOL_UP, a name the module "
                            "also makes for KEY_VOL";
  ASSERT_NE(trace.find(piece), std::string::npos) << trace;
  EXPECT_EQ(trace.find(piece, trace.find(piece) + 1), std::string::npos);
}

} // namespace
