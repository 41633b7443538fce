// The options dialog's live view: the status line from the connection
// machine's phases, the verdict words of the rows from the press rules'
// reasons, the status record read while the worker writes it, and the view
// in the scripted dialog (its rows, learning and writing the gaps, Test).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "settings/global_settings.h"
#include "RcModule.h"
#include "client_fixture.h"
#include "client/ticks.h"
#include "connection/connection_machine.h"
#include "fake_platform.h"
#include "interface/module_record.h"
#include "presses/dispatch.h"
#include "resource_ids.h"
#include "settings/settings_store.h"
#include "test_output.h"
#include "ui/in_force_text.h"
#include "ui/status_text.h"
#include "ui/dialog_view.h"
#include "ui/press_text.h"
#include "ui/strip_picture.h"

namespace {

const PlatLocalTime kWall = {2026, 12, 25, 21, 4, 20, 0};

MachineInput In(InputKind kind, uint32_t attempt = 0, uint32_t error = 0) {
  MachineInput in = {};
  in.kind = kind;
  in.attempt = attempt;
  in.error = error;
  return in;
}

MachineInput Lookup(LookupOutcome outcome, uint32_t error = 0) {
  MachineInput in = In(kInLookup, 0, error);
  in.lookup = outcome;
  return in;
}

MachineInput HostChecked(bool there) {
  MachineInput in = In(kInWindowLooked);
  in.ok = there;
  return in;
}

struct StatusStep {
  uint32_t at;
  MachineInput input;
};

struct StatusCase {
  const char *host;
  std::vector<StatusStep> steps;
  uint32_t readAt; // when the dialog looks
  const char *status;
  StatusSubject subject = kSubjectClient;
  bool settingsUnwatched = false;
};

// A literal address's round up to its first attempt.
std::vector<StatusStep> Begun(std::vector<StatusStep> then) {
  std::vector<StatusStep> steps = {{0, In(kInStart)},
                                   {1, [] {
                                      MachineInput in = In(kInLibrary);
                                      in.ok = true;
                                      return in;
                                    }()}};
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

std::string StatusAfter(const StatusCase &c) {
  fake::Reset();
  RcClient *client = CreateClient();
  TestOutput output;
  if (strchr(c.host, ',') != nullptr) {
    // A list, as a start chooses it.
    strcpy(client->settings.host, c.host);
    client->settings.port = 8765;
    client->settings.failBack = 1;
    ChooseServer(&client->settings);
  } else {
    strcpy(client->settings.server.host, c.host);
    client->settings.server.port = 8765;
  }
  client->runState = Running;
  client->hostHadWindow = true;
  ConnectionMachine machine;
  MachineInit(machine, client, &output, client->settings.server);
  const uint32_t start = 50000;
  for (const StatusStep &step : c.steps) {
    Actions out = {};
    // An input about an attempt names the attempt its slot holds now; a
    // lookup's answer, the lookup asked for last.
    MachineInput in = step.input;
    if (in.attempt < kAttemptsMax)
      in.generation = machine.attempts[in.attempt].generation;
    if (in.kind == kInLookup) in.generation = machine.lookups;
    if (in.kind == kInConnected) in.buffer = client->receiveBuffers[0];
    MachineFeed(machine, in, start + step.at, out);
  }
  StatusSnapshot snapshot = {};
  EXPECT_TRUE(StatusRead(client->live, &snapshot));
  StatusContext context = {c.subject, client->settings.server.host, client->settings.server.port,
                           false, false, start + c.readAt, kWall,
                           c.settingsUnwatched};
  char text[kStatusTextSize];
  FormatStatus(snapshot, context, text, sizeof text);
  DestroyClient(client);
  return text;
}

TEST(StatusTextTest, TheStatusLineFromTheMachinesPhases) {
  // Refused at the start and again past its first minute: the quick
  // attempts are over, the next comes in 1 s.
  const std::vector<StatusStep> refusedPastTheMinute = {
      {2, In(kInConnectFailed, 0, 10061)},
      {60100, In(kInTime)},
      {60100, In(kInConnectFailed, 0, 10061)}};
  const StatusCase cases[] = {
      {"127.0.0.1", Begun({{3, In(kInConnected, 0)}}), 3003,
       "Connected to 127.0.0.1:8765 since 21:04:17"},
      {"::1", Begun({{3, In(kInConnected, 0)}}), 3,
       "Connected to [::1]:8765 since 21:04:20"},
      // With a list: the place in it, and how soon the first is tried
      // again (the draw from the start's seed 0: 20.3 s).
      {"10.0.0.1,10.0.0.2,10.0.0.3",
       Begun({{2, In(kInConnectFailed, 0, 10061)}, {3, In(kInConnected, 0)}}),
       3003,
       "Connected to 10.0.0.2:8765 (2 of 3; the first is tried again every "
       "20 s) since 21:04:17"},
      {"10.0.0.1,10.0.0.2,10.0.0.3", Begun({{3, In(kInConnected, 0)}}), 3003,
       "Connected to 10.0.0.1:8765 (1 of 3) since 21:04:17"},
      {"127.0.0.1", Begun({}), 2, "Not connected: connecting to "
                                  "127.0.0.1:8765..."},
      {"127.0.0.1", Begun({{2, In(kInConnectFailed, 0, 10061)}}), 2,
       "Not connected: nothing listens at 127.0.0.1:8765 (refused); next try "
       "in 0.2 s"},
      {"127.0.0.1", Begun(refusedPastTheMinute), 60100,
       "Not connected: nothing listens at 127.0.0.1:8765 (refused); next try "
       "in 1 s"},
      {"10.0.0.7", Begun({{5001, In(kInTime)}}), 5001,
       "Not connected: 10.0.0.7:8765 gave no answer in 5 s; next try in 0.2 s"},
      {"10.0.0.7", Begun({{40, In(kInConnectFailed, 0, 10065)}}), 540,
       "Not connected: 10.0.0.7:8765 cannot be reached (no route); next try "
       "in 0 s"},
      {"htpc.lan", Begun({}), 2, "Not connected: looking up \"htpc.lan\"..."},
      {"htpc.lan", Begun({{30, Lookup(kLookupFailed, 11001)}}), 30,
       "Not connected: \"htpc.lan\" is unknown to the name service; next try "
       "in 0.2 s"},
      {"htpc.lan", Begun({{30001, In(kInTime)}}), 30001,
       "Not connected: the name service gave no answer for \"htpc.lan\" in "
       "30 s; next try in 0.2 s"},
      {"127.0.0.1",
       Begun({{3, In(kInConnected, 0)}, {500, In(kInEnded, 0, 0)}}), 550,
       "Not connected: the server at 127.0.0.1:8765 closed the connection; "
       "next try in 0.1 s"},
      {"127.0.0.1",
       Begun({{3, In(kInConnected, 0)}, {500, In(kInEnded, 0, 10060)}}), 500,
       "Not connected: the connection to 127.0.0.1:8765 was lost (no answer "
       "to the keep-alive); next try in 0.1 s"},
      {"127.0.0.1", Begun({{3, In(kInConnected, 0)}, {9, HostChecked(false)}}),
       3003,
       "Connected to 127.0.0.1:8765 since 21:04:17; the host's window is not "
       "a window, so buttons go nowhere"},
      {"127.0.0.1", Begun({{3, In(kInConnected, 0)}, {9, In(kInStop)}}), 9,
       "Not connected: stopped by the host"},
      {"127.0.0.1",
       Begun({{3, In(kInConnected, 0)}, {9, In(kInWaitFailed, 0, 6)}}), 9,
       "Not connected: the worker's wait failed (error 6); idle until the "
       "host starts the module again"},
      {"127.0.0.1", Begun({{3, In(kInConnected, 0)}}), 3003,
       "Test, posting nothing: Connected to 127.0.0.1:8765 since 21:04:17",
       kSubjectTest},
      {"127.0.0.1", {}, 0,
       "Not connected: the host has not started the module (Test tries the "
       "values above)",
       kSubjectNone},
      // The settings file not watched: said for the host's client, whose
      // file it is, not for the Test, which reads no file.
      {"127.0.0.1", Begun({{3, In(kInConnected, 0)}}), 3003,
       "Connected to 127.0.0.1:8765 since 21:04:17; the settings file is not "
       "being watched (the trace says why): an edit of it may wait for the "
       "next start",
       kSubjectClient, true},
      {"127.0.0.1", Begun({{2, In(kInConnectFailed, 0, 10061)}}), 2,
       "Not connected: nothing listens at 127.0.0.1:8765 (refused); next try "
       "in 0.2 s; the settings file is not being watched (the trace says "
       "why): an edit of it may wait for the next start",
       kSubjectClient, true},
      {"127.0.0.1", Begun({{3, In(kInConnected, 0)}}), 3003,
       "Test, posting nothing: Connected to 127.0.0.1:8765 since 21:04:17",
       kSubjectTest, true},
  };
  for (const StatusCase &c : cases) EXPECT_EQ(StatusAfter(c), c.status);
}

// The wait before the next try, and the clock of a tick count, at their
// edges.
TEST(StatusTextTest, WaitsAndClocks) {
  const std::pair<uint32_t, const char *> waits[] = {
      {0, "0 s"}, {1, "0.1 s"}, {100, "0.1 s"}, {101, "0.2 s"},
      {901, "1 s"}, {1000, "1 s"}, {1001, "2 s"}};
  for (const auto &w : waits) {
    char text[16];
    FormatWait(w.first, text);
    EXPECT_STREQ(text, w.second) << w.first;
  }
  char clock[9];
  FormatClock(1000, 4000, kWall, clock); // 3 s ago
  EXPECT_STREQ(clock, "21:04:17");
  const PlatLocalTime justAfterMidnight = {2026, 12, 26, 0, 0, 1, 500};
  // 6.144 s before 00:00:01.5, across the tick count's wrap.
  FormatClock(0xFFFFF000u, 0x00000800u, justAfterMidnight, clock);
  EXPECT_STREQ(clock, "23:59:55");
}

// While not connected: for how long (from the start, or from the end of
// the connection that was up), the rounds that failed, the likeliest cause
// and what to check.
TEST(StatusTextTest, WhileNotConnectedHowLongAndWhatToCheck) {
  struct Case {
    const char *what;
    StatusSnapshot s;
    uint32_t now;
    const char *hint;
  };
  auto snapshot = [](uint32_t phase, uint32_t why, uint32_t error,
                     bool everUp, uint32_t rounds) {
    StatusSnapshot s = {};
    s.phase = phase;
    s.why = why;
    s.error = error;
    s.startedAt = 1000;
    s.everUp = everUp;
    s.droppedTryAt = 5100;
    s.failedRounds = rounds;
    return s;
  };
  const Case cases[] = {
      {"refused since the start", snapshot(kStatusWaiting, kWhyConnectFailed,
                                           10061, false, 2),
       13000,
       "Not connected for 12 s, 2 attempts failed. Likeliest: the event "
       "server is not running, or listens on another port. Check: is the "
       "event server running? is the port right?"},
      {"lost after it was up", snapshot(kStatusWaiting, kWhyLost, 10054, true,
                                        0),
       8000,
       "Not connected for 3 s. Likeliest: the event server ended the "
       "connection, or the network dropped it. Check: is the event server "
       "still running?"},
      {"an unknown name", snapshot(kStatusWaiting, kWhyLookupFailed, 11001,
                                   false, 1),
       2000,
       "Not connected for 1 s, 1 attempt failed. Likeliest: the host's name "
       "is not known to the name service. Check: is the host's name spelt "
       "right? would its address do?"},
      {"connecting", snapshot(kStatusConnecting, kWhyNone, 0, false, 0), 1400,
       "Not connected for 0 s."},
      {"connected", snapshot(kStatusConnected, kWhyNone, 0, true, 0), 9000, ""},
  };
  for (const Case &c : cases) {
    char text[kInForceTextSize];
    FormatDownHint(c.s, c.now, text, sizeof text);
    EXPECT_STREQ(text, c.hint) << c.what;
  }
}

// What is in force, from the settings the worker published: the file's
// full path, the trace, the hold keys with their gaps.
TEST(StatusTextTest, WhatIsInForce) {
  struct Case {
    std::map<std::string, std::string> keys;
    const char *words;
  };
  const Case cases[] = {
      {{},
       "Settings file: C:\\fake\\host.ini. Trace: not written (no Trace "
       "key). Hold keys: none."},
      {{{"Trace", "C:\\logs\\rc.txt"},
        {"LongPress.KEY_OK", "800"},
        {"Release", "KEY_VOL"},
        {"ReleaseGap", "250"}},
       "Settings file: C:\\fake\\host.ini. Trace: written to "
       "C:\\logs\\rc.txt. Hold keys: 2; LongPress KEY_OK 800 ms; Release "
       "KEY_VOL; a press ends 500 ms after its first line, 250 ms after a "
       "repeat."},
  };
  for (const Case &c : cases) {
    fake::Reset();
    fake::Profiles()["host.ini"]["QuorvelClient"] = c.keys;
    Settings settings;
    LoadSettings(&settings, u"host.ini");
    char path[64];
    PlatProfileFullPath(u"host.ini", path, sizeof path);
    char text[kInForceTextSize];
    FormatInForce(&settings, path, text, sizeof text);
    EXPECT_STREQ(text, c.words);
  }
}

// ---------------------------------------------------------------------------
// The rows' verdicts, from lines put through the press rules.

struct Line {
  uint32_t at;
  std::string text; // "count button remote"
};

struct VerdictCase {
  const char *what;
  std::map<std::string, std::string> keys;
  std::vector<Line> lines;
  std::vector<std::string> verdicts; // newest first
  uint32_t until = 0;                // deadlines met up to here
  bool windowGone = false;
  bool noWindow = false; // the host gave none (a post to none fails)
  bool postsNothing = false; // the words of a Test's rows
};

std::vector<Line> Held(const std::string &button, uint32_t first, uint32_t every,
                       uint32_t count) {
  std::vector<Line> lines;
  for (uint32_t i = 0; i < count; ++i) {
    char text[80];
    snprintf(text, sizeof text, "%02x %s TV", i, button.c_str());
    lines.push_back({first + i * every, text});
  }
  return lines;
}

// The lines put through the press rules as while a dialog looks, and the
// status record's copy after them.
StatusSnapshot Played(const VerdictCase &c) {
  fake::Reset();
  fake::Profiles()["host.ini"]["QuorvelClient"] = c.keys;
  RcClient *client = CreateClient();
  LoadSettings(&client->settings, u"host.ini");
  TestOutput *output = new TestOutput();
  output->window = reinterpret_cast<PlatWindow>(c.noWindow ? 0 : 0x1234);
  output->watched = true; // as while a dialog is open
  if (c.windowGone) fake::FailCall(fake::Call::PostMessage, 1400);
  if (c.noWindow) fake::FailCall(fake::Call::PostMessage, 1444);
  KeepHoldNames(*output->names, client->settings.press);
  ConnectionPresses connection = {};
  for (const Line &l : c.lines) {
    uint32_t due = 0;
    while (PressDeadline(connection, &due) && Due(due, l.at))
      DeliverPressTime(*output, *client, connection, due);
    const std::string text = "0 " + l.text;
    EventLine line;
    EXPECT_TRUE(ParseEventLine(text.data(), static_cast<uint32_t>(text.size()),
                               &line));
    DeliverButton(*output, *client, connection, line, l.at);
  }
  uint32_t due = 0;
  while (c.until != 0 && PressDeadline(connection, &due) &&
         Due(due, c.until))
    DeliverPressTime(*output, *client, connection, due);
  StatusSnapshot s = {};
  EXPECT_TRUE(StatusRead(client->live, &s));
  DestroyClient(client);
  delete output;
  return s;
}

std::vector<std::string> Verdicts(const VerdictCase &c) {
  const StatusSnapshot s = Played(c);
  fake::Profiles()["host.ini"]["QuorvelClient"] = c.keys;
  Settings settings;
  LoadSettings(&settings, u"host.ini");
  const RowContext context = {&settings.press, settings.delay1,
                              settings.delay2, 0, kWall, c.postsNothing};
  std::vector<std::string> words;
  for (uint32_t i = 0; i < s.rowCount && i < c.verdicts.size(); ++i) {
    char text[kRowTextSize];
    FormatVerdict(s.rows[i], context, text, sizeof text);
    words.push_back(text);
  }
  return words;
}

TEST(StatusRowTest, VerdictWordsFromThePressRules) {
  std::vector<Line> distinct;
  for (int i = 0; i <= 100; ++i)
    distinct.push_back({5000, "00 KEY_" + std::to_string(i) + " TV"});
  const VerdictCase cases[] = {
      {"the time rule",
       {},
       {{1000, "00 KEY_OK TV"}, {1110, "01 KEY_OK TV"}, {2000, "0a KEY_OK TV"},
        {2110, "0b KEY_OK TV"}},
       {"dropped: too soon after the last repeat (Delay2 200 ms)", "posted",
        "dropped: too soon after the first press (Delay1 1000 ms)", "posted"}},
      {"a button's own delay",
       {{"Delay1.KEY_OK", "300"}},
       {{1000, "00 KEY_OK TV"}, {1110, "01 KEY_OK TV"}},
       {"dropped: too soon after the first press (its Delay1 300 ms)"}},
      {"a remote not listed, a no-repeat button",
       {{"Remotes", "Hifi"}, {"NoRepeat", "KEY_POWER"}},
       {{1000, "00 KEY_POWER Hifi"}, {1110, "01 KEY_POWER Hifi"},
        {1200, "00 KEY_OK TV"}},
       {"dropped: other remote (not in Remotes)",
        "dropped: no-repeat button (NoRepeat)", "posted"}},
      {"a long press: its lines wait, its long name is posted",
       {{"LongPress.KEY_OK", "800"}},
       Held("KEY_OK", 1000, 110, 8),
       {"posted as KEY_OK_LONG",
        "waits: long-press button: its press decides (LongPress 800 ms)"},
       3000},
      {"a release after a held button's posts",
       {{"Release", "KEY_VOL"}},
       Held("KEY_VOL", 1000, 110, 3),
       {"posted as KEY_VOL_UP", "dropped: too soon after the first press "
                                "(Delay1 1000 ms)"},
       3000},
      {"over the post rate", {}, distinct,
       {"dropped: post budget (100 a second)", "posted"}},
      {"the host's window refused the post", {}, {{1000, "00 KEY_OK TV"}},
       {"not delivered: the host's window refused it"}, 0, true},
      {"no window given", {}, {{1000, "00 KEY_OK TV"}},
       {"not delivered: the host gave no window"}, 0, false, true},
      {"a Test's lines, which post nothing", {},
       {{1000, "00 KEY_OK TV"}, {1110, "01 KEY_OK TV"}},
       {"dropped: too soon after the first press (Delay1 1000 ms)",
        "passed (Test posts nothing)"}, 0, false, false, true},
  };
  for (const VerdictCase &c : cases)
    EXPECT_EQ(Verdicts(c), c.verdicts) << c.what;
}

// Presses as the module tells them: separate holds of one button are
// separate presses (ended by their release gap, or by another button, or
// by the connection), and a press's lines, time and posts count all its
// lines, not only those kept one by one.
TEST(StatusPressTest, EachPressIsItsOwnAndCountsAllItsLines) {
  std::vector<Line> threeHolds;
  for (uint32_t hold = 0; hold < 3; ++hold)
    for (const Line &l : Held("KEY_VOLUMEUP", 1000 + hold * 4500, 110, 14))
      threeHolds.push_back(l);
  VerdictCase holds = {"three holds", {{"Release", "KEY_VOLUMEUP"}},
                       threeHolds, {}, 20000};
  StatusSnapshot s = Played(holds);
  ASSERT_EQ(s.pressCount, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const StatusPress &p = s.presses[i];
    EXPECT_EQ(p.lines, 14u) << i;
    EXPECT_EQ(p.lastAt - p.firstAt, 13u * 110) << i;
    EXPECT_EQ(p.firstAt, 1000 + (2 - i) * 4500) << i;
    // The first hold: its line, Delay1's first repeat and one more, and
    // the release; the time rule does not tell a new hold of the same
    // button (no NewPressFromCount), so the later ones pass every other
    // line by Delay2.
    EXPECT_EQ(p.posts, i == 2 ? 4u : 8u) << i;
    EXPECT_EQ(p.made, 1u) << i;
    EXPECT_EQ(p.end, i == 0 ? static_cast<uint32_t>(kEndOpen)
                            : static_cast<uint32_t>(kEndGap)) << i;
  }
  // The later holds' first lines pass by Delay2: their next lines came
  // too soon after the press itself, not after a repeat; the first line
  // of the second hold came soon after the first hold's last line passed.
  Settings settings;
  LoadSettings(&settings, u"host.ini");
  const RowContext context = {&settings.press, settings.delay1,
                              settings.delay2, 20000, kWall, false};
  char lines[kPressLineRows][kLineTextSize];
  ASSERT_EQ(FormatPressLines(s.presses[1], context, lines, kPressLineRows),
            15u);
  EXPECT_STREQ(lines[0], "+0 ms\t0\tposted");
  EXPECT_STREQ(lines[1], "+110 ms\t1\tdropped: too soon after the press's "
                         "first line (Delay2 200 ms)");
  EXPECT_STREQ(lines[3], "+330 ms\t3\tdropped: too soon after the last "
                         "repeat passed on (Delay2 200 ms)");
  // A hold longer than the lines kept: 37 lines over 3960 ms, 15 posted.
  VerdictCase longHold = {"a long hold", {}, Held("KEY_OK", 1000, 110, 37),
                          {}};
  s = Played(longHold);
  ASSERT_EQ(s.pressCount, 1u);
  char caption[kRowTextSize];
  FormatPressCaption(&s.presses[0], StripSettings{1000, 500, 300},
                     "Last press", caption, sizeof caption);
  EXPECT_STREQ(caption, "Last press: KEY_OK, 37 lines in 3960 ms, 15 posted "
                        "(ticks: lines; marks: posts; grey line: Delay1 "
                        "1000 ms; box: release gap 300 ms)");
  // Another button ends a press; so does the end of the connection.
  VerdictCase two = {"two buttons", {},
                     {{1000, "00 KEY_OK TV"}, {1200, "00 KEY_UP TV"}}, {}};
  s = Played(two);
  ASSERT_EQ(s.pressCount, 2u);
  EXPECT_EQ(s.presses[1].end, static_cast<uint32_t>(kEndOtherButton));
  EXPECT_EQ(std::string(s.presses[0].name, s.presses[0].nameLength), "KEY_UP");
}

// A negative Delay1 lets no repeat pass: the caption says so, and no line
// is drawn for it (nor a line far beyond the strip).
TEST(StatusPressTest, ANegativeDelayIsSaidAsItIs) {
  VerdictCase hold = {"a hold", {}, Held("KEY_OK", 1000, 110, 5), {}};
  const StatusSnapshot s = Played(hold);
  ASSERT_EQ(s.pressCount, 1u);
  char caption[kRowTextSize];
  FormatPressCaption(&s.presses[0], StripSettings{-50, 500, 300},
                     "Last press", caption, sizeof caption);
  EXPECT_NE(strstr(caption, "Delay1 -50 ms: no repeat passes"), nullptr)
      << caption;
  PlatShape shapes[kStripShapesMax];
  const uint32_t drawn = DrawPress(&s.presses[0], StripSettings{1000, 500, 300},
                                   shapes);
  EXPECT_EQ(DrawPress(&s.presses[0], StripSettings{-50, 500, 300}, shapes),
            drawn - 1);
}

// While no dialog looks, the worker writes no row and no press: the line
// path pays for the live view only while it is shown.
TEST(StatusRowTest, NoRowWhileNoDialogLooks) {
  fake::Reset();
  RcClient *client = CreateClient();
  TestOutput output;
  output.window = reinterpret_cast<PlatWindow>(0x1234);
  ConnectionPresses connection = {};
  const std::string text = "0 00 KEY_OK TV";
  EventLine line;
  ASSERT_TRUE(ParseEventLine(text.data(), static_cast<uint32_t>(text.size()),
                             &line));
  DeliverButton(output, *client, connection, line, 1000);
  StatusSnapshot s = {};
  ASSERT_TRUE(StatusRead(client->live, &s));
  EXPECT_EQ(s.rowsWritten, 0u);
  EXPECT_EQ(s.pressesBegun, 0u);
  EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"KEY_OK"});
  DestroyClient(client);
}

// A row as the list shows it: the server's bytes cleaned, a long name cut.
TEST(StatusRowTest, ARowCleansTheServersBytes) {
  StatusRow row = {};
  row.at = 1000;
  row.repeatCount = 0x1f;
  row.verdict = kPassOtherButton;
  const char name[] = "KEY_\x01\xff" "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  row.nameLength = sizeof name - 1;
  memcpy(row.name, name, kStatusNameBytes);
  row.remoteLength = 2;
  memcpy(row.remote, "T\t", 2);
  const RowContext context = {nullptr, 1000, 200, 4000, kWall, false};
  char text[kRowTextSize];
  FormatRow(row, context, text, sizeof text);
  EXPECT_STREQ(text, "21:04:17\tKEY_??ABCDEFGHIJKLMNOPQRSTUVWXYZ...\t31\tT?\t"
                     "posted");
}

// ---------------------------------------------------------------------------
// The record between two threads: every copy the reader gets is one the
// writer made whole, and a copy overlapped by a write is given up.

TEST(StatusRecordTest, TheReaderGetsWholeCopiesOrKeepsItsOwn) {
  RcClient *client = CreateClient();
  StatusRecord &record = client->live;
  const uint32_t kLines = 200000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t i = 1; i <= kLines; ++i) {
      char name[16];
      const int length = snprintf(name, sizeof name, "B%08u", i);
      const StatusLine line = {name, static_cast<uint32_t>(length), "TV", 2, i,
                             0, kStatusPosted, true, i % 5 == 1, true, 1000,
                             1000};
      StatusAddLine(record, line, i);
    }
    done = true;
  });
  uint32_t whole = 0, reads = 0;
  StatusSnapshot s = {};
  while (!done.load() || reads == 0) {
    ++reads;
    if (!StatusRead(record, &s) || s.rowCount == 0) continue;
    ++whole;
    for (uint32_t i = 0; i < s.rowCount; ++i) {
      const StatusRow &row = s.rows[i];
      ASSERT_EQ(row.repeatCount, s.rows[0].repeatCount - i);
      char name[16];
      snprintf(name, sizeof name, "B%08u", row.repeatCount);
      ASSERT_EQ(std::string(row.name, row.nameLength), name);
      ASSERT_EQ(row.at, row.repeatCount);
    }
    // Every line is another button, so each is a press of its own.
    ASSERT_GT(s.pressCount, 0u);
    ASSERT_EQ(s.presses[0].lineAt[0], s.rows[0].at);
    ASSERT_EQ(std::string(s.presses[0].name, s.presses[0].nameLength),
              std::string(s.rows[0].name, s.rows[0].nameLength));
  }
  writer.join();
  EXPECT_GT(whole, 0u);
  EXPECT_TRUE(StatusRead(record, &s));
  EXPECT_EQ(s.rowsWritten, kLines);
  // A write under way (an odd counter) that never ends: a few tries, then
  // the copy the reader had.
  record.sequence.fetch_add(1);
  const uint32_t before = s.sequence;
  EXPECT_FALSE(StatusRead(record, &s));
  EXPECT_EQ(s.sequence, before);
  DestroyClient(client);
}

// ---------------------------------------------------------------------------
// The view in the scripted dialog.

using fake::kStepTimer;
using Step = fake::DialogStep;
const uint32_t kSet = 0;

class DialogViewTest : public ClientTest {
protected:
  void ShowWith(std::vector<Step> steps) {
    fake::Dialogs().steps = std::move(steps);
    RcShowDialog(nullptr);
  }
  static std::string Field(uint32_t id) { return fake::Dialogs().fields[id]; }
};

// The module started on a server that holds a button: the dialog's Learn
// is clicked before the press, which the worker then plays; the view lists
// its lines newest first, draws it and learns the remote from it, and
// writes the gaps only once Write is clicked.
TEST_F(DialogViewTest, RowsStripAndLearningFromAHeldButton) {
  std::vector<fake::Chunk> chunks;
  for (int i = 0; i < 18; ++i) {
    char line[64];
    snprintf(line, sizeof line, "000000000000a1b2 %02x KEY_VOLUMEUP TV\n", i);
    chunks.push_back({line, i == 0 ? 10u : 110u});
  }
  fake::ScriptAttempts({{true, chunks, fake::End::Close}});
  ASSERT_EQ(RcStart(), 1);
  RcClient *client = gModule.currentClient;
  // The connection's end is the last thing the worker sees: it is stopped
  // as it tries again.
  fake::AtCall(fake::Call::Connect, 2, StopFromHost, client);
  std::vector<std::string> rows, lines, writesBeforeWrite;
  std::string learned, caption, written;
  bool writeEnabled = false;
  ShowWith({Step(IDC_LEARN, 0, ""),
            Step(kStepTimer, 0, "",
                 [] {
                   fake::RunThread();
                   // Past the press's last line by the quiet time.
                   fake::SetTime(fake::Posts().back().time + 2 * kLearnQuietMs);
                 }),
            Step(fake::kStepDraw, IDC_STRIP, "",
                 [&] {
                   rows = fake::Dialogs().rows[IDC_ROWS];
                   lines = fake::Dialogs().rows[IDC_LINES];
                   learned = Field(IDC_LEARN_TEXT);
                   caption = Field(IDC_STRIP_TEXT);
                   writeEnabled = !fake::Dialogs().disabled[IDC_LEARN_WRITE];
                   writesBeforeWrite = fake::ProfileWrites();
                 }),
            Step(IDC_LEARN_WRITE, 0, ""),
            Step(IDCANCEL, 0, "", [&] { written = Field(IDC_LEARN_TEXT); })});
  // One hold is one row, with its lines and posts counted whole; its
  // lines, in the order they came, each with its verdict in full.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("\tKEY_VOLUMEUP\tTV\t1870 ms\t18\t5\t"),
            std::string::npos)
      << rows[0];
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "+0 ms\t0\tposted");
  EXPECT_EQ(lines[16], "+1760 ms\t16\tposted");
  EXPECT_EQ(lines[17], "+1870 ms\t17\tdropped: too soon after the last "
                       "repeat passed on (Delay2 200 ms)");
  EXPECT_EQ(caption, "Last press: KEY_VOLUMEUP, 18 lines in 1870 ms, 5 posted "
                     "(ticks: lines; marks: posts; grey line: Delay1 1000 ms; "
                     "box: release gap 300 ms)");
  EXPECT_EQ(learned, "18 lines: the first repeat after 110 ms, then one every "
                     "110 ms (median; longest 110 ms). Proposed: "
                     "ReleaseGapFirst 210 ms (now 500), ReleaseGap 280 ms "
                     "(now 300). Nothing is written until you click Write; "
                     "the module then puts them in force at once.");
  EXPECT_TRUE(writeEnabled);
  EXPECT_TRUE(writesBeforeWrite.empty());
  EXPECT_EQ(fake::ProfileWrites(),
            (std::vector<std::string>{"ReleaseGapFirst=210", "ReleaseGap=280"}));
  // The running client's worker is told to read the file, as after Apply:
  // the gaps count at once, and the words say so.
  EXPECT_TRUE(client->settingsReadWanted.load());
  EXPECT_EQ(written, "Written: ReleaseGapFirst=210 and ReleaseGap=280; the "
                     "module puts them in force at once.");
  // The strip: a tick for each of the 18 lines, a mark for each of the 5
  // posts (the first line, then Delay1's and every other line after it),
  // besides its frame, base line and two limits.
  const std::vector<PlatShape> &shapes = fake::Dialogs().shapes;
  int ticks = 0, marks = 0;
  for (const PlatShape &shape : shapes) {
    ticks += shape.kind == kShapeFill && shape.ink == kInkText;
    marks += shape.kind == kShapeFill && shape.ink == kInkMark;
  }
  EXPECT_EQ(ticks, 18);
  EXPECT_EQ(marks, 5);
}

// A tap, a hold and another button are three rows, newest first, each
// ended as it was; the hold, selected, is drawn and its lines listed with
// its release among them in the same columns.
TEST_F(DialogViewTest, PressesNotLines) {
  Section()["Release"] = "KEY_VOLUMEUP";
  std::vector<fake::Chunk> chunks;
  auto add = [&](uint32_t count, const char *button, uint32_t after) {
    char line[64];
    snprintf(line, sizeof line, "000000000000a1b2 %02x %s TV\n", count,
             button);
    chunks.push_back({line, after});
  };
  add(0, "KEY_OK", 10);
  for (uint32_t i = 0; i < 12; ++i) add(i, "KEY_VOLUMEUP", i == 0 ? 2000 : 110);
  add(0, "KEY_UP", 100);
  fake::ScriptAttempts({{true, chunks, fake::End::Close}});
  ASSERT_EQ(RcStart(), 1);
  RcClient *client = gModule.currentClient;
  fake::AtCall(fake::Call::Connect, 2, StopFromHost, client);
  std::vector<std::string> rows, lines, header, linesHeader;
  std::string caption, selectedCaption;
  int32_t shownSelected = kPlatNoRow;
  ShowWith({Step(kStepTimer, 0, "", [] { fake::RunThread(); }),
            Step(kStepTimer, 0, "", [&] {
              rows = fake::Dialogs().rows[IDC_ROWS];
              header = fake::Dialogs().rows[IDC_PRESS_HEAD];
              linesHeader = fake::Dialogs().rows[IDC_LINES_HEAD];
              caption = Field(IDC_STRIP_TEXT);
            }),
            Step(IDC_ROWS, 0, "",
                 [] { fake::Dialogs().selected[IDC_ROWS] = 1; }),
            Step(IDCANCEL, 0, "", [&] {
              lines = fake::Dialogs().rows[IDC_LINES];
              selectedCaption = Field(IDC_STRIP_TEXT);
              shownSelected = fake::Dialogs().selected[IDC_ROWS];
            })});
  EXPECT_EQ(header, std::vector<std::string>{
                        "Time\tButton\tRemote\tHeld\tLines\tPosts\t"
                        "Ended by"});
  EXPECT_EQ(linesHeader,
            std::vector<std::string>{"After\tCount\tWhat became of it"});
  ASSERT_EQ(rows.size(), 3u);
  // Each row's columns after its time.
  std::vector<std::string> columns;
  for (const std::string &row : rows) columns.push_back(row.substr(9));
  EXPECT_EQ(columns, (std::vector<std::string>{
                         "KEY_UP\tTV\t0 ms\t1\t1\tconnection end",
                         "KEY_VOLUMEUP\tTV\t1210 ms\t12\t3\tanother button",
                         "KEY_OK\tTV\t0 ms\t1\t1\ttap (let go)",
                     }));
  EXPECT_EQ(caption.compare(0, 19, "Last press: KEY_UP,"), 0) << caption;
  EXPECT_EQ(selectedCaption.compare(0, 35,
                                    "Selected press: KEY_VOLUMEUP, 12 li"),
            0)
      << selectedCaption;
  EXPECT_EQ(shownSelected, 1);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "+0 ms\t0\tposted");
  EXPECT_EQ(lines[1], "+110 ms\t1\tdropped: too soon after the press's "
                      "first line (Delay1 1000 ms)");
  // The release, made when KEY_UP's line ended the hold, in the lines'
  // columns with no count of its own. (A tap then another button after
  // its gap ended by its gap.)
  EXPECT_EQ(lines[12], "+1310 ms\t-\tposted as KEY_VOLUMEUP_UP") << lines[12];
  for (const std::string &line : lines)
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
}

// Learn waits for the release: while the hold's lines still come it says
// how far it has come, and it proposes once the hold has ended. A first
// repeat later than the release gap in force splits the hold into presses
// of its own; Learn measures the hold whole.
TEST_F(DialogViewTest, LearnWaitsForTheReleaseAndMeasuresASplitHold) {
  std::vector<fake::Chunk> chunks;
  for (int i = 0; i < 16; ++i) {
    char line[64];
    snprintf(line, sizeof line, "000000000000a1b2 %02x KEY_OK TV\n", i);
    chunks.push_back({line, i == 0 ? 10u : i == 1 ? 600u : 110u});
  }
  fake::ScriptAttempts({{true, chunks, fake::End::Close}});
  ASSERT_EQ(RcStart(), 1);
  RcClient *client = gModule.currentClient;
  fake::AtCall(fake::Call::Connect, 2, StopFromHost, client);
  std::string holding, learned;
  bool writeWhileHeld = true;
  uint32_t presses = 0;
  ShowWith({Step(IDC_LEARN, 0, ""),
            // The lines so far, read at the time of the last one.
            Step(kStepTimer, 0, "",
                 [] {
                   fake::RunThread();
                   fake::SetTime(fake::Posts().back().time);
                 }),
            Step(kStepTimer, 0, "",
                 [&] {
                   holding = Field(IDC_LEARN_TEXT);
                   writeWhileHeld = !fake::Dialogs().disabled[IDC_LEARN_WRITE];
                   presses =
                       static_cast<uint32_t>(fake::Dialogs().rows[IDC_ROWS].size());
                   fake::SetTime(fake::Posts().back().time + 2 * kLearnQuietMs);
                 }),
            Step(IDCANCEL, 0, "", [&] { learned = Field(IDC_LEARN_TEXT); })});
  EXPECT_EQ(presses, 2u);
  EXPECT_EQ(holding, "Holding: 16 lines so far. Let go to see what the "
                     "module proposes.");
  EXPECT_FALSE(writeWhileHeld);
  EXPECT_EQ(learned.find("16 lines: the first repeat after 600 ms, then one "
                         "every 110 ms (median; longest 110 ms)."),
            0u)
      << learned;
  EXPECT_NE(learned.find("ReleaseGapFirst 900 ms (now 500)"),
            std::string::npos)
      << learned;
}

// A Write that cannot be saved says so, leaves Write to be tried again and
// tells no worker to read anything.
TEST_F(DialogViewTest, AFailedWriteIsSaid) {
  std::vector<fake::Chunk> chunks;
  for (int i = 0; i < 6; ++i) {
    char line[64];
    snprintf(line, sizeof line, "000000000000a1b2 %02x KEY_OK TV\n", i);
    chunks.push_back({line, i == 0 ? 10u : 110u});
  }
  fake::ScriptAttempts({{true, chunks, fake::End::Close}});
  ASSERT_EQ(RcStart(), 1);
  RcClient *client = gModule.currentClient;
  fake::AtCall(fake::Call::Connect, 2, StopFromHost, client);
  std::string text;
  bool writeEnabled = false;
  ShowWith({Step(IDC_LEARN, 0, ""),
            Step(kStepTimer, 0, "",
                 [] {
                   fake::RunThread();
                   fake::SetTime(fake::Posts().back().time + 2 * kLearnQuietMs);
                 }),
            Step(IDC_LEARN_WRITE, 0, "",
                 [] { fake::FailCall(fake::Call::ProfileWrite, 5); }),
            Step(IDCANCEL, 0, "", [&] {
              text = Field(IDC_LEARN_TEXT);
              writeEnabled = !fake::Dialogs().disabled[IDC_LEARN_WRITE];
            })});
  EXPECT_EQ(text, "Not written: the settings file C:\\fake\\host.ini could "
                  "not be saved (system "
                  "text 5, error 5); it keeps what it had, and the gaps in "
                  "force are as they were.");
  EXPECT_TRUE(writeEnabled);
  EXPECT_FALSE(client->settingsReadWanted.load());
}

// The status follows the current client: a dialog open over a client that
// the host stops and starts again shows the new one.
TEST_F(DialogViewTest, TheStatusFollowsTheCurrentClient) {
  gModule.output.window = reinterpret_cast<PlatWindow>(0x1234);
  fake::ScriptAttempts({{true, {}, fake::End::Close}});
  ASSERT_EQ(RcStart(), 1);
  std::vector<std::string> statuses;
  auto note = [&] { statuses.push_back(Field(IDC_STATUS)); };
  ShowWith({Step(kStepTimer, 0, "", [&] {
              note();
              fake::AtCall(fake::Call::Connect, 1, StopFromHost,
                           gModule.currentClient);
              fake::RunThread();
            }),
            Step(kStepTimer, 0, "", [&] {
              note();
              ASSERT_EQ(RcStart(), 1);
            }),
            Step(kStepTimer, 0, "", note), Step(IDCANCEL, 0, "", note)});
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "Not connected: starting...",
                          "Not connected: stopped by the host",
                          "Not connected: starting...",
                          "Not connected: starting...",
                      }));
  gModule.output.window = nullptr;
}

// A client whose settings file's folder cannot be watched: the dialog's
// status line says so, from the flag the worker sets.
TEST_F(DialogViewTest, TheStatusSaysTheSettingsFileIsNotWatched) {
  gModule.output.window = reinterpret_cast<PlatWindow>(0x1234);
  fake::FailCall(fake::Call::WatchOpen, 5); // ERROR_ACCESS_DENIED
  fake::ScriptAttempts({{true, {{"000000000000a1b2 00 KEY_A TV\n", 10}},
                         fake::End::Close}});
  ASSERT_EQ(RcStart(), 1);
  fake::AtCall(fake::Call::Connect, 2, StopFromHost, gModule.currentClient);
  std::string status;
  ShowWith({Step(kStepTimer, 0, "", [] { fake::RunThread(); }),
            Step(IDCANCEL, 0, "", [&] { status = Field(IDC_STATUS); })});
  EXPECT_EQ(status, "Not connected: stopped by the host; the settings file "
                    "is not being watched (the trace says why): an edit of "
                    "it may wait for the next start");
  gModule.output.window = nullptr;
}

// While another thread holds the module lock (a stop under way), a round
// of the timer changes nothing and waits for nothing.
TEST_F(DialogViewTest, ABusyLockKeepsWhatTheViewShows) {
  std::string shown;
  ShowWith({Step(kStepTimer, 0, "", [] { fake::Dialogs().lockBusy = true; }),
            Step(IDCANCEL, 0, "", [&] { shown = Field(IDC_STATUS); })});
  EXPECT_EQ(shown, "Not connected: the host has not started the module (Test "
                   "tries the values above)");
  EXPECT_EQ(fake::Network().lockDepth, 0);
}

// Test, with no client running: a client of the dialog's own starts on the
// fields' values, posts nothing, and is stopped when the dialog closes.
// With a client running, Test is not offered.
TEST_F(DialogViewTest, TestRunsOnlyWhileTheDialogIsOpen) {
  std::string status;
  bool offered = false;
  ShowWith({Step(kSet, IDC_PORT, "9001"),
            Step(IDC_TEST, 0, "", [&] {
              offered = !fake::Dialogs().disabled[IDC_TEST];
            }),
            Step(kStepTimer, 0, "", [&] { status = Field(IDC_STATUS); }),
            Step(IDCANCEL, 0, "", [&] {
              EXPECT_EQ(fake::PendingThreads("worker"), 1);
              EXPECT_EQ(Field(IDC_TEST), "Stop test");
            })});
  EXPECT_TRUE(offered);
  EXPECT_EQ(status, "Test, posting nothing: Not connected: starting...");
  // The dialog's close stopped it: its worker has run (and ended), and
  // every thread handle and socket it had is let go.
  EXPECT_EQ(fake::PendingThreads("worker"), 0);
  EXPECT_EQ(fake::Network().threadsClosed, 1);
  EXPECT_TRUE(fake::Posts().empty());
  EXPECT_EQ(gModule.currentClient, nullptr);

  fake::Reset();
  memcpy(gModule.settingsFile, u"host.ini", sizeof u"host.ini");
  ASSERT_EQ(RcStart(), 1);
  ShowWith({Step(IDC_TEST, 0, ""), Step(IDCANCEL, 0, "")});
  EXPECT_TRUE(fake::Dialogs().disabled[IDC_TEST]);
  EXPECT_EQ(fake::PendingThreads("worker"), 1); // the host's own, not run
}

} // namespace
