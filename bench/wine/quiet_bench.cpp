// Map: this process's Linux id (thread_switches.h); a plain peer that
// accepts on the bench's own thread and then sends nothing (no serving
// thread whose polling would be counted); the switch counts of every
// thread over a quiet window, first with the module not started, then with
// it connected to the peer; what one reading of the counts costs in the
// same state, taken off each window; the row and the notes.
#include "bench_parts.h"

#include "bench_measure.h"
#include "module_loader.h"
#include "server_states.h"
#include "thread_switches.h"

#include <stdio.h>

namespace {

const DWORD kQuietMs = 10000;
// Long enough for the connect to end and the first receive to be armed.
const DWORD kSettleMs = 500;
const double kGoalExtraPerSecond = 1.0;
const double kMsPerSecond = 1000.0;
const int kRateDecimals = 2;
const int kSecondsDecimals = 1;

struct QuietWindow {
  SwitchSnapshot before;
  SwitchSnapshot after;
  SwitchDelta delta;
  // What one reading adds: the reading thread's own switches while it opens
  // and reads the files, more with more threads to read.
  uint64_t readCost = 0;
  double wallMs = 0.0;
  bool ok = false;
};

// The switches of the whole process while the host pumps its messages for
// ms; reference names the threads that are not the subject's own. A window
// holds the end of its first reading and the start of its last, about one
// reading's cost, which a reading straight after gives.
QuietWindow Measure(HostWindow &host, uint32_t pid, DWORD ms,
                    const SwitchSnapshot *reference) {
  QuietWindow w;
  const LARGE_INTEGER start = CounterNow();
  w.before = ReadSwitches(pid);
  host.Pump(ms);
  w.after = ReadSwitches(pid);
  w.wallMs = MsSince(start);
  const SwitchSnapshot again = ReadSwitches(pid);
  w.ok = w.before.ok && w.after.ok && again.ok;
  w.delta = Between(w.before, w.after, reference);
  w.readCost = Between(w.after, again, nullptr).total;
  return w;
}

double PerSecond(uint64_t count, double ms) {
  return ms > 0.0 ? static_cast<double>(count) * kMsPerSecond / ms : 0.0;
}

// The wake-ups of the window, its reading's cost taken off.
uint64_t Net(const QuietWindow &w) {
  return w.delta.total > w.readCost ? w.delta.total - w.readCost : 0;
}

std::string Rate(const QuietWindow &w) {
  return w.ok ? FormatValue(PerSecond(Net(w), w.wallMs), kRateDecimals)
              : "n/a";
}

std::string Failure(const QuietWindow &w) {
  const DWORD error = w.before.ok ? w.after.error : w.before.error;
  return "reading Z:\\proc\\PID\\task failed (error " +
         std::to_string(error) + ")";
}

} // namespace

void RunQuietBench(ResultTable &table, HostWindow &host,
                   const std::string &iniPath) {
  fprintf(stderr, "wake-ups while connected and quiet\n");
  DWORD error = 0;
  const uint32_t pid = OwnLinuxProcess(error);
  if (pid == 0) {
    AddRow(table, "wake-ups, connected and quiet (per s, all threads)", "n/a",
           "n/a", "<= baseline + 1 / s", false);
    AddNote(table, "quiet: no process under Z:\\proc maps this one's marker "
                   "(error " + std::to_string(error) + ").");
    return;
  }
  uint16_t port = 0;
  const SOCKET listener = ListenOnLoopback(port);

  const QuietWindow idle = Measure(host, pid, kQuietMs, nullptr);

  ConfigureModule(host, iniPath, kLoopbackHost, port);
  Module().start();
  const SOCKET peer = AcceptWithin(listener, kAcceptTimeoutMs);
  host.Pump(kSettleMs);
  const QuietWindow quiet = Measure(host, pid, kQuietMs, &idle.after);
  Module().stop();
  host.Clear();
  if (peer != INVALID_SOCKET) closesocket(peer);
  if (listener != INVALID_SOCKET) closesocket(listener);

  const bool ok = idle.ok && quiet.ok && peer != INVALID_SOCKET;
  const double moduleRate = PerSecond(Net(quiet), quiet.wallMs);
  const double idleRate = PerSecond(Net(idle), idle.wallMs);
  AddRow(table, "wake-ups, connected and quiet (per s, all threads)",
         Rate(quiet), Rate(idle), "<= baseline + 1 / s",
         ok && moduleRate <= idleRate + kGoalExtraPerSecond);
  if (!idle.ok || !quiet.ok) {
    AddNote(table, "quiet: " + Failure(idle.ok ? quiet : idle) + ".");
    return;
  }
  AddNote(table,
          "quiet: context switches (voluntary + nonvoluntary) of every thread "
          "of the process, from /proc/" + std::to_string(pid) +
              "/task/*/status through Z:, over " +
              FormatValue(quiet.wallMs / kMsPerSecond, kSecondsDecimals) +
              " s connected to a peer that sends nothing (" +
              (peer != INVALID_SOCKET ? "accepted" : "NOT accepted") +
              "); baseline = the same host, module not started, " +
              FormatValue(idle.wallMs / kMsPerSecond, kSecondsDecimals) +
              " s.");
  AddNote(table,
          "  threads: baseline " + std::to_string(idle.delta.threads) +
              ", module " + std::to_string(quiet.delta.threads) +
              "; the module's own " +
              std::to_string(quiet.delta.unlistedThreads) + " switched " +
              std::to_string(quiet.delta.ofUnlisted) + " times (" +
              FormatValue(PerSecond(quiet.delta.ofUnlisted, quiet.wallMs),
                          kRateDecimals) +
              " / s); switches in all: module " +
              std::to_string(quiet.delta.total) + ", baseline " +
              std::to_string(idle.delta.total) +
              ", less one reading of the counts: module " +
              std::to_string(quiet.readCost) + ", baseline " +
              std::to_string(idle.readCost) + ".");
  AddNote(table, "  Under Wine a thread also blocks for the reply of each "
                 "wineserver request it makes, and each such block counts; "
                 "wineserver's own wake-ups are counted by neither.");
}
