// A long press and a release end to end, as a user meets them: the event
// server tool (its Windows build, a program of its own) plays a script of
// taps, two holds and silence to the loaded module and logs each line it
// sends with its time; the host's window stamps each button as it handles
// it. The names must come in order, and each one near its due time: a
// passed line soon after it was sent, a name the module makes from time
// alone (a press's end, a long press) soon after its deadline. The bounds
// are wide; the lateness measured is printed as "figure" lines.
//
// The tool's times count from its own start. The taps that open the script
// pass at once, and the smallest gap between a passed line's time in the
// log and its arrival at the window puts the two clocks on one line. (The tool asks
// for a 1 ms timer for its own schedule, which Wine does not need; the
// module's deadlines never rely on it.)
//
// Map: the settings and the script; the tool as a child process and its
// log; the clocks; the names due, worked out from the lines as they were
// sent; the case.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RcModule.h"
#include "child_process.h"
#include "client/press_options.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"

#ifndef QC_EVENT_SERVER
#error "QC_EVENT_SERVER names the event server tool's Windows program"
#endif

namespace {

// Names of this file's own; the names the module makes from them end in
// its default suffixes (kDefaultLongSuffix, kDefaultReleaseSuffix), which
// the settings leave as they are.
const char kOk[] = "KEY_HOLDOK";
const char kVol[] = "KEY_HOLDVOL";

// The settings: the long-press time, the gaps and the delays. The gaps are
// wider than the defaults so that a line held up on a loaded machine cannot
// end a press early (a hold's lines come every 120 ms, so a line may be up
// to 780 ms late). A name made from time alone is due at its own deadline:
// one left to a later wake of the worker (its first look at a quiet
// connection comes kFirstLookMs after the last line) would be far over the
// lateness bound below. The volume button's own first delay is far past
// its hold, so that which of its repeats pass never depends on a line's
// few ms on the way: only its press's first line passes, then its release.
const double kLongMs = 1800;
const double kGapFirstMs = 1000;
const double kGapMs = 900;
const int kDelay1Ms = 1000;
const int kDelay2Ms = 200;
const int kVolDelay1Ms = 100000;

// The script: the taps that line up the clocks, a tap of the long-press
// button and a pause past its gap, a hold past the long-press time, a hold
// of the release button, and silence past its gap before the tool ends
// (and so closes the connection, which would end a press too).
const char kScript[] =
    "wait-client 1 60000\n"
    "tap KEY_HOLDSYNC1\n"
    "wait 200\n"
    "tap KEY_HOLDSYNC2\n"
    "wait 200\n"
    "tap KEY_HOLDSYNC3\n"
    "wait 300\n"
    "tap KEY_HOLDOK\n"
    "wait 1400\n"
    "hold KEY_HOLDOK 2800 120\n"
    "hold KEY_HOLDVOL 1400 120\n"
    "wait 2500\n";
const double kEveryMs = 120;
// Its lines: three sync taps, a tap, and holds of 24 and 12 lines (one
// each 120 ms while under the hold's length).
const size_t kLinesSent = 3 + 1 + 24 + 12;

// Wide bounds: they catch a name that is early or far too late, not a slow
// machine. The clocks are lined up from whole milliseconds of the log and
// from lines that may each have been held up on the way, so a name on time
// may look a little early.
const double kEarliestMs = -25;
const double kLatestMs = 700;
// Bounds on the tool: a Wine program takes a few seconds to start on a
// loaded machine; the script itself plays in about 10 s.
const DWORD kListeningMs = 60000;
const DWORD kScriptMs = 60000;
const DWORD kArrivalMs = 10000;
const DWORD kPumpSliceMs = 20;

double CounterMs(const LARGE_INTEGER &counter) {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(counter.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// The tool as a child process; the port of its first line, "listening on
// 127.0.0.1:PORT", or 0.
int ToolPort(const ChildProcess &tool) {
  unsigned port = 0;
  return sscanf(tool.Output().c_str(), "listening on 127.0.0.1:%u", &port) == 1
             ? static_cast<int>(port)
             : 0;
}

// One line as the tool's log has it: "<ms> ms  sent <button> repeat <hex>
// to <n> client(s)".
struct SentLine {
  std::string button;
  uint32_t repeat;
  double atMs; // the tool's clock
  unsigned reached;
};

std::vector<SentLine> SentLines(const std::string &log) {
  std::vector<SentLine> sent;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    unsigned long ms = 0;
    char button[128] = {};
    unsigned repeat = 0, reached = 0;
    if (sscanf(line.c_str(), "%lu ms sent %127s repeat %x to %u", &ms, button,
               &repeat, &reached) == 4)
      sent.push_back({button, repeat, static_cast<double>(ms), reached});
  }
  return sent;
}


// A name the host should get, and when (on the tool's clock): a passed
// line's send, or the deadline of a name made from time. figure names the
// lateness of a made name in the output; none for a passed line.
struct Due {
  std::string name;
  double atMs;
  const char *figure;
};

// The tool's clock on the window's: the smallest gap between a passed
// line's send and its arrival (the sync taps and the first line of the
// release button's press), given that the names came as due.
double ToolToWindowMs(const std::vector<Due> &due,
                      const std::vector<Received> &got) {
  double offset = 1e300;
  for (size_t i = 0; i < due.size() && i < got.size(); ++i)
    if (due[i].figure == nullptr)
      offset = std::min(offset, CounterMs(got[i].counter) - due[i].atMs);
  return offset;
}

// The names due for the lines as they were sent. A press is a run of lines
// of one button, begun by a repeat count of 0 (the pause after the tap is
// past its gap). It ends at its gap's end or at the next press's first
// line, whichever comes first. The long-press button posts one name a
// press; the other buttons' lines go by the time rule (each press is of
// another button than the line before it, so its first line passes), and
// the release button's press ends with its release.
std::vector<Due> NamesDue(const std::vector<SentLine> &sent) {
  std::vector<Due> due;
  for (size_t first = 0, end = 0; first < sent.size(); first = end) {
    end = first + 1;
    while (end < sent.size() && sent[end].button == sent[first].button &&
           sent[end].repeat != 0)
      ++end;
    const std::string &button = sent[first].button;
    const double startMs = sent[first].atMs;
    const double gapEnd =
        sent[end - 1].atMs + (end - first > 1 ? kGapMs : kGapFirstMs);
    const double pressEnd =
        end < sent.size() ? std::min(gapEnd, sent[end].atMs) : gapEnd;
    if (button == kOk) {
      if (startMs + kLongMs < pressEnd)
        due.push_back({button + kDefaultLongSuffix, startMs + kLongMs,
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
    if (button == kVol)
      due.push_back(
          {button + kDefaultReleaseSuffix, pressEnd, "hold_release_late_ms"});
  }
  return due;
}

// How far the tool's hold lines fell behind their schedule (each hold's
// lines are timed from its first): a run in which the tool itself was held
// up this long was on a loaded machine, which a failure then says.
double ToolSlipMs(const std::vector<SentLine> &sent) {
  double slip = 0, holdStart = 0;
  for (const SentLine &line : sent) {
    if (line.repeat == 0) holdStart = line.atMs;
    slip = std::max(slip, line.atMs - holdStart - line.repeat * kEveryMs);
  }
  return slip;
}

TEST(HoldPresses, ALongPressAndAReleaseComeInOrderAtTheirDeadlines) {
  const std::string dir = TestDirectory("hold");
  const std::string ini = dir + "\\host.ini";
  const std::string script = dir + "\\script.txt";
  WriteFileText(script, kScript);
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(std::string("\"") + QC_EVENT_SERVER +
                         "\" --port 0 --script \"" + script + "\""))
      << QC_EVENT_SERVER;
  const DWORD begun = GetTickCount();
  while (ToolPort(tool) == 0 && !tool.Ended() &&
         GetTickCount() - begun < kListeningMs) {
    Sleep(kPumpSliceMs);
    tool.Read();
  }
  const int port = ToolPort(tool);
  ASSERT_NE(port, 0) << tool.Output();

  HostWindow host;
  ConfigureModule(host, ini, "127.0.0.1", port, kDelay1Ms, kDelay2Ms);
  WriteFileText(ini, ReadFileText(ini) + "LongPress." + kOk + "=" +
                         std::to_string(static_cast<int>(kLongMs)) + "\r\n" +
                         "Release=" + kVol + "\r\n" + "Delay1." + kVol + "=" +
                         std::to_string(kVolDelay1Ms) +
                         "\r\nReleaseGapFirst=" +
                         std::to_string(static_cast<int>(kGapFirstMs)) +
                         "\r\nReleaseGap=" +
                         std::to_string(static_cast<int>(kGapMs)) + "\r\n");
  ASSERT_EQ(Module().start(), 1);

  // The window's thread handles the buttons while the tool plays.
  const DWORD playing = GetTickCount();
  while (!tool.Ended() && GetTickCount() - playing < kScriptMs) {
    host.Pump(kPumpSliceMs);
    tool.Read();
  }
  ASSERT_TRUE(tool.Ended()) << tool.Output();
  tool.Read();
  EXPECT_EQ(tool.ExitCode(), 0u) << tool.Output();
  const std::vector<SentLine> sent = SentLines(tool.Output());
  const std::vector<Due> due = NamesDue(sent);
  host.WaitForButtons(due.size(), kArrivalMs);
  Module().stop();

  // Every line, each to the module: a script that sent less would leave
  // fewer names due and prove less.
  ASSERT_EQ(sent.size(), kLinesSent) << tool.Output();
  for (const SentLine &line : sent)
    ASSERT_EQ(line.reached, 1u) << line.button << " " << line.repeat;
  std::vector<std::string> names, expected;
  for (const Received &r : host.Buttons()) names.push_back(r.name);
  for (const Due &d : due) expected.push_back(d.name);
  const double slipMs = ToolSlipMs(sent);
  printf("figure hold_tool_slip_ms %.1f\n", slipMs);
  ASSERT_EQ(names, expected) << "the tool itself was up to " << slipMs
                             << " ms behind its schedule:\n"
                             << tool.Output();
  const double offset = ToolToWindowMs(due, host.Buttons());
  for (size_t i = 0; i < due.size(); ++i) {
    const double lateMs =
        CounterMs(host.Buttons()[i].counter) - offset - due[i].atMs;
    if (due[i].figure != nullptr)
      printf("figure %s %.1f\n", due[i].figure, lateMs);
    EXPECT_GE(lateMs, kEarliestMs) << due[i].name << " (name " << i << ")";
    EXPECT_LE(lateMs, kLatestMs) << due[i].name << " (name " << i << ")";
  }
}

} // namespace
