// Map: a host window whose own timer-like messages (one every 20 ms, from
// a thread of its own) carry their post time; a flood of distinct names
// from the server for a few seconds; how long the host's own messages wait
// in its queue, with the module under the flood and for the same host with
// no module; how many of the module's posts the host got, and whether any
// name it read was not the one sent at that place.
#include "bench_parts.h"

#include "bench_measure.h"
#include "module_loader.h"
#include "server_states.h"

#include <stdio.h>

#include <thread>

namespace {

const UINT kOwnMessage = WM_APP + 1;
const DWORD kOwnEveryMs = 20;
const DWORD kFloodMs = 5000;
const DWORD kBatchEveryMs = 2;
const int kLinesPerBatch = 50;
const DWORD kDrainMs = 500;
const double kGoalMs = 20.0;
const int kMsDecimals = 2;
const char kOwnClass[] = "QuorvelFloodBenchHost";

struct OwnMessages {
  std::vector<LARGE_INTEGER> postedAt;
  std::vector<double> waitedMs;
};
OwnMessages *gOwn = nullptr;

LRESULT CALLBACK OwnProcedure(HWND window, UINT message, WPARAM wParam,
                              LPARAM lParam) {
  if (message == kOwnMessage && gOwn != nullptr) {
    gOwn->waitedMs.push_back(MsSince(gOwn->postedAt[wParam]));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The host's own posts, as a timer would make them, for ms.
void PostOwn(HWND window, DWORD ms, OwnMessages *own) {
  const size_t count = ms / kOwnEveryMs;
  own->postedAt.resize(count);
  for (size_t i = 0; i < count; ++i) {
    own->postedAt[i] = CounterNow();
    PostMessageA(window, kOwnMessage, i, 0);
    Sleep(kOwnEveryMs);
  }
}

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
  gOwn = &run.own;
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
  gOwn = nullptr;
  run.posts = host.Buttons().size();
  run.sent = sent.size();
  run.wrong = NamesOutOfOrder(host.Buttons(), sent);
  return run;
}

double Mean(const std::vector<double> &values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / values.size();
}

} // namespace

void RunFloodBench(ResultTable &table, HostWindow &host,
                   const std::string &iniPath) {
  printf("host's own messages during a flood\n");
  fflush(stdout);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = OwnProcedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kOwnClass;
  RegisterClassExA(&wc);
  HWND ownWindow = CreateWindowExA(0, kOwnClass, "", 0, 0, 0, 0, 0,
                                   HWND_MESSAGE, nullptr, wc.hInstance, nullptr);

  const FloodRun bare = RunOnce(host, ownWindow, nullptr);
  TestServer server;
  server.Start();
  ConfigureModule(host, iniPath, "127.0.0.1", server.Port(), 0, 0);
  Module().start();
  server.WaitClients(1, kDrainMs * 10);
  const FloodRun flooded = RunOnce(host, ownWindow, &server);
  Module().stop();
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
