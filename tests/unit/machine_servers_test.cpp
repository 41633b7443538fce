// The connection's state machine with a list of servers, row by row
// (machine_rows.h): failover in order, a round over the whole list before
// the back-off, the next entry after kNextServerMs of attempts or a lookup
// pending, and what a lookup that cannot start does to the round. (The
// pauses are the quick ones of the first minute after a start.)
#include <gtest/gtest.h>

#include "machine_rows.h"

namespace {

using namespace machine_rows;

TEST(ConnectionMachine, FailoverInOrder) {
  const Row rows[] = {
      {"the first refuses: the second at once, the third never tried",
       "10.0.0.1,10.0.0.2,10.0.0.3",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1, "connect fail 0 10061", "close0 open0"},
        {2, "connected 0", "receive0"}},
       {"connect to 10.0.0.1:8765 failed (error 10061); trying the next "
        "server, 10.0.0.2:8765",
        "connected to 10.0.0.2:8765 (server 2 of 3)"},
       Connected},
      {"a round over the whole list, then the pause, then the first again",
       "10.0.0.1,10.0.0.2",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1, "connect fail 0 10061", "close0 open0"},
        {2, "connect fail 0 10061", "close0 host", kQuickRetryMs},
        {202, "time", "open0"},
        {203, "connect fail 0 10061", "close0 open0"},
        {204, "connect fail 0 10061", "close0 host", kQuickRetryMs},
        {404, "time", "open0"},
        {405, "connected 0", "receive0"}},
       {"connect to 10.0.0.1:8765 failed (error 10061); trying the next "
        "server, 10.0.0.2:8765",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 200 ms",
        "connected to 10.0.0.1:8765 (server 1 of 2) after 4 failed attempts"},
       Connected},
      {"a name and its addresses first, then a literal",
       "server.lan,10.0.0.9:9000",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, "found 10.0.0.1 10.0.0.2", "open0"},
        {2, "connect fail 0 10061", "close0 open0"},
        {3, "connect fail 0 10061", "close0 open0"},
        {4, "connected 0", "receive0"}},
       {"connect to 10.0.0.1:8765 failed (error 10061); trying the next "
        "address",
        "connect to 10.0.0.2:8765 failed (error 10061); trying the next "
        "server, 10.0.0.9:9000",
        "connected to 10.0.0.9:9000 (server 2 of 2)"},
       Connected},
      {"a first that drops SYNs: the second after 1 s, and the first may "
       "still win",
       "10.0.0.1,10.0.0.2",
       {{0, "start", "library"},
        {0, "library ok", "open0", kNextServerMs},
        {1000, "time", "open1", kConnectLimitMs - kNextServerMs},
        {1001, "connect fail 1 10061", "close1",
         kConnectLimitMs - kNextServerMs - 1},
        {1500, "connected 0", "receive0"}},
       {"server 1 of 2 (10.0.0.1:8765) has not answered in 1000 ms: trying "
        "server 2 of 2 (10.0.0.2:8765), its attempts still allowed to win",
        "connect to 10.0.0.2:8765 failed (error 10061); the other attempts "
        "go on",
        "connected to 10.0.0.1:8765 (server 1 of 2)"},
       Connected},
      {"both pending: the second wins, the first is closed",
       "10.0.0.1,10.0.0.2",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1000, "time", "open1"},
        {1200, "connected 1", "close0 receive1"}},
       {"connected to 10.0.0.2:8765 (server 2 of 2)"},
       Connected},
      {"every entry pending: each ends at its own limit, then the back-off",
       "10.0.0.1,10.0.0.2",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1000, "time", "open1", kConnectLimitMs - kNextServerMs},
        {5000, "time", "close0", kNextServerMs},
        {6000, "time", "close1 host", kQuickRetryMs}},
       {"connect to 10.0.0.1:8765 gave no answer in 5 s; the other attempts "
        "go on",
        "connect to 10.0.0.2:8765 gave no answer in 5 s; retry in 200 ms"}},
  };
  for (const Row &row : rows) RunRow(row);
}

// A lookup that hangs holds up no entry after it: after kNextServerMs it is
// let go (it goes on alone in the module's pool) and the next entry's round
// begins. A name whose lookup finds the pool full (more names hanging than
// lookups alive at once) fails its round at once, and the next entry's
// begins.
TEST(ConnectionMachine, ALookupThatHangsHoldsUpNoOtherServer) {
  const Row rows[] = {
      {"the first name hangs: the literal after it is tried after 1 s",
       "hang.lan,10.0.0.2",
       {{0, "start", "library"},
        {0, "library ok", "lookup", kNextServerMs},
        {1000, "time", "abandon open0"},
        {1001, "connected 0", "receive0"}},
       {"server 1 of 2 (hang.lan:8765) has not answered in 1000 ms: trying "
        "server 2 of 2 (10.0.0.2:8765), its lookup let go",
        "connected to 10.0.0.2:8765 (server 2 of 2)"},
       Connected},
      {"the pool full: that entry skipped in this round, the next at once",
       "hang.lan,10.0.0.2",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, "pool full", "open0"},
        {2, "connect fail 0 10061", "close0 host", kQuickRetryMs},
        {202, "time", "lookup"}},
       {"lookup of hang.lan waits: 4 earlier lookups have not ended; trying "
        "the next server, 10.0.0.2:8765",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 200 ms"}},
      {"a second name looked up while the first entry's attempt goes on",
       "10.0.0.1,other.lan",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1000, "time", "lookup", kConnectLimitMs - kNextServerMs},
        {1001, "found 10.0.0.5", "open1"},
        {1100, "connected 1", "close0 receive1"}},
       {"connected to 10.0.0.5:8765 (server 2 of 2)"},
       Connected},
      {"the first entry wins while the second's lookup is in flight",
       "10.0.0.1,other.lan",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1000, "time", "lookup"},
        {1100, "connected 0", "abandon receive0"}},
       {"connected to 10.0.0.1:8765 (server 1 of 2)"},
       Connected},
      {"a stop with attempts open and a lookup in flight",
       "10.0.0.1,other.lan",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1000, "time", "lookup"},
        {1100, "stop", "close0 abandon", kForever}},
       {}, Stopped},
  };
  for (const Row &row : rows) RunRow(row);
}

// Connected to a later entry, the earlier ones are tried again 20-30 s
// later (the draw from the start's seed: seed 0 gives 20342 ms), only while
// no press is under way; one that accepts is taken at a moment no press is
// under way, its bytes until then dropped, and the later one is closed.
// An entry taken back that drops within 10 s is tried back half as often.
// FailBack=0 keeps the connection where it is.
const uint32_t kFirstDraw = 20342;
const uint32_t kSecondDraw = 27927;

std::vector<Step> ToTheSecond() {
  return {{0, "seed 0", "library"},
          {0, "library ok", "open0"},
          {1, "connect fail 0 10061", "close0 open0"},
          {2, "connected 0", "receive0", kFirstDraw}};
}

Row Then(const char *what, std::vector<Step> more,
         std::vector<std::string> trace, std::vector<std::string> posts = {},
         std::map<std::string, std::string> keys = {},
         int32_t runState = Connected) {
  Row row = {what, "10.0.0.1,10.0.0.2", ToTheSecond(), trace, runState};
  // With FailBack=0 no try is due: the wait is the quiet look's.
  if (keys.count("FailBack") != 0) row.steps.back().wait = kFirstLookMs;
  for (const Step &step : more) row.steps.push_back(step);
  row.posts = posts;
  row.keys = keys;
  return row;
}

TEST(ConnectionMachine, BackToTheFirst) {
  const Row rows[] = {
      Then("the first accepts again with no press under way: taken at once",
           {{2 + kFirstDraw, "time", "open1", kConnectLimitMs},
            {25000, "connected 1", "receive1 close0", kFirstLookMs},
            {25001, "bytes 1 000000000000a1b2 00 KEY_A TV", "receive1"}},
           {"connected to 10.0.0.2:8765 (server 2 of 2)",
            "server 1 of 2 (10.0.0.1:8765) accepts again",
            "back to server 1 of 2 (10.0.0.1:8765): the connection to server 2 "
            "(10.0.0.2:8765) closed"},
           {"KEY_A"}),
      Then("a press under way: no try until it ends, and the one that "
           "accepts waits for the next end, its bytes dropped",
           {{20300, "bytes 0 000000000000a1b2 00 KEY_A TV", "receive0"},
            // Due, but the press is under way: looked at again later.
            {20344, "time", "", kNoPressGapMs},
            {20944, "time", "open1"},
            {21000, "bytes 0 000000000000a1b2 00 KEY_B TV", "receive0"},
            {21100, "connected 1", "receive1", 500},
            {21200, "bytes 1 000000000000a1b2 00 KEY_DROPPED TV", "receive1"},
            {21300, "bytes 0 000000000000a1b2 01 KEY_B TV", "receive0", 600},
            {21900, "time", "close0", kFirstLookMs},
            {21901, "bytes 1 000000000000a1b2 00 KEY_C TV", "receive1"}},
           {"server 1 of 2 (10.0.0.1:8765) accepts again: it becomes the "
            "connection once no press is under way",
            "back to server 1 of 2"},
           {"KEY_A", "KEY_B", "KEY_C"}),
      Then("the first still refuses: the connection stays, tried again later",
           {{2 + kFirstDraw, "time", "open1"},
            {20345, "connect fail 1 10061", "close1"},
            {20346, "bytes 0 000000000000a1b2 00 KEY_A TV", "receive0"}},
           {}, {"KEY_A"}),
      Then("the second drops while the first is tried: the round from the "
           "first",
           {{2 + kFirstDraw, "time", "open1"},
            {20400, "ended 0 0", "close0 close1 host", kReconnectPauseMs},
            {20500, "time", "open0"}},
           {"connection to 10.0.0.2:8765 closed by the server"}, {}, {},
           Running),
      Then("a new list that still holds the server connected keeps it; "
           "the earlier entry now before it is tried back",
           {{100, "server 10.0.0.3,10.0.0.2,10.0.0.1 8765", "", kSecondDraw},
            {100 + kSecondDraw, "time", "open1"}},
           {"the servers changed: the connection to 10.0.0.2:8765 stays "
            "(server 2 of 3)"}),
      Then("a new list without it: the connection moves",
           {{100, "server 10.0.0.3,10.0.0.4 8765", "close0 open0"}},
           {"connection to 10.0.0.2:8765 closed: the server changed"}, {}, {},
           Running),
      Then("a candidate that accepted before a sleep is let go, not taken "
           "unprobed, and tried again later",
           {{2 + kFirstDraw, "time", "open1"},
            {20345, "bytes 0 000000000000a1b2 00 KEY_A TV", "receive0"},
            {20400, "connected 1", "receive1", kAny},
            {20500, "woke 60000", "probe0", kAny},
            {20945, "time", "close1", kAny},
            {20946, "bytes 0 000000000000a1b2 00 KEY_B TV", "receive0"}},
           {"server 1 of 2 (10.0.0.1:8765) accepts again",
            "the machine woke after 60 s asleep",
            "server 1 of 2 (10.0.0.1:8765) accepted before the sleep: let go, "
            "tried again later"},
           {"KEY_A", "KEY_B"}),
      Then("FailBack=0: the connection stays where it is",
           {{2 + kFirstDraw, "time", "", kFirstLookMs - kFirstDraw}}, {}, {},
           {{"FailBack", "0"}}),
  };
  for (const Row &row : rows) RunRow(row);
}

TEST(ConnectionMachine, AServerTakenBackThatDropsSoonIsTriedHalfAsOften) {
  Row row = Then("taken back, dropped after 5 s",
                 {{2 + kFirstDraw, "time", "open1"},
                  {20400, "connected 1", "receive1 close0"},
                  {25400, "ended 1 0", "close1 host", kReconnectPauseMs},
                  {25500, "time", "open0"},
                  {25501, "connect fail 0 10061", "close0 open0"},
                  // The second draw from the seed, doubled.
                  {25502, "connected 0", "receive0", kAny}},
                 {"the server taken back dropped within 10 s: the earlier "
                  "servers are tried half as often"});
  RunRow(row);
}

} // namespace
