// A list of servers as a user sees it: three servers, the first two down
// and the third up, give buttons from the third and a status line that
// says so; the first coming up takes the connection back within one
// fail-back interval (at most 30 s, plus a connect), and the third's
// connection is closed. One real-time case, with a wide margin.
#include <gtest/gtest.h>

#include <string>

#include "RcModule.h"
#include "connection/connection_limits.h"
#include "dialog_driver.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "test_server.h"

namespace {

// The longest the first may take to be back: the longest fail-back
// interval and a second for its connect, and a wide margin for a loaded
// machine.
const DWORD kConnectWithinMs = 1000;
const DWORD kBackWithinMs =
    kFailBackMinMs + kFailBackSpreadMs + kConnectWithinMs;
const DWORD kBackMarginMs = 9000;
const DWORD kShowsMs = 10000;
const DWORD kPollMs = 50;


bool ClientsWithin(TestServer &server, size_t count, DWORD ms) {
  const DWORD start = GetTickCount();
  while (server.Clients() != count && GetTickCount() - start < ms) Sleep(kPollMs);
  return server.Clients() == count;
}

TEST(ServerList, TheThirdServesUntilTheFirstIsBack) {
  HostWindow host;
  const std::string ini = TestDirectory("server_list") + "\\host.ini";
  TestServer first, second, third;
  // The first two down: their ports known, nothing listening on them.
  ASSERT_NE(first.Start(), 0);
  ASSERT_NE(second.Start(), 0);
  ASSERT_NE(third.Start(), 0);
  first.StopListening();
  second.StopListening();
  const std::string one = "127.0.0.1:" + std::to_string(first.Port());
  const std::string three = "127.0.0.1:" + std::to_string(third.Port());
  ConfigureModule(host, ini,
                  one + ",127.0.0.1:" + std::to_string(second.Port()) + "," +
                      three,
                  8765);
  ASSERT_EQ(Module().start(), 1);
  std::string fromThird, fromFirst;
  bool thirdReached = false, firstReached = false, thirdClosed = false;
  DWORD backAfterMs = 0;
  WithDialog([&](HWND dialog) {
    thirdReached = third.WaitClients(1, kShowsMs);
    fromThird = StatusOnce(dialog, "Connected to " + three, kShowsMs);
    third.SendButton("KEY_THIRD");
    const DWORD listened = GetTickCount();
    if (!first.Listen()) return;
    firstReached = first.WaitClients(1, kBackWithinMs + kBackMarginMs);
    backAfterMs = GetTickCount() - listened;
    thirdClosed = ClientsWithin(third, 0, kShowsMs);
    fromFirst = StatusOnce(dialog, "Connected to " + one, kShowsMs);
    first.SendButton("KEY_FIRST");
    Sleep(200);
  });
  const std::vector<Received> &got = host.WaitForButtons(2, kShowsMs);
  Module().stop();
  ASSERT_TRUE(thirdReached);
  EXPECT_EQ(fromThird.substr(0, ("Connected to " + three).size() + 9),
            "Connected to " + three + " (3 of 3;")
      << fromThird;
  EXPECT_NE(fromThird.find("the first is tried again every "),
            std::string::npos)
      << fromThird;
  ASSERT_TRUE(firstReached) << "not back after " << backAfterMs << " ms";
  printf("the first server was taken back %lu ms after it listened\n",
         static_cast<unsigned long>(backAfterMs));
  EXPECT_LE(backAfterMs, kBackWithinMs + kBackMarginMs);
  EXPECT_TRUE(thirdClosed) << "the third's connection is still open";
  EXPECT_EQ(fromFirst.substr(0, ("Connected to " + one).size() + 16),
            "Connected to " + one + " (1 of 3) since ")
      << fromFirst;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "KEY_THIRD");
  EXPECT_EQ(got[1].name, "KEY_FIRST");
}

} // namespace
