// A long press and a release end to end, through the loaded module's
// exports. A server inside the test program plays the script an event
// server tool would (a tap, a pause, two holds, then silence) in the tool's
// line format and with its hold timing, stamping each line as it sends it;
// the host's window stamps each button as it handles it. The names must
// come in order, and each one must come near its due time: a passed line
// soon after it was sent, a name the module makes from time alone (a
// press's end, a long press) soon after its deadline. The bounds are wide;
// the lateness measured is printed as "figure" lines for the benchmarks.
//
// No Wine test program starts the native event server tool (the demo and
// the fault scripts start it from bash), so the loopback test server plays
// the script here, as the tool schedules it.
//
// Map: the settings and the script; the clock; the player; the names due,
// worked out from the lines as they were sent; the case.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RcModule.h"
#include "event_format.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

// Names of this file's own: the program's other cases never post them.
const char kOk[] = "KEY_HOLDOK";
const char kVol[] = "KEY_HOLDVOL";
const char kLongSuffix[] = "_LONG";
const char kReleaseSuffix[] = "_UP";

// The settings: the long-press time, the gaps and the delays. The gaps are
// wider than the defaults so that a line held up on a loaded machine cannot
// end a press early (a hold's lines come every 120 ms, so a line may be up
// to 780 ms late), yet narrower than the worker's idle look (2 s), so that
// a name made from time alone but left to that look would be over the
// lateness bound below. The volume button's own first delay is far past
// its hold, so that which of its repeats pass never depends on a line's
// few ms on the way: only its press's first line passes, then its release.
const double kLongMs = 1800;
const double kGapFirstMs = 1000;
const double kGapMs = 900;
const double kDelay1Ms = 1000;
const double kDelay2Ms = 200;
const double kVolDelay1Ms = 100000;

// The script: lines of a hold 120 ms apart.
const DWORD kEveryMs = 120;
const DWORD kPauseMs = 1400;  // after the tap: past its gap, so a new press
const DWORD kOkHoldMs = 2800; // past the long-press time
const DWORD kVolHoldMs = 1400;

enum class Act { kTap, kWait, kHold };

struct Command {
  Act act;
  const char *button;
  DWORD durationMs;
};

const Command kScript[] = {
    {Act::kTap, kOk, 0},
    {Act::kWait, nullptr, kPauseMs},
    {Act::kHold, kOk, kOkHoldMs},
    {Act::kHold, kVol, kVolHoldMs},
};

// Wide bounds: they catch a name that is early or far too late, not a slow
// machine (timing is measured in the benchmarks).
const double kEarliestMs = -5;
const double kLatestMs = 700;
const DWORD kConnectMs = 10000;
const DWORD kArrivalMs = 10000;
// After the last name, past the longest gap: nothing more may come.
const DWORD kAfterMs = 1400;
const DWORD kPumpSliceMs = 20;

// The clock both sides stamp with: QueryPerformanceCounter in ms.
double CounterMs(const LARGE_INTEGER &counter) {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(counter.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

double NowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return CounterMs(now);
}

void SleepUntil(double atMs) {
  for (double left = atMs - NowMs(); left > 0; left = atMs - NowMs())
    Sleep(left >= 1 ? static_cast<DWORD>(left) : 0);
}

// One line as it was sent: the command it belongs to, and when.
struct SentLine {
  const Command *command;
  uint32_t repeat;
  double atMs;
  size_t reached; // the clients it was sent to
};

void SendLine(TestServer &server, const Command &command, uint32_t repeat,
              std::vector<SentLine> &sent) {
  const std::string line = FormatEventLine(command.button, repeat, kTestRemote);
  const double at = NowMs();
  sent.push_back({&command, repeat, at, server.Send(line)});
}

// Plays the script as the event server tool does: a hold's lines are
// scheduled from its start, repeat counts from 0, so no send drifts. The
// player's own lateness against that schedule is kept in *slipMs: a run in
// which the player itself was held up this long was on a loaded machine,
// which a failure then says.
void Play(TestServer &server, std::vector<SentLine> &sent, double *slipMs) {
  for (const Command &command : kScript) {
    const double start = NowMs();
    switch (command.act) {
    case Act::kTap: SendLine(server, command, 0, sent); break;
    case Act::kWait: SleepUntil(start + command.durationMs); break;
    case Act::kHold:
      for (uint32_t repeat = 0; repeat * kEveryMs < command.durationMs;
           ++repeat) {
        const double scheduled = start + repeat * kEveryMs;
        SleepUntil(scheduled);
        SendLine(server, command, repeat, sent);
        *slipMs = std::max(*slipMs, sent.back().atMs - scheduled);
      }
      SleepUntil(start + command.durationMs);
      break;
    }
  }
}

// A name the host should get, and when: a passed line's send, or the
// deadline of a name made from time. figure names the lateness of a made
// name in the output; none for a passed line.
struct Due {
  std::string name;
  double atMs;
  const char *figure;
};

// The names due for the lines as they were sent. Each command's lines are
// one press: the pause after the tap is past its gap, and the two holds
// are of two buttons. A press ends at its gap's end or at the next press's
// first line, whichever comes first. The long-press button posts one name
// a press; the release button's lines go by the time rule (each press is
// of another button than the line before it, so its first line passes),
// then its release.
std::vector<Due> NamesDue(const std::vector<SentLine> &sent) {
  std::vector<Due> due;
  for (size_t first = 0, end = 0; first < sent.size(); first = end) {
    end = first;
    while (end < sent.size() && sent[end].command == sent[first].command) ++end;
    const std::string button = sent[first].command->button;
    const double startMs = sent[first].atMs;
    const double gapEnd =
        sent[end - 1].atMs + (end - first > 1 ? kGapMs : kGapFirstMs);
    const double pressEnd =
        end < sent.size() ? std::min(gapEnd, sent[end].atMs) : gapEnd;
    if (button == kOk) {
      if (startMs + kLongMs < pressEnd)
        due.push_back({button + kLongSuffix, startMs + kLongMs,
                       "hold_long_late_ms"});
      else
        due.push_back({button, pressEnd, "hold_tap_late_ms"});
      continue;
    }
    double passedMs = startMs;
    bool repeatPassed = false;
    due.push_back({button, startMs, nullptr});
    for (size_t i = first + 1; i < end; ++i) {
      if (sent[i].atMs - passedMs <
          (repeatPassed ? kDelay2Ms : button == kVol ? kVolDelay1Ms : kDelay1Ms))
        continue;
      passedMs = sent[i].atMs;
      repeatPassed = true;
      due.push_back({button, passedMs, nullptr});
    }
    due.push_back({button + kReleaseSuffix, pressEnd, "hold_release_late_ms"});
  }
  return due;
}

TEST(HoldPresses, ALongPressAndAReleaseComeInOrderAtTheirDeadlines) {
  const std::string dir = TestDirectory("hold");
  const std::string ini = dir + "\\host.ini";
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  HostWindow host;
  ConfigureModule(host, ini, "127.0.0.1", server.Port(),
                  static_cast<int>(kDelay1Ms), static_cast<int>(kDelay2Ms));
  WriteFileText(ini, ReadFileText(ini) + "LongPress." + kOk + "=" +
                         std::to_string(static_cast<int>(kLongMs)) + "\r\n" +
                         "Release=" + kVol + "\r\n" + "Delay1." + kVol + "=" +
                         std::to_string(static_cast<int>(kVolDelay1Ms)) +
                         "\r\nReleaseGapFirst=" +
                         std::to_string(static_cast<int>(kGapFirstMs)) +
                         "\r\nReleaseGap=" +
                         std::to_string(static_cast<int>(kGapMs)) + "\r\n");
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kConnectMs));

  // The player sends from a thread of its own while this one, the window's,
  // handles the buttons as they come.
  std::vector<SentLine> sent;
  std::atomic<bool> played{false};
  double slipMs = 0;
  std::thread player([&] {
    Play(server, sent, &slipMs);
    played = true;
  });
  while (!played) host.Pump(kPumpSliceMs);
  player.join();
  const std::vector<Due> due = NamesDue(sent);
  host.WaitForButtons(due.size(), kArrivalMs);
  host.Pump(kAfterMs);
  Module().stop();

  for (const SentLine &line : sent)
    ASSERT_EQ(line.reached, 1u) << line.command->button << " " << line.repeat;
  std::vector<std::string> names, expected;
  for (const Received &r : host.Buttons()) names.push_back(r.name);
  for (const Due &d : due) expected.push_back(d.name);
  printf("figure hold_player_slip_ms %.1f\n", slipMs);
  ASSERT_EQ(names, expected) << "the player itself was up to " << slipMs
                             << " ms behind its schedule";
  for (size_t i = 0; i < due.size(); ++i) {
    const double lateMs = CounterMs(host.Buttons()[i].counter) - due[i].atMs;
    if (due[i].figure != nullptr)
      printf("figure %s %.1f\n", due[i].figure, lateMs);
    EXPECT_GE(lateMs, kEarliestMs) << due[i].name << " (name " << i << ")";
    EXPECT_LE(lateMs, kLatestMs) << due[i].name << " (name " << i << ")";
  }
}

} // namespace
