// The connection's state machine with a list of servers, row by row
// (machine_rows.h): failover in order, a round over the whole list before
// the back-off, the next entry after kNextServerMs of attempts or a lookup
// pending, and what a lookup that cannot start does to the round.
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
      {"a round over the whole list, then the back-off, then the first again",
       "10.0.0.1,10.0.0.2",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {1, "connect fail 0 10061", "close0 open0"},
        {2, "connect fail 0 10061", "close0 host", kFirstRetryMs},
        {102, "time", "open0"},
        {103, "connect fail 0 10061", "close0 open0"},
        {104, "connect fail 0 10061", "close0 host", 2 * kFirstRetryMs},
        {304, "time", "open0"},
        {305, "connected 0", "receive0"}},
       {"connect to 10.0.0.1:8765 failed (error 10061); trying the next "
        "server, 10.0.0.2:8765",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 100 ms",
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
        {6000, "time", "close1 host", kFirstRetryMs}},
       {"connect to 10.0.0.1:8765 gave no answer in 5 s; the other attempts "
        "go on",
        "connect to 10.0.0.2:8765 gave no answer in 5 s; retry in 100 ms"}},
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
        {2, "connect fail 0 10061", "close0 host", kFirstRetryMs},
        {102, "time", "lookup"}},
       {"lookup of hang.lan waits: 4 earlier lookups have not ended; trying "
        "the next server, 10.0.0.2:8765",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 100 ms"}},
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

} // namespace
