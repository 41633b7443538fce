// Buttons from a server to the host window through the loaded module, and
// the start and stop sequences against real sockets.
#include <gtest/gtest.h>

#include <string>

#include "RcModule.h"
#include "event_format.h"
#include "host_files.h"
#include "host_window.h"
#include "lifecycle/stop_bounds.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

// Generous bounds: these catch a hang or a forced end, not a slow machine.
const DWORD kArrivalMs = 10000;
const DWORD kPromptStopMs = 2000;

class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    dir = TestDirectory("e2e");
    ini = dir + "\\host.ini";
    ASSERT_NE(server.Start(), 0);
  }
  void TearDown() override { Module().stop(); }

  void Configure(const std::string &hostName, int delay1 = 1000,
                 int delay2 = 200) {
    ConfigureModule(host, ini, hostName, server.Port(), delay1, delay2);
  }
  DWORD TimedStop() {
    const DWORD start = GetTickCount();
    Module().stop();
    return GetTickCount() - start;
  }

  std::string dir, ini;
  TestServer server;
  HostWindow host;
};

TEST_F(EndToEnd, AButtonReachesTheHostWindow) {
  Configure("127.0.0.1");
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  // A line ended by CR LF, as some servers send them.
  std::string line = FormatEventLine("KEY_PLAY", 0, kTestRemote);
  line.insert(line.size() - 1, "\r");
  server.Send(line);
  const auto &got = host.WaitForButtons(1, kArrivalMs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "KEY_PLAY");
  EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(RC_BUTTON_EVENT));
}

// Every kind of line the event server tool writes reaches the host window
// as its button: a repeat count past two digits, a code with leading zero
// digits, another remote name. With no delays each one passes the filter.
TEST_F(EndToEnd, EveryFormattedLineIsRead) {
  struct Event {
    const char *button;
    uint32_t repeat;
    const char *remote;
  };
  const Event events[] = {{"a", 0, kDefaultRemote}, {"a", 1, "R"},
                          {"a", 0x1f, "R"},         {"a", 0x100, "R"},
                          {"a", 0xffffffff, "R"},   {"71L9", 0, "R"},
                          {"foobar", 2, "Other"}};
  const size_t count = sizeof events / sizeof events[0];
  Configure("127.0.0.1", 0, 0);
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  for (const Event &e : events)
    server.Send(FormatEventLine(e.button, e.repeat, e.remote));
  const auto &got = host.WaitForButtons(count, kArrivalMs);
  ASSERT_EQ(got.size(), count);
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(got[i].name, events[i].button) << "line " << i;
}

TEST_F(EndToEnd, AHeldButtonIsThinnedOut) {
  // 30 events 50 ms apart with delays of 600 and 300 ms: about five reach
  // the host, never one per event.
  Configure("127.0.0.1", 600, 300);
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  for (int i = 0; i < 30; ++i) {
    server.SendButton("KEY_VOLUMEUP");
    host.Pump(50);
  }
  host.Pump(200);
  const auto &got = host.Buttons();
  EXPECT_GE(got.size(), 2u);
  EXPECT_LE(got.size(), 8u);
  // Passed events are at least the second delay apart as the filter timed
  // them; the host sees them through its queue, so leave a wide margin.
  for (size_t i = 1; i < got.size(); ++i)
    EXPECT_GE(got[i].tick - got[i - 1].tick, 150u) << "pass " << i;
}

TEST_F(EndToEnd, ReconnectsAfterAServerRestart) {
  Configure("127.0.0.1");
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  server.SendButton("BEFORE");
  ASSERT_EQ(host.WaitForButtons(1, kArrivalMs).size(), 1u);

  server.DropAll();
  server.StopListening();
  host.Pump(700); // the client keeps trying while the server is down
  ASSERT_TRUE(server.Listen());
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs)) << "no reconnect";
  server.SendButton("AFTER");
  const auto &got = host.WaitForButtons(2, kArrivalMs);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, "AFTER");
}

TEST_F(EndToEnd, LocalhostIsResolvedByName) {
  Configure("localhost");
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  server.SendButton("NAMED");
  EXPECT_EQ(host.WaitForButtons(1, kArrivalMs).size(), 1u);
}

TEST_F(EndToEnd, AnUnresolvableHostLeavesTheClientIdle) {
  Configure("no-such-host.invalid");
  ASSERT_EQ(Module().start(), 1);
  host.Pump(300);
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_LT(TimedStop(), kStopWaitMs) << "the forced end was needed";
}

TEST_F(EndToEnd, StartWhileRunningRestartsCleanly) {
  Configure("127.0.0.1");
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  ASSERT_EQ(Module().start(), 1);
  // The first connection is closed, a second one made.
  const DWORD start = GetTickCount();
  while (server.Accepted() < 2 && GetTickCount() - start < kArrivalMs) Sleep(5);
  ASSERT_EQ(server.Accepted(), 2);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  Sleep(100);
  EXPECT_EQ(server.Clients(), 1u);
  server.SendButton("SECOND");
  EXPECT_EQ(host.WaitForButtons(1, kArrivalMs).size(), 1u);
}

TEST_F(EndToEnd, StopIsPromptInEveryState) {
  Configure("127.0.0.1");
  // At once after the start.
  ASSERT_EQ(Module().start(), 1);
  EXPECT_LT(TimedStop(), kPromptStopMs) << "at once";
  // Connected and idle.
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  EXPECT_LT(TimedStop(), kPromptStopMs) << "connected";
  // Connected while the server streams.
  server.StartStreaming("KEY_UP", 2);
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  host.Pump(100);
  EXPECT_LT(TimedStop(), kPromptStopMs) << "streaming";
  server.StopStreaming();
  // Server down, between attempts.
  server.StopListening();
  ASSERT_EQ(Module().start(), 1);
  host.Pump(300);
  EXPECT_LT(TimedStop(), kPromptStopMs) << "server down";
}

TEST_F(EndToEnd, StopWakesAConnectThatHangs) {
  // A server whose accept queue is full: the handshake never completes.
  TestServer full;
  ASSERT_NE(full.Start(0, 1), 0);
  full.PauseAccepting(true);
  std::vector<SOCKET> fillers;
  for (int i = 0; i < 4; ++i) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in a = LoopbackAddress(full.Port());
    connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    fillers.push_back(s);
  }
  Sleep(200);
  ConfigureModule(host, ini, "127.0.0.1", full.Port());
  ASSERT_EQ(Module().start(), 1);
  host.Pump(500);
  EXPECT_LT(TimedStop(), kPromptStopMs);
  for (SOCKET s : fillers) closesocket(s);
}

} // namespace
