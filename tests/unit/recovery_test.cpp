// Recovering by itself: names looked up afresh, lookups that hang left
// behind within a bound, keep-alive on every connection.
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

} // namespace
