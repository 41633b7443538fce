// The worker's connect loop and the start and stop sequences, driven by the
// scripted platform on the test's own thread.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RcModule.h"
#include "client_fixture.h"
#include "connection/settings_in_force.h"
#include "interface/module_record.h"

namespace {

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
  // Down in the first minute after the start: an attempt every 200 ms;
  // after a connection that was up dropped, 100 ms and then an attempt
  // every 200 ms; the stop lands in the last connect, and no pause follows.
  EXPECT_EQ(net.pauses, (std::vector<uint32_t>{200, 200, 200, 200, 200, 200,
                                                100, 200, 200, 100}));
  EXPECT_EQ(net.opened.size(), 11u); // one per attempt
  // Each to loopback, so each sends one SYN only.
  EXPECT_EQ(net.noRetries, net.opened);
  ExpectSocketsBalanced();
  EXPECT_EQ(net.startups, 1);
  EXPECT_EQ(net.cleanups, 1);
  EXPECT_EQ(net.threadsKilled, 0);
  DestroyClient(client);
}

// Only a connect to loopback sends one SYN: elsewhere a lost SYN must be
// sent again. A system without the option is said once in the trace, and
// its connects go on with the system's retries.
TEST_F(LifecycleTest, OneSynOnlyOnLoopbackAndItsRefusalSaidOnce) {
  const struct {
    const char *host;
    bool optionRefused;
    bool loopback;
  } rows[] = {{"127.0.0.1", false, true},
              {"127.0.0.1", true, true},
              {"server.lan", false, false}};
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.host) + (row.optionRefused ? ", refused" : ""));
    fake::Reset();
    FreshOutput();
    Section()["Host"] = row.host;
    Section()["Trace"] = "trace.txt";
    fake::Network().names["server.lan"] = 0x0200000a; // 10.0.0.2
    if (row.optionRefused) fake::FailCall(fake::Call::NoConnectRetries, 10045);
    RcClient *client = CreateClient();
    fake::ScriptAttempts({{}, {}, {true, {{"1 0 A TV\n"}}, fake::End::Close}},
                         StopFromHost, client);
    Start(client);
    fake::RunThread();
    StopClient(client);
    const fake::Net &net = fake::Network();
    EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(net.noRetries.size(),
              row.loopback && !row.optionRefused ? net.opened.size() : 0u);
    const std::string &trace = fake::Files()["trace.txt"];
    const std::string said = "limited to one SYN: error 10045)";
    const size_t at = trace.find(said);
    EXPECT_EQ(at != std::string::npos, row.optionRefused) << trace;
    if (at != std::string::npos)
      EXPECT_EQ(trace.find(said, at + 1), std::string::npos) << trace;
    DestroyClient(client);
  }
}

// A started client is never idle: whichever step fails, it is tried again
// (in the first minute after the start, every 200 ms), and the client gets
// through once the fault is gone.
// The socket library stays balanced on every path.
TEST_F(LifecycleTest, EveryFailingStepIsRetriedUntilItWorks) {
  using fake::Call;
  const uint32_t kServer = 0x0200000a; // 10.0.0.2
  struct Row {
    const char *what;
    Call failing; // fails twice, then works
    const char *host;
  } rows[] = {
      {"the socket library does not start", Call::NetStartup, "127.0.0.1"},
      {"the name is not found", Call::Lookup, "server.lan"},
      {"no socket can be made", Call::SocketOpen, "127.0.0.1"},
      {"the server refuses", Call::Connect, "server.lan"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    fake::Reset();
    FreshOutput();
    Section()["Host"] = row.host;
    fake::Network().names["server.lan"] = kServer;
    fake::FailCall(row.failing, 10050, 1, 2); // WSAENETDOWN
    RcClient *client = CreateClient();
    fake::ScriptAttempts({{true, {{"1 0 A TV\n"}}, fake::End::Close}},
                         StopFromHost, client);
    Start(client);
    fake::RunThread();
    EXPECT_NE(client->runState.load(), Idle);
    StopClient(client);
    EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"A"});
    const fake::Net &net = fake::Network();
    // Two failures, each with the start's quick pause, then the connection
    // and the pause after it (the stop lands in the connect after that).
    ASSERT_GE(net.pauses.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(net.pauses.begin(), net.pauses.begin() + 3),
              (std::vector<uint32_t>{200, 200, 100}));
    EXPECT_EQ(net.cleanups, net.startups);
    EXPECT_EQ(net.connectAddresses.back(),
              strcmp(row.host, "server.lan") == 0 ? kServer : 0x0100007fu);
    ExpectSocketsBalanced();
    DestroyClient(client);
  }
}

TEST_F(LifecycleTest, StartThenStopAtOnce) {
  // The stop comes before the worker has run at all: it finds Stopped,
  // makes no socket, and leaves the socket library as balanced as it was.
  ASSERT_EQ(RcStart(), 1);
  RcStop();
  EXPECT_EQ(gModule.currentClient, nullptr);
  EXPECT_TRUE(fake::Network().opened.empty());
  EXPECT_EQ(fake::Network().startups, fake::Network().cleanups);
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
  EXPECT_EQ(first->settings.port, 9001);
  ASSERT_EQ(RcStart(), 1);
  EXPECT_EQ(fake::Network().threadsStarted, 2);
  // The first worker ran to its end (inside the wait) before the second
  // client was made, and left the library balanced.
  EXPECT_EQ(fake::Network().startups, fake::Network().cleanups);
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
    const char *host = "127.0.0.1";
    bool lookupHangs = false;
  } rows[] = {
      {"before the socket library starts", Call::NetStartup, false, 1},
      {"while the name is looked up", Call::Lookup, false, 1, "server.lan"},
      {"while a lookup hangs", Call::SignalWait, false, 1, "server.lan", true},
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
    Section()["Host"] = row.host;
    fake::Network().names["server.lan"] = 0x0100007f;
    fake::Network().lookupHangs = row.lookupHangs;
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
    // A hung lookup is left to end by itself, however late.
    EXPECT_EQ(fake::PendingThreads("lookup"), row.lookupHangs ? 1 : 0);
    fake::RunPendingThreads();
    const fake::Net &net = fake::Network();
    EXPECT_EQ(net.threadsStarted - fake::Calls(Call::Lookup), row.threads);
    EXPECT_EQ(net.threadsKilled, 0);
    EXPECT_EQ(net.cleanups, net.startups);
    EXPECT_EQ(net.signalsClosed, net.signalsMade);
    EXPECT_EQ(client->workerThread, nullptr);
    ExpectNoStreams(client);
    for (const LookupSlot &slot : lookups->slots) EXPECT_FALSE(slot.taken.load());
    ExpectSocketsBalanced();
    DestroyClient(client);
  }
}

// The last resort: a worker that does not end within the stop's wait is
// ended by force. What it held must still be released once it is gone:
// the stream it had open, the socket library it had started, the thread,
// the signal and the host thread's signal it waited on.
TEST_F(LifecycleTest, ForcedEndStillReleasesWhatTheWorkerHeld) {
  // killedEnds: the killed thread is gone within the wait after the kill.
  // When it is not, its stream may still be in use and is left alone.
  for (const bool killedEnds : {true, false}) {
    SCOPED_TRACE(killedEnds ? "the killed worker ends" : "it does not end");
    fake::Reset();
    RcClient *client = CreateClient();
    Start(client);
    // The worker as a forced end finds it: library started, a stream of its
    // own open, blocked in a call that nothing wakes.
    ASSERT_TRUE(PlatNetStartup(client->receiveBuffers[0], sizeof client->receiveBuffers[0]));
    client->socketLibraryStarted = true;
    fake::FailCall(fake::Call::ThreadWait, 258, 1, killedEnds ? 1 : 0); // WAIT_TIMEOUT
    client->streams[0] = PlatStreamOpen(kFamilyIPv4);
    client->hostThread =
        PlatWindowThreadSignal(reinterpret_cast<PlatWindow>(0x4321));
    RequestStop(client);
    // A stop only asks: the worker's stream is the worker's until it is gone.
    EXPECT_TRUE(fake::Network().closed.empty());
    EXPECT_EQ(FinishStop(client), killedEnds);
    const fake::Net &net = fake::Network();
    EXPECT_EQ(net.threadsKilled, 1);
    EXPECT_EQ(net.threadsClosed, 1);
    EXPECT_EQ(client->workerThread, nullptr);
    // Its module reference is dropped for it only once it is gone.
    EXPECT_EQ(net.killedDropped, killedEnds ? 1 : 0);
    if (killedEnds) {
      EXPECT_EQ(net.cleanups, 1);
      EXPECT_EQ(net.signalsClosed, net.signalsMade);
      EXPECT_EQ(net.resumeWatchesClosed, net.resumeWatchesOpened);
      EXPECT_EQ(client->hostThread, nullptr);
      ExpectNoStreams(client);
      ExpectSocketsBalanced();
    } else {
      // Nothing the worker may still touch is released.
      EXPECT_EQ(net.cleanups, 0);
      EXPECT_EQ(net.signalsClosed, 0);
      EXPECT_TRUE(net.closed.empty());
      // The test's own clean-up.
      CloseClientTrace(client, 0);
      CloseSettingsInForce(client->settingsInForce);
    }
    DestroyClient(client);
  }
}

// The worker's wait holds the thread that made the host's window: its end
// is noticed at once, where a timed look would come only after a long
// quiet, and the worker ends after the window's grace. A window handed
// over meanwhile has its own thread held instead, so the end of the old
// one's thread is no longer the host's going.
struct WindowThreads {
  TestOutput *output;
  PlatWindow first, second;
};

TEST_F(LifecycleTest, TheEndOfTheHostWindowsThreadEndsTheWorkerAtOnce) {
  static WindowThreads threads;
  threads = {nullptr, reinterpret_cast<PlatWindow>(0x4101),
             reinterpret_cast<PlatWindow>(0x4202)};
  const struct {
    const char *what;
    bool handOver;
    std::vector<std::string> posts;
    std::vector<uint32_t> waits;
  } rows[] = {
      {"the window's thread ends", false, {"A"}, {kFirstLookMs, kWindowGraceMs}},
      // The old thread's end, held until the wait after the hand-over,
      // costs a wake and a look that finds the new window there.
      {"a new window, then the old one's thread ends, then the new one's",
       true, {"A", "B"},
       {kFirstLookMs, kFirstLookMs, kFirstLookMs, kWindowGraceMs}},
  };
  const uint32_t kHourMs = 3600000;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    fake::Reset();
    FreshOutput();
    threads.output = output;
    Section()["Trace"] = "trace.txt";
    output->window = threads.first;
    RcClient *client = CreateClient();
    std::vector<fake::Chunk> chunks = {{"1 0 A TV\n"}};
    if (row.handOver) chunks.push_back({"1 0 B TV\n", 1000});
    chunks.push_back({"1 0 LATE TV\n", kHourMs});
    // A worker that missed the end stops once the script has run out.
    fake::ScriptAttempts({{true, chunks, fake::End::Close}}, StopFromHost,
                         client);
    if (row.handOver) {
      // The host hands a new window over, and the old one's thread ends;
      // at the next post the new one's ends too.
      fake::AtCall(fake::Call::PostMessage, 1, [](void *) {
        threads.output->window = threads.second;
        fake::EndWindowThread(threads.first);
        fake::AtCall(fake::Call::PostMessage, 1, [](void *) {
          fake::EndWindowThread(threads.second);
        }, nullptr);
      }, nullptr);
    } else {
      fake::AtCall(fake::Call::PostMessage, 1,
                   [](void *) { fake::EndWindowThread(threads.first); },
                   nullptr);
    }
    Start(client);
    fake::RunThread();
    EXPECT_EQ(client->runState.load(), Idle);
    EXPECT_EQ(fake::PostedNames(), row.posts);
    EXPECT_EQ(fake::Network().waits, row.waits);
    // Ended the grace after the last post, not after a look's long wait.
    EXPECT_EQ(PlatTickCount() - fake::Posts().back().time, kWindowGraceMs);
    EXPECT_NE(fake::Files()["trace.txt"].find("gone without RcStop"),
              std::string::npos);
    StopClient(client);
    EXPECT_EQ(fake::Network().signalsClosed, fake::Network().signalsMade);
    EXPECT_EQ(client->hostThread, nullptr);
    ExpectSocketsBalanced();
    DestroyClient(client);
  }
}

// An orphan worker (its host's window gone, no RcStop) closes its trace
// itself; a stop that comes later must not close it again (under the
// sanitizers a second close is a double free).
TEST_F(LifecycleTest, TheTraceIsClosedOnceWhoeverEndsFirst) {
  Section()["Trace"] = "trace.txt";
  const PlatWindow window = reinterpret_cast<PlatWindow>(0x4321);
  output->window = window;
  RcClient *client = CreateClient();
  fake::ScriptAttempts(
      {{true, {{"1 0 A TV\n"}, {"1 0 B TV\n", 3 * kWindowGraceMs}}, fake::End::Close}});
  // The window goes as the first post is made, and every post then fails.
  fake::AtCall(fake::Call::PostMessage, 1,
               [](void *w) { fake::MarkNotAWindow(static_cast<PlatWindow>(w)); },
               window);
  fake::FailCall(fake::Call::PostMessage, 1400); // ERROR_INVALID_WINDOW_HANDLE
  Start(client);
  fake::RunThread();
  EXPECT_EQ(client->runState.load(), Idle);
  EXPECT_EQ(client->trace.load(), nullptr);
  EXPECT_NE(fake::Files()["trace.txt"].find("gone without RcStop"),
            std::string::npos);
  StopClient(client);
  EXPECT_EQ(fake::Network().cleanups, fake::Network().startups);
  ExpectSocketsBalanced();
  DestroyClient(client);
}

} // namespace
