// Map: this process's Linux id (thread_switches.h); a plain peer that
// accepts on the bench's own thread and then sends nothing (no serving
// thread whose polling would be counted); for each client, the bare one
// and then the module: the threads alive before it starts, the client
// connected to its peer, a minute of quiet while the host pumps its
// messages, and the switches and processor time of the threads the client
// added; the rows and the notes. Then the module beside a writer that
// appends to another file of its settings file's folder as fast as it
// can: the module's threads and the wineserver (found by its prefix, in
// /proc too), beside the module with no writer and the writer alone.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "host_files.h"
#include "module_loader.h"
#include "server_states.h"
#include "thread_switches.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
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

// The busy folder's window: long enough for a steady rate.
const DWORD kBusyMs = 10000;
// The watch reads its records at most every 20 ms: 50 reads a second,
// each a few wineserver requests (the wake, the look at the other
// signals, the timed wait for the pace, the next read), and each request
// a switch of the thread that waits for its reply.
const double kGoalBusyWakesPerSecond = 400.0;
const double kGoalBusyCpuMsPerSecond = 10.0;
const char kFloodName[] = "flood.log";
const char kFloodLine[] = "a line of the log\r\n";
const DWORD kWriterEndMs = 5000;

struct QuietClient {
  SwitchDelta delta;
  // The wineserver's threads, over the same window (when it was found).
  SwitchDelta server;
  double wallMs = 0.0;
  bool ok = false;
  bool accepted = false;
  DWORD error = 0;
};

// One client connected to a peer that sends nothing, for quietMs of
// quiet: start connects it to 127.0.0.1:port, stop ends it. With a
// serverPid, the wineserver's threads are read over the same window.
QuietClient Measure(HostWindow &host, uint32_t pid,
                    const std::function<void(uint16_t)> &start,
                    const std::function<void()> &stop,
                    DWORD quietMs = kQuietMs, uint32_t serverPid = 0) {
  QuietClient q;
  uint16_t port = 0;
  const SOCKET listener = ListenOnLoopback(port);
  const SwitchSnapshot reference = ReadSwitches(pid);
  start(port);
  const SOCKET peer = AcceptWithin(listener, kAcceptTimeoutMs);
  host.Pump(kSettleMs);
  const LARGE_INTEGER begin = CounterNow();
  const SwitchSnapshot before = ReadSwitches(pid);
  SwitchSnapshot serverBefore, serverAfter;
  if (serverPid != 0) serverBefore = ReadSwitches(serverPid);
  host.Pump(quietMs);
  if (serverPid != 0) serverAfter = ReadSwitches(serverPid);
  const SwitchSnapshot after = ReadSwitches(pid);
  q.wallMs = MsSince(begin);
  // Every thread of the wineserver counts: none is listed as another's.
  const SwitchSnapshot none;
  if (serverPid != 0) q.server = Between(serverBefore, serverAfter, &none);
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

// Appends a line to its file, opened and closed each time as a logging
// program does, as fast as it can until told to stop.
struct FolderWriter {
  std::string path;
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  HANDLE thread = nullptr;

  static DWORD WINAPI Run(LPVOID self) {
    FolderWriter &w = *static_cast<FolderWriter *>(self);
    while (!w.stop) {
      const HANDLE file = CreateFileA(w.path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE |
                                          FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      DWORD wrote = 0;
      WriteFile(file, kFloodLine, sizeof kFloodLine - 1, &wrote, nullptr);
      CloseHandle(file);
      ++w.writes;
    }
    return 0;
  }
  void Start() { thread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
  void Finish() {
    stop = true;
    if (thread != nullptr) {
      WaitForSingleObject(thread, kWriterEndMs);
      CloseHandle(thread);
      thread = nullptr;
    }
    DeleteFileA(path.c_str());
  }
  ~FolderWriter() { Finish(); }
};

// Reads a small file under Z:\proc whole (they give no size); empty when
// it cannot be read.
std::string ReadProcFile(const std::string &path) {
  std::string text;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    text.append(chunk, got);
  CloseHandle(file);
  return text;
}

// The Linux id of the wineserver of this process's prefix: a process named
// wineserver whose environment holds the same WINEPREFIX; 0 when none is.
uint32_t OwnWineserver() {
  char prefix[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix,
                                               sizeof prefix);
  if (length == 0 || length >= sizeof prefix) return 0;
  const std::string wanted = std::string("WINEPREFIX=") + prefix + '\0';
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  uint32_t pid = 0;
  do {
    const char *name = found.cFileName;
    if (name[0] < '1' || name[0] > '9') continue;
    const std::string dir = std::string("Z:\\proc\\") + name;
    // "wineserver", or "wineserver64" where both widths share one.
    if (ReadProcFile(dir + "\\comm").compare(0, 10, "wineserver") != 0)
      continue;
    const std::string environment = '\0' + ReadProcFile(dir + "\\environ");
    if (environment.find('\0' + wanted) != std::string::npos)
      pid = static_cast<uint32_t>(strtoul(name, nullptr, 10));
  } while (pid == 0 && FindNextFileA(search, &found));
  FindClose(search);
  return pid;
}

double CpuMsPerSecond(const SwitchDelta &d, double wallMs) {
  return wallMs > 0.0 ? static_cast<double>(d.cpuNsOfUnlisted) / kNsPerMs *
                            kMsPerSecond / wallMs
                      : 0.0;
}

} // namespace

void RunBusyFolderBench(ResultTable &table, HostWindow &host,
                        const std::string &iniPath) {
  fprintf(stderr, "a writer flooding the settings file's folder\n");
  DWORD error = 0;
  const uint32_t pid = OwnLinuxProcess(error);
  if (pid == 0) {
    AddNote(table, "busy folder: no process under Z:\\proc maps this one's "
                   "marker (error " + std::to_string(error) + ").");
    return;
  }
  const uint32_t server = OwnWineserver();
  const std::string folder = iniPath.substr(0, iniPath.find_last_of('\\'));
  auto startModule = [&](uint16_t port) {
    ConfigureModule(host, iniPath, kLoopbackHost, port);
    Module().start();
  };
  auto stopModule = [] { Module().stop(); };
  const QuietClient calm =
      Measure(host, pid, startModule, stopModule, kBusyMs, server);
  long busyWrites = 0, aloneWrites = 0;
  QuietClient busy, alone;
  {
    FolderWriter writer;
    writer.path = folder + "\\" + kFloodName;
    writer.Start();
    busy = Measure(host, pid, startModule, stopModule, kBusyMs, server);
    busyWrites = writer.writes;
  }
  {
    // The writer alone, with a peer the bench accepts itself: no client.
    FolderWriter writer;
    writer.path = folder + "\\" + kFloodName;
    writer.Start();
    alone = Measure(host, pid, [](uint16_t) {}, [] {}, kBusyMs, server);
    aloneWrites = writer.writes;
  }
  const bool ok = calm.ok && busy.ok && calm.accepted && busy.accepted;
  const double wakes = PerSecond(busy.delta.ofUnlisted, busy.wallMs);
  const double cpu = CpuMsPerSecond(busy.delta, busy.wallMs);
  AddRow(table,
         "switches of the module's threads, a writer flooding another file "
         "of the folder (per s)",
         FormatValue(wakes, kMsDecimals),
         FormatValue(PerSecond(calm.delta.ofUnlisted, calm.wallMs),
                     kMsDecimals) + " (no writer)",
         "<= 400 / s (50 reads of records)",
         ok && wakes <= kGoalBusyWakesPerSecond);
  AddRow(table,
         "CPU of the module's threads, the same (ms a second)",
         FormatValue(cpu, kMsDecimals),
         FormatValue(CpuMsPerSecond(calm.delta, calm.wallMs), kMsDecimals) +
             " (no writer)",
         "<= 10 ms a second", ok && cpu <= kGoalBusyCpuMsPerSecond);
  if (server == 0) {
    AddNote(table, "busy folder: no wineserver of this prefix found under "
                   "Z:\\proc; its figures are left out.");
  } else {
    const double serverCpu = CpuMsPerSecond(busy.server, busy.wallMs);
    const double aloneCpu = CpuMsPerSecond(alone.server, alone.wallMs);
    AddRow(table, "wineserver's switches, the same (per s)",
           FormatValue(PerSecond(busy.server.ofUnlisted, busy.wallMs),
                       kMsDecimals),
           FormatValue(PerSecond(alone.server.ofUnlisted, alone.wallMs),
                       kMsDecimals) + " (the writer alone)",
           "(its requests)", true);
    AddRow(table, "wineserver's CPU, the same (ms a second)",
           FormatValue(serverCpu, kMsDecimals),
           FormatValue(aloneCpu, kMsDecimals) + " (the writer alone)",
           "<= writer alone + 10 ms",
           serverCpu <= aloneCpu + kGoalBusyCpuMsPerSecond);
    AddNote(table, "  wineserver with the module and no writer: " +
                       FormatValue(PerSecond(calm.server.ofUnlisted,
                                               calm.wallMs), kMsDecimals) +
                       " switches and " +
                       FormatValue(CpuMsPerSecond(calm.server, calm.wallMs),
                                   kMsDecimals) + " ms a second.");
  }
  AddNote(table, "busy folder: " + FormatValue(kBusyMs / kMsPerSecond,
                                               kSecondsDecimals) +
                     " s each; the writer appended " +
                     FormatValue(busyWrites * kMsPerSecond / busy.wallMs, 0) +
                     " lines a second beside the module, " +
                     FormatValue(aloneWrites * kMsPerSecond / alone.wallMs, 0) +
                     " alone; its own thread is counted in neither.");
}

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
