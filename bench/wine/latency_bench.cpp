// Map: connect the module and a bare host, each to a server of its own; in
// alternating blocks, a sender thread stamps and sends distinct buttons to
// one of them while the main thread only pumps messages; match every
// handled button to its send stamp; the p50 and p99 rows.
#include "bench_parts.h"

#include "bare_client.h"
#include "bench_measure.h"
#include "module_loader.h"
#include "server_states.h"

#include <stdio.h>
#include <stdlib.h>
#include <thread>

namespace {

// Fewer and slower than a flood: the module posts at most 100 buttons a
// second, and every event here must reach the host to be timed.
const int kEventsPerSubject = 1000;
// Alternating blocks spread any drift of the machine over both subjects.
const int kBlocks = 4;
const int kEventsPerBlock = kEventsPerSubject / kBlocks;
const DWORD kSpacingMs = 12;
// A block normally takes about kEventsPerBlock * kSpacingMs; a slow timer
// may stretch each spacing, so the bound allows several times that.
const DWORD kSpacingStretch = 4;
const DWORD kBlockMarginMs = 2000;
const DWORD kBlockTimeoutMs =
    kEventsPerBlock * kSpacingMs * kSpacingStretch + kBlockMarginMs;
const DWORD kSettleMs = 50;
const DWORD kBareRetryMs = 100;
// With Delay1 = Delay2 = 0 and distinct names, every event passes the
// repeat filter.
const int kNoDelay = 0;
const double kP50 = 0.50;
const double kP99 = 0.99;
// The typical event may cost the module a tenth more than the bare host;
// its tail may add at most half a millisecond to the bare host's.
const double kP50GoalRatio = 1.1;
const double kP99GoalExtraMs = 0.5;
const int kMsDecimals = 3;
const char kNamePrefix[] = "LAT";
const int kDecimalBase = 10;

struct Subject {
  TestServer server;
  HostWindow *window = nullptr;
  std::vector<LARGE_INTEGER> sentAt;
  int sent = 0;
};

struct LatencyResult {
  std::vector<double> ms;
  int unmatched = 0;
};

// Runs on its own thread: the stamp is taken right before the send.
void SendBlock(Subject *subject, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    const std::string line =
        TestServer::ButtonLine(kNamePrefix + std::to_string(i));
    subject->sentAt[i] = CounterNow();
    subject->server.Send(line);
    Sleep(kSpacingMs);
  }
}

void RunBlock(Subject &subject, int block) {
  const int first = block * kEventsPerBlock;
  std::thread sender(SendBlock, &subject, first, kEventsPerBlock);
  subject.window->WaitForButtons(first + kEventsPerBlock, kBlockTimeoutMs);
  sender.join();
  subject.sent += kEventsPerBlock;
}

LatencyResult Match(const Subject &subject) {
  LatencyResult result;
  std::vector<bool> seen(subject.sentAt.size(), false);
  const size_t prefixLength = sizeof kNamePrefix - 1;
  for (const Received &r : subject.window->Buttons()) {
    if (r.name.compare(0, prefixLength, kNamePrefix) != 0) continue;
    const long index =
        strtol(r.name.c_str() + prefixLength, nullptr, kDecimalBase);
    // A name handled twice means the sender's text was overwritten before
    // the host read it; such a pair cannot be timed.
    if (index < 0 || index >= subject.sent || seen[index]) {
      ++result.unmatched;
      continue;
    }
    seen[index] = true;
    result.ms.push_back(MsBetween(subject.sentAt[index], r.counter));
  }
  return result;
}

void AddLatencyRow(ResultTable &table, const char *figure, double module,
                   double bare, const char *goal, bool met) {
  AddRow(table, figure, FormatValue(module, kMsDecimals),
         FormatValue(bare, kMsDecimals), goal, met);
}

} // namespace

void RunLatencyBench(ResultTable &table, HostWindow &host,
                     const std::string &iniPath) {
  fprintf(stderr, "latency from send to window procedure\n");
  HostWindow bareWindow;
  Subject module;
  Subject bare;
  module.window = &host;
  bare.window = &bareWindow;
  module.sentAt.resize(kEventsPerSubject);
  bare.sentAt.resize(kEventsPerSubject);

  const uint16_t modulePort = module.server.Start();
  const uint16_t barePort = bare.server.Start();
  ConfigureModule(host, iniPath, kLoopbackHost, modulePort, kNoDelay, kNoDelay);
  Module().start();
  BareClient bareClient;
  StartBareClient(bareClient, barePort, kBareRetryMs, bareWindow.Handle());
  const bool connected =
      WaitAccepted(module.server, 0, kAcceptTimeoutMs, host) &&
      WaitAccepted(bare.server, 0, kAcceptTimeoutMs, host);
  host.Pump(kSettleMs);
  host.Clear();
  bareWindow.Clear();

  for (int block = 0; connected && block < kBlocks; ++block) {
    // The order within a pair alternates too.
    Subject &firstSubject = block % 2 == 0 ? module : bare;
    Subject &secondSubject = block % 2 == 0 ? bare : module;
    RunBlock(firstSubject, block);
    RunBlock(secondSubject, block);
  }

  const LatencyResult moduleResult = Match(module);
  const LatencyResult bareResult = Match(bare);
  Module().stop();
  StopBareClient(bareClient);
  // The bare client's queued buttons point into it: handle them first.
  host.Pump(kSettleMs);
  host.Clear();
  bareWindow.Clear();

  const double moduleP50 = Percentile(moduleResult.ms, kP50);
  const double bareP50 = Percentile(bareResult.ms, kP50);
  const double moduleP99 = Percentile(moduleResult.ms, kP99);
  const double bareP99 = Percentile(bareResult.ms, kP99);
  AddLatencyRow(table, "latency send to window, p50 (ms)", moduleP50, bareP50,
                "<= 1.1 x baseline",
                connected && moduleP50 <= kP50GoalRatio * bareP50);
  AddLatencyRow(table, "latency send to window, p99 (ms)", moduleP99, bareP99,
                "<= baseline + 0.5 ms",
                connected && moduleP99 <= bareP99 + kP99GoalExtraMs);
  AddNote(table,
          "latency: " + std::to_string(kEventsPerSubject) +
              " events each, ~" + std::to_string(kSpacingMs) +
              " ms apart, in alternating blocks of " +
              std::to_string(kEventsPerBlock) + "; timed: module " +
              std::to_string(moduleResult.ms.size()) + ", bare " +
              std::to_string(bareResult.ms.size()) + "; unmatched: module " +
              std::to_string(moduleResult.unmatched) + ", bare " +
              std::to_string(bareResult.unmatched) +
              (connected ? "" : " (a client did not connect)") + ".");
}
