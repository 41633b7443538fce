// Map: a client connected once to a peer that sends floods of a fixed
// count of lines; the options dialog opened on the host's thread for one
// flood of a pair and closed for the other; the worker's own processor
// time over each flood (the Linux thread the module started that ran the
// most, in nanoseconds), its waits, its time a line; each pair's ratio,
// and their median and quartiles; the rows.
#include "bench_parts.h"

#include "bench_measure.h"
#include "flood_lines.h"
#include "host_files.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "server_states.h"
#include "thread_switches.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A fixed count of lines, so that each flood's worker does the same work:
// sends of kFloodBufferLines lines, kSends of them, about 0.15 s of the
// worker's time. The machine's speed for a thread changes now and then
// by as much as twice (a virtual machine's processor shared with other
// work): short floods, taken close together, find both floods of a pair
// at one speed more often than long ones.
const int kSends = 200;
const int kNoDelay = 0;
// Pairs of floods, one with the dialog and one without, the pair's first
// alternating: a slow moment of the machine falls on both floods of a
// pair, and a drift over the set on neither kind alone. Each pair's ratio
// is one sample; their median and quartiles are reported. A few clients,
// each its own placement of the record in memory.
const int kClients = 3;
const int kPairsPerClient = 15;
// The peer's send buffer: large enough that the sender stays ahead of the
// worker, so that each of its receives finds its buffer's worth of lines
// waiting (the worker's time a line depends most on how many lines a
// receive finds, and on how often it waits for more).
const int kPeerSendBuffer = 4 << 20;
// After the stop, for the host's queue to empty.
const DWORD kSettleMs = 300;
// The view is watched from before the dialog shows until just after it
// has gone.
const DWORD kDialogSettleMs = 100;
const DWORD kDialogFindMs = 10000;
const DWORD kPollMs = 20;
// The sockets are drained once the worker's time has stopped growing for
// two polls; never longer than the bound.
const DWORD kDrainPollMs = 50;
const uint64_t kIdleGrowthNs = 1000000; // 1 ms a poll: a wait's wake-ups
const DWORD kDrainBoundMs = 5000;
const DWORD kReadyBoundMs = 5000;
const char kDialogCaption[] = QC_OPTIONS_CAPTION;
const double kFileTimeUnitsPerMs = 10000.0;
const double kNsPerMs = 1e6;
const double kGoalRatio = 1.05;
const double kLowerQuartile = 0.25;
const double kUpperQuartile = 0.75;
const int kNsDecimals = 1;
const int kRatioDecimals = 3;
const int kPerLineDecimals = 4;

double FileTimeMs(const FILETIME &time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / kFileTimeUnitsPerMs;
}

// A thread's processor time by the system's count (under Wine in ticks of
// 10 ms, too coarse for a few per cent of a run's worker; the host thread's
// is read so).
double ThreadCpuMs(DWORD id) {
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
  if (thread == nullptr) return 0.0;
  double ms = 0.0;
  FILETIME created, exited, kernel, user;
  if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
    ms = FileTimeMs(kernel) + FileTimeMs(user);
  CloseHandle(thread);
  return ms;
}

// The thread born since before that ran the most: the module's worker,
// which reads and judges every line (the trace writer and a lookup's
// thread run a few milliseconds at most). Null when none was born.
const ThreadSwitches *BusiestBorn(const SwitchSnapshot &before,
                                  const SwitchSnapshot &now) {
  const ThreadSwitches *busiest = nullptr;
  for (const ThreadSwitches &t : now.threads) {
    bool born = true;
    for (const ThreadSwitches &b : before.threads)
      born = born && b.linuxThreadId != t.linuxThreadId;
    if (born && (busiest == nullptr || t.cpuNs > busiest->cpuNs))
      busiest = &t;
  }
  return busiest;
}

// One flood of the set: the worker's time over it and its waits.
struct Chunk {
  uint64_t workerNs = 0;       // the worker's processor time, all of it
  uint64_t workerSwitches = 0; // the times it gave up the processor
  double hostCpuMs = 0.0;      // the host's thread over the same time
  bool dialog = false;
  bool whole = false; // the worker seen throughout, the dialog as meant
};

// What the host's thread and the bench's thread share in a client's run.
struct Shared {
  uint32_t pid = 0;
  SOCKET listener = INVALID_SOCKET;
  const std::string *buffer = nullptr;
  DWORD hostThread = 0;
  SwitchSnapshot before; // taken once this thread runs: it is not born
  std::vector<Chunk> chunks;
  bool connected = false;
  // The bench's thread asks for the dialog; the host's thread opens it
  // and stays in its loop until the bench's thread closes it.
  std::atomic<bool> ready{false}, wantDialog{false}, done{false};
};

// The worker as it is now, the thread born since before that ran the most.
bool WorkerNow(const Shared &s, ThreadSwitches &worker) {
  const SwitchSnapshot now = ReadSwitches(s.pid);
  const ThreadSwitches *busiest = BusiestBorn(s.before, now);
  if (busiest != nullptr) worker = *busiest;
  return busiest != nullptr;
}

// Waits, after a flood, until the worker's time stops growing for two
// polls in a row (one might be a moment the machine did not run it): it
// has read what the sockets held. False when it cannot be seen or it ran
// on.
bool Drained(const Shared &s, ThreadSwitches &last) {
  const int kStillPolls = 2;
  int still = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kDrainBoundMs) {
    Sleep(kDrainPollMs);
    ThreadSwitches now = {};
    if (!WorkerNow(s, now) || now.linuxThreadId != last.linuxThreadId)
      return false;
    still = now.cpuNs - last.cpuNs < kIdleGrowthNs ? still + 1 : 0;
    // The worker's time as the last lines left it, not its idle wakes'.
    if (still == 1 || still == 0) last = now;
    if (still == kStillPolls) return true;
  }
  return false;
}

HWND VisibleDialog() {
  const HWND window = FindWindowA(nullptr, kDialogCaption);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// The dialog opened by the host's thread, or closed, and seen so.
HWND SetDialog(Shared &s, bool open) {
  s.wantDialog.store(open);
  HWND window = VisibleDialog();
  if (!open && window != nullptr) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  const DWORD start = GetTickCount();
  while (((window = VisibleDialog()) != nullptr) != open &&
         GetTickCount() - start < kDialogFindMs)
    Sleep(kPollMs);
  Sleep(kDialogSettleMs);
  return window;
}

// One flood with the dialog open or not, from the worker's time before it
// to its time once the sockets are drained.
Chunk Flood(Shared &s, SOCKET peer, bool dialog) {
  Chunk chunk;
  chunk.dialog = dialog;
  const bool dialogAsMeant = (SetDialog(s, dialog) != nullptr) == dialog;
  ThreadSwitches before = {};
  if (!WorkerNow(s, before)) return chunk;
  const double hostBefore = ThreadCpuMs(s.hostThread);
  const int size = static_cast<int>(s.buffer->size());
  for (int i = 0; i < kSends; ++i)
    if (send(peer, s.buffer->data(), size, 0) != size) return chunk;
  ThreadSwitches after = before;
  chunk.whole = Drained(s, after) && dialogAsMeant;
  chunk.workerNs = after.cpuNs - before.cpuNs;
  chunk.workerSwitches = after.switches - before.switches;
  chunk.hostCpuMs = ThreadCpuMs(s.hostThread) - hostBefore;
  return chunk;
}

// The bench's side of a client's run, on a thread of its own, started
// before the module so that it is not taken for one of the module's
// threads: the connection accepted, then pairs of floods, one with the
// dialog open and one without, the pair's first alternating.
void Drive(Shared *s, int pairs) {
  s->before = ReadSwitches(s->pid);
  s->ready.store(true);
  const SOCKET peer = AcceptWithin(s->listener, kAcceptTimeoutMs);
  s->connected = peer != INVALID_SOCKET;
  if (s->connected) {
    setsockopt(peer, SOL_SOCKET, SO_SNDBUF,
               reinterpret_cast<const char *>(&kPeerSendBuffer),
               sizeof kPeerSendBuffer);
    // A first flood unmeasured: the worker is then by far the busiest of
    // the module's threads, and the caches hold what the lines touch.
    Flood(*s, peer, false);
    for (int i = 0; i < pairs; ++i) {
      const bool dialogFirst = i % 2 != 0;
      s->chunks.push_back(Flood(*s, peer, dialogFirst));
      s->chunks.push_back(Flood(*s, peer, !dialogFirst));
    }
    SetDialog(*s, false);
    closesocket(peer);
  }
  s->done.store(true);
}

// A client started, pairs floods of each kind sent to it, the client
// stopped; the lines it read, from its trace.
uint64_t RunClient(HostWindow &host, uint32_t pid, const std::string &buffer,
                   int pairs, const std::string &iniPath,
                   std::vector<Chunk> &chunks, bool &connected) {
  Shared s;
  uint16_t port = 0;
  s.pid = pid;
  s.listener = ListenOnLoopback(port);
  s.buffer = &buffer;
  s.hostThread = GetCurrentThreadId();
  const std::string tracePath = TestDirectory("dialogcost") + "\\trace.txt";
  WriteFileText(iniPath, "[QuorvelClient]\r\nHost=" +
                             std::string(kLoopbackHost) +
                             "\r\nPort=" + std::to_string(port) +
                             "\r\nDelay1=" + std::to_string(kNoDelay) +
                             "\r\nDelay2=" + std::to_string(kNoDelay) +
                             "\r\nTrace=" + tracePath + "\r\n");
  HandOver(host.Handle(), Wide(iniPath).c_str());
  std::thread driver(Drive, &s, pairs);
  const DWORD start = GetTickCount();
  while (!s.ready.load() && GetTickCount() - start < kReadyBoundMs)
    host.Pump(kPollMs);
  Module().start();
  while (!s.done.load()) {
    if (s.wantDialog.load()) Module().showDialog(nullptr);
    host.Pump(kPollMs);
  }
  driver.join();
  Module().stop();
  host.Pump(kSettleMs);
  host.Clear();
  closesocket(s.listener);
  chunks.insert(chunks.end(), s.chunks.begin(), s.chunks.end());
  connected = s.connected;
  return LinesReadInTrace(tracePath);
}

double NsPerLine(double ns, uint64_t lines) {
  return lines != 0 ? ns / static_cast<double>(lines) : 0.0;
}

const uint64_t kFloodLines = static_cast<uint64_t>(kFloodBufferLines) * kSends;

double WorkerNs(const Chunk &c) {
  return NsPerLine(static_cast<double>(c.workerNs), kFloodLines);
}

// The host thread's time is counted in ticks of 10 ms, a flood's about
// one: the floods of a kind are summed.
double HostNsOf(const std::vector<Chunk> &chunks, bool dialog) {
  double ms = 0.0;
  uint64_t lines = 0;
  for (const Chunk &c : chunks)
    if (c.dialog == dialog) {
      ms += c.hostCpuMs;
      lines += kFloodLines;
    }
  return NsPerLine(ms * kNsPerMs, lines);
}

double SwitchesPerLine(const Chunk &c) {
  return NsPerLine(static_cast<double>(c.workerSwitches), kFloodLines);
}

template <typename Of>
std::vector<double> Values(const std::vector<Chunk> &chunks, bool dialog,
                           Of of) {
  std::vector<double> values;
  for (const Chunk &c : chunks)
    if (c.dialog == dialog) values.push_back(of(c));
  return values;
}

std::string Each(const std::vector<double> &values, int decimals) {
  std::string text;
  for (double v : values)
    text += (text.empty() ? "" : ", ") + FormatValue(v, decimals);
  return text;
}

std::string Quartiles(const std::vector<double> &values, int decimals) {
  return FormatValue(Percentile(values, kLowerQuartile), decimals) + "-" +
         FormatValue(Percentile(values, kUpperQuartile), decimals);
}

} // namespace

// Floods of names names (1: one long press; more: every line a press of
// its own, the status record's dearest case), with and without a dialog.
void RunFloodOf(ResultTable &table, HostWindow &host, uint32_t pid,
                const std::string &iniPath, int names) {
  const std::string buffer = FloodBuffer(names);
  std::vector<Chunk> chunks;
  bool valid = true;
  for (int c = 0; c < kClients; ++c) {
    bool connected = false;
    const size_t first = chunks.size();
    const uint64_t read = RunClient(host, pid, buffer, kPairsPerClient,
                                    iniPath, chunks, connected);
    // Every line sent was read, the unmeasured first flood's too.
    valid = valid && connected &&
            read == kFloodLines * (2 * kPairsPerClient + 1) &&
            chunks.size() - first == 2 * kPairsPerClient;
  }
  std::vector<double> ratios;
  for (size_t i = 0; i + 1 < chunks.size(); i += 2) {
    const Chunk &looked = chunks[i].dialog ? chunks[i] : chunks[i + 1];
    const Chunk &quiet = chunks[i].dialog ? chunks[i + 1] : chunks[i];
    valid = valid && looked.whole && quiet.whole && looked.dialog != quiet.dialog;
    ratios.push_back(WorkerNs(quiet) > 0.0 ? WorkerNs(looked) / WorkerNs(quiet)
                                           : 0.0);
  }
  const double ratio = Median(ratios);
  const std::string kind = names == 1 ? "one press" : "a press a line";
  const std::vector<double> quietNs = Values(chunks, false, WorkerNs);
  const std::vector<double> lookedNs = Values(chunks, true, WorkerNs);
  AddRow(table, "worker's CPU per line, " + kind + ", dialog open / none (ns)",
         FormatValue(Median(lookedNs), kNsDecimals),
         FormatValue(Median(quietNs), kNsDecimals), "<= 1.05 x none",
         valid && ratio <= kGoalRatio);
  AddRow(table, "  the same, median of the pairs' ratios (quartiles " +
                    Quartiles(ratios, kRatioDecimals) + ")",
         FormatValue(ratio, kRatioDecimals), "1", "<= 1.05",
         valid && ratio <= kGoalRatio);
  AddRow(table, "  the worker's waits per line, dialog open / none",
         FormatValue(Median(Values(chunks, true, SwitchesPerLine)),
                     kPerLineDecimals),
         FormatValue(Median(Values(chunks, false, SwitchesPerLine)),
                     kPerLineDecimals),
         "(measured)", true);
  AddRow(table, "host thread's CPU per line, " + kind +
                    ", dialog open / none (ns)",
         FormatValue(HostNsOf(chunks, true), 0),
         FormatValue(HostNsOf(chunks, false), 0), "(measured, all floods)",
         true);
  AddNote(table,
          "dialog cost, " + kind + ": floods of " +
              std::to_string(kFloodLines) + " lines of " +
              std::to_string(names) + (names == 1 ? " name" : " names") +
              ", sent at full speed (the peer's send buffer 4 MiB); "
              "Delay1 = Delay2 = 0; " + std::to_string(kClients) +
              " clients, each connected once and sent one flood unmeasured, "
              "then " + std::to_string(kPairsPerClient) +
              " pairs of floods, one with the dialog open and one without, "
              "the first of a pair alternating; the worker is the module's "
              "thread that ran the most, its time the Linux thread's "
              "(schedstat) from before a flood to its drained socket" +
              (valid ? "" : "; NOT every flood was whole"));
  AddNote(table, "  per pair, worker ns a line, none: " + Each(quietNs, 1) +
                     "; dialog open: " + Each(lookedNs, 1) +
                     "; ratios: " + Each(ratios, kRatioDecimals) +
                     "; waits a line, none: " +
                     Each(Values(chunks, false, SwitchesPerLine),
                          kPerLineDecimals) +
                     "; dialog open: " +
                     Each(Values(chunks, true, SwitchesPerLine),
                          kPerLineDecimals));
}

void RunDialogBench(ResultTable &table, HostWindow &host,
                    const std::string &iniPath) {
  fprintf(stderr, "the live view's cost per line while a dialog looks\n");
  DWORD error = 0;
  const uint32_t pid = OwnLinuxProcess(error);
  if (pid == 0) {
    AddRow(table, "worker's CPU per line, dialog open / none",
           "no Linux thread times (error " + std::to_string(error) + ")", "",
           "<= 1.05 x none", false);
    return;
  }
  RunFloodOf(table, host, pid, iniPath, kFloodNameCount);
  RunFloodOf(table, host, pid, iniPath, 1);
}
