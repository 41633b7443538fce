// The machine's timers as the worker meets them: a run of inputs at given
// times, and between them every wait the machine asks for run out to its
// end. Each wait holds to two rules: a wake one millisecond before its end
// finds nothing due (no action, no post, no trace line), and the time
// input at its end serves what was due and leaves nothing due at once (a
// worker would spin on it). What each time input did is the row's
// transcript. The rows share machine_rows.h's inputs and client; the
// tables of timers' own helpers (the earliest of a table, across the
// wrap of the tick count) come first.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "connection/timer_rows.h"
#include "machine_rows.h"

namespace {

using namespace machine_rows;

struct Clock {
  bool armed;
  uint32_t at;
};

TimerDue ClockDue(const Clock &clock, uint32_t) {
  return clock.armed ? DueAt(clock.at) : kNotArmed;
}
TimerDue Never(const Clock &, uint32_t) { return kNotArmed; }
TimerDue InTen(const Clock &, uint32_t now) { return DueAt(now + 10); }

using ClockRow = TimerRow<Clock, int>;

TEST(TimerRows, TheEarliestArmedRowAcrossTheWrap) {
  const ClockRow table[] = {{"never", Never, 0}, {"the clock", ClockDue, 0}};
  const uint32_t late = 0xFFFFFF00u; // 256 ms before the tick count wraps
  struct Case {
    const char *what;
    Clock clock;
    uint32_t now;
    uint32_t wait;
    bool due;
  } cases[] = {
      {"not armed", {false, 5}, 100, kWaitForever, false},
      {"armed ahead", {true, 150}, 100, 50, false},
      {"due now", {true, 100}, 100, 0, true},
      {"past, but within half the range", {true, 40}, 100, 0, true},
      {"past the wrap, seen before it", {true, 0x100}, late, 512, false},
      {"before the wrap, seen past it", {true, late}, 0x100, 0, true},
      {"half the range ahead: still ahead", {true, 100 + 0x80000000u}, 100,
       0x80000000u, false},
      {"more than half the range ahead counts as past",
       {true, 101 + 0x80000000u}, 100, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Earliest(table, c.clock, c.now), c.wait);
    EXPECT_EQ(RowDue(table[1], c.clock, c.now), c.due);
    EXPECT_FALSE(RowDue(table[0], c.clock, c.now));
  }
  // A row due a while after each wait counts from the time it is given.
  const ClockRow polled[] = {{"the clock", ClockDue, 0},
                             {"ten after each wait", InTen, 0}};
  EXPECT_EQ(Earliest(polled, Clock{true, 150}, 100), 10u);
  EXPECT_EQ(Earliest(polled, Clock{true, 105}, 100), 5u);
  EXPECT_FALSE(RowDue(polled[1], Clock{}, 100));
  // Of two armed, the earlier on the wrapping count, whichever is given
  // first; one not armed is never the sooner.
  EXPECT_EQ(Sooner(DueAt(late), DueAt(0x10)).at, late);
  EXPECT_EQ(Sooner(DueAt(0x10), DueAt(late)).at, late);
  EXPECT_EQ(Sooner(kNotArmed, DueAt(7)).at, 7u);
  EXPECT_EQ(Sooner(DueAt(7), kNotArmed).at, 7u);
  EXPECT_FALSE(Sooner(kNotArmed, kNotArmed).armed);
}

struct Walk {
  const char *what;
  const char *host;
  std::map<std::string, std::string> keys;
  // Inputs at ms since the walk's start (machine_rows' Parse).
  std::vector<std::pair<uint32_t, const char *>> inputs;
  uint32_t until; // the waits are run out up to this time
  // What each time input did: "T actions", with "post NAME" for each post.
  std::vector<std::string> served;
  // What a look at the host's window finds, and whether the machine has
  // ended by the walk's end.
  const char *looks = "host there";
  bool ended = false;
};

const uint32_t kStart = 1000;

// Feeds in as the worker would, answering every look at the host's window
// with walk.looks; the actions and the posts, as the transcript says them.
std::string Feed(const Walk &walk, ConnectionMachine &machine,
                 RcClient &client, TestOutput &output, const MachineInput &in,
                 uint32_t now) {
  const size_t posted = fake::PostedNames().size();
  const std::string actions = FeedAsWorker(machine, client, output, in, now);
  // The posts are made before the actions are performed.
  std::string text;
  const std::vector<std::string> names = fake::PostedNames();
  for (size_t i = posted; i < names.size(); ++i)
    text += (text.empty() ? "post " : " post ") + names[i];
  if (!actions.empty()) text += (text.empty() ? "" : " ") + actions;
  if (text.find("host") != std::string::npos && !MachineEnded(machine)) {
    std::vector<PlatAddress> found;
    ServerSpec server = {};
    FeedAsWorker(machine, client, output,
                 StepInput(machine, client, walk.looks, &found, &server), now);
  }
  return text;
}

void WalkTheWaits(const Walk &walk) {
  SCOPED_TRACE(walk.what);
  TestOutput *output = nullptr;
  RcClient *client = RowClient(walk.host, walk.keys, &output);
  ConnectionMachine machine;
  MachineInit(machine, client, output, client->settings.server);
  std::vector<std::string> served;
  std::vector<PlatAddress> found;
  uint32_t now = kStart;
  size_t next = 0;
  bool timeFedLast = false;
  while (!MachineEnded(machine)) {
    const uint32_t inputAt =
        kStart + (next < walk.inputs.size() ? walk.inputs[next].first
                                            : walk.until);
    const uint32_t wait = MachineWaitMs(machine, now);
    if (wait != kWaitForever && !Before(inputAt, now + wait)) {
      if (wait == 0 && timeFedLast) {
        ADD_FAILURE() << "still due after the time input at " << now - kStart;
        break;
      }
      if (wait > 0) {
        Actions early;
        ResetActions(early, true);
        MachineFeed(machine, In(kInTime), now + wait - 1, early);
        EXPECT_EQ(early.count + early.press.postCount + early.press.said.count,
                  0u)
            << "a wake at " << now + wait - 1 - kStart << " found "
            << Text(early) << " before its wait of " << wait << " ms ended";
      }
      now += wait;
      fake::SetTime(now);
      served.push_back(std::to_string(now - kStart) + " " +
                       Feed(walk, machine, *client, *output, In(kInTime), now));
      timeFedLast = true;
      continue;
    }
    if (next == walk.inputs.size()) break;
    now = inputAt;
    fake::SetTime(now);
    ServerSpec server = {};
    const MachineInput in = StepInput(machine, *client,
                                      walk.inputs[next++].second, &found,
                                      &server);
    Feed(walk, machine, *client, *output, in, now);
    timeFedLast = false;
  }
  EXPECT_EQ(served, walk.served);
  EXPECT_EQ(MachineEnded(machine), walk.ended);
  CloseTrace(client->trace, kWaitForever);
  DestroyClient(client);
  delete output;
}

TEST(MachineTimers, EveryWaitRunOutServesWhatIsDue) {
  const Walk walks[] = {
      {"a round: the pause, the next attempts, their limits, the lookup's",
       "box.lan",
       {},
       {{0, "start"},
        {0, "library fail 5"},
        {200, "library ok"},
        {201, "found 10.0.0.1 10.0.0.2 10.0.0.3"}},
       70000,
       {"200 library", "451 open1", "701 open2", "5201 close0", "5451 close1",
        "5701 close2 host", "5901 lookup", "35901 abandon host",
        "36101 lookup", "66101 abandon host", "67101 lookup"}},
      {"connected: the press's times, the wake's probe, the quiet looks",
       "10.0.0.1",
       {{"LongPress.KEY_OK", "800"}, {"Release", "KEY_UP"}},
       {{0, "start"},
        {0, "library ok"},
        {10, "connected 0"},
        {100, "bytes 0 1 00 KEY_OK TV"},
        {1000, "bytes 0 1 00 KEY_OK TV"},
        {1250, "bytes 0 1 01 KEY_OK TV"},
        {1500, "bytes 0 1 02 KEY_OK TV"},
        {1750, "bytes 0 1 03 KEY_OK TV"},
        {3000, "bytes 0 1 00 KEY_UP TV"},
        {3100, "bytes 0 2 00 KEY_UP TV"},
        {5000, "woke 60000"}},
       200000,
       // A tap, a long press, a release; the probe's end; a look 30 s after
       // the last line, the next twice as far.
       {"600 post KEY_OK", "1800 post KEY_OK_LONG", "2050 ",
        "3400 post KEY_UP_UP", "17000 probeend0", "33100 host",
        "93100 host"}},
      {"a list: the next server, the tries back, the candidate taken when "
       "the press under way ends",
       "10.0.0.1,10.0.0.2",
       {{"Release", "KEY_UP"}, {"ReleaseGapFirst", "1000"}},
       {{0, "seed 7"},
        {0, "library ok"},
        {1200, "connected 1"},
        {50900, "bytes 1 1 00 KEY_UP TV"},
        {51000, "connected 0"}},
       90000,
       // The first server tried back 20-30 s after the connection, its
       // attempt given up at its limit, tried again; the candidate waits
       // for the quiet after the last line, then for the press under way,
       // and is taken as the press ends.
       {"1000 open1", "23594 open0", "28594 close0", "31200 host",
        "50815 open0", "51500 ", "51750 ", "51900 post KEY_UP_UP close1",
        "81900 host"}},
      {"the host's window: its grace, then the host gone",
       "10.0.0.1",
       {},
       {{0, "start"},
        {0, "library ok"},
        {10, "connected 0"},
        {100, "host gone"}},
       10000,
       {"2100 host"},
       "host gone",
       true},
  };
  for (const Walk &walk : walks) WalkTheWaits(walk);
}

} // namespace
