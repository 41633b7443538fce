// Map: this process's Linux id (thread_switches.h); a plain peer that
// accepts on the bench's own thread and then sends nothing (no serving
// thread whose polling would be counted); for each client, the bare one
// and then the module: the threads alive before it starts, the client
// connected to its peer, a minute of quiet while the host pumps its
// messages, and the switches and processor time of the threads the client
// added; the rows and the notes.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "module_loader.h"
#include "server_states.h"
#include "thread_switches.h"

#include <stdio.h>

#include <functional>

namespace {

const DWORD kQuietMs = 60000;
// Long enough for the connect to end and the first receive to be armed.
const DWORD kSettleMs = 500;
const DWORD kBareRetryMs = 10;
const double kGoalExtraPerSecond = 0.05;
// Processor time is "no more" within a millisecond a minute (0.002 % of a
// core); the one look of a quiet minute costs about a tenth of that.
const double kGoalExtraCpuMs = 1.0;
const double kMsPerSecond = 1000.0;
const double kNsPerMs = 1e6;
const int kRateDecimals = 3;
const int kMsDecimals = 2;
const int kSecondsDecimals = 1;

struct QuietClient {
  SwitchDelta delta;
  double wallMs = 0.0;
  bool ok = false;
  bool accepted = false;
  DWORD error = 0;
};

// One client connected to a peer that sends nothing, for a minute of
// quiet: start connects it to 127.0.0.1:port, stop ends it.
QuietClient Measure(HostWindow &host, uint32_t pid,
                    const std::function<void(uint16_t)> &start,
                    const std::function<void()> &stop) {
  QuietClient q;
  uint16_t port = 0;
  const SOCKET listener = ListenOnLoopback(port);
  const SwitchSnapshot reference = ReadSwitches(pid);
  start(port);
  const SOCKET peer = AcceptWithin(listener, kAcceptTimeoutMs);
  host.Pump(kSettleMs);
  const LARGE_INTEGER begin = CounterNow();
  const SwitchSnapshot before = ReadSwitches(pid);
  host.Pump(kQuietMs);
  const SwitchSnapshot after = ReadSwitches(pid);
  q.wallMs = MsSince(begin);
  stop();
  host.Clear();
  q.accepted = peer != INVALID_SOCKET;
  if (peer != INVALID_SOCKET) closesocket(peer);
  if (listener != INVALID_SOCKET) closesocket(listener);
  q.ok = reference.ok && before.ok && after.ok;
  q.error = !reference.ok ? reference.error
            : !before.ok  ? before.error
                          : after.error;
  q.delta = Between(before, after, &reference);
  return q;
}

double PerSecond(uint64_t count, double ms) {
  return ms > 0.0 ? static_cast<double>(count) * kMsPerSecond / ms : 0.0;
}

double Rate(const QuietClient &q) {
  return PerSecond(q.delta.ofUnlisted, q.wallMs);
}

double CpuMs(const QuietClient &q) {
  return static_cast<double>(q.delta.cpuNsOfUnlisted) / kNsPerMs;
}

std::string Describe(const char *who, const QuietClient &q) {
  return std::string(who) + ": " + std::to_string(q.delta.unlistedThreads) +
         " thread(s), " + std::to_string(q.delta.ofUnlisted) + " switches, " +
         FormatValue(CpuMs(q), kMsDecimals) + " ms on a processor in " +
         FormatValue(q.wallMs / kMsPerSecond, kSecondsDecimals) + " s" +
         (q.accepted ? "" : " (NOT connected)");
}

} // namespace

void RunQuietBench(ResultTable &table, HostWindow &host,
                   const std::string &iniPath) {
  fprintf(stderr, "wake-ups while connected and quiet (two minutes)\n");
  const char kWakeRow[] =
      "wake-ups, connected and quiet 60 s (per s, the client's threads)";
  const char kCpuRow[] =
      "CPU, connected and quiet 60 s (ms, the client's threads)";
  DWORD error = 0;
  const uint32_t pid = OwnLinuxProcess(error);
  if (pid == 0) {
    AddRow(table, kWakeRow, "n/a", "n/a", "<= bare + 0.05 / s", false);
    AddNote(table, "quiet: no process under Z:\\proc maps this one's marker "
                   "(error " + std::to_string(error) + ").");
    return;
  }
  BareClient bare;
  const QuietClient baseline = Measure(
      host, pid,
      [&](uint16_t port) {
        StartBareClient(bare, port, kBareRetryMs, host.Handle());
      },
      [&] { StopBareClient(bare); });
  const QuietClient module = Measure(
      host, pid,
      [&](uint16_t port) {
        ConfigureModule(host, iniPath, kLoopbackHost, port);
        Module().start();
      },
      [] { Module().stop(); });

  const bool ok = baseline.ok && module.ok && baseline.accepted &&
                  module.accepted;
  AddRow(table, kWakeRow, FormatValue(Rate(module), kRateDecimals),
         FormatValue(Rate(baseline), kRateDecimals), "<= bare + 0.05 / s",
         ok && Rate(module) <= Rate(baseline) + kGoalExtraPerSecond);
  AddRow(table, kCpuRow, FormatValue(CpuMs(module), kMsDecimals),
         FormatValue(CpuMs(baseline), kMsDecimals), "<= bare (+ 1 ms)",
         ok && CpuMs(module) <= CpuMs(baseline) + kGoalExtraCpuMs);
  if (!baseline.ok || !module.ok) {
    AddNote(table, "quiet: reading Z:\\proc\\" + std::to_string(pid) +
                       "\\task failed (error " +
                       std::to_string(baseline.ok ? module.error
                                                  : baseline.error) +
                       ").");
    return;
  }
  AddNote(table, "quiet: context switches (voluntary + nonvoluntary) and "
                 "schedstat run time of the threads each client added, from "
                 "/proc/" + std::to_string(pid) + "/task through Z:, each "
                 "connected to a peer that sends nothing; " +
                     Describe("module", module) + "; " +
                     Describe("bare blocking-recv client", baseline) + ".");
  AddNote(table, "  Under Wine a thread also blocks for the reply of each "
                 "wineserver request it makes, and each such block counts; "
                 "wineserver's own wake-ups are counted by neither.");
}
