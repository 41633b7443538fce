// Map: the five states and how a repetition reaches each; the host's
// other thread, whose SetEvent calls are timed while a stop runs; one timed
// stop of the module (its settings file watched, or in a folder that does
// not exist, so that nothing is watched) or of the bare client; a state's
// repetitions summarised as a row; the servers each state needs; the
// forced-end and stall rows and the notes.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "connection/connection_limits.h"
#include "host_files.h"
#include "lifecycle/stop_bounds.h"
#include "module_loader.h"
#include "server_states.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>

namespace {

const int kRepetitions = 60;
// The module's stop sequence ends the worker by force after kStopWaitMs, so
// a stop that long means the force was used.
const double kForcedStopMs = kStopWaitMs;
// A stop costs no more than a bare client's by a few ms, watch included.
const double kGoalMs = 5.0;
const char kGoalText[] = "<= 5 ms";
const int kMsDecimals = 2;
// The bare client pauses between attempts like the module's first back-off.
const DWORD kBareRetryMs = kFirstRetryMs;
// The streaming server sends a line every millisecond; with the timer's
// rounding that is a line every 1 to 2 ms.
const DWORD kStreamIntervalMs = 1;
const char kStreamButton[] = "KEY_STREAM";

// Module: its settings file in a folder it watches. NoWatch: the file in
// a folder that does not exist, so that the defaults apply (a server on
// the default port) and no folder is watched. Bare: the bare client.
enum class Subject { Module, NoWatch, Bare };
const uint16_t kDefaultPort = 8765;
const double kStallGoalMs = 5.0;
const char kStallGoalText[] = "< 5 ms";
// The other thread's pause between its timed calls while no stop runs.
const DWORD kPingerIdleMs = 1;
const DWORD kPingerEndMs = 5000;

// Another thread of the host, as a host's own threads are: while a stop
// runs it calls SetEvent over and over (one wineserver request each under
// Wine) and keeps the longest call, which is how long a stall of the
// wineserver held the host's threads.
struct Pinger {
  HANDLE thread = nullptr;
  HANDLE event = nullptr;
  std::atomic<bool> quit{false};
  std::atomic<bool> measuring{false};
  std::atomic<long> calls{0};
  std::atomic<double> longestMs{0.0};

  static DWORD WINAPI Run(LPVOID self) {
    Pinger &p = *static_cast<Pinger *>(self);
    while (!p.quit) {
      if (!p.measuring) {
        Sleep(kPingerIdleMs);
        continue;
      }
      const LARGE_INTEGER before = CounterNow();
      SetEvent(p.event);
      const double ms = MsSince(before);
      if (ms > p.longestMs) p.longestMs = ms;
      ++p.calls;
    }
    return 0;
  }
  void Start() {
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  // Begins timing, once the thread is surely in its loop of calls.
  void Begin() {
    longestMs = 0.0;
    const long before = calls;
    measuring = true;
    while (calls == before && thread != nullptr) SwitchToThread();
  }
  double End() {
    measuring = false;
    return longestMs;
  }
  ~Pinger() {
    quit = true;
    if (thread != nullptr) {
      WaitForSingleObject(thread, kPingerEndMs);
      CloseHandle(thread);
    }
    if (event != nullptr) CloseHandle(event);
  }
};

enum class Settle {
  // The server must accept the client first; the settle time runs after.
  AfterAccepted,
  // The settle time runs from the start; no connection is waited for.
  ForTime,
  // The stop comes straight after the start.
  AtOnce,
};

struct StopCase {
  const char *figure;
  Settle settle;
  DWORD moduleSettleMs;
  DWORD bareSettleMs;
  // The state holds only while the server accepts nobody.
  bool expectNoAccept;
};

// Long enough after the accept for the client to sit in its receive.
const DWORD kConnectedSettleMs = 20;
// Long enough for some dozens of streamed lines to arrive.
const DWORD kStreamSettleMs = 50;
// The module's attempts against a closed port fall at about 0, 100 and
// 300 ms, then it pauses 400 ms: at 350 ms it is surely between attempts.
const DWORD kModuleDownSettleMs = 350;
// The bare client retries every 100 ms, so 150 ms is mid-pause for it.
const DWORD kBareDownSettleMs = 150;
// The first connect starts at once and hangs; this leaves it hanging a while.
const DWORD kBlockedSettleMs = 100;
const DWORD kNoSettleMs = 0;

const StopCase kConnectedIdle = {"RcStop, connected idle (median/max ms)",
                                 Settle::AfterAccepted, kConnectedSettleMs,
                                 kConnectedSettleMs, false};
const StopCase kStreaming = {"RcStop, connected, streaming (median/max ms)",
                             Settle::AfterAccepted, kStreamSettleMs,
                             kStreamSettleMs, false};
const StopCase kServerDown = {"RcStop, server down (median/max ms)",
                              Settle::ForTime, kModuleDownSettleMs,
                              kBareDownSettleMs, false};
const StopCase kConnectBlocked = {"RcStop, connect blocked (median/max ms)",
                                  Settle::ForTime, kBlockedSettleMs,
                                  kBlockedSettleMs, true};
const StopCase kAtOnce = {"RcStop, at once after RcStart (median/max ms)",
                          Settle::AtOnce, kNoSettleMs, kNoSettleMs, false};

struct StopTimes {
  std::vector<double> ms;
  // The other thread's longest SetEvent during each stop.
  std::vector<double> stallMs;
  int forced = 0;
  // Repetitions in which the client was in the state when it was stopped.
  int inState = 0;
};

struct StopTally {
  int moduleStops = 0; // the module's, with its file watched or not
  int bareStops = 0;
  int moduleForced = 0;
  int bareForced = 0;
  std::vector<double> moduleStallMs, noWatchStallMs, bareStallMs;
};

void TimeOneStop(Subject subject, const StopCase &c, TestServer &server,
                 uint16_t port, HostWindow &host, Pinger &pinger,
                 StopTimes &times) {
  const int acceptedBefore = server.Accepted();
  BareClient bare;
  const bool module = subject != Subject::Bare;
  if (module)
    Module().start();
  else
    StartBareClient(bare, port, kBareRetryMs, nullptr);

  bool inState = true;
  if (c.settle == Settle::AfterAccepted)
    inState = WaitAccepted(server, acceptedBefore, kAcceptTimeoutMs, host);
  if (c.settle != Settle::AtOnce)
    host.Pump(module ? c.moduleSettleMs : c.bareSettleMs);
  if (c.expectNoAccept) inState = server.Accepted() == acceptedBefore;

  pinger.Begin();
  const LARGE_INTEGER before = CounterNow();
  bool forced = false;
  if (module)
    Module().stop();
  else
    forced = StopBareClient(bare);
  const double ms = MsSince(before);
  times.stallMs.push_back(pinger.End());

  if (module) forced = ms >= kForcedStopMs;
  times.ms.push_back(ms);
  if (forced) ++times.forced;
  if (inState) ++times.inState;
  host.Clear();
}

StopTimes TimeStops(Subject subject, const StopCase &c, TestServer &server,
                    uint16_t port, HostWindow &host, Pinger &pinger) {
  StopTimes times;
  for (int i = 0; i < kRepetitions; ++i)
    TimeOneStop(subject, c, server, port, host, pinger, times);
  return times;
}

void Append(std::vector<double> &to, const std::vector<double> &from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Measures one state for the module and the bare client (and the module
// with nothing watched, when a server of that state is on the default
// port), adds its row and returns the module's times for the notes.
StopTimes MeasureCase(ResultTable &table, StopTally &tally, HostWindow &host,
                      Pinger &pinger, const std::string &iniPath,
                      const StopCase &c, TestServer &server, uint16_t port,
                      TestServer *defaultServer) {
  fprintf(stderr, "  %s\n", c.figure);
  ConfigureModule(host, iniPath, kLoopbackHost, port);
  const StopTimes module =
      TimeStops(Subject::Module, c, server, port, host, pinger);
  const StopTimes bare = TimeStops(Subject::Bare, c, server, port, host, pinger);
  std::string noWatchText;
  if (defaultServer != nullptr) {
    const std::string nowhere =
        TestDirectory("bench") + "\\no such folder\\lifecycle.ini";
    HandOver(host.Handle(), Wide(nowhere).c_str());
    const StopTimes noWatch = TimeStops(Subject::NoWatch, c, *defaultServer,
                                        kDefaultPort, host, pinger);
    HandOver(host.Handle(), Wide(iniPath).c_str());
    noWatchText = "; no watch " + FormatPair(Median(noWatch.ms),
                                             Maximum(noWatch.ms), kMsDecimals);
    Append(tally.noWatchStallMs, noWatch.stallMs);
    tally.moduleForced += noWatch.forced;
    tally.moduleStops += kRepetitions;
  }
  const double moduleMax = Maximum(module.ms);
  AddRow(table, c.figure,
         FormatPair(Median(module.ms), moduleMax, kMsDecimals) + noWatchText,
         FormatPair(Median(bare.ms), Maximum(bare.ms), kMsDecimals), kGoalText,
         moduleMax <= kGoalMs);
  tally.moduleStops += kRepetitions;
  tally.bareStops += kRepetitions;
  tally.moduleForced += module.forced;
  tally.bareForced += bare.forced;
  Append(tally.moduleStallMs, module.stallMs);
  Append(tally.bareStallMs, bare.stallMs);
  return module;
}

std::string InStateNote(const char *state, const StopTimes &times) {
  return std::string("  ") + state + ": " + std::to_string(times.inState) +
         " of " + std::to_string(times.ms.size()) +
         " module stops found the client in the state";
}

} // namespace

void RunStopBench(ResultTable &table, HostWindow &host,
                  const std::string &iniPath) {
  fprintf(stderr, "RcStop durations\n");
  StopTally tally;
  std::vector<std::string> notes;
  Pinger pinger;
  pinger.Start();
  // The module with nothing watched runs on the defaults: its server is on
  // the default port, when that port is free.
  TestServer atDefault;
  TestServer *noWatch =
      atDefault.Start(kDefaultPort) == kDefaultPort ? &atDefault : nullptr;

  TestServer idle;
  const uint16_t idlePort = idle.Start();
  StopTimes t = MeasureCase(table, tally, host, pinger, iniPath,
                            kConnectedIdle, idle, idlePort, noWatch);
  notes.push_back(InStateNote("connected idle", t));

  TestServer streaming;
  const uint16_t streamPort = streaming.Start();
  streaming.StartStreaming(kStreamButton, kStreamIntervalMs);
  if (noWatch != nullptr)
    noWatch->StartStreaming(kStreamButton, kStreamIntervalMs);
  t = MeasureCase(table, tally, host, pinger, iniPath, kStreaming, streaming,
                  streamPort, noWatch);
  streaming.StopStreaming();
  if (noWatch != nullptr) noWatch->StopStreaming();
  notes.push_back(InStateNote("streaming", t));

  // At once after the start, while the default port still listens.
  MeasureCase(table, tally, host, pinger, iniPath, kAtOnce, idle, idlePort,
              noWatch);

  TestServer down;
  const uint16_t downPort = down.Start();
  down.StopListening();
  if (noWatch != nullptr) noWatch->StopListening();
  MeasureCase(table, tally, host, pinger, iniPath, kServerDown, down, downPort,
              noWatch);

  FullServer full;
  StartFullServer(full);
  t = MeasureCase(table, tally, host, pinger, iniPath, kConnectBlocked,
                  full.server, full.port, nullptr);
  const bool stillHangs = ConnectHangs(full.port);
  notes.push_back(std::string("  connect blocked: a probe connect hung ") +
                  (full.hangVerified ? "before" : "NOT before") + " and " +
                  (stillHangs ? "after" : "NOT after") +
                  " the stops; server accepts during them: " +
                  std::to_string(full.server.Accepted()));
  notes.push_back(InStateNote("connect blocked", t));
  CloseFullServer(full);

  AddRow(table, "RcStop, forced end used",
         std::to_string(tally.moduleForced) + " of " +
             std::to_string(tally.moduleStops),
         std::to_string(tally.bareForced) + " of " +
             std::to_string(tally.bareStops),
         "0", tally.moduleForced == 0);
  const double moduleStall = Maximum(tally.moduleStallMs);
  std::string noWatchStall;
  if (!tally.noWatchStallMs.empty())
    noWatchStall = "; no watch " + FormatPair(Median(tally.noWatchStallMs),
                                              Maximum(tally.noWatchStallMs),
                                              kMsDecimals);
  AddRow(table,
         "the host's other thread during RcStop, its longest SetEvent "
         "(median/max ms of the stops)",
         FormatPair(Median(tally.moduleStallMs), moduleStall, kMsDecimals) +
             noWatchStall,
         FormatPair(Median(tally.bareStallMs), Maximum(tally.bareStallMs),
                    kMsDecimals),
         kStallGoalText, moduleStall < kStallGoalMs);
  AddNote(table, "RcStop: " + std::to_string(kRepetitions) +
                     " stops per state; baseline = a bare thread stopped by "
                     "event + closesocket + WaitForSingleObject; no watch = "
                     "the module with its settings file in a folder that "
                     "does not exist (the defaults, a server on port " +
                     std::to_string(kDefaultPort) + ")" +
                     (noWatch != nullptr ? "" : ": NOT measured, the port "
                                                "was taken") +
                     ". Another thread of the host calls SetEvent over and "
                     "over while each stop runs.");
  for (const std::string &note : notes) AddNote(table, note);
}
