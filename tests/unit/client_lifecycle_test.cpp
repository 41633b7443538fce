// The worker's connect loop and the start and stop sequences, driven by the
// scripted platform on the test's own thread.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RcModule.h"
#include "client/client_lifecycle.h"
#include "client/module_state.h"
#include "events/connection_worker.h"
#include "events/repeat_filter.h"
#include "fake_platform.h"

namespace {

void StopFromHost(void *client) { RequestStop(static_cast<RcClient *>(client)); }

class LifecycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::Reset();
    ResetRepeatFilter();
    strcpy(gModule.settingsFile, "host.ini");
  }
  void TearDown() override {
    RcStop();
    gModule.settingsFile[0] = '\0';
  }
  // Every socket made was closed exactly once.
  void ExpectSocketsBalanced() {
    const fake::Net &net = fake::Network();
    std::vector<PlatSocket> opened = net.opened, closed = net.closed;
    std::sort(opened.begin(), opened.end());
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(opened, closed);
    EXPECT_EQ(net.badCloses, 0);
  }
};

TEST_F(LifecycleTest, ReconnectsWithFreshSocketsAndPacesAttempts) {
  RcClient *client = CreateClient();
  StartClient(client);
  std::vector<fake::Attempt> attempts(6); // the server is down
  attempts.push_back({true, {{"1 0 FIRST TV\n"}}, fake::End::Close});
  attempts.push_back({});
  attempts.push_back({});
  attempts.push_back({true, {{"1 0 SECOND TV\n"}}, fake::End::Error});
  fake::ScriptAttempts(attempts, StopFromHost, client);
  fake::RunThread();
  StopClient(client);

  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{"FIRST", "SECOND"}));
  const fake::Net &net = fake::Network();
  // Doubling from 100 ms to a cap of 1 s while down, back to 100 ms after a
  // connection; the last wait is the one the stop cut short.
  EXPECT_EQ(net.pauses, (std::vector<uint32_t>{100, 200, 400, 800, 1000, 1000,
                                                100, 100, 200, 100, 100}));
  EXPECT_EQ(net.opened.size(), 11u); // one per attempt
  ExpectSocketsBalanced();
  EXPECT_EQ(net.startups, 1);
  EXPECT_EQ(net.cleanups, 1);
  EXPECT_EQ(net.threadsKilled, 0);
  DestroyClient(client);
}

TEST_F(LifecycleTest, SocketLibraryStaysBalancedOnEveryPath) {
  struct Case {
    const char *what;
    bool startupFails;
    bool resolvable;
    int32_t stateAfterWorker;
    int cleanups;
  } cases[] = {
      {"start-up fails", true, true, Stopped, 0},
      {"host cannot be resolved", false, false, Running, 1},
  };
  for (const Case &c : cases) {
    fake::Reset();
    fake::Network().startupFails = c.startupFails;
    fake::Network().resolvable = c.resolvable;
    RcClient *client = CreateClient();
    StartClient(client);
    fake::RunThread();
    EXPECT_EQ(client->runState.load(), c.stateAfterWorker) << c.what;
    EXPECT_TRUE(fake::Network().opened.empty()) << c.what;
    StopClient(client);
    EXPECT_EQ(fake::Network().startups, 1) << c.what;
    EXPECT_EQ(fake::Network().cleanups, c.cleanups) << c.what;
    DestroyClient(client);
  }
}

TEST_F(LifecycleTest, StartThenStopAtOnce) {
  // The stop comes before the worker has run at all: it finds Stopped, makes
  // no socket, and the library it started is shut down once.
  ASSERT_EQ(RcStart(), 1);
  RcStop();
  EXPECT_EQ(gModule.currentClient.load(), nullptr);
  EXPECT_TRUE(fake::Network().opened.empty());
  EXPECT_EQ(fake::Network().startups, 1);
  EXPECT_EQ(fake::Network().cleanups, 1);
}

TEST_F(LifecycleTest, StopWithoutAClientDoesNothing) {
  RcStop();
  EXPECT_EQ(fake::Network().threadsStarted, 0);
  EXPECT_EQ(fake::Network().cleanups, 0);
}

TEST_F(LifecycleTest, StartWhileRunningStopsTheOldClientFirst) {
  fake::Profiles()["host.ini"]["QuorvelClient"]["Port"] = "9001";
  ASSERT_EQ(RcStart(), 1);
  RcClient *first = gModule.currentClient.load();
  EXPECT_EQ(first->port, 9001);
  ASSERT_EQ(RcStart(), 1);
  EXPECT_EQ(fake::Network().threadsStarted, 2);
  // The first worker ran to its end (inside the wait) before the second
  // client was made, and its library start-up was balanced.
  EXPECT_EQ(fake::Network().startups, 1);
  EXPECT_EQ(fake::Network().cleanups, 1);
  EXPECT_NE(gModule.currentClient.load(), nullptr);
  EXPECT_EQ(gModule.currentClient.load()->runState.load(), Running);
}

TEST_F(LifecycleTest, AStopDuringAConnectClosesTheSocketOnce) {
  // The host's stop lands while the worker is in connect: the stop takes
  // the socket and closes it, and the worker, waking, must not close it
  // again.
  RcClient *client = CreateClient();
  StartClient(client);
  fake::ScriptAttempts({}, StopFromHost, client);
  fake::RunThread();
  FinishStop(client);
  EXPECT_EQ(fake::Network().opened.size(), 1u);
  ExpectSocketsBalanced();
  DestroyClient(client);
}

} // namespace
