// Another server chosen by an edit of the settings file that settles in the
// same wake as a deadline of the connection: the reconnect pause after the
// server dropped the connection, or the back-off after a connect that gave
// no answer. The change comes first: no attempt is ever made to the old
// server once the new one is in force, and the new one is connected to.
#include <string>
#include <vector>

#include "client_fixture.h"
#include "connection/settings_in_force.h"
#include "timed_edit.h"

namespace {

using Keys = std::map<std::string, std::string>;

// The server closed the connection: the reconnect pause has begun, and the
// edit's settle read falls due with its end.
bool AfterTheDrop(const TimedEdit &edit) {
  return fake::PostedNames().size() == 1 &&
         edit.client->runState.load() == Running;
}

// The only attempt gave no answer within its limit: the back-off has begun.
bool AfterTheConnectLimit(const TimedEdit &edit) {
  return PlatTickCount() - edit.startedAt >= kConnectLimitMs;
}

fake::Chunk Line(const char *text, uint32_t afterMs) {
  return fake::Chunk{std::string("000000000000a1b2 ") + text + " TV\n", afterMs};
}

struct Case {
  const char *name;
  bool (*due)(const TimedEdit &edit);
  fake::Attempt first; // the old server's attempt
  std::vector<std::string> posts;
};

using ServerChangeTest = ClientTest;

TEST_F(ServerChangeTest, AnEditSettlingWithADeadlineGoesToTheNewServerOnly) {
  const Case cases[] = {
      {"in the wake of the reconnect pause after a drop", AfterTheDrop,
       {true, {Line("00 KEY_A", 10)}, fake::End::Close},
       {"KEY_A", "KEY_B"}},
      {"in the wake of the back-off after a connect limit", AfterTheConnectLimit,
       {false, {}, fake::End::Close, true},
       {"KEY_B"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    RcClient *client = CreateClient();
    Section() = {{"Trace", "trace.txt"}};
    TimedEdit edit;
    edit.due = c.due;
    edit.keys = {{"Host", "10.0.0.2"}, {"Trace", "trace.txt"}};
    edit.client = client;
    edit.startedAt = PlatTickCount();
    ArmEdit(edit);
    Start(client);
    fake::ScriptAttempts({c.first, {true, {Line("00 KEY_B", 10)}, fake::End::Close}},
                         StopFromHost, client);
    fake::RunThread();
    StopClient(client);
    fake::RunPendingThreads();
    const std::string trace = fake::Files()["trace.txt"];
    EXPECT_TRUE(edit.done);
    // The old server's one attempt, then the new server's alone (the last
    // of them the reconnect where the host stops the client).
    const std::vector<std::string> &connects = fake::Network().connectTexts;
    ASSERT_GE(connects.size(), 2u) << trace;
    EXPECT_EQ(connects[0], "127.0.0.1:8765");
    for (size_t i = 1; i < connects.size(); ++i)
      EXPECT_EQ(connects[i], "10.0.0.2:8765") << "connect " << i << "\n" << trace;
    EXPECT_NE(trace.find("connected to 10.0.0.2:8765"), std::string::npos)
        << trace;
    EXPECT_EQ(fake::PostedNames(), c.posts) << trace;
    ExpectNoStreams(client);
    DestroyClient(client);
  }
}

} // namespace

namespace {

bool AfterTheFirstPost(const TimedEdit &) {
  return fake::PostedNames().size() == 1;
}

// A network provider that never completes its cancels: the old server's
// connection, closed with its receive pending, is kept until the stop and
// holds its buffer; the new server's buttons come without a wait for it,
// and the stop still ends within its bound, the client left in memory for
// the receive that never ended.
TEST_F(ServerChangeTest, ACloseThatNeverCompletesHoldsUpNoButton) {
  fake::Network().cancelsComplete = false;
  RcClient *client = CreateClient();
  Section() = {{"Trace", "trace.txt"}};
  TimedEdit edit;
  edit.due = AfterTheFirstPost;
  edit.keys = {{"Host", "10.0.0.2"}, {"Trace", "trace.txt"}};
  edit.client = client;
  ArmEdit(edit);
  Start(client);
  fake::ScriptAttempts(
      {{true, {Line("00 KEY_A", 10), Line("00 KEY_LATE", 60000)}},
       {true, {Line("00 KEY_B", 10), Line("00 KEY_C", 10), Line("00 KEY_D", 10)},
        fake::End::Close}},
      StopFromHost, client);
  fake::RunThread();
  const std::vector<fake::Post> posts = fake::Posts();
  const uint32_t stopAt = PlatTickCount();
  StopClient(client);
  const uint32_t stopTook = PlatTickCount() - stopAt;
  fake::RunPendingThreads();
  const std::string trace = fake::Files()["trace.txt"];
  ASSERT_TRUE(edit.done);
  EXPECT_EQ(fake::PostedNames(),
            (std::vector<std::string>{"KEY_A", "KEY_B", "KEY_C", "KEY_D"}))
      << trace;
  // KEY_B's line came 10 ms after the new connection, which came at once
  // after the edit settled: no second of collecting the old one between.
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_LT(posts[1].time - posts[0].time, 500u) << trace;
  EXPECT_EQ(posts[3].time - posts[1].time, 20u);
  EXPECT_TRUE(fake::Network().collectWaits.empty() ||
              fake::Network().collectWaits.back() <= kStreamCollectMs);
  EXPECT_LE(stopTook, kStreamCollectMs + kStopWaitMs);
  EXPECT_GE(client->streamsLeft.load(), 1u) << trace;
  // Left in memory by the stop, for the receive that never ended; the
  // fake's never writes, so the test frees it.
  DestroyClient(client);
}

} // namespace

namespace {

// The old server's name is looked up, and its answer comes in the very wake
// where an edit naming another server by its name settles: the change goes
// first and looks the new name up, and the answer that came with it, which
// is the old name's, starts no attempt.
struct AnswerWithTheChange {
  int stage = 0;
  int takesAtSave = 0;
};

void AtEachWaitOfTheLookup(void *context) {
  AnswerWithTheChange &edit = *static_cast<AnswerWithTheChange *>(context);
  if (fake::WatchSignal() == nullptr) {
    fake::AtCall(fake::Call::SignalWait, 1, AtEachWaitOfTheLookup, context);
    return;
  }
  if (edit.stage == 0) {
    fake::Profiles()["host.ini"]["QuorvelClient"] = {{"Host", "new.example"},
                                                     {"Trace", "trace.txt"}};
    fake::WatchNews(kWatchFileNews);
    edit.stage = 1;
    edit.takesAtSave = fake::WatchTakes();
    fake::AtCall(fake::Call::SignalWait, 1, AtEachWaitOfTheLookup, context);
    return;
  }
  // Once the worker has taken the news, its next wait is the settling
  // time's: the file stays quiet through it, and the lookup answers in it.
  if (fake::WatchTakes() == edit.takesAtSave) {
    fake::AtCall(fake::Call::SignalWait, 1, AtEachWaitOfTheLookup, context);
    return;
  }
  edit.stage = 2;
  fake::SetTime(PlatTickCount() + kSettleMs);
  fake::Network().lookupHangs = false;
}

TEST_F(ServerChangeTest, ALookupAnswerInTheWakeOfTheChangeIsTheOldListsAndDropped) {
  fake::Network().names["old.example"] = 0x0100000a; // 10.0.0.1
  fake::Network().names["new.example"] = 0x0200000a; // 10.0.0.2
  fake::Network().lookupHangs = true;
  RcClient *client = CreateClient();
  Section() = {{"Host", "old.example"}, {"Trace", "trace.txt"}};
  AnswerWithTheChange edit;
  fake::AtCall(fake::Call::SignalWait, 1, AtEachWaitOfTheLookup, &edit);
  Start(client);
  fake::ScriptAttempts({{true, {Line("00 KEY_B", 10)}, fake::End::Close}},
                       StopFromHost, client);
  fake::RunThread();
  StopClient(client);
  fake::RunPendingThreads();
  const std::string trace = fake::Files()["trace.txt"];
  ASSERT_EQ(edit.stage, 2) << trace;
  const std::vector<std::string> &connects = fake::Network().connectTexts;
  ASSERT_GE(connects.size(), 1u) << trace;
  for (size_t i = 0; i < connects.size(); ++i)
    EXPECT_EQ(connects[i], "10.0.0.2:8765") << "connect " << i << "\n" << trace;
  EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"KEY_B"}) << trace;
  ExpectNoStreams(client);
  ExpectSocketsBalanced();
  DestroyClient(client);
}

// The dialog saves another server at each of the worker's waits: at every
// other one the lookup in flight answers in the same wake, at the others it
// is still under way. Every connect must be to the server in force when it
// was made, and no lookup may keep its slot once its thread has ended.
struct LookupRace {
  RcClient *client = nullptr;
  int saves = 0;
  std::string inForce = "10.0.0.1:8765";
  size_t connectsSeen = 0;
  std::vector<std::string> stale; // connects to a server no longer in force
};
// Enough saves to use up every slot of the pool twice over, were one leaked
// at every other save.
const int kRaceSaves = 2 * static_cast<int>(kLookupSlots) + 2;

std::string RaceName(int i) { return "s" + std::to_string(i) + ".lan"; }

void AtEachRaceWait(void *context) {
  LookupRace &race = *static_cast<LookupRace *>(context);
  const std::vector<std::string> &connects = fake::Network().connectTexts;
  for (; race.connectsSeen < connects.size(); ++race.connectsSeen)
    if (connects[race.connectsSeen] != race.inForce)
      race.stale.push_back(connects[race.connectsSeen] + " after save " +
                           std::to_string(race.saves));
  fake::AtCall(fake::Call::SignalWait, 1, AtEachRaceWait, context);
  if (race.saves == kRaceSaves) {
    fake::Network().lookupHangs = false; // the last server is looked up
    return;
  }
  ++race.saves;
  fake::Network().lookupHangs = race.saves % 2 == 0;
  fake::Profiles()["host.ini"]["QuorvelClient"] = {
      {"Host", RaceName(race.saves)}, {"Trace", "trace.txt"}};
  race.inForce = "10.0.0." + std::to_string(race.saves + 1) + ":8765";
  RequestSettingsRead(*race.client);
}

TEST_F(ServerChangeTest, ALookupAnsweringWithAChangeOfServerIsNotTheNewOnes) {
  for (int i = 0; i <= kRaceSaves; ++i) {
    PlatAddress address = {};
    address.family = kFamilyIPv4;
    address.bytes[0] = 10;
    address.bytes[3] = static_cast<uint8_t>(i + 1);
    fake::Network().addresses[RaceName(i)] = {address};
  }
  fake::Network().lookupHangs = true;
  RcClient *client = CreateClient();
  Section() = {{"Host", RaceName(0)}, {"Trace", "trace.txt"}};
  LookupRace race;
  race.client = client;
  fake::AtCall(fake::Call::SignalWait, 1, AtEachRaceWait, &race);
  Start(client);
  fake::ScriptAttempts({{true, {Line("00 KEY_A", 10)}, fake::End::Close}},
                       StopFromHost, client);
  fake::RunThread();
  StopClient(client);
  fake::RunPendingThreads();
  const std::string trace = fake::Files()["trace.txt"];
  EXPECT_EQ(race.saves, kRaceSaves);
  EXPECT_TRUE(race.stale.empty()) << race.stale.front() << "\n" << trace;
  EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"KEY_A"}) << trace;
  EXPECT_EQ(trace.find("earlier lookups have not ended"), std::string::npos)
      << trace;
  for (const LookupSlot &slot : lookups->slots) {
    EXPECT_FALSE(slot.taken.load()) << trace;
    EXPECT_EQ(slot.done, nullptr);
  }
  DestroyClient(client);
}

} // namespace
