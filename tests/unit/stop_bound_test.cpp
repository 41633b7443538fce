// A stop ends within its bound, every wait in it included, on a network
// whose cancelled connects never complete: the streams are cancelled
// together and collected against one deadline, none is closed twice, and
// a stream whose operation stays pending keeps its client alive (its
// receive buffer may still be written) rather than freed under it.
#include "client_fixture.h"

namespace {

using fake::Call;

// A name with every attempt the worker may have open at once.
std::vector<PlatAddress> EightAddresses() {
  std::vector<PlatAddress> list;
  for (uint8_t i = 1; i <= kAttemptsMax; ++i) {
    PlatAddress address = {};
    address.family = kFamilyIPv4;
    address.bytes[0] = 10;
    address.bytes[3] = i;
    list.push_back(address);
  }
  return list;
}

struct StopAt {
  RcClient *client = nullptr;
  uint32_t at = 0;
};

// The host's stop, as the last of the attempts begins.
void StopNow(void *context) {
  StopAt &stop = *static_cast<StopAt *>(context);
  stop.at = PlatTickCount();
  RequestStop(stop.client);
}

// A client of a name with eight addresses whose connects all stay pending
// for good, even cancelled, started as RcStart does; the host's stop as
// the connects-th connect begins, then RcStop. Returns the stop's time.
uint32_t StopAtConnect(StopAt &stop, uint32_t connects) {
  std::map<std::string, std::string> &section =
      fake::Profiles()["host.ini"]["QuorvelClient"];
  section["Host"] = "many.lan";
  section["Trace"] = "trace.txt";
  fake::Network().addresses["many.lan"] = EightAddresses();
  fake::Network().cancelsComplete = false;
  fake::Attempt hangs;
  hangs.hangs = true;
  fake::ScriptAttempts(std::vector<fake::Attempt>(connects, hangs));
  EXPECT_EQ(RcStart(), 1);
  stop.client = gModule.currentClient;
  fake::AtCall(Call::Connect, static_cast<int>(connects), StopNow, &stop);
  fake::RunThread();
  RcStop();
  return PlatTickCount() - stop.at;
}

// Eight connects pending for good, even cancelled: the worker ends them
// all within one collect bound and ends; RcStop keeps the client, which
// their receive buffer belongs to, instead of freeing it.
TEST_F(ClientTest, PendingConnectsThatNeverCompleteEndWithinTheBound) {
  StopAt stop;
  const uint32_t took = StopAtConnect(stop, kAttemptsMax);

  const fake::Net &net = fake::Network();
  ASSERT_EQ(net.opened.size(), kAttemptsMax);
  EXPECT_EQ(net.cancels, static_cast<int>(kAttemptsMax));
  uint32_t collected = 0;
  for (uint32_t wait : net.collectWaits) collected += wait;
  EXPECT_LE(collected, kStreamCollectMs) << "one deadline for all of them";
  EXPECT_LE(took, kStopBoundMs);
  EXPECT_EQ(net.threadsKilled, 0) << "the worker ended within the wait";
  ExpectSocketsBalanced(); // each closed exactly once
  EXPECT_EQ(net.left.size(), kAttemptsMax);
  EXPECT_EQ(gModule.currentClient, nullptr);
  // Left, not freed: under the sanitizers a read of freed memory fails.
  EXPECT_EQ(stop.client->streamsLeft.load(), kAttemptsMax);
  EXPECT_NE(fake::Files()["trace.txt"].find("stays in memory for good"),
            std::string::npos);
  EXPECT_EQ(net.cleanups, net.startups);
  DestroyClient(stop.client); // the test's own clean-up
}

// A stop that finds streams of every kind whose cancelled connects never
// complete: the first round's eight, closed at their connect limits and
// kept, and the next round's first, still in its slot. The worker's end
// collects them all against one deadline, not one for each kind in turn.
TEST_F(ClientTest, KeptClosesAndAnOpenAttemptShareTheStopsOneBound) {
  StopAt stop;
  const uint32_t took = StopAtConnect(stop, kAttemptsMax + 1);

  const fake::Net &net = fake::Network();
  ASSERT_EQ(net.opened.size(), kAttemptsMax + 1);
  uint32_t collected = 0;
  for (uint32_t wait : net.collectWaits) collected += wait;
  EXPECT_LE(collected, kStreamCollectMs) << "one deadline for all of them";
  EXPECT_LE(took, kStreamCollectMs);
  EXPECT_EQ(net.threadsKilled, 0);
  ExpectSocketsBalanced(); // each closed exactly once
  EXPECT_EQ(net.left.size(), kAttemptsMax + 1);
  EXPECT_EQ(stop.client->streamsLeft.load(), kAttemptsMax + 1);
  DestroyClient(stop.client); // the test's own clean-up
}

// A worker that never ends is ended by force. Its stop still ends within
// the bound: the module reference it held is dropped for it, what it left
// in its slots is ended (and kept, as its connect stays pending), and a
// stream it had already taken out of its slot, and may have closed, is
// not closed again.
TEST_F(ClientTest, AForcedEndClosesNothingTwiceAndKeepsTheBound) {
  fake::Network().cancelsComplete = false;
  RcClient *client = CreateClient();
  Start(client);
  // The worker as the kill finds it: one connect pending in its slot, one
  // stream it took out of its slot and closed just before.
  fake::Attempt hangs;
  hangs.hangs = true;
  fake::ScriptAttempts({hangs});
  PlatAddress address = {};
  address.family = kFamilyIPv4;
  client->streams[0] = PlatStreamOpen(kFamilyIPv4);
  ASSERT_EQ(PlatStreamConnect(client->streams[0], &address), kIoPending);
  PlatStream taken = PlatStreamOpen(kFamilyIPv4);
  PlatStreamClose(taken);
  fake::FailCall(Call::ThreadWait, 258 /* WAIT_TIMEOUT */, 1, 1);
  const uint32_t begun = PlatTickCount();
  EXPECT_FALSE(StopClient(client)) << "its buffer may still be written";
  EXPECT_LE(PlatTickCount() - begun, kStopBoundMs);

  const fake::Net &net = fake::Network();
  EXPECT_EQ(net.threadsKilled, 1);
  EXPECT_EQ(net.killedDropped, 1);
  ExpectSocketsBalanced(); // each closed exactly once
  EXPECT_EQ(net.left.size(), 1u);
  ExpectNoStreams(client);
  EXPECT_EQ(net.signalsClosed, net.signalsMade);
  DestroyClient(client);
}

} // namespace
