// Map: the host's own messages (own_messages.h) timed while the server
// floods the module with distinct names for a few seconds, and for the same
// host with no module; how many of the module's posts the host got, and
// whether any name it read was not the one sent at that place.
#include "bench_parts.h"

#include "bench_measure.h"
#include "module_loader.h"
#include "own_messages.h"
#include "server_states.h"

#include <stdio.h>

#include <thread>

namespace {

const DWORD kFloodMs = 5000;
const DWORD kBatchEveryMs = 2;
const int kLinesPerBatch = 50;
const DWORD kDrainMs = 500;
const double kGoalMs = 20.0;
const int kMsDecimals = 2;

// Distinct names, batch after batch, for ms; returns what was sent.
std::vector<std::string> Flood(TestServer *server, DWORD ms) {
  std::vector<std::string> sent;
  const DWORD start = GetTickCount();
  for (int batch = 0; GetTickCount() - start < ms; ++batch) {
    const std::vector<std::string> names = server->SendDistinct(
        "FLOOD" + std::to_string(batch) + "_", kLinesPerBatch);
    sent.insert(sent.end(), names.begin(), names.end());
    Sleep(kBatchEveryMs);
  }
  return sent;
}

struct FloodRun {
  OwnMessages own;
  size_t posts = 0;
  size_t sent = 0;
  size_t wrong = 0;
};

FloodRun RunOnce(HostWindow &host, HWND ownWindow, TestServer *server) {
  FloodRun run;
  TimeOwnMessages(&run.own);
  host.Clear();
  std::vector<std::string> sent;
  std::thread own(PostOwn, ownWindow, kFloodMs, &run.own);
  std::thread flood([&] {
    if (server != nullptr) sent = Flood(server, kFloodMs);
  });
  host.Pump(kFloodMs + kDrainMs);
  own.join();
  flood.join();
  host.Pump(kDrainMs);
  TimeOwnMessages(nullptr);
  run.posts = host.Buttons().size();
  run.sent = sent.size();
  run.wrong = NamesOutOfOrder(host.Buttons(), sent);
  return run;
}

} // namespace

void RunFloodBench(ResultTable &table, HostWindow &host,
                   const std::string &iniPath) {
  fprintf(stderr, "host's own messages during a flood\n");
  HWND ownWindow = CreateOwnWindow();

  const FloodRun bare = RunOnce(host, ownWindow, nullptr);
  TestServer server;
  server.Start();
  ConfigureModule(host, iniPath, kLoopbackHost, server.Port(), 0, 0);
  Module().start();
  server.WaitClients(1, kDrainMs * 10);
  const FloodRun flooded = RunOnce(host, ownWindow, &server);
  Module().stop();
  host.Clear();
  DestroyWindow(ownWindow);

  const double maxMs = Maximum(flooded.own.waitedMs);
  AddRow(table, "host's own message wait in a flood, mean/max (ms)",
         FormatPair(Mean(flooded.own.waitedMs), maxMs, kMsDecimals),
         FormatPair(Mean(bare.own.waitedMs), Maximum(bare.own.waitedMs),
                    kMsDecimals),
         "max < 20 ms", maxMs < kGoalMs);
  AddRow(table, "names read wrong in a flood", std::to_string(flooded.wrong),
         "", "0", flooded.wrong == 0);
  AddNote(table, "flood: " + std::to_string(flooded.sent) +
                     " distinct names in " + std::to_string(kFloodMs / 1000) +
                     " s; the host got " + std::to_string(flooded.posts) +
                     " posts; own messages every " +
                     std::to_string(kOwnEveryMs) +
                     " ms from a thread, baseline = the same host, no module");
}
