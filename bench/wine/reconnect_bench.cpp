// Map: one restart (drop the clients, stop listening, stay down a while,
// listen again, time the accept and the first button after it); the
// module's server restarted after downtimes from 1 s to nearly a minute;
// the bare client's restarts; the rows.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "connection/connection_limits.h"
#include "module_loader.h"
#include "server_states.h"

#include <stdio.h>

namespace {

// Downtimes from about 1 s to just under a minute, more of them short
// (the common restart). Each is a whole number of the module's attempt
// periods after a drop (100 ms, then every 200 ms) plus a different
// eleventh of a period, so that the Listen lands at points spread over the
// period, as a server restarting at any moment would, and the median is
// not that of one lucky phase.
const DWORD kModuleDownMs[] = {1100,  1809,  2318,  3027,  3736, 4445,
                               5355,  9264,  17973, 31482, 57791};
static_assert(kReconnectPauseMs == 100 && kQuickRetryMs == 200,
              "the downtimes are spread over the module's attempt periods");
const int kModuleRestarts = sizeof kModuleDownMs / sizeof kModuleDownMs[0];
// A module started while its server is down (the host and the server
// started with the machine, the server slower): downtimes from 1 s to
// about 5 s, within the first minute after the start, each a whole number
// of the attempt period (200 ms) plus a different eleventh of it.
const DWORD kStartDownMs = 1000;
const DWORD kStartDownStepMs = 418;
const int kStartRuns = 11;
// The bare client retries every 10 ms whatever the downtime, so a short
// one measures the same and keeps the run short.
const int kBareRestarts = 5;
const DWORD kBareDownMs = 300;
const DWORD kBareRetryMs = 10;
const DWORD kButtonTimeoutMs = 2000;
// This lets the bare client's posted buttons be handled before it goes.
const DWORD kDrainMs = 20;
const double kGoalMedianMs = 150.0;
const char kGoalText[] = "median <= 150 ms";
const int kMsDecimals = 1;
const double kMsPerSecond = 1000.0;

struct ReconnectTimes {
  std::vector<double> acceptMs;
  std::vector<double> buttonMs;
  int missed = 0;
};

void TimeOneRestart(TestServer &server, HostWindow &host, DWORD downMs,
                    const std::string &button, ReconnectTimes &times) {
  const int acceptedBefore = server.Accepted();
  server.DropAll();
  server.StopListening();
  host.Pump(downMs);
  host.Clear();

  const LARGE_INTEGER listenAt = CounterNow();
  if (!server.Listen() ||
      !WaitAccepted(server, acceptedBefore, kAcceptTimeoutMs, host)) {
    ++times.missed;
    return;
  }
  times.acceptMs.push_back(MsSince(listenAt));
  server.SendButton(button);
  for (const Received &r : host.WaitForButtons(1, kButtonTimeoutMs)) {
    if (r.name == button) {
      times.buttonMs.push_back(MsBetween(listenAt, r.counter));
      return;
    }
  }
  ++times.missed;
}

ReconnectTimes TimeModuleRestarts(HostWindow &host,
                                  const std::string &iniPath) {
  ReconnectTimes times;
  TestServer server;
  const uint16_t port = server.Start();
  ConfigureModule(host, iniPath, kLoopbackHost, port);
  Module().start();
  if (WaitAccepted(server, 0, kAcceptTimeoutMs, host)) {
    for (int i = 0; i < kModuleRestarts; ++i) {
      fprintf(stderr, "  module: down %.1f s\n",
              kModuleDownMs[i] / kMsPerSecond);
      TimeOneRestart(server, host, kModuleDownMs[i],
                     "KEY_BACK_M" + std::to_string(i), times);
    }
  } else {
    times.missed = kModuleRestarts;
  }
  Module().stop();
  host.Clear();
  return times;
}

// One start with the server down: its port known, nothing listening on it
// until downMs after RcStart; then the accept and the first button.
void TimeOneStart(HostWindow &host, const std::string &iniPath, DWORD downMs,
                  const std::string &button, ReconnectTimes &times) {
  TestServer server;
  const uint16_t port = server.Start();
  server.StopListening();
  ConfigureModule(host, iniPath, kLoopbackHost, port);
  Module().start();
  host.Pump(downMs);
  host.Clear();
  const LARGE_INTEGER listenAt = CounterNow();
  if (!server.Listen() || !WaitAccepted(server, 0, kAcceptTimeoutMs, host)) {
    ++times.missed;
    Module().stop();
    return;
  }
  times.acceptMs.push_back(MsSince(listenAt));
  server.SendButton(button);
  bool got = false;
  for (const Received &r : host.WaitForButtons(1, kButtonTimeoutMs)) {
    if (r.name != button) continue;
    times.buttonMs.push_back(MsBetween(listenAt, r.counter));
    got = true;
    break;
  }
  if (!got) ++times.missed;
  Module().stop();
  host.Clear();
}

ReconnectTimes TimeModuleStarts(HostWindow &host, const std::string &iniPath) {
  ReconnectTimes times;
  for (int i = 0; i < kStartRuns; ++i) {
    const DWORD downMs = kStartDownMs + static_cast<DWORD>(i) * kStartDownStepMs;
    fprintf(stderr, "  module: started %.1f s before its server\n",
            downMs / kMsPerSecond);
    TimeOneStart(host, iniPath, downMs, "KEY_UP_S" + std::to_string(i), times);
  }
  return times;
}

ReconnectTimes TimeBareRestarts(HostWindow &host) {
  ReconnectTimes times;
  TestServer server;
  const uint16_t port = server.Start();
  BareClient bare;
  StartBareClient(bare, port, kBareRetryMs, host.Handle());
  if (WaitAccepted(server, 0, kAcceptTimeoutMs, host)) {
    for (int i = 0; i < kBareRestarts; ++i)
      TimeOneRestart(server, host, kBareDownMs,
                     "KEY_BACK_B" + std::to_string(i), times);
  } else {
    times.missed = kBareRestarts;
  }
  StopBareClient(bare);
  host.Pump(kDrainMs);
  host.Clear();
  return times;
}

void AddReconnectRow(ResultTable &table, const char *figure,
                     const std::vector<double> &module,
                     const std::vector<double> &bare, int missed) {
  AddRow(table, figure,
         FormatPair(Median(module), Maximum(module), kMsDecimals),
         FormatPair(Median(bare), Maximum(bare), kMsDecimals), kGoalText,
         missed == 0 && Median(module) <= kGoalMedianMs);
}

std::string Times(const std::vector<double> &values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : " ") + FormatValue(v, 0);
  return text;
}

} // namespace

void RunReconnectBench(ResultTable &table, HostWindow &host,
                       const std::string &iniPath) {
  fprintf(stderr, "reconnect after a server restart\n");
  const ReconnectTimes module = TimeModuleRestarts(host, iniPath);
  const ReconnectTimes started = TimeModuleStarts(host, iniPath);
  const ReconnectTimes bare = TimeBareRestarts(host);
  AddReconnectRow(table, "reconnect, Listen to accepted (median/max ms)",
                  module.acceptMs, bare.acceptMs, module.missed);
  AddReconnectRow(table, "reconnect, Listen to 1st button (median/max ms)",
                  module.buttonMs, bare.buttonMs, module.missed);
  AddReconnectRow(table,
                  "started with the server down, Listen to 1st button "
                  "(median/max ms)",
                  started.buttonMs, bare.buttonMs, started.missed);
  AddNote(table,
          "started with the server down: " + std::to_string(kStartRuns) +
              " starts, the server listening 1.0 to " +
              FormatValue((kStartDownMs + (kStartRuns - 1) * kStartDownStepMs) /
                              kMsPerSecond,
                          1) +
              " s after RcStart (Listen to 1st button, ms, in order: " +
              Times(started.buttonMs) + "); missed " +
              std::to_string(started.missed) + ".");
  AddNote(table,
          "reconnect: module down 1.1 to 57.8 s (" +
              std::to_string(kModuleRestarts) +
              " restarts: Listen to accepted, ms, in order: " +
              Times(module.acceptMs) + "); bare client (retry every 10 ms) " +
              std::to_string(kBareRestarts) +
              " restarts down 0.3 s; restarts missed: module " +
              std::to_string(module.missed) + ", bare " +
              std::to_string(bare.missed) + ".");
}
