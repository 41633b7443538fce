// Map: the five states and how a repetition reaches each; one timed stop of
// the module or of the bare client; a state's repetitions summarised as a
// row; the servers each state needs; the forced-end row and the notes.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "connection/connection_limits.h"
#include "lifecycle/stop_bounds.h"
#include "module_loader.h"
#include "server_states.h"

#include <stdio.h>

namespace {

const int kRepetitions = 20;
// The module's stop sequence ends the worker by force after kStopWaitMs, so
// a stop that long means the force was used.
const double kForcedStopMs = kStopWaitMs;
const double kGoalMs = 100.0;
const char kGoalText[] = "< 100 ms";
const int kMsDecimals = 2;
// The bare client pauses between attempts like the module's first back-off.
const DWORD kBareRetryMs = kFirstRetryMs;
// The streaming server sends a line every millisecond; with the timer's
// rounding that is a line every 1 to 2 ms.
const DWORD kStreamIntervalMs = 1;
const char kStreamButton[] = "KEY_STREAM";

enum class Subject { Module, Bare };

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
  int forced = 0;
  // Repetitions in which the client was in the state when it was stopped.
  int inState = 0;
};

struct StopTally {
  int stops = 0;
  int moduleForced = 0;
  int bareForced = 0;
};

void TimeOneStop(Subject subject, const StopCase &c, TestServer &server,
                 uint16_t port, HostWindow &host, StopTimes &times) {
  const int acceptedBefore = server.Accepted();
  BareClient bare;
  if (subject == Subject::Module)
    Module().start();
  else
    StartBareClient(bare, port, kBareRetryMs, nullptr);

  bool inState = true;
  if (c.settle == Settle::AfterAccepted)
    inState = WaitAccepted(server, acceptedBefore, kAcceptTimeoutMs, host);
  if (c.settle != Settle::AtOnce)
    host.Pump(subject == Subject::Module ? c.moduleSettleMs : c.bareSettleMs);
  if (c.expectNoAccept) inState = server.Accepted() == acceptedBefore;

  const LARGE_INTEGER before = CounterNow();
  bool forced = false;
  if (subject == Subject::Module)
    Module().stop();
  else
    forced = StopBareClient(bare);
  const double ms = MsSince(before);

  if (subject == Subject::Module) forced = ms >= kForcedStopMs;
  times.ms.push_back(ms);
  if (forced) ++times.forced;
  if (inState) ++times.inState;
  host.Clear();
}

StopTimes TimeStops(Subject subject, const StopCase &c, TestServer &server,
                    uint16_t port, HostWindow &host) {
  StopTimes times;
  for (int i = 0; i < kRepetitions; ++i)
    TimeOneStop(subject, c, server, port, host, times);
  return times;
}

// Measures one state for the module and the bare client, adds its row and
// returns the module's times for the notes.
StopTimes MeasureCase(ResultTable &table, StopTally &tally, HostWindow &host,
                      const std::string &iniPath, const StopCase &c,
                      TestServer &server, uint16_t port) {
  fprintf(stderr, "  %s\n", c.figure);
  ConfigureModule(host, iniPath, kLoopbackHost, port);
  const StopTimes module = TimeStops(Subject::Module, c, server, port, host);
  const StopTimes bare = TimeStops(Subject::Bare, c, server, port, host);
  const double moduleMax = Maximum(module.ms);
  AddRow(table, c.figure,
         FormatPair(Median(module.ms), moduleMax, kMsDecimals),
         FormatPair(Median(bare.ms), Maximum(bare.ms), kMsDecimals), kGoalText,
         moduleMax < kGoalMs);
  tally.stops += kRepetitions;
  tally.moduleForced += module.forced;
  tally.bareForced += bare.forced;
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

  TestServer idle;
  const uint16_t idlePort = idle.Start();
  StopTimes t = MeasureCase(table, tally, host, iniPath, kConnectedIdle, idle,
                            idlePort);
  notes.push_back(InStateNote("connected idle", t));

  TestServer streaming;
  const uint16_t streamPort = streaming.Start();
  streaming.StartStreaming(kStreamButton, kStreamIntervalMs);
  t = MeasureCase(table, tally, host, iniPath, kStreaming, streaming,
                  streamPort);
  streaming.StopStreaming();
  notes.push_back(InStateNote("streaming", t));

  TestServer down;
  const uint16_t downPort = down.Start();
  down.StopListening();
  MeasureCase(table, tally, host, iniPath, kServerDown, down, downPort);

  FullServer full;
  StartFullServer(full);
  t = MeasureCase(table, tally, host, iniPath, kConnectBlocked, full.server,
                  full.port);
  const bool stillHangs = ConnectHangs(full.port);
  notes.push_back(std::string("  connect blocked: a probe connect hung ") +
                  (full.hangVerified ? "before" : "NOT before") + " and " +
                  (stillHangs ? "after" : "NOT after") +
                  " the stops; server accepts during them: " +
                  std::to_string(full.server.Accepted()));
  notes.push_back(InStateNote("connect blocked", t));
  CloseFullServer(full);

  MeasureCase(table, tally, host, iniPath, kAtOnce, idle, idlePort);

  const std::string of = " of " + std::to_string(tally.stops);
  AddRow(table, "RcStop, forced end used",
         std::to_string(tally.moduleForced) + of,
         std::to_string(tally.bareForced) + of, "0", tally.moduleForced == 0);
  AddNote(table, "RcStop: " + std::to_string(kRepetitions) +
                     " stops per state; baseline = a bare thread stopped by "
                     "event + closesocket + WaitForSingleObject.");
  for (const std::string &note : notes) AddNote(table, note);
}
