// Map: a flood of a fixed count of lines sent to the module from a thread;
// the CPU time of the module's own threads, all and in user mode (every
// thread of the process but the host's and the bench's), read as the run
// ends; a run with the options dialog open on the host's thread and one
// without, taken in turns; the rows.
#include "bench_parts.h"

#include "bench_measure.h"
#include "flood_lines.h"
#include "host_files.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "server_states.h"

#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A fixed count of lines, so that each run's worker does the same work:
// sends of kFloodBufferLines lines, kSends of them. Wine counts a thread's
// time in ticks of 10 ms: over 1.6 M lines a tick is 6 ns a line.
const int kSends = 800;
const int kNoDelay = 0;
// Runs of each kind, taken in turns, so that a slow moment of the machine
// falls on both alike; the median of each is compared. A run's time a line
// depends most on how many lines each receive finds (the sender and the
// worker race), which varies from run to run by a tenth and more: the
// median of many runs tells a few per cent, a longer run does not.
const int kRuns = 9;
// Long enough for the worker to read what the sockets still hold.
const DWORD kDrainMs = 1500;
const DWORD kSettleMs = 300;
const DWORD kDialogFindMs = 10000;
const DWORD kPollMs = 20;
const char kDialogCaption[] = QC_OPTIONS_CAPTION;
const double kFileTimeUnitsPerMs = 10000.0;
const double kNsPerMs = 1e6;
const double kGoalRatio = 1.05;
const int kNsDecimals = 0;
const int kRatioDecimals = 3;

double FileTimeMs(const FILETIME &time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / kFileTimeUnitsPerMs;
}

// A thread's CPU time, all of it and the part in user mode: the module's
// own code runs there, while the system's part (the receives, the posts)
// is the same work with a dialog or without and varies the most.
struct CpuMs {
  double all = 0.0, user = 0.0;
};

CpuMs ThreadCpuMs(DWORD id) {
  CpuMs ms;
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
  if (thread == nullptr) return ms;
  FILETIME created, exited, kernel, user;
  if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
    ms.user = FileTimeMs(user);
    ms.all = FileTimeMs(kernel) + ms.user;
  }
  CloseHandle(thread);
  return ms;
}

// The CPU time so far of every thread of the process but those named: the
// module's worker (started with the run) and any thread of its own.
CpuMs OtherThreadsCpuMs(const std::vector<DWORD> &mine) {
  CpuMs ms;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ms;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    if (std::find(mine.begin(), mine.end(), entry.th32ThreadID) != mine.end())
      continue;
    const CpuMs thread = ThreadCpuMs(entry.th32ThreadID);
    ms.all += thread.all;
    ms.user += thread.user;
  }
  CloseHandle(snapshot);
  return ms;
}

struct Run {
  CpuMs module;           // the module's threads, start to end
  double hostCpuMs = 0.0; // the host's thread over the same time
  uint64_t linesRead = 0;
  bool connected = false;
  bool dialogSeen = false;
};

// The bench's side of a run, on a thread of its own: the dialog found (when
// one is to be open), the flood sent, the sockets drained, the threads'
// times read while the worker still runs, the dialog closed.
void Drive(SOCKET listener, const std::string *buffer, bool dialog,
           DWORD hostThread, Run *run, std::atomic<bool> *done) {
  HWND window = nullptr;
  if (dialog) {
    const DWORD start = GetTickCount();
    while (((window = FindWindowA(nullptr, kDialogCaption)) == nullptr ||
            !IsWindowVisible(window)) &&
           GetTickCount() - start < kDialogFindMs)
      Sleep(kPollMs);
    run->dialogSeen = window != nullptr;
  }
  const SOCKET peer = AcceptWithin(listener, kAcceptTimeoutMs);
  run->connected = peer != INVALID_SOCKET;
  if (run->connected) {
    Sleep(kSettleMs);
    const int size = static_cast<int>(buffer->size());
    for (int i = 0; i < kSends; ++i)
      if (send(peer, buffer->data(), size, 0) != size) break;
    Sleep(kDrainMs);
  }
  run->module = OtherThreadsCpuMs({hostThread, GetCurrentThreadId()});
  run->hostCpuMs = ThreadCpuMs(hostThread).all;
  if (window != nullptr) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  if (peer != INVALID_SOCKET) closesocket(peer);
  done->store(true);
}

Run RunOnce(HostWindow &host, const std::string &buffer, bool dialog,
            const std::string &iniPath) {
  Run run;
  uint16_t port = 0;
  const SOCKET listener = ListenOnLoopback(port);
  const std::string tracePath = TestDirectory("dialogcost") + "\\trace.txt";
  WriteFileText(iniPath, "[QuorvelClient]\r\nHost=" +
                             std::string(kLoopbackHost) +
                             "\r\nPort=" + std::to_string(port) +
                             "\r\nDelay1=" + std::to_string(kNoDelay) +
                             "\r\nDelay2=" + std::to_string(kNoDelay) +
                             "\r\nTrace=" + tracePath + "\r\n");
  HandOver(host.Handle(), Wide(iniPath).c_str());
  // The threads that are the bench's, not the module's, before it starts.
  const DWORD hostThread = GetCurrentThreadId();
  const CpuMs before = OtherThreadsCpuMs({hostThread});
  const double hostBefore = ThreadCpuMs(hostThread).all;
  Module().start();
  std::atomic<bool> done{false};
  std::thread driver(Drive, listener, &buffer, dialog, hostThread, &run,
                     &done);
  if (dialog) Module().showDialog(nullptr);
  while (!done.load()) host.Pump(kPollMs);
  driver.join();
  Module().stop();
  host.Pump(kSettleMs);
  host.Clear();
  run.module.all -= before.all;
  run.module.user -= before.user;
  run.hostCpuMs -= hostBefore;
  run.linesRead = LinesReadInTrace(tracePath);
  closesocket(listener);
  return run;
}

double NsPerLine(double ms, uint64_t lines) {
  return lines != 0 ? ms * kNsPerMs / static_cast<double>(lines) : 0.0;
}

// What a run's figure is taken of.
enum Figure { kModuleAll, kModuleUser, kHostThread };

double NsOf(const Run &r, Figure figure) {
  const double ms = figure == kModuleAll    ? r.module.all
                    : figure == kModuleUser ? r.module.user
                                            : r.hostCpuMs;
  return NsPerLine(ms, r.linesRead);
}

double MedianOf(const std::vector<Run> &runs, Figure figure) {
  std::vector<double> values;
  for (const Run &r : runs) values.push_back(NsOf(r, figure));
  return Median(values);
}

double FastestOf(const std::vector<Run> &runs, Figure figure) {
  double fastest = 0.0;
  for (const Run &r : runs)
    if (fastest == 0.0 || NsOf(r, figure) < fastest) fastest = NsOf(r, figure);
  return fastest;
}

double RatioOf(double looked, double quiet) {
  return quiet > 0.0 ? looked / quiet : 0.0;
}

std::string Each(const std::vector<Run> &runs, Figure figure) {
  std::string text;
  for (const Run &r : runs)
    text += (text.empty() ? "" : ", ") +
            FormatValue(NsOf(r, figure), kNsDecimals) +
            (r.connected ? "" : " (NOT connected)") +
            (r.linesRead == 0 ? " (no lines)" : "");
  return text;
}

} // namespace

// One flood of names names (1: one long press; more: every line a press
// of its own, the status record's dearest case), with and without a dialog.
void RunFloodOf(ResultTable &table, HostWindow &host,
                const std::string &iniPath, int names) {
  const std::string buffer = FloodBuffer(names);
  std::vector<Run> without, with;
  bool allSeen = true, allRead = true;
  const uint64_t sent = static_cast<uint64_t>(kFloodBufferLines) * kSends;
  for (int i = 0; i < kRuns; ++i) {
    without.push_back(RunOnce(host, buffer, false, iniPath));
    with.push_back(RunOnce(host, buffer, true, iniPath));
    allSeen = allSeen && with.back().dialogSeen;
    allRead = allRead && without.back().linesRead == sent &&
              with.back().linesRead == sent;
  }
  const bool valid = allSeen && allRead;
  const double quiet = MedianOf(without, kModuleAll);
  const double looked = MedianOf(with, kModuleAll);
  const double ratio = RatioOf(looked, quiet);
  const double fastestRatio =
      RatioOf(FastestOf(with, kModuleAll), FastestOf(without, kModuleAll));
  const std::string kind = names == 1 ? "one press" : "a press a line";
  AddRow(table, "module's threads' CPU per line, " + kind +
                    ", dialog open / none (ns)",
         FormatValue(looked, kNsDecimals), FormatValue(quiet, kNsDecimals),
         "<= 1.05 x none", valid && ratio <= kGoalRatio);
  AddRow(table, "  the same, as a ratio", FormatValue(ratio, kRatioDecimals),
         "1", "<= 1.05", valid && ratio <= kGoalRatio);
  // Some runs take half the time a line (their receives find more lines):
  // the fastest runs say how the race went more than what a dialog costs.
  AddRow(table, "  the same, fastest runs, as a ratio",
         FormatValue(fastestRatio, kRatioDecimals), "1", "(measured)", true);
  AddRow(table, "  of it in user mode (ns)",
         FormatValue(MedianOf(with, kModuleUser), kNsDecimals),
         FormatValue(MedianOf(without, kModuleUser), kNsDecimals),
         "(measured)", true);
  AddRow(table, "host thread's CPU per line, " + kind +
                    ", dialog open / none (ns)",
         FormatValue(MedianOf(with, kHostThread), kNsDecimals),
         FormatValue(MedianOf(without, kHostThread), kNsDecimals),
         "(measured)", true);
  AddNote(table, "dialog cost, " + kind + ": " + std::to_string(sent) +
                     " lines of " + std::to_string(names) +
                     (names == 1 ? " name" : " names") + " a run, sent at full speed; Delay1 = Delay2 = 0; " +
                     std::to_string(kRuns) +
                     " runs of each, in turns, medians and fastest; the module's threads "
                     "are every thread of the host process but the host's "
                     "and the bench's, read before RcStop.");
  AddNote(table, "  per run (ns a line), none: " + Each(without, kModuleAll) +
                     "; dialog open: " + Each(with, kModuleAll) +
                     "; in user mode, none: " + Each(without, kModuleUser) +
                     "; dialog open: " + Each(with, kModuleUser) +
                     (allSeen ? "" : "; a dialog was NOT seen") +
                     (allRead ? "" : "; NOT every line was read"));
}

void RunDialogBench(ResultTable &table, HostWindow &host,
                    const std::string &iniPath) {
  fprintf(stderr, "the live view's cost per line while a dialog looks\n");
  RunFloodOf(table, host, iniPath, kFloodNameCount);
  RunFloodOf(table, host, iniPath, 1);
}
