// The worker's connect loop and the start and stop sequences, driven by the
// scripted platform on the test's own thread.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RcModule.h"
#include "lifecycle/client_lifecycle.h"
#include "interface/module_record.h"
#include "events/connection_worker.h"
#include "events/repeat_filter.h"
#include "fake_platform.h"

namespace {

void StopFromHost(void *client) { RequestStop(static_cast<RcClient *>(client)); }

class LifecycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::Reset();
    strcpy(gModule.settingsFile, "host.ini");
  }
  void TearDown() override {
    RcStop();
    gModule.settingsFile[0] = '\0';
    delete output;
  }
  // Starts a client of the test's own, as RcStart starts the module's.
  void Start(RcClient *client) {
    worker.output = output;
    StartClient(client, "host.ini", &worker);
  }
  ButtonOutput *output = new ButtonOutput();
  WorkerContext worker = {};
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
  Start(client);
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
      {"start-up fails", true, true, Idle, 0},
      {"host cannot be resolved", false, false, Idle, 1},
  };
  for (const Case &c : cases) {
    fake::Reset();
    if (c.startupFails) fake::FailCall(fake::Call::NetStartup, 10091);
    if (!c.resolvable) fake::FailCall(fake::Call::Resolve, 11001);
    RcClient *client = CreateClient();
    Start(client);
    fake::RunThread();
    EXPECT_EQ(client->runState.load(), c.stateAfterWorker) << c.what;
    EXPECT_TRUE(fake::Network().opened.empty()) << c.what;
    StopClient(client);
    EXPECT_EQ(fake::Calls(fake::Call::NetStartup), 1) << c.what;
    EXPECT_EQ(fake::Network().cleanups, c.cleanups) << c.what;
    DestroyClient(client);
  }
}

TEST_F(LifecycleTest, StartThenStopAtOnce) {
  // The stop comes before the worker has run at all: it finds Stopped, makes
  // no socket, and the library it started is shut down once.
  ASSERT_EQ(RcStart(), 1);
  RcStop();
  EXPECT_EQ(gModule.currentClient, nullptr);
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
  RcClient *first = gModule.currentClient;
  EXPECT_EQ(first->port, 9001);
  ASSERT_EQ(RcStart(), 1);
  EXPECT_EQ(fake::Network().threadsStarted, 2);
  // The first worker ran to its end (inside the wait) before the second
  // client was made, and its library start-up was balanced.
  EXPECT_EQ(fake::Network().startups, 1);
  EXPECT_EQ(fake::Network().cleanups, 1);
  EXPECT_NE(gModule.currentClient, nullptr);
  EXPECT_EQ(gModule.currentClient->runState.load(), Running);
}

TEST_F(LifecycleTest, AStopDuringAConnectClosesTheSocketOnce) {
  // The host's stop lands while the worker is in connect: the stop takes
  // the socket and closes it, and the worker, waking, must not close it
  // again.
  RcClient *client = CreateClient();
  Start(client);
  fake::ScriptAttempts({}, StopFromHost, client);
  fake::RunThread();
  FinishStop(client);
  EXPECT_EQ(fake::Network().opened.size(), 1u);
  ExpectSocketsBalanced();
  DestroyClient(client);
}

// The stop sequence in every state the worker can be in when the host
// stops: each row lands the stop as one of the worker's calls begins (or
// makes one of the start's calls fail), then finishes the stop. Whatever
// the state, the worker is never ended by force, every socket is closed
// once, the socket library is shut down exactly as often as it started,
// and the thread and the signal are released.
TEST_F(LifecycleTest, StopReleasesEverythingInEveryState) {
  using fake::Call;
  struct Row {
    const char *what;
    Call call;   // where the stop lands, or what fails
    bool fails;  // true: the call fails instead (no stop lands there)
    int threads; // worker threads started
  } rows[] = {
      {"before the socket library starts", Call::NetStartup, false, 1},
      {"while the name is looked up", Call::Resolve, false, 1},
      {"as a socket is made", Call::SocketOpen, false, 1},
      {"while connecting", Call::Connect, false, 1},
      {"while receiving", Call::Receive, false, 1},
      {"while pausing between attempts", Call::SignalWait, false, 1},
      {"no thread could be made", Call::ThreadStart, true, 0},
      {"no stop signal could be made", Call::SignalCreate, true, 0},
      {"no socket could be made", Call::SocketOpen, true, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    fake::Reset();
    RcClient *client = CreateClient();
    fake::ScriptAttempts({{true, {{"1 0 A TV\n"}}, fake::End::Close}});
    if (row.fails) {
      fake::FailCall(row.call, 8); // ERROR_NOT_ENOUGH_MEMORY
      // The host stops while the worker waits to try again.
      fake::AtCall(Call::SignalWait, 1, StopFromHost, client);
    } else {
      fake::AtCall(row.call, 1, StopFromHost, client);
    }
    Start(client);
    fake::RunThread();
    if (row.threads == 0) RequestStop(client); // no worker to land in
    FinishStop(client);
    const fake::Net &net = fake::Network();
    EXPECT_EQ(net.threadsStarted, row.threads);
    EXPECT_EQ(net.threadsClosed, row.threads);
    EXPECT_EQ(net.threadsKilled, 0);
    EXPECT_EQ(net.cleanups, net.startups);
    EXPECT_EQ(net.signalsClosed, net.signalsMade);
    EXPECT_EQ(client->workerThread, nullptr);
    EXPECT_EQ(client->socket.load(), kNoSocket);
    ExpectSocketsBalanced();
    DestroyClient(client);
  }
}

// The last resort: a worker that does not end within the stop's wait is
// ended by force. What it held must still be released: the socket it had
// handed to the client, the socket library it had started, the thread and
// the signal.
TEST_F(LifecycleTest, ForcedEndStillReleasesWhatTheWorkerHeld) {
  RcClient *client = CreateClient();
  Start(client);
  // The worker as a forced end finds it: library started, a socket of its
  // own handed to the client, blocked in a call that nothing wakes.
  ASSERT_TRUE(PlatNetStartup(client->receiveBuffer, sizeof client->receiveBuffer));
  client->socketLibraryStarted = true;
  fake::FailCall(fake::Call::ThreadWait, 258); // WAIT_TIMEOUT
  // RequestStop takes the client's socket; the worker hands over another
  // as it is ended.
  RequestStop(client);
  client->socket = PlatSocketOpen();
  FinishStop(client);
  const fake::Net &net = fake::Network();
  EXPECT_EQ(net.threadsKilled, 1);
  EXPECT_EQ(net.threadsClosed, 1);
  EXPECT_EQ(net.cleanups, 1);
  EXPECT_EQ(net.signalsClosed, 1);
  EXPECT_EQ(client->workerThread, nullptr);
  EXPECT_EQ(client->socket.load(), kNoSocket);
  ExpectSocketsBalanced();
  DestroyClient(client);
}

} // namespace
