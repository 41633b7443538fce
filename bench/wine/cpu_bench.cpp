// Map: the process's CPU time from GetProcessTimes; the idle baseline (the
// host pumping its messages, no module started); the module started against
// a port nobody listens on for ten seconds; the module's server gone after
// a connection (the quick attempts of the minute after a drop); the rows.
#include "bench_parts.h"

#include "bench_measure.h"
#include "module_loader.h"
#include "server_states.h"

#include <stdio.h>

namespace {

// The idle baseline is shorter than the measured window to keep the whole
// run short; the idle process's share does not depend on the window.
const DWORD kBaselineMs = 2000;
const DWORD kDownMs = 10000;
const DWORD kGoneMs = 20000;
const double kGoalPercent = 1.0;
// A server that stays down after a drop: an attempt every 200 ms.
const double kGoneGoalPercent = 0.5;
const double kPercent = 100.0;
const double kFileTimeUnitsPerMs = 10000.0;
const int kPercentDecimals = 3;
const int kMsDecimals = 1;
const double kMsPerSecond = 1000.0;

double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
    return 0.0;
  ULARGE_INTEGER k, u;
  k.LowPart = kernel.dwLowDateTime;
  k.HighPart = kernel.dwHighDateTime;
  u.LowPart = user.dwLowDateTime;
  u.HighPart = user.dwHighDateTime;
  return static_cast<double>(k.QuadPart + u.QuadPart) / kFileTimeUnitsPerMs;
}

struct CpuShare {
  double cpuMs;
  double wallMs;
  double percent; // of one core
};

// The process's CPU while the host pumps its messages for ms.
CpuShare CpuWhilePumping(HostWindow &host, DWORD ms) {
  const double cpuBefore = ProcessCpuMs();
  const LARGE_INTEGER wallBefore = CounterNow();
  host.Pump(ms);
  CpuShare share;
  share.wallMs = MsSince(wallBefore);
  share.cpuMs = ProcessCpuMs() - cpuBefore;
  share.percent =
      share.wallMs > 0.0 ? share.cpuMs * kPercent / share.wallMs : 0.0;
  return share;
}

std::string DescribeShare(const char *who, const CpuShare &share) {
  return std::string(who) + " " + FormatValue(share.cpuMs, kMsDecimals) +
         " ms in " + FormatValue(share.wallMs / kMsPerSecond, kMsDecimals) +
         " s";
}

} // namespace

void RunCpuBench(ResultTable &table, HostWindow &host,
                 const std::string &iniPath) {
  fprintf(stderr, "CPU while the server is down\n");
  // No TestServer is alive here: its serving thread polls, and its CPU
  // would be counted with the module's.
  const CpuShare idle = CpuWhilePumping(host, kBaselineMs);

  ConfigureModule(host, iniPath, kLoopbackHost, UnusedPort());
  Module().start();
  const CpuShare down = CpuWhilePumping(host, kDownMs);
  Module().stop();
  host.Clear();

  // Connected, then the server goes for good (with its serving thread).
  bool connected = false;
  {
    TestServer server;
    ConfigureModule(host, iniPath, kLoopbackHost, server.Start());
    Module().start();
    connected = WaitAccepted(server, 0, kAcceptTimeoutMs, host);
  }
  const CpuShare gone = CpuWhilePumping(host, kGoneMs);
  Module().stop();
  host.Clear();

  AddRow(table, "host CPU, server down 10 s (% of a core)",
         FormatValue(down.percent, kPercentDecimals),
         FormatValue(idle.percent, kPercentDecimals), "< 1 %",
         down.percent < kGoalPercent);
  AddRow(table, "host CPU, server gone 20 s after a connection (% of a core)",
         FormatValue(gone.percent, kPercentDecimals),
         FormatValue(idle.percent, kPercentDecimals), "< 0.5 %",
         connected && gone.percent < kGoneGoalPercent);
  AddNote(table, "CPU: GetProcessTimes with the module retrying a port nobody "
                 "listens on; baseline = the same host idle, module not "
                 "started; " +
                     DescribeShare("module", down) + "; gone after a "
                     "connection (" + (connected ? "made" : "NOT made") +
                     "): " + DescribeShare("module", gone) + ", " +
                     DescribeShare("idle", idle) + ".");
  AddNote(table, "  Wine reports process time in clock ticks of 10 ms or more "
                 "(0 ms here means under about 0.1 % over 10 s); work done "
                 "inside wineserver for the process is counted by neither.");
}
