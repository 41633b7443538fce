// Map: one restart (drop the clients, stop listening, stay down a while,
// listen again, time the accept and the first button after it); five
// restarts of the module's server, with downtimes that fall at different
// points of its back-off; five of the bare client's; the rows.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "module_loader.h"
#include "server_states.h"

#include <stdio.h>

namespace {

const int kRestarts = 5;
// The module's attempts after a drop fall at about 0.1, 0.2, 0.4, 0.8, 1.6
// and then every second: downtimes from 1.5 s in steps of 0.2 s put the
// Listen at different distances from the next attempt, so the maximum shows
// the grown back-off and not one lucky phase.
const DWORD kModuleDownFirstMs = 1500;
const DWORD kModuleDownStepMs = 200;
// The bare client retries every 10 ms whatever the downtime, so a shorter
// one measures the same and keeps the run short.
const DWORD kBareDownMs = 300;
const DWORD kBareRetryMs = 10;
const DWORD kButtonTimeoutMs = 2000;
// This lets the bare client's posted buttons be handled before it goes.
const DWORD kDrainMs = 20;
const double kGoalMs = 1500.0;
const char kGoalText[] = "< 1500 ms";
const int kMsDecimals = 1;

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
    for (int i = 0; i < kRestarts; ++i)
      TimeOneRestart(server, host, kModuleDownFirstMs + i * kModuleDownStepMs,
                     "KEY_BACK_M" + std::to_string(i), times);
  } else {
    times.missed = kRestarts;
  }
  Module().stop();
  host.Clear();
  return times;
}

ReconnectTimes TimeBareRestarts(HostWindow &host) {
  ReconnectTimes times;
  TestServer server;
  const uint16_t port = server.Start();
  BareClient bare;
  StartBareClient(bare, port, kBareRetryMs, host.Handle());
  if (WaitAccepted(server, 0, kAcceptTimeoutMs, host)) {
    for (int i = 0; i < kRestarts; ++i)
      TimeOneRestart(server, host, kBareDownMs,
                     "KEY_BACK_B" + std::to_string(i), times);
  } else {
    times.missed = kRestarts;
  }
  StopBareClient(bare);
  host.Pump(kDrainMs);
  host.Clear();
  return times;
}

void AddReconnectRow(ResultTable &table, const char *figure,
                     const std::vector<double> &module,
                     const std::vector<double> &bare, int missed) {
  const double moduleMax = Maximum(module);
  AddRow(table, figure, FormatPair(Median(module), moduleMax, kMsDecimals),
         FormatPair(Median(bare), Maximum(bare), kMsDecimals), kGoalText,
         missed == 0 && moduleMax < kGoalMs);
}

} // namespace

void RunReconnectBench(ResultTable &table, HostWindow &host,
                       const std::string &iniPath) {
  fprintf(stderr, "reconnect after a server restart\n");
  const ReconnectTimes module = TimeModuleRestarts(host, iniPath);
  const ReconnectTimes bare = TimeBareRestarts(host);
  AddReconnectRow(table, "reconnect, Listen to accepted (median/max ms)",
                  module.acceptMs, bare.acceptMs, module.missed);
  AddReconnectRow(table, "reconnect, Listen to 1st button (median/max ms)",
                  module.buttonMs, bare.buttonMs, module.missed);
  AddNote(table,
          "reconnect: " + std::to_string(kRestarts) +
              " restarts each; module down 1.5 to 2.3 s (steps of 0.2 s), "
              "bare client (retry every 10 ms) down 0.3 s; restarts missed: "
              "module " + std::to_string(module.missed) + ", bare " +
              std::to_string(bare.missed) + ".");
}
