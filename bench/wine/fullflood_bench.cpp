// Map: a buffer of prebuilt event lines (a few names, first presses); a
// sender thread that sends it to a plain peer's one client as fast as
// send() takes it, for a bounded time; the host's own messages
// (own_messages.h) timed meanwhile; the same flood to a bare blocking-recv
// reader that posts at the module's rate, then to the module (its lines
// read taken from its trace's "stopped:" line); the rows and the notes.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "flood_lines.h"
#include "host_files.h"
#include "module_loader.h"
#include "own_messages.h"
#include "server_states.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <thread>

namespace {

const DWORD kFloodMs = 4000;
// A send that the reader does not take within this ends the flood early.
const DWORD kSendTimeoutMs = 1000;
// Long enough for the reader to empty the socket buffers after the flood.
const DWORD kDrainMs = 1000;
const DWORD kSettleMs = 200;
const DWORD kBareRetryMs = 100;
// With no delays every line passes the repeat filter, and the post bound
// alone decides what reaches the host.
const int kNoDelay = 0;
const double kGoalRatio = 1.3;
const double kGoalSlackMs = 10.0;
// The load the wait goal is stated for; the module's run must reach it for
// the wait figure to speak of that load.
const double kGoalLoadLinesPerSecond = 700000.0;
const double kMsPerSecond = 1000.0;
const int kMsDecimals = 2;
const int kRateDecimals = 0;

struct Sent {
  uint64_t bytes = 0;
  double ms = 0.0;
  int error = 0; // of a send that failed, or 0
};

struct FullRun {
  OwnMessages own;
  Sent sent;
  bool connected = false;
  size_t posts = 0;
  uint64_t linesRead = 0;
};

struct Flood {
  std::string buffer;
  size_t lineLength = 0;
};

Flood BuildFlood() {
  Flood flood;
  flood.lineLength = TestServer::ButtonLine(kFloodNames[0]).size();
  flood.buffer = FloodBuffer(kFloodNameCount);
  return flood;
}

// The sending thread's body: the buffer, again and again, for ms.
void SendFlood(SOCKET peer, const Flood *flood, Sent *sent) {
  const LARGE_INTEGER start = CounterNow();
  const int size = static_cast<int>(flood->buffer.size());
  while (MsSince(start) < kFloodMs) {
    const int n = send(peer, flood->buffer.data(), size, 0);
    if (n <= 0) {
      sent->error = WSAGetLastError();
      break;
    }
    sent->bytes += static_cast<uint64_t>(n);
  }
  sent->ms = MsSince(start);
}

void RunFlood(HostWindow &host, HWND ownWindow, SOCKET peer,
              const Flood &flood, FullRun &run) {
  run.connected = peer != INVALID_SOCKET;
  if (!run.connected) return;
  const DWORD timeout = kSendTimeoutMs;
  setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO,
             reinterpret_cast<const char *>(&timeout), sizeof timeout);
  host.Pump(kSettleMs);
  host.Clear();
  TimeOwnMessages(&run.own);
  std::thread own(PostOwn, ownWindow, kFloodMs, &run.own);
  std::thread sender(SendFlood, peer, &flood, &run.sent);
  host.Pump(kFloodMs + kDrainMs);
  own.join();
  sender.join();
  host.Pump(kDrainMs);
  TimeOwnMessages(nullptr);
  run.posts = host.Buttons().size();
}

FullRun RunBare(HostWindow &host, HWND ownWindow, const Flood &flood) {
  FullRun run;
  uint16_t port = 0;
  const SOCKET listener = ListenOnLoopback(port);
  BareClient bare;
  StartBareClient(bare, port, kBareRetryMs, host.Handle(), true);
  const SOCKET peer = AcceptWithin(listener, kAcceptTimeoutMs);
  RunFlood(host, ownWindow, peer, flood, run);
  StopBareClient(bare);
  run.linesRead = bare.lines;
  // The bare client's queued buttons point into it: handle them first.
  host.Pump(kSettleMs);
  host.Clear();
  if (peer != INVALID_SOCKET) closesocket(peer);
  closesocket(listener);
  return run;
}

FullRun RunModule(HostWindow &host, HWND ownWindow, const Flood &flood,
                  const std::string &iniPath) {
  FullRun run;
  uint16_t port = 0;
  const SOCKET listener = ListenOnLoopback(port);
  const std::string tracePath = TestDirectory("fullflood") + "\\trace.txt";
  WriteFileText(iniPath, "[QuorvelClient]\r\nHost=" +
                             std::string(kLoopbackHost) +
                             "\r\nPort=" + std::to_string(port) +
                             "\r\nDelay1=" + std::to_string(kNoDelay) +
                             "\r\nDelay2=" + std::to_string(kNoDelay) +
                             "\r\nTrace=" + tracePath + "\r\n");
  HandOver(host.Handle(), Wide(iniPath).c_str());
  Module().start();
  const SOCKET peer = AcceptWithin(listener, kAcceptTimeoutMs);
  RunFlood(host, ownWindow, peer, flood, run);
  Module().stop();
  host.Clear();
  run.linesRead = LinesReadInTrace(tracePath);
  if (peer != INVALID_SOCKET) closesocket(peer);
  closesocket(listener);
  return run;
}

uint64_t LinesSent(const FullRun &run, const Flood &flood) {
  return run.sent.bytes / flood.lineLength;
}

double LinesPerSecond(const FullRun &run, const Flood &flood) {
  return run.sent.ms > 0.0
             ? static_cast<double>(LinesSent(run, flood)) * kMsPerSecond /
                   run.sent.ms
             : 0.0;
}

std::string ReadOfSent(const FullRun &run, const Flood &flood) {
  return std::to_string(run.linesRead) + " of " +
         std::to_string(LinesSent(run, flood));
}

std::string RunNote(const char *who, const FullRun &run) {
  return std::string(who) + " " + std::to_string(run.posts) + " posts, " +
         std::to_string(run.own.waitedMs.size()) + " own messages" +
         (run.connected ? "" : ", NOT connected") +
         (run.sent.error != 0
              ? ", a send failed (error " + std::to_string(run.sent.error) + ")"
              : "");
}

} // namespace

void RunFullFloodBench(ResultTable &table, HostWindow &host,
                       const std::string &iniPath) {
  fprintf(stderr, "host's own messages during a full-speed flood\n");
  HWND ownWindow = CreateOwnWindow();
  const Flood flood = BuildFlood();
  const FullRun bare = RunBare(host, ownWindow, flood);
  const FullRun module = RunModule(host, ownWindow, flood, iniPath);
  DestroyWindow(ownWindow);

  const double moduleMax = Maximum(module.own.waitedMs);
  const double bareMax = Maximum(bare.own.waitedMs);
  const bool bothRan = module.connected && bare.connected &&
                       !module.own.waitedMs.empty() &&
                       !bare.own.waitedMs.empty();
  AddRow(table, "host's own message wait, full-speed flood, mean/max (ms)",
         FormatPair(Mean(module.own.waitedMs), moduleMax, kMsDecimals),
         FormatPair(Mean(bare.own.waitedMs), bareMax, kMsDecimals),
         "max <= 1.3 x baseline + 10 ms",
         bothRan && moduleMax <= kGoalRatio * bareMax + kGoalSlackMs);
  const double moduleLoad = LinesPerSecond(module, flood);
  AddRow(table, "full-speed flood, lines sent per second",
         FormatValue(moduleLoad, kRateDecimals),
         FormatValue(LinesPerSecond(bare, flood), kRateDecimals),
         ">= 700000 (the load)",
         bothRan && moduleLoad >= kGoalLoadLinesPerSecond);
  AddRow(table, "full-speed flood, lines read", ReadOfSent(module, flood),
         ReadOfSent(bare, flood), "all sent",
         module.connected && module.linesRead == LinesSent(module, flood));
  AddNote(table,
          "full-speed flood: " + std::to_string(kFloodMs / 1000) +
              " s each, one send() after another of " +
              std::to_string(flood.buffer.size()) + " bytes (" +
              std::to_string(kFloodBufferLines) + " lines of " +
              std::to_string(kFloodNameCount) +
              " names) from a thread over loopback; Delay1 = Delay2 = 0; "
              "baseline = a blocking-recv thread in the same host posting at "
              "the module's bound (100 a second, burst 100); own messages "
              "every " + std::to_string(kOwnEveryMs) + " ms from a thread.");
  AddNote(table, "  " + RunNote("module", module) + "; " +
                     RunNote("baseline", bare) +
                     "; the module's lines read are its trace's.");
}
