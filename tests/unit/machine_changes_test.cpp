// The connection's state machine as things change around it, row by row
// (machine_rows.h): a quiet connection's looks at the host's window, a
// wake from sleep, another server chosen in each phase.
#include <gtest/gtest.h>

#include "machine_rows.h"

namespace {

using namespace machine_rows;

// A quiet connection costs a look at the host's window now and then, each
// twice as far from the one before, up to the longest; a line begins the
// looks anew. A quiet hour takes fourteen looks, a quiet minute one.
TEST(ConnectionMachine, AQuietConnectionIsLookedAtEverLessOften) {
  Row row = {"quiet for an hour, a line, quiet again", "127.0.0.1",
             {{0, "start", "library"},
              {0, "library ok", "open0"},
              {0, "connected 0", "receive0", kFirstLookMs}},
             {}, Connected};
  const uint32_t kHourMs = 3600000;
  uint32_t at = kFirstLookMs;
  uint32_t every = kFirstLookMs;
  std::vector<uint32_t> looks;
  while (at < kHourMs) {
    looks.push_back(at);
    every = every * 2 > kLongestLookMs ? kLongestLookMs : every * 2;
    row.steps.push_back({at, "time", "host", every});
    row.steps.push_back({at, "host there", "", every});
    at += every;
  }
  EXPECT_EQ(looks.size(), 14u);
  EXPECT_EQ(looks[1] - looks[0], 2 * kFirstLookMs);
  // A line, then the first look after it at the first wait again.
  row.steps.push_back({at - 1000, "bytes 0 1 00 KEY_OK TV", "receive0",
                       kFirstLookMs});
  row.steps.push_back({at - 1000 + kFirstLookMs, "time", "host",
                       2 * kFirstLookMs});
  row.posts = {"KEY_OK"};
  RunRow(row);
}

// A wake from sleep: a connection is probed at once with short keep-alive
// values (a dead one is then lost within kWakeProbeIdleMs and ten probes,
// about 3 s, and replaced; a live one kept and its normal values set
// again); attempts begun before the sleep begin afresh; a pause ends; the
// second sign of the same wake changes nothing.
TEST(ConnectionMachine, AWakeFromSleepChecksTheConnectionAtOnce) {
  const uint32_t kProbeLostMs =
      kWakeProbeIdleMs + kKeepAliveProbes * kWakeProbeIntervalMs;
  static_assert(kProbeLostMs <= 3000, "a dead connection is lost within 3 s");
  static_assert(kWakeProbeMs > kProbeLostMs, "the probe has its full time");
  const Row rows[] = {
      {"connected and alive: probed, kept, then the normal values",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0", kFirstLookMs},
        {1500, "woke 3600000", "probe0", kWakeProbeMs},
        // The notification that follows the clocks' gap: the same wake.
        {1600, "woke", "", kWakeProbeMs - 100},
        {1500 + kWakeProbeMs, "time", "probeend0",
         kFirstLookMs - 1500 - kWakeProbeMs}},
       {"the machine woke after 3600 s asleep: probing the connection to "
        "127.0.0.1:8765 (keep-alive after 1000 ms of quiet, then every 200 ms)",
        "the connection to 127.0.0.1:8765 outlived the sleep: keep-alive back "
        "to 10 s"},
       Connected},
      {"connected and dead: lost to the probe and replaced",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0"},
        {1000, "woke", "probe0"},
        {1000 + kProbeLostMs, "ended 0 10060", "close0 host", kReconnectPauseMs},
        {1100 + kProbeLostMs, "time", "open0"},
        {1101 + kProbeLostMs, "connected 0", "receive0", kFirstLookMs}},
       {"the machine woke as the system tells: probing the connection",
        "connection to 127.0.0.1:8765 lost (error 10060); reconnect in 100 ms",
        "the probe found the connection gone 3000 ms after the wake",
        "connected to 127.0.0.1:8765"},
       Connected},
      {"connected: a line does not end the probe, as the system may have "
       "held it from before the sleep, from a peer gone since (a fault the "
       "simulation found)",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0"},
        {1000, "woke 5000", "probe0", kWakeProbeMs},
        {1200, "bytes 0 1 00 KEY_OK TV", "receive0", kWakeProbeMs - 200},
        {1000 + kWakeProbeMs, "time", "probeend0"},
        // A wake after the merge window is a wake of its own.
        {1000 + kWakeProbeMs + 1, "woke 9000", "probe0"}},
       {"the machine woke after 5 s asleep",
        "the connection to 127.0.0.1:8765 outlived the sleep: keep-alive back "
        "to 10 s",
        "the machine woke after 9 s asleep"},
       Connected, 1000, {}, {"KEY_OK"}},
      {"connecting: the attempts begun before the sleep begin afresh",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, "found 10.0.0.1 10.0.0.2", "open0"},
        {251, "time", "open1"},
        {300, "woke 60000", "close0 close1", 0},
        {300, "time", "lookup"},
        {301, "found 10.0.0.1 10.0.0.2", "open0"}},
       {"the machine woke after 60 s asleep: the attempts begin afresh"}},
      {"pausing: the next attempt now, its back-off from the start",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connect fail 0 10061", "close0 host", kQuickRetryMs},
        {200, "time", "open0"},
        {200, "connect fail 0 10061", "close0 host", kQuickRetryMs},
        {250, "woke 2000", "", 0},
        {250, "time", "open0"},
        // The back-off from its start: a wake ends the start's quick
        // attempts, which were for a server starting with the host.
        {250, "connect fail 0 10061", "close0 host", kFirstRetryMs},
        {350, "time", "open0"},
        {350, "connect fail 0 10061", "close0 host", 2 * kFirstRetryMs}},
       {"the machine woke after 2 s asleep: the next attempt now"}},
      {"looking up: the lookup goes on within its limit",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup", kLookupWaitMs},
        {10, "woke 1000", "", kLookupWaitMs - 10}},
       {"the machine woke after 1 s asleep: the lookup of server.lan goes on"}},
      {"stopped: nothing more", "127.0.0.1",
       {{0, "start", "library"}, {0, "library ok", "open0"},
        {1, "stop", "close0", kForever}, {2, "woke 1000", "", kForever}},
       {}, Stopped},
  };
  for (const Row &row : rows) RunRow(row);
}

// The settings choose another server while the client runs (the options
// dialog's Apply, an edit of the file): what is under way for the old one
// ends, and the new one is tried at once, with a fresh back-off.
TEST(ConnectionMachine, AServerChangeInEachPhase) {
  const Row rows[] = {
      {"while the library starts: the first round is the new server's",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "server 10.0.0.2 9000", "", kForever},
        {1, "library ok", "open0"},
        {2, "connected 0", "receive0"}},
       {"connected to 10.0.0.2:9000"}, Connected},
      {"while the name is looked up", "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {10, "server 10.0.0.2 8765", "abandon open0", kConnectLimitMs},
        {11, "connected 0", "receive0"}},
       {"connected to 10.0.0.2:8765"}, Connected},
      {"while connecting", "10.0.0.9",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {10, "server ::1 8765", "close0 open0", kConnectLimitMs},
        {11, "connected 0", "receive0"}},
       {"connected to [::1]:8765"}, Connected},
      {"while connecting, a late completion of the closed attempt, whose "
       "slot the new server's attempt holds, is dropped", "10.0.0.9",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {10, "server 10.0.0.2 8765", "close0 open0", kConnectLimitMs},
        {10, "connected 0 old", "", kConnectLimitMs},
        {10, "connect fail 0 10061 old", "", kConnectLimitMs},
        {12, "connected 0", "receive0"},
        {13, "bytes 0 1 00 KEY_OK TV old", "", kAny}},
       {"connected to 10.0.0.2:8765"}, Connected},
      {"while the name is looked up, the answer of the lookup let go, fed "
       "after the change, is not taken for the new name's", "old.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {10, "server new.lan 8765", "abandon lookup", kAny},
        {10, "found 10.0.0.1 old", "", kAny},
        {12, "found 10.0.0.2", "open0"},
        {13, "connected 0", "receive0"}},
       {"connected to 10.0.0.2:8765"}, Connected},
      {"connected, mid-press: the press ends with the connection", "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1, "connected 0", "receive0"},
        {50, "bytes 0 1 00 KEY_OK TV", "receive0"},
        {100, "server 127.0.0.1 9000", "close0 open0", kConnectLimitMs},
        {101, "connected 0", "receive0"}},
       {"connected to 127.0.0.1:8765",
        "connection to 127.0.0.1:8765 closed: the server changed",
        "connected to 127.0.0.1:9000"},
       Connected, 1000, {{"LongPress.KEY_OK", "800"}}, {"KEY_OK"}},
      {"pausing after failures: at once, the back-off begun again",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connect fail 0 10061", "close0 host", kQuickRetryMs},
        // Past the start's quick minute: every second.
        {60100, "time", "open0"},
        {60100, "connect fail 0 10061", "close0 host", kMaxRetryMs},
        {61100, "time", "open0"},
        {61100, "connect fail 0 10061", "close0 host", kMaxRetryMs},
        {61150, "server 10.0.0.2 8765", "open0", kConnectLimitMs},
        {61151, "connect fail 0 10061", "close0 host", kFirstRetryMs}},
       {"connect to 127.0.0.1:8765 failed (error 10061); retry in 200 ms",
        "no connection for 60 s since the start: retry every 1000 ms",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 100 ms"}},
      {"pausing before the library is up: it starts at its time", "127.0.0.1",
       {{0, "start", "library"},
        {0, "library fail 10091", "", kQuickRetryMs},
        {50, "server 10.0.0.2 8765", "", kQuickRetryMs - 50},
        {200, "time", "library"},
        {200, "library ok", "open0"}},
       {}},
  };
  for (const Row &row : rows) RunRow(row);
}

} // namespace
