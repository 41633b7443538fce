// Map: a fresh loopback listener of the bench for each round; the module's
// round (settings Host=127.0.0.1 and the listener's port, RcStart timed
// until it returns and until the listener's accept returns, then a button
// sent at once and timed until the host's window has it, RcStop); the bare
// round on the same listener (a socket and a blocking connect, timed the
// same way); twenty rounds of both, alternated so that both see the same
// machine; the rows.
//
// A dotted IPv4 address needs no name lookup, so the module's start should
// cost hardly more than the bare connect: the row shows how much it does.
#include "bench_parts.h"

#include "bench_measure.h"
#include "module_loader.h"
#include "server_states.h"
#include "test_server.h"

#include <stdio.h>

namespace {

const int kRounds = 20;
// Far above the few milliseconds either side takes on loopback, so a miss
// means no connection, not a slow one.
const DWORD kRoundTimeoutMs = kAcceptTimeoutMs;
// Lets whatever the module posted while it started be handled before the
// next round, so no round inherits another's messages.
const DWORD kDrainMs = 5;
const double kGoalMs = 10.0;
const char kGoalText[] = "median < 10 ms";
// What RcStart may hold the host's thread, and the first button's time
// after RcStart with the server up.
const double kReturnGoalMs = 1.5;
const char kReturnGoalText[] = "median <= 1.5 ms";
const double kButtonGoalMs = 4.0;
const char kButtonGoalText[] = "median <= 4 ms";
const int kMsDecimals = 2;

struct StartTimes {
  std::vector<double> moduleMs;
  // How long RcStart itself took to return in the same rounds: the rest of
  // moduleMs is the worker's part.
  std::vector<double> returnMs;
  // From RcStart to the host's window procedure holding the first button,
  // which the bench sends as soon as it has accepted the connection.
  std::vector<double> buttonMs;
  std::vector<double> bareMs;
  int moduleMissed = 0;
  int bareMissed = 0;
  // The OS error of the first call of the bench's own that failed, 0 when
  // none did.
  int firstError = 0;
};

void KeepError(StartTimes &times, int error) {
  if (times.firstError == 0) times.firstError = error;
}

// RcStart until the listener has the module's connection; the connection
// is closed again after RcStop.
void TimeModuleStart(SOCKET listener, uint16_t port, HostWindow &host,
                     const std::string &iniPath, int round,
                     StartTimes &times) {
  ConfigureModule(host, iniPath, kLoopbackHost, port);
  const LARGE_INTEGER startAt = CounterNow();
  Module().start();
  const double returnMs = MsSince(startAt);
  const SOCKET peer = AcceptWithin(listener, kRoundTimeoutMs);
  const double ms = MsSince(startAt);
  if (peer != INVALID_SOCKET) {
    // A name of the round's own: the repeat filter outlives the client,
    // and would drop the same name within Delay1 of the last round's.
    const std::string line =
        TestServer::ButtonLine("KEY_START_" + std::to_string(round));
    send(peer, line.data(), static_cast<int>(line.size()), 0);
    const std::vector<Received> &got = host.WaitForButtons(1, kRoundTimeoutMs);
    if (!got.empty()) times.buttonMs.push_back(MsBetween(startAt, got[0].counter));
  }
  Module().stop();
  host.Pump(kDrainMs);
  host.Clear();
  if (peer == INVALID_SOCKET) {
    KeepError(times, WSAGetLastError());
    ++times.moduleMissed;
    return;
  }
  times.moduleMs.push_back(ms);
  times.returnMs.push_back(returnMs);
  closesocket(peer);
}

// The same span for a client that does nothing but connect: from its
// socket to the listener's accept.
void TimeBareConnect(SOCKET listener, uint16_t port, StartTimes &times) {
  const LARGE_INTEGER startAt = CounterNow();
  const SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  if (client == INVALID_SOCKET) {
    KeepError(times, WSAGetLastError());
    ++times.bareMissed;
    return;
  }
  sockaddr_in address = LoopbackAddress(port);
  SOCKET peer = INVALID_SOCKET;
  if (connect(client, reinterpret_cast<sockaddr *>(&address),
              sizeof address) == 0)
    peer = AcceptWithin(listener, kRoundTimeoutMs);
  const double ms = MsSince(startAt);
  if (peer == INVALID_SOCKET) {
    KeepError(times, WSAGetLastError());
    ++times.bareMissed;
  } else {
    times.bareMs.push_back(ms);
    closesocket(peer);
  }
  closesocket(client);
}

StartTimes TimeRounds(HostWindow &host, const std::string &iniPath) {
  StartTimes times;
  for (int round = 0; round < kRounds; ++round) {
    uint16_t port = 0;
    const SOCKET listener = ListenOnLoopback(port);
    if (listener == INVALID_SOCKET) {
      KeepError(times, WSAGetLastError());
      ++times.moduleMissed;
      ++times.bareMissed;
      continue;
    }
    TimeModuleStart(listener, port, host, iniPath, round, times);
    TimeBareConnect(listener, port, times);
    closesocket(listener);
  }
  return times;
}

} // namespace

void RunStartConnectBench(ResultTable &table, HostWindow &host,
                          const std::string &iniPath) {
  fprintf(stderr, "RcStart to connected, Host=%s\n", kLoopbackHost);
  const StartTimes times = TimeRounds(host, iniPath);
  const double moduleMedian = Median(times.moduleMs);
  AddRow(table, "RcStart to accepted, Host=127.0.0.1 (median/max ms)",
         FormatPair(moduleMedian, Maximum(times.moduleMs), kMsDecimals),
         FormatPair(Median(times.bareMs), Maximum(times.bareMs), kMsDecimals),
         kGoalText, times.moduleMissed == 0 && moduleMedian < kGoalMs);
  const double returnMedian = Median(times.returnMs);
  AddRow(table, "RcStart on the host's thread, Host=127.0.0.1 (median/max ms)",
         FormatPair(returnMedian, Maximum(times.returnMs), kMsDecimals), "",
         kReturnGoalText, returnMedian <= kReturnGoalMs);
  const double buttonMedian = Median(times.buttonMs);
  AddRow(table, "RcStart to the first button, server up (median/max ms)",
         FormatPair(buttonMedian, Maximum(times.buttonMs), kMsDecimals), "",
         kButtonGoalText,
         times.buttonMs.size() == times.moduleMs.size() &&
             buttonMedian <= kButtonGoalMs);
  std::string note =
      "startconnect: " + std::to_string(kRounds) +
      " rounds, each on a new listener of the bench: the module (settings "
      "written and handed over first, then RcStart until accept returns, "
      "then RcStop), then the bare client (socket and connect until accept "
      "returns); RcStart itself returned after " +
      FormatPair(Median(times.returnMs), Maximum(times.returnMs),
                 kMsDecimals) +
      " ms (median/max); the first button came in " +
      std::to_string(times.buttonMs.size()) + " of " +
      std::to_string(times.moduleMs.size()) +
      " connected rounds; missed: module " + std::to_string(times.moduleMissed) +
      ", bare " + std::to_string(times.bareMissed);
  if (times.firstError != 0)
    note += "; first error " + std::to_string(times.firstError);
  AddNote(table, note + ".");
}
