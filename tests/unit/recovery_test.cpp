// Recovering by itself: names looked up afresh, lookups that hang left
// behind within a bound, keep-alive on every connection, the connection
// checked at once after the machine slept.
#include "client_fixture.h"

namespace {

using fake::Call;
const uint32_t kFirstAddress = 0x0200000a;  // 10.0.0.2
const uint32_t kSecondAddress = 0x0300000a; // 10.0.0.3

void MoveTheName(void *) { fake::Network().names["server.lan"] = kSecondAddress; }

TEST_F(ClientTest, NameIsLookedUpAgainForEveryConnection) {
  Section()["Host"] = "server.lan";
  fake::Network().names["server.lan"] = kFirstAddress;
  RcClient *client = CreateClient();
  fake::ScriptAttempts({{true, {{"1 0 A TV\n"}}, fake::End::Error},
                        {true, {{"1 0 B TV\n"}}, fake::End::Close}},
                       StopFromHost, client);
  // The name moves while the first connection is up.
  fake::AtCall(Call::Receive, 1, MoveTheName, nullptr);
  Start(client);
  fake::RunThread();
  StopClient(client);
  const fake::Net &net = fake::Network();
  EXPECT_EQ(net.connectAddresses,
            (std::vector<uint32_t>{kFirstAddress, kSecondAddress,
                                   kSecondAddress}));
  EXPECT_EQ(net.lookedUp.size(), 3u);
  EXPECT_EQ(client->counters.lookups, 3u);
  DestroyClient(client);
}

TEST_F(ClientTest, DottedAddressIsNeverLookedUp) {
  Section()["Host"] = "10.0.0.2";
  RcClient *client = CreateClient();
  fake::ScriptAttempts({{true, {{"1 0 A TV\n"}}, fake::End::Close}, {}, {}},
                       StopFromHost, client);
  Start(client);
  fake::RunThread();
  StopClient(client);
  EXPECT_TRUE(fake::Network().lookedUp.empty());
  EXPECT_EQ(fake::Network().connectAddresses.front(), kFirstAddress);
  DestroyClient(client);
}

TEST_F(ClientTest, KeepAliveIsSetOnEveryConnection) {
  RcClient *client = CreateClient();
  fake::ScriptAttempts({{}, {true, {}, fake::End::Close}, {}}, StopFromHost,
                       client);
  Start(client);
  fake::RunThread();
  StopClient(client);
  using Pair = std::pair<uint32_t, uint32_t>;
  const Pair kKeepAlive = {10000, 1000}; // idle, then between probes
  EXPECT_EQ(fake::Network().keepAlives, std::vector<Pair>(4, kKeepAlive));
  DestroyClient(client);
}

// A name server that never answers, and a host that starts and stops again
// and again: each stop walks away from its lookup at once, the lookups
// left running never number more than the pool holds, and once the name
// server answers again they all end and a new start gets through.
TEST_F(ClientTest, HungLookupsAreLeftBehindWithinTheirBound) {
  Section()["Host"] = "server.lan";
  Section()["Trace"] = "trace.txt";
  fake::Network().names["server.lan"] = kFirstAddress;
  fake::Network().lookupHangs = true;
  const int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    RcClient *client = CreateClient();
    // The host stops while the worker waits for its lookup, or, once the
    // pool is full, while it pauses before trying again.
    fake::AtCall(Call::SignalWait, 1, StopFromHost, client);
    Start(client);
    fake::RunThread();
    FinishStop(client);
    EXPECT_LE(fake::PendingThreads("lookup"), static_cast<int>(kLookupSlots));
    DestroyClient(client);
  }
  EXPECT_EQ(fake::PendingThreads("lookup"), static_cast<int>(kLookupSlots));
  EXPECT_EQ(fake::Network().threadsKilled, 0);
  EXPECT_NE(fake::Files()["trace.txt"].find(
                "lookup of server.lan waits: 4 earlier lookups have not ended"),
            std::string::npos);

  // The name server answers again: the old lookups end and free their
  // slots, and the next start connects.
  fake::Network().lookupHangs = false;
  fake::RunPendingThreads();
  for (const LookupSlot &slot : lookups->slots) EXPECT_FALSE(slot.taken.load());
  EXPECT_EQ(fake::Network().cleanups, fake::Network().startups);
  RcClient *client = CreateClient();
  fake::ScriptAttempts({{true, {{"1 0 BACK TV\n"}}, fake::End::Close}},
                       StopFromHost, client);
  Start(client);
  fake::RunThread();
  StopClient(client);
  EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"BACK"});
  DestroyClient(client);
}

// An address that drops every packet: the connect never ends by itself,
// so the one wait ends it at its limit, and the next attempt gets through.
TEST_F(ClientTest, AConnectThatNeverEndsIsGivenUpAtItsLimit) {
  Section()["Trace"] = "trace.txt";
  RcClient *client = CreateClient();
  fake::Attempt dropped;
  dropped.hangs = true;
  fake::ScriptAttempts({dropped, {true, {{"1 0 A TV\n"}}, fake::End::Close}},
                       StopFromHost, client);
  Start(client);
  fake::RunThread();
  StopClient(client);
  const std::vector<uint32_t> &waits = fake::Network().waits;
  EXPECT_EQ(waits.front(), kConnectLimitMs);
  EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"A"});
  EXPECT_NE(fake::Files()["trace.txt"].find(
                "connect to 127.0.0.1:8765 gave no answer in 5 s"),
            std::string::npos);
  ExpectSocketsBalanced();
  DestroyClient(client);
}

// The machine sleeps for a minute while the worker waits on a quiet
// connection. However the wake is seen (the system's word, or the clocks
// alone where that word is a stub or cannot be had), the connection is
// probed with the short keep-alive values and, as it is alive, gets the
// normal ones back; told by the system, at once. The trace says which.
struct Sleeper {
  bool notify;
  uint32_t sleptAt;
  uint32_t probedAt;
};

void SleepAMinute(void *context) {
  Sleeper &sleeper = *static_cast<Sleeper *>(context);
  fake::SleepMachine(60000, sleeper.notify);
  sleeper.sleptAt = PlatTickCount();
}

void NoteProbe(void *context) {
  static_cast<Sleeper *>(context)->probedAt = PlatTickCount();
}

TEST_F(ClientTest, AfterASleepTheConnectionIsProbedAtOnce) {
  struct Case {
    const char *what;
    bool neverComes;  // the system's notification is a stub
    uint32_t watchError; // the notification cannot be had
    const char *traced;  // what the start says of it ("": nothing)
    bool atOnce;         // the wake is seen as it happens
  };
  const Case cases[] = {
      {"the system tells", false, 0, "", true},
      {"a stub: the clocks alone", true, 0,
       "this system does not report a wake from sleep (as under Wine)", false},
      {"no notification: the clocks alone", false, 50,
       "this system does not report a wake from sleep (error 50)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reset();
    FreshOutput();
    Section()["Trace"] = "trace.txt";
    fake::Network().resumeNeverComes = c.neverComes;
    if (c.watchError != 0) fake::FailCall(Call::ResumeWatch, c.watchError);
    RcClient *client = CreateClient();
    // A line comes 120 s after the connection: the sleep, the first look
    // at the quiet connection (the first wake after the sleep when only the
    // clocks can tell of it) and the whole probe are in between.
    fake::ScriptAttempts(
        {{true, {{"1 00 A TV\n", 120000}}, fake::End::Close}}, StopFromHost,
        client);
    Sleeper sleeper = {!c.neverComes, 0, 0};
    fake::AtCall(Call::SignalWait, 1, SleepAMinute, &sleeper);
    fake::AtCall(Call::KeepAlive, 2, NoteProbe, &sleeper);
    Start(client);
    fake::RunThread();
    StopClient(client);
    using Pair = std::pair<uint32_t, uint32_t>;
    const std::vector<Pair> &keepAlives = fake::Network().keepAlives;
    ASSERT_GE(keepAlives.size(), 3u);
    EXPECT_EQ(std::vector<Pair>(keepAlives.begin(), keepAlives.begin() + 3),
              (std::vector<Pair>{{kKeepAliveIdleMs, kKeepAliveIntervalMs},
                                 {kWakeProbeIdleMs, kWakeProbeIntervalMs},
                                 {kKeepAliveIdleMs, kKeepAliveIntervalMs}}));
    if (c.atOnce) EXPECT_EQ(sleeper.probedAt, sleeper.sleptAt);
    else EXPECT_GT(sleeper.probedAt, sleeper.sleptAt);
    const std::string &trace = fake::Files()["trace.txt"];
    EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"A"}) << trace;
    EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
    EXPECT_NE(trace.find("the machine woke after 60 s asleep: probing the "
                         "connection to 127.0.0.1:8765"),
              std::string::npos) << trace;
    EXPECT_NE(trace.find("the connection to 127.0.0.1:8765 outlived the "
                         "sleep"), std::string::npos) << trace;
    const fake::Net &net = fake::Network();
    EXPECT_EQ(net.resumeWatchesClosed, net.resumeWatchesOpened);
    EXPECT_EQ(net.signalsClosed, net.signalsMade);
    DestroyClient(client);
  }
}

} // namespace
