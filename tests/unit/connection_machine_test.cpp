// The connection's state machine fed by hand with a clock the test holds:
// no sockets, no threads, no sleeps. Each row is one run of the worker's
// life as a list of steps: at a time, an input, the actions the machine
// must answer with and the wait it must ask for next; then the trace lines
// the run must have written and the run state it must have left.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "client/host_text.h"
#include "connection/connection_machine.h"
#include "settings/settings_store.h"
#include "fake_platform.h"
#include "test_output.h"

namespace {

// Differs from kForever, so that "no deadline at all" can still be checked. A step that leaves out
// its fourth value gets this one, and RunRow then skips the comparison.
const uint32_t kAny = 0xFFFFFFFEu; // a step that does not check the wait
// Expected where the machine has no deadline of its own: before the start, while the library
// starts, and after a stop or an end. Only another input can move it on from there.
const uint32_t kForever = kWaitForever;

// One input and what must follow from it. Steps run in the order they are listed, and several may
// share one time: an action's answer at the same millisecond is simply the next step with the same
// at.
struct Step {
  uint32_t at;            // ms since the row's start
  const char *input;      // see Parse
  // Compared as a whole string, so the order of the actions counts and "" means that the machine
  // must answer with nothing.
  const char *actions;    // see Text, space-separated, in order
  // The default lets a row check the wait only at the steps where it tells something, such as 1 ms
  // before a deadline.
  uint32_t wait = kAny;   // MachineWaitMs right after
};

// The fields from runState on have defaults, so a row can end after its trace. To give a later
// field, such as posts, a row must spell out those before it, which is why some rows hold 1000 and
// {}.
struct Row {
  const char *what;
  // Decides the path after "library ok": a literal goes straight to "open0", a name to "lookup"
  // first.
  const char *host; // a dotted address, or a name
  std::vector<Step> steps;
  // Pieces are searched for, not whole lines, and other lines may stand between them. An empty
  // list therefore checks nothing about the trace.
  std::vector<std::string> trace; // pieces of lines, in order
  // The state after the last step. Running also fits a row that was connected and lost its
  // connection, as the machine goes back to it while it pauses; a row that ends with the
  // connection up must say Connected.
  int32_t runState = Running;
  // Lets a row begin just below the wrap of the 32-bit clock. From 0xFFFFF000 there are 4096 ms
  // left, so a connect limit of 5000 ms ends at clock value 904.
  uint32_t start = 1000; // the clock at the row's start
  // Written to the client's section of the settings file before the settings are loaded, for
  // example a release gap for one key or a long press for another.
  std::map<std::string, std::string> keys = {}; // settings of the client
  // Compared exactly, unlike the trace, so an empty list means that no name may be posted. In the
  // press row the last KEY_VOL comes at 1600 and the connection ends at 1700, before the 500 ms
  // gap is over: the final KEY_VOL_UP can only come from the end of the connection.
  std::vector<std::string> posts = {};          // names posted, in order
};

// "start", "library ok", "library fail E", "found ADDRESS...", "lookup fail
// E", "pool full", "connected N", "socket fail N E", "connect fail N E",
// "keepalive fail N E", "bytes N TEXT", "ended N E", "time", "host gone"
// and "host there" (what a look at the window found), "wait fail E",
// "stop", "woke MS" (the clocks saw MS asleep) and "woke" (the system's
// notification alone), "server HOST PORT" (the settings chose another
// server). TEXT is one event line, its line feed added; each ADDRESS is a
// literal (127.0.0.1, ::1) that found points at in *found.
MachineInput In(InputKind kind, uint32_t attempt = 0, uint32_t error = 0,
                int32_t count = 0, bool ok = false) {
  // Zeroes the fields that have no parameter here, such as the addresses and their count, so an
  // input carries nothing left over.
  MachineInput in = {};
  in.kind = kind;
  in.attempt = attempt;
  in.error = error;
  in.count = count;
  in.ok = ok;
  return in;
}

// The outcome has a field of its own beside the kind, so it is set after In has filled the rest.
// The attempt stays 0, as a lookup belongs to no attempt.
MachineInput LookupIn(LookupOutcome outcome, uint32_t error = 0) {
  MachineInput in = In(kInLookup, 0, error);
  in.lookup = outcome;
  return in;
}

// Turns a step's text into the machine's input. The result of "found" points into *found, so the
// caller must keep that vector alive and unchanged for as long as the input is in use. The text of
// "bytes" goes to *bytes, and the input carries just its length.
MachineInput Parse(const std::string &text, std::string *bytes,
                   std::vector<PlatAddress> *found) {
  unsigned n = 0, e = 0;
  // The field width of 127 in the "bytes" pattern leaves the last place for the terminating zero;
  // the two must change together.
  char rest[128] = "";
  if (text == "start") return In(kInStart);
  if (text == "library ok") return In(kInLibrary, 0, 0, 0, true);
  if (sscanf(text.c_str(), "library fail %u", &e) == 1) return In(kInLibrary, 0, e);
  if (text.compare(0, 6, "found ") == 0) {
    // The same vector serves a whole row, so the addresses of an earlier lookup have to go first.
    found->clear();
    size_t at = 6;
    while (at < text.size()) {
      const size_t space = text.find(' ', at);
      // For the last word space is npos, and npos - at is still a huge count, which substr cuts
      // off at the end of the text. No special case is needed.
      const std::string word = text.substr(at, space - at);
      found->push_back(ParseHost(word.c_str()).address);
      // Without a further space the position goes to the end of the text, which ends the loop.
      at = space == std::string::npos ? text.size() : space + 1;
    }
    MachineInput in = LookupIn(kLookupFound);
    // Taken only after the last push_back, since a growing vector moves its elements and an
    // earlier pointer would dangle.
    in.addresses = found->data();
    in.addressCount = static_cast<uint32_t>(found->size());
    return in;
  }
  if (sscanf(text.c_str(), "lookup fail %u", &e) == 1)
    return LookupIn(kLookupFailed, e);
  if (text == "pool full") return LookupIn(kLookupPoolFull);
  if (sscanf(text.c_str(), "connected %u", &n) == 1) return In(kInConnected, n);
  if (sscanf(text.c_str(), "socket fail %u %u", &n, &e) == 2)
    return In(kInSocketFailed, n, e);
  if (sscanf(text.c_str(), "connect fail %u %u", &n, &e) == 2)
    return In(kInConnectFailed, n, e);
  if (sscanf(text.c_str(), "keepalive fail %u %u", &n, &e) == 2)
    return In(kInKeepAliveFailed, n, e);
  // The set takes everything up to a line feed, spaces included. "bytes 0 1 00 KEY_OK TV" gives
  // attempt 0 and the text "1 00 KEY_OK TV", which is 14 characters, or 15 bytes with the line
  // feed added.
  if (sscanf(text.c_str(), "bytes %u %127[^\n]", &n, rest) == 2) {
    *bytes = std::string(rest) + "\n";
    // The count must be that of the bytes RunRow copies into the reader, line feed included, or
    // the event line would not be complete.
    return In(kInBytes, n, 0, static_cast<int32_t>(bytes->size()));
  }
  if (sscanf(text.c_str(), "ended %u %u", &n, &e) == 2) return In(kInEnded, n, e);
  if (text == "time") return In(kInTime);
  // Leaves ok false, which is the whole difference from "host there".
  if (text == "host gone") return In(kInHostChecked);
  if (text == "host there") return In(kInHostChecked, 0, 0, 0, true);
  if (sscanf(text.c_str(), "wait fail %u", &e) == 1) return In(kInWaitFailed, 0, e);
  if (text == "stop") return In(kInStop);
  // Tried before the bare "woke". On "woke" alone sscanf runs out of text before it converts a
  // number and does not return 1, so that input falls through to the exact comparison below. The
  // time asleep travels in count; the notification alone leaves it 0.
  if (sscanf(text.c_str(), "woke %u", &n) == 1)
    return In(kInWoke, 0, 0, static_cast<int32_t>(n));
  if (text == "woke") return In(kInWoke);
  // Carries no host or port: RunRow reads both from the same text and puts them in the client,
  // where the machine finds them.
  if (text.compare(0, 7, "server ") == 0) return In(kInServerChanged);
  // Marks the test as failed without leaving the function, which has to return a value. The row
  // goes on with a plain time input, so a misspelt step shows up under its own trace.
  ADD_FAILURE() << "no such input: " << text;
  return In(kInTime);
}

// Writes the actions in the form the rows use. A close of attempt 0 followed by a look at the
// window becomes "close0 host"; no actions become the empty string. The attempt's number is added
// only for actions that concern one attempt.
std::string Text(const Actions &out) {
  std::string text;
  for (uint32_t i = 0; i < out.count; ++i) {
    const Action &a = out.list[i];
    // The space goes before every word but the first, so the text has none at its end and can be
    // compared as it is.
    if (!text.empty()) text += ' ';
    switch (a.kind) {
    case kActStartLibrary: text += "library"; break;
    case kActLookUp: text += "lookup"; break;
    case kActAbandonLookup: text += "abandon"; break;
    case kActOpen: text += "open" + std::to_string(a.attempt); break;
    case kActReceive: text += "receive" + std::to_string(a.attempt); break;
    case kActClose: text += "close" + std::to_string(a.attempt); break;
    case kActCheckHost: text += "host"; break;
    case kActEndWithoutHost: text += "end"; break;
    case kActProbe: text += "probe" + std::to_string(a.attempt); break;
    case kActProbeEnd: text += "probeend" + std::to_string(a.attempt); break;
    }
  }
  return text;
}

// Each piece is searched for from the end of the match before it. A piece listed twice must
// therefore occur twice, as with the two "connected to" lines around a reconnect.
void ExpectLinesInOrder(const std::string &text,
                        const std::vector<std::string> &pieces) {
  size_t at = 0;
  for (const std::string &piece : pieces) {
    const size_t found = text.find(piece, at);
    // An ASSERT, as the position would be npos from here on and later pieces would have nothing to
    // be searched from. It leaves this function only; RunRow still cleans up.
    ASSERT_NE(found, std::string::npos) << "no \"" << piece << "\" (in order) in:\n"
                                        << text;
    at = found + piece.size();
  }
}

// Plays one row against a new client, output and machine. Each step sets the clock, prepares what
// the real worker would have done before the call, feeds the input, and compares the actions and
// the wait. The run state, the posts and the trace are checked once, after the last step.
void RunRow(const Row &row) {
  // Adds the row's name to any failure below; the same in the loop adds the step's time and input.
  // Without them a failure would show only the shared EXPECT lines.
  SCOPED_TRACE(row.what);
  // Comes first, since the posts and the trace file are compared at the end and must hold this
  // row's output only.
  fake::Reset();
  RcClient *client = CreateClient();
  // The section has to be in place before LoadSettings reads it.
  fake::Profiles()["host.ini"]["QuorvelClient"] = row.keys;
  LoadSettings(client, u"host.ini");
  TestOutput *output = new TestOutput();
  // A made-up handle. Whether the window is there is told to the machine by the steps "host gone"
  // and "host there".
  output->window = reinterpret_cast<PlatWindow>(0x1234);
  KeepHoldNames(*output->names, client->press);
  // Set after the settings are loaded, so that the row's host and the port 8765 stand whatever the
  // settings gave. The expected trace lines name that port.
  strcpy(client->serverHost, row.host);
  client->serverPort = 8765;
  client->runState = Running;
  client->hostHadWindow = true;
  // Opened before the machine is set up, under the name that is read back at the end.
  client->trace = OpenTrace(u"trace.txt");
  ConnectionMachine machine;
  MachineInit(machine, client, output);
  // Lives outside the loop, so that the addresses a "found" step handed over stay in place during
  // the steps after it, until the next "found" replaces them.
  std::vector<PlatAddress> found;
  for (const Step &step : row.steps) {
    SCOPED_TRACE(std::string("at ") + std::to_string(step.at) + ": " + step.input);
    // Unsigned addition, so it wraps like the real tick count: 0xFFFFF000 + 4999 gives 903.
    const uint32_t now = row.start + step.at;
    // The fake clock and the now passed to the machine must agree, or code that reads the clock
    // itself would see another time than the machine.
    fake::SetTime(now);
    std::string bytes;
    const MachineInput in = Parse(step.input, &bytes, &found);
    // The bytes have to be in the reader's own buffer before the machine hears of them, as after a
    // finished receive. The input then tells only how many arrived.
    if (in.kind == kInBytes) {
      int32_t capacity = 0;
      memcpy(ReaderSpace(machine.reader, *client, &capacity), bytes.data(),
             bytes.size());
    }
    if (in.kind == kInStop) client->runState = Stopped; // as RequestStop does
    // The settings chose another server: the worker puts it in the client
    // before it tells the machine.
    char host[64];
    unsigned port = 0;
    // Matches "server" steps only and leaves the client alone for others. %63s stops at the space,
    // so "server ::1 8765" gives the host "::1" with its colons and the port 8765.
    if (sscanf(step.input, "server %63s %u", host, &port) == 2) {
      strcpy(client->serverHost, host);
      client->serverPort = static_cast<uint16_t>(port);
    }
    // New for each step, so the comparison sees this step's actions and none from before.
    Actions out = {};
    MachineFeed(machine, in, now, out);
    // An EXPECT lets the row go on after a mismatch, so one run shows every step that went wrong,
    // though later ones may just follow from the first.
    EXPECT_EQ(Text(out), step.actions);
    // Asked with the same now as the feed, so a wait is exactly the deadline less the step's time.
    if (step.wait != kAny) EXPECT_EQ(MachineWaitMs(machine, now), step.wait);
  }
  EXPECT_EQ(client->runState.load(), row.runState);
  // Exact in names, number and order, so a name posted twice or after a stop fails the row.
  EXPECT_EQ(fake::PostedNames(), row.posts);
  // The trace is closed before its text is read, so that the lines of the last step are in the
  // file too.
  CloseTrace(client->trace, kWaitForever);
  ExpectLinesInOrder(fake::Files()["trace.txt"], row.trace);
  DestroyClient(client);
  delete output;
}

// Failures of different kinds share one back-off. A failed lookup, a full pool and a lookup
// without an answer wait 100, 200 and 400 ms and count as 3 failed attempts; two library failures
// and a missing socket do the same. Refusals go 100, 200, 400, 800 and then 1000 ms, so the six at
// 0, 100, 300, 700, 1500 and 2500 precede the connection at 3501.
TEST(ConnectionMachine, EveryPathOfTheWorker) {
  // The wait is that of the nearest deadline. With the window gone since 0, the attempt opened at
  // 300 asks for 2000 - 300 = 1700 ms, not its own 5000. The second "host gone" at 100 does not
  // move the grace. When it runs out the machine looks once more, and only another "host gone"
  // brings "end". An input that no longer applies leaves the deadline alone: the pause of 100 ms
  // begun at 3 has 99 left at 4.
  const Row rows[] = {
      {"a dotted address: connected, a button, quiet, closed by the server, "
       "reconnected, stopped",
       "127.0.0.1",
       {{0, "start", "library", kForever},
        {1, "library ok", "open0", kConnectLimitMs},
        {3, "connected 0", "receive0", kFirstLookMs},
        {50, "bytes 0 1 00 KEY_OK TV", "receive0", kFirstLookMs},
        // Connected and quiet: nothing wakes the worker for a long while.
        {20050, "time", "", 10000},
        {30050, "time", "host", 2 * kFirstLookMs},
        {40000, "ended 0 0", "close0 host", kReconnectPauseMs},
        {40100, "time", "open0", kConnectLimitMs},
        {40101, "connected 0", "receive0", kFirstLookMs},
        {40200, "stop", "close0", kForever},
        {40300, "time", "", kForever}},
       {"connected to 127.0.0.1:8765",
        "connection to 127.0.0.1:8765 closed by the server; reconnect in 100 ms",
        "connected to 127.0.0.1:8765"},
       Stopped, 1000, {}, {"KEY_OK"}},
      {"the server refuses: the back-off doubles to its longest, traced once",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connect fail 0 10061", "close0 host", 100},
        {100, "time", "open0"},
        {100, "connect fail 0 10061", "close0 host", 200},
        {300, "time", "open0"},
        {300, "connect fail 0 10061", "close0 host", 400},
        {700, "time", "open0"},
        {700, "connect fail 0 10061", "close0 host", 800},
        {1500, "time", "open0"},
        {1500, "connect fail 0 10061", "close0 host", 1000},
        {2500, "time", "open0"},
        {2500, "connect fail 0 10061", "close0 host", 1000},
        {3500, "time", "open0"},
        {3501, "connected 0", "receive0"},
        {3600, "ended 0 10054", "close0 host", kReconnectPauseMs},
        {3700, "time", "open0"},
        {3700, "connect fail 0 10061", "close0 host", kQuickRetryMs}},
       {"connect to 127.0.0.1:8765 failed (error 10061); retry in 100 ms",
        "connected to 127.0.0.1:8765 after 6 failed attempts",
        "connection to 127.0.0.1:8765 lost (error 10054); reconnect in 100 ms",
        "connect to 127.0.0.1:8765 failed (error 10061); retry in 200 ms"}},
      {"an address that drops everything: each attempt ends at its limit",
       "10.0.0.9",
       {{0, "start", "library"},
        {0, "library ok", "open0", kConnectLimitMs},
        {4999, "time", "", 1},
        {5000, "time", "close0 host", 100},
        {5100, "time", "open0", kConnectLimitMs},
        {10100, "time", "close0 host", 200},
        {10300, "time", "open0"},
        {10301, "stop", "close0", kForever}},
       {"connect to 10.0.0.9:8765 gave no answer in 5 s; retry in 100 ms"},
       Stopped},
      {"a name: looked up for every attempt; failures, no answer, a full pool",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup", kLookupWaitMs},
        {5, "lookup fail 11001", "host", 100},
        {105, "time", "lookup"},
        {105, "pool full", "host", 200},
        {305, "time", "lookup", kLookupWaitMs},
        {30305, "time", "abandon host", 400},
        {30705, "time", "lookup"},
        {30710, "found 10.0.0.2", "open0", kConnectLimitMs},
        {30711, "connected 0", "receive0"},
        {30800, "ended 0 0", "close0 host", kReconnectPauseMs},
        {30900, "time", "lookup"},
        {30901, "stop", "abandon", kForever}},
       {"lookup of server.lan failed (error 11001); retry in 100 ms",
        "lookup of server.lan waits: 4 earlier lookups have not ended; retry in 200 ms",
        "lookup of server.lan gave no answer in 30 s; retry in 400 ms",
        "connected to 10.0.0.2:8765 after 3 failed attempts"},
       Stopped},
      {"the socket library and sockets that cannot be had",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library fail 10091", "", 100},
        {100, "time", "library"},
        {100, "library fail 10091", "", 200},
        {300, "time", "library"},
        {300, "library ok", "open0"},
        {300, "socket fail 0 10055", "close0 host", 400},
        {700, "time", "open0"},
        {700, "keepalive fail 0 10045", ""},
        {701, "connected 0", "receive0"}},
       {"socket library did not start (error 10091); retry in 100 ms",
        "no socket (error 10055); retry in 400 ms",
        "keep-alive could not be set (error 10045): a vanished server may go "
        "unnoticed",
        "connected to 127.0.0.1:8765 after 3 failed attempts"},
       Connected},
      {"keep-alive finds the server gone: the connection is lost",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0"},
        {20000, "ended 0 10060", "close0 host", kReconnectPauseMs}},
       {"connection to 127.0.0.1:8765 lost (error 10060); reconnect in 100 ms"}},
      {"the host's window gone while pausing: after its grace the worker "
       "ends, idle",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connect fail 0 10061", "close0 host"},
        {0, "host gone", "", 100},
        {100, "time", "open0"},
        {100, "connect fail 0 10061", "close0 host"},
        {100, "host gone", "", 200},
        {300, "time", "open0", kHostGraceMs - 300},
        {2000, "time", "host"},
        {2000, "host gone", "close0 end", kForever},
        {2100, "time", ""}},
       {"the host's window is not a window: the worker ends unless it is one "
        "again within 2000 ms",
        "the host's window is gone without RcStop: the worker ends by itself"},
       Idle},
      {"the host's window gone while connected and quiet: found by a look",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0"},
        {30000, "time", "host"},
        {30000, "host gone", "", kHostGraceMs},
        {32000, "time", "host"},
        {32000, "host gone", "close0 end", kForever}},
       {"the host's window is gone without RcStop"},
       Idle},
      {"the host's window thread ends: a look at once (the worker's wait "
       "holds that thread), the grace, the end",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0"},
        {5000, "host gone", "", kHostGraceMs},
        {7000, "time", "host"},
        {7000, "host gone", "close0 end", kForever}},
       {"the host's window is gone without RcStop"},
       Idle},
      {"a new window within the grace: the worker goes on",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0"},
        {30000, "time", "host"},
        {30000, "host gone", "", kHostGraceMs},
        {30300, "bytes 0 1 00 KEY_OK TV", "receive0", kHostGraceMs - 300},
        {30300, "host there", "", kFirstLookMs},
        {60300, "time", "host"},
        {60300, "host there", "", 2 * kFirstLookMs}},
       {"the host's window is not a window",
        "the host's window is a window again after 300 ms (0 posts failed "
        "meanwhile)"},
       Connected, 1000, {}, {"KEY_OK"}},
      {"a press's deadlines are in the one wait, and a press ends with its "
       "connection",
       "127.0.0.1",
       {{0, "start", "library"},
        {0, "library ok", "open0"},
        {0, "connected 0", "receive0", kFirstLookMs},
        {100, "bytes 0 1 00 KEY_VOL TV", "receive0", kDefaultReleaseGapFirstMs},
        {599, "time", "", 1},
        {600, "time", "", kFirstLookMs - kDefaultReleaseGapFirstMs},
        {700, "bytes 0 1 00 KEY_OK TV", "receive0", kDefaultReleaseGapFirstMs},
        {1200, "time", "", kFirstLookMs - kDefaultReleaseGapFirstMs},
        {1600, "bytes 0 1 00 KEY_VOL TV", "receive0", kDefaultReleaseGapFirstMs},
        {1700, "ended 0 0", "close0 host", kReconnectPauseMs}},
       {},
       Running, 1000,
       {{"Release", "KEY_VOL"}, {"LongPress.KEY_OK", "800"}},
       {"KEY_VOL", "KEY_VOL_UP", "KEY_OK", "KEY_VOL", "KEY_VOL_UP"}},
      {"a wait that fails ends the worker, idle until stopped",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, "wait fail 6", "abandon", kForever}},
       {"the worker's wait failed (error 6): idle until stopped"},
       Idle},
      {"inputs that no longer apply change nothing",
       "127.0.0.1",
       {{0, "connected 0", "", kForever}, // before the start
        {0, "start", "library"},
        {0, "start", ""},
        {0, "library ok", "open0"},
        {1, "bytes 0 1 00 EARLY TV", ""}, // not connected yet
        {2, "connected 3", ""},           // no such attempt open
        {3, "connect fail 0 10061", "close0 host"},
        {4, "connected 0", "", 99}},      // a late answer for a closed one
       {}},
      {"deadlines across the wrap of the tick count",
       "10.0.0.9",
       {{0, "start", "library"},
        {0, "library ok", "open0", kConnectLimitMs},
        {4999, "time", "", 1},
        {5000, "time", "close0 host", 100}},
       {"gave no answer in 5 s"},
       Running,
       0xFFFFF000u},
  };
  // Every row has its own client and machine, so rows can be added, removed or reordered freely,
  // and a failed one does not keep the rest from running.
  for (const Row &row : rows) RunRow(row);
}

// The attempts of a name with several addresses: each starts 250 ms after
// the one before while that one still tries, or at once when it failed;
// the first to connect wins; at most eight are open; the families take
// turns; every address failed means the back-off.
TEST(ConnectionMachine, TheAttemptScheduleOfSeveralAddresses) {
  // Two addresses of one family, so the order they are tried in is the order given.
  const char *kTwo = "found 10.0.0.1 10.0.0.2";
  // An attempt's limit runs from its own start. Opened at 1 and 251, two hanging attempts end at
  // 5001 and 5251, so the wait is 4750 at 251 and 250 at 5001. With eight open the ninth address
  // has no start time: at 1750 the wait is the 3250 ms to the first limit, and at 5000 the freed
  // slot 0 takes it. The numbers in "open" and "close" are slots, not addresses, hence "close0
  // open0" for the next address.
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
        {3, "connect fail 0 10061", "close0 host", 100},
        {103, "time", "lookup"},
        {104, kTwo, "open0"},
        {105, "connect fail 0 10061", "close0 open0"},
        {106, "connect fail 0 10061", "close0 host", 200}},
       {"connect to 10.0.0.1:8765 failed (error 10061); trying the next",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 100 ms",
        "connect to 10.0.0.1:8765 failed (error 10061); trying the next",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 200 ms"}},
      {"all hang: each ends at its own limit",
       "server.lan",
       {{0, "start", "library"},
        {0, "library ok", "lookup"},
        {1, kTwo, "open0", kNextAttemptMs},
        {251, "time", "open1", kConnectLimitMs - kNextAttemptMs},
        {5001, "time", "close0", kNextAttemptMs},
        {5251, "time", "close1 host", 100}},
       {"connect to 10.0.0.1:8765 gave no answer in 5 s; the other attempts "
        "go on",
        "connect to 10.0.0.2:8765 gave no answer in 5 s; retry in 100 ms"}},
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
  // The trace is what tells the addresses apart here, as the actions name slots that are used
  // again.
  for (const Row &row : rows) RunRow(row);
}

// A quiet connection costs a look at the host's window now and then, each
// twice as far from the one before, up to the longest; a line begins the
// looks anew. A quiet hour takes fourteen looks, a quiet minute one.
TEST(ConnectionMachine, AQuietConnectionIsLookedAtEverLessOften) {
  // Holds just the steps up to the connection; the loop below appends the quiet hour. The
  // connection comes up at 0, so the looks can be counted from there.
  Row row = {"quiet for an hour, a line, quiet again", "127.0.0.1",
             {{0, "start", "library"},
              {0, "library ok", "open0"},
              {0, "connected 0", "receive0", kFirstLookMs}},
             {}, Connected};
  const uint32_t kHourMs = 3600000;
  // The time of the next look, while every is the gap that led to it. Both start at the first
  // look's 30000 ms.
  uint32_t at = kFirstLookMs;
  uint32_t every = kFirstLookMs;
  std::vector<uint32_t> looks;
  while (at < kHourMs) {
    looks.push_back(at);
    // Doubled before the steps are added, since the wait asked for at a look is already the longer
    // one. Looks at 30, 90, 210 and 450 s and then every 300 s up to 3450 s make the fourteen, if
    // the longest gap is 300 s.
    every = every * 2 > kLongestLookMs ? kLongestLookMs : every * 2;
    row.steps.push_back({at, "time", "host", every});
    // The answer that the window is there must not shorten or restart the wait set by the look
    // itself, so both steps expect the same value.
    row.steps.push_back({at, "host there", "", every});
    at += every;
  }
  // Guards the constants: a change of the first or the longest gap that alters the cost of a quiet
  // hour shows here, even though the steps are computed from those same constants.
  EXPECT_EQ(looks.size(), 14u);
  // The looks are at 30000 and 90000, so the second gap is twice the first, not equal to it.
  EXPECT_EQ(looks[1] - looks[0], 2 * kFirstLookMs);
  // A line, then the first look after it at the first wait again.
  row.steps.push_back({at - 1000, "bytes 0 1 00 KEY_OK TV", "receive0",
                       kFirstLookMs});
  // The line came 1000 ms before a look was due. That look is dropped, the next comes a first gap
  // after the line, and the doubling starts over from there.
  row.steps.push_back({at - 1000 + kFirstLookMs, "time", "host",
                       2 * kFirstLookMs});
  row.posts = {"KEY_OK"};
  RunRow(row);
}

// After a connection that was up drops, its server is most likely
// restarting: an attempt every 200 ms for a minute, then every second; a
// new connection and its drop begin a new minute. A server that was never
// reached keeps the back-off (the rows above).
TEST(ConnectionMachine, AfterADropAttemptsComeQuicklyForAMinute) {
  // The minute of quick attempts is counted from this time, not from the first failed attempt.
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
  // The first attempt follows the short pause after the drop, so it starts at 1100.
  uint32_t at = kDropAt + kReconnectPauseMs;
  uint32_t attemptsInTheMinute = 0;
  // Runs 3000 ms past the minute, which gives three slow attempts, at 61100, 62100 and 63100, and
  // leaves at as 64100.
  while (at < kDropAt + kQuickRetryForMs + 3 * kMaxRetryMs) {
    // Decided by the time of the attempt that fails, not by that of the next one. The failure at
    // 60900 still waits 200 ms, though the retry at 61100 lies beyond the minute.
    const bool quick = at < kDropAt + kQuickRetryForMs;
    attemptsInTheMinute += quick ? 1 : 0;
    row.steps.push_back({at, "time", "open0", kConnectLimitMs});
    row.steps.push_back({at, "connect fail 0 10061", "close0 host",
                         quick ? kQuickRetryMs : kMaxRetryMs});
    // Moves by the same wait the step expects, so the next "time" falls exactly on the machine's
    // deadline.
    at += quick ? kQuickRetryMs : kMaxRetryMs;
  }
  // Five attempts a second at most.
  EXPECT_LE(attemptsInTheMinute, kQuickRetryForMs / kQuickRetryMs);
  // The moment the last slow wait runs out, so the attempt that succeeds is the next regular one.
  const uint32_t back = at;
  // Only 5 s of connection, to show that a short one is enough to begin a new minute: the refusal
  // after this drop waits 200 ms again, not 1000.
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

// A stop in each state ends the machine at once, closes what it has open,
// and never overwrites the Stopped the host wrote.
TEST(ConnectionMachine, AStopInEachStateEndsEverything) {
  // The expected actions show what each state holds: a lookup to abandon, an attempt or connection
  // to close, and nothing while the library starts or during a pause. The line fed after the stop
  // must bring no new receive, and with no posts listed its name must not be posted either.
  const Row rows[] = {
      {"before the start", "127.0.0.1", {{0, "stop", "", kForever}}, {}, Stopped},
      {"while the library starts", "127.0.0.1",
       {{0, "start", "library"}, {0, "stop", "", kForever}}, {}, Stopped},
      {"while the name is looked up", "server.lan",
       {{0, "start", "library"}, {0, "library ok", "lookup"},
        {10, "stop", "abandon", kForever}}, {}, Stopped},
      {"while connecting", "127.0.0.1",
       {{0, "start", "library"}, {0, "library ok", "open0"},
        {10, "stop", "close0", kForever}}, {}, Stopped},
      {"while connected", "127.0.0.1",
       {{0, "start", "library"}, {0, "library ok", "open0"},
        {1, "connected 0", "receive0"}, {10, "stop", "close0", kForever},
        {11, "bytes 0 1 00 LATE TV", ""}}, {}, Stopped},
      {"while pausing", "127.0.0.1",
       {{0, "start", "library"}, {0, "library ok", "open0"},
        {0, "connect fail 0 10061", "close0 host"},
        {10, "stop", "", kForever}}, {}, Stopped},
  };
  // Each row expects Stopped, which RunRow writes before the feed, so a machine that set a state
  // of its own on the way out would fail here.
  for (const Row &row : rows) RunRow(row);
}

// A wake from sleep: a connection is probed at once with short keep-alive
// values (a dead one is then lost within kWakeProbeIdleMs and ten probes,
// about 3 s, and replaced; a live one kept and its normal values set
// again); attempts begun before the sleep begin afresh; a pause ends; the
// second sign of the same wake changes nothing.
TEST(ConnectionMachine, AWakeFromSleepChecksTheConnectionAtOnce) {
  // 1000 ms of quiet and ten probes 200 ms apart make 3000 ms, the time the dead connection's row
  // uses for its loss and its trace line names.
  const uint32_t kProbeLostMs =
      kWakeProbeIdleMs + kKeepAliveProbes * kWakeProbeIntervalMs;
  // The sum is exactly at this limit, so a larger value for any of the three constants stops the
  // build.
  static_assert(kProbeLostMs <= 3000, "a dead connection is lost within 3 s");
  // Were the probe's time shorter, the normal keep-alive values would come back before a dead
  // connection could be found out.
  static_assert(kWakeProbeMs > kProbeLostMs, "the probe has its full time");
  // A wake leaves other deadlines where they were: the look due at 30000 is still due then after
  // the probe, and a lookup begun at 0 has 10 ms less at 10. The second sign at 1600 does not
  // restart the probe, so 100 ms of it are gone. Where the machine wants to act at once it asks
  // for a wait of 0 and acts on the next "time". In the pausing row the refusal after the wake
  // waits 100 ms, where 800 would have been next.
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
        {0, "connect fail 0 10061", "close0 host", 100},
        {100, "time", "open0"},
        {100, "connect fail 0 10061", "close0 host", 200},
        {300, "time", "open0"},
        {300, "connect fail 0 10061", "close0 host", 400},
        {350, "woke 2000", "", 0},
        {350, "time", "open0"},
        {350, "connect fail 0 10061", "close0 host", 100}},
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
  // The last row has a wake after a stop: a stopped machine must stay without actions and without
  // a deadline.
  for (const Row &row : rows) RunRow(row);
}

// The settings choose another server while the client runs (the options
// dialog's Apply, an edit of the file): what is under way for the old one
// ends, and the new one is tried at once, with a fresh back-off.
TEST(ConnectionMachine, AServerChangeInEachPhase) {
  // Unlike a wake, a server change opens the new attempt in the same answer, as in "close0 open0".
  // The exception is a library that is not up: nothing can be opened, so the pause keeps its
  // remaining 50 ms and the library is started at 100. In the pausing row the refusal by the new
  // server waits 100 ms, where the old back-off would have given 400.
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
        {0, "connect fail 0 10061", "close0 host", 100},
        {100, "time", "open0"},
        {100, "connect fail 0 10061", "close0 host", 200},
        {150, "server 10.0.0.2 8765", "open0", kConnectLimitMs},
        {151, "connect fail 0 10061", "close0 host", 100}},
       {"connect to 127.0.0.1:8765 failed (error 10061); retry in 100 ms",
        "connect to 10.0.0.2:8765 failed (error 10061); retry in 100 ms"}},
      {"pausing before the library is up: it starts at its time", "127.0.0.1",
       {{0, "start", "library"},
        {0, "library fail 10091", "", 100},
        {50, "server 10.0.0.2 8765", "", 50},
        {100, "time", "library"},
        {100, "library ok", "open0"}},
       {}},
  };
  // RunRow puts the new host and port in the client before the feed, so the trace lines that
  // follow must name the new server.
  for (const Row &row : rows) RunRow(row);
}

} // namespace
