// The connection's state machine between connections, row by row
// (machine_rows.h): the attempts of a name with several addresses, and the
// quick attempts after a drop.
#include <gtest/gtest.h>

#include "machine_rows.h"

namespace {

using namespace machine_rows;

// The attempts of a name with several addresses: each starts 250 ms after
// the one before while that one still tries, or at once when it failed;
// the first to connect wins; at most eight are open; the families take
// turns; every address failed means a pause (in the first minute after the
// start, the quick one).
TEST(ConnectionMachine, TheAttemptScheduleOfSeveralAddresses) {
  const char *kTwo = "found 10.0.0.1 10.0.0.2";
  const Row rows[] = {
      {"the first hangs: the second starts 250 ms later and wins",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, kTwo, "open0", kNextAttemptMs},
        {251, "time", "open1", kConnectLimitMs - kNextAttemptMs},
        {300, "connected 1", "close0 receive1", kFirstLookMs},
        // Closed already: nothing.
        {5001, "connect fail 0 10060", "", kFirstLookMs - (5001 - 300)}},
       {"connected to 10.0.0.2:8765"}, Connected},
      {"the first fails at once: the second at once too",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, kTwo, "open0"},
        // The slot of a closed attempt takes the next one.
        {2, "connect fail 0 10061", "close0 open0", kConnectLimitMs},
        {3, "connected 0", "receive0"}},
       {"connect to 10.0.0.1:8765 failed (error 10061); trying the next "
        "address",
        "connected to 10.0.0.2:8765"},
       Connected},
      {"all fail: the back-off, each address traced",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, kTwo, "open0"},
        {2, "connect fail 0 10061", "close0 open0"},
        {3, "connect fail 0 10061", "close0 host", kQuickRetryMs},
        {203, "time", "lookup"},
        {204, kTwo, "open0"},
        {205, "connect fail 0 10061", "close0 open0"},
        {206, "connect fail 0 10061", "close0 host", kQuickRetryMs}},
       {"connect to 10.0.0.1:8765 failed (error 10061); trying the next",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 200 ms",
        "connect to 10.0.0.1:8765 failed (error 10061); trying the next",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 200 ms"}},
      {"all hang: each ends at its own limit",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, kTwo, "open0", kNextAttemptMs},
        {251, "time", "open1", kConnectLimitMs - kNextAttemptMs},
        {5001, "time", "close0", kNextAttemptMs},
        {5251, "time", "close1 host", kQuickRetryMs}},
       {"connect to 10.0.0.1:8765 gave no answer in 5 s; the other attempts "
        "go on",
        "connect to 10.0.0.2:8765 gave no answer in 5 s; retry in 200 ms"}},
      {"a stop mid-schedule closes every attempt at once",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, "found 10.0.0.1 10.0.0.2 10.0.0.3", "open0"},
        {251, "time", "open1"},
        {300, "stop", "close0 close1", kForever}},
       {}, Stopped},
      {"the families take turns, from the family of the first",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, "found ::1 ::2 10.0.0.1 10.0.0.2 ::3", "open0"},
        {2, "connect fail 0 10061", "close0 open0"},
        {3, "connect fail 0 10061", "close0 open0"},
        {4, "connect fail 0 10061", "close0 open0"},
        {5, "connect fail 0 10061", "close0 open0"},
        {6, "connected 0", "receive0"}},
       {"server.lan gives 5 addresses, tried in this order: [::1]:8765, "
        "10.0.0.1:8765, [::2]:8765, 10.0.0.2:8765, [::3]:8765",
        "connect to [::1]:8765 failed", "connect to 10.0.0.1:8765 failed",
        "connect to [::2]:8765 failed", "connect to 10.0.0.2:8765 failed",
        "connected to [::3]:8765 after 4 failed attempts"},
       Connected},
      {"at most eight attempts are open at once",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {0, "found 10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5 10.0.0.6 "
            "10.0.0.7 10.0.0.8 10.0.0.9", "open0"},
        {250, "time", "open1"},
        {500, "time", "open2"},
        {750, "time", "open3"},
        {1000, "time", "open4"},
        {1250, "time", "open5"},
        {1500, "time", "open6"},
        {1750, "time", "open7", kConnectLimitMs - 1750},
        {5000, "time", "close0 open0", kNextAttemptMs}},
       {"connect to 10.0.0.1:8765 gave no answer in 5 s; trying the next "
        "address"}},
      {"a literal IPv6 address is never looked up",
       "[::1]",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1, "connected 0", "receive0"}},
       {"connected to [::1]:8765"}, Connected},
  };
  for (const Row &row : rows) RunRow(row);
}

// After a connection that was up drops, its server is most likely
// restarting: an attempt every 200 ms for a minute, then every second; a
// new connection and its drop begin a new minute. A server that was never
// reached keeps the back-off (the rows above).
TEST(ConnectionMachine, AfterADropAttemptsComeQuicklyForAMinute) {
  const uint32_t kDropAt = 1000;
  Row row = {"refused for a minute and more after a drop, then back",
             "127.0.0.1",
             {{0, "start", "library"},
              {0, "library ok", "open0"},
              {1, "connected 0", "receive0"},
              {kDropAt, "ended 0 0", "close0 host", kReconnectPauseMs}},
             {"closed by the server; reconnect in 100 ms",
              "connect to 127.0.0.1:8765 failed (error 10061); retry in 200 ms",
              "no connection for 60 s since the last one ended: retry every "
              "1000 ms",
              "connected to 127.0.0.1:8765 after",
              "closed by the server; reconnect in 100 ms",
              "connect to 127.0.0.1:8765 failed (error 10061); retry in 200 ms"},
             Connected};
  uint32_t at = kDropAt + kReconnectPauseMs;
  uint32_t attemptsInTheMinute = 0;
  while (at < kDropAt + kQuickRetryForMs + 3 * kMaxRetryMs) {
    const bool quick = at < kDropAt + kQuickRetryForMs;
    attemptsInTheMinute += quick ? 1 : 0;
    row.steps.push_back({at, "time", "open0", kConnectLimitMs});
    row.steps.push_back({at, "connect fail 0 10061", "close0 host",
                         quick ? kQuickRetryMs : kMaxRetryMs});
    at += quick ? kQuickRetryMs : kMaxRetryMs;
  }
  // Five attempts a second at most.
  EXPECT_LE(attemptsInTheMinute, kQuickRetryForMs / kQuickRetryMs);
  const uint32_t back = at;
  const uint32_t dropAgain = back + 5000;
  row.steps.insert(
      row.steps.end(),
      {{back, "time", "open0"},
       {back + 1, "connected 0", "receive0"},
       {dropAgain, "ended 0 0", "close0 host", kReconnectPauseMs},
       {dropAgain + 100, "time", "open0"},
       {dropAgain + 100, "connect fail 0 10061", "close0 host", kQuickRetryMs},
       {dropAgain + 300, "time", "open0"},
       {dropAgain + 301, "connected 0", "receive0"}});
  RunRow(row);
}

} // namespace
