// Map: a flood of a fixed count of lines sent to the module from a thread;
// the CPU time of the module's own threads (every thread of the process
// but the host's and the bench's), read as the run ends; a run with the
// options dialog open on the host's thread and one without, taken in
// turns; the rows.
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
// sends of kFloodBufferLines lines, kSends of them.
const int kSends = 400;
const int kNoDelay = 0;
// Runs of each kind, taken in turns, so that a slow moment of the machine
// falls on both alike; the median of each is compared.
const int kRuns = 5;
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

double ThreadCpuMs(DWORD id) {
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
  if (thread == nullptr) return 0.0;
  FILETIME created, exited, kernel, user;
  double ms = 0.0;
  if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
    ms = FileTimeMs(kernel) + FileTimeMs(user);
  CloseHandle(thread);
  return ms;
}

// The CPU time so far of every thread of the process but those named: the
// module's worker (started with the run) and any thread of its own.
double OtherThreadsCpuMs(const std::vector<DWORD> &mine) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0.0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  double ms = 0.0;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    if (std::find(mine.begin(), mine.end(), entry.th32ThreadID) != mine.end())
      continue;
    ms += ThreadCpuMs(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return ms;
}

struct Run {
  double moduleCpuMs = 0.0; // the module's threads, start to end
  double hostCpuMs = 0.0;   // the host's thread over the same time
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
  run->moduleCpuMs =
      OtherThreadsCpuMs({hostThread, GetCurrentThreadId()});
  run->hostCpuMs = ThreadCpuMs(hostThread);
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
  const double before = OtherThreadsCpuMs({hostThread});
  const double hostBefore = ThreadCpuMs(hostThread);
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
  run.moduleCpuMs -= before;
  run.hostCpuMs -= hostBefore;
  run.linesRead = LinesReadInTrace(tracePath);
  closesocket(listener);
  return run;
}

double NsPerLine(double ms, uint64_t lines) {
  return lines != 0 ? ms * kNsPerMs / static_cast<double>(lines) : 0.0;
}

double MedianOf(const std::vector<Run> &runs, bool host) {
  std::vector<double> values;
  for (const Run &r : runs)
    values.push_back(NsPerLine(host ? r.hostCpuMs : r.moduleCpuMs,
                               r.linesRead));
  return Median(values);
}

std::string Each(const std::vector<Run> &runs) {
  std::string text;
  for (const Run &r : runs)
    text += (text.empty() ? "" : ", ") +
            FormatValue(NsPerLine(r.moduleCpuMs, r.linesRead), kNsDecimals) +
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
  const double quiet = MedianOf(without, false);
  const double looked = MedianOf(with, false);
  const double ratio = quiet > 0.0 ? looked / quiet : 0.0;
  const std::string kind = names == 1 ? "one press" : "a press a line";
  AddRow(table, "module's threads' CPU per line, " + kind +
                    ", dialog open / none (ns)",
         FormatValue(looked, kNsDecimals), FormatValue(quiet, kNsDecimals),
         "<= 1.05 x none", allSeen && allRead && ratio <= kGoalRatio);
  AddRow(table, "  the same, as a ratio", FormatValue(ratio, kRatioDecimals),
         "1", "<= 1.05", allSeen && allRead && ratio <= kGoalRatio);
  AddRow(table, "host thread's CPU per line, " + kind +
                    ", dialog open / none (ns)",
         FormatValue(MedianOf(with, true), kNsDecimals),
         FormatValue(MedianOf(without, true), kNsDecimals), "(measured)",
         true);
  AddNote(table, "dialog cost, " + kind + ": " + std::to_string(sent) +
                     " lines of " + std::to_string(names) +
                     (names == 1 ? " name" : " names") + " a run, sent at full speed; Delay1 = Delay2 = 0; " +
                     std::to_string(kRuns) +
                     " runs of each, in turns, medians; the module's threads "
                     "are every thread of the host process but the host's "
                     "and the bench's, read before RcStop.");
  AddNote(table, "  per run (ns a line), none: " + Each(without) +
                     "; dialog open: " + Each(with) +
                     (allSeen ? "" : "; a dialog was NOT seen") +
                     (allRead ? "" : "; NOT every line was read"));
}

void RunDialogBench(ResultTable &table, HostWindow &host,
                    const std::string &iniPath) {
  fprintf(stderr, "the live view's cost per line while a dialog looks\n");
  RunFloodOf(table, host, iniPath, kFloodNameCount);
  RunFloodOf(table, host, iniPath, 1);
}
