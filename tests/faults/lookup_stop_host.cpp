// lookup_stop_host: a host that starts and stops the module while what the
// worker waits for never ends: its name lookup (run by hung_lookup.sh, with
// a name server that never answers) or its connect (run by
// dropped_connect.sh, with a dotted address whose packets are dropped). It
// checks that every RcStop returns at once, that unloading the module right
// after each stop is safe, that the threads left behind stay bounded
// however often the host cycles (hanging lookups may each keep one), and
// that a later start with a dotted address still gets a button.
//
//   lookup_stop_host MODULE --name HOST --dir DIR [--repeats N]
//                    [--pending lookup|connect]
//
// HOST is a name for "lookup" (the default) and a dotted address for
// "connect". Prints one line per cycle and "figure NAME VALUE" lines for
// the benchmark; exits 0 when every check held, 1 otherwise.
//
// Map: options and what each kind of pending wait allows; the cycles (load,
// hand over, start, let the wait begin, timed stop, unload, count threads);
// the checks; the later start against a loopback server.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "RcModule.h"
#include "connection/connection_limits.h"
#include "host_files.h"
#include "host_process.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

const int kDefaultRepeats = 20;
const int kMaxRepeats = 1000;
// The port of a server that is never reached: the name never resolves, or
// the address never answers.
const int kUnreachedPort = 8765;
// Threads beyond the host's own and the lookups that a check tolerates:
// the system may keep a worker of its own thread pool for a while.
const size_t kThreadMargin = 2;
const DWORD kConnectWaitMs = 10000;
const DWORD kButtonWaitMs = 10000;
const char kLaterButton[] = "KEY_LATER";
const double kMsPerSecond = 1000.0;
const int kExitOk = 0;
const int kExitFailed = 1;
const int kExitUsage = 2;

// What the stops come during, and what a cycle allows for it.
struct PendingKind {
  const char *name;    // as --pending gives it, and in the figures' names
  DWORD beginsMs;      // time for a fresh worker to reach the wait
  double stopLimitMs;  // the longest RcStop that passes
  size_t threadsLeft;  // threads a stopped worker may leave behind
};

const PendingKind kPendingKinds[] = {
    // RcStop's promise, 100 ms, while the lookup hangs; each hanging lookup
    // keeps its thread until the resolver gives up, and at most kLookupSlots
    // are alive at once.
    {"lookup", 100, 100.0, kLookupSlots},
    // A dotted address is never looked up: the connect is under way well
    // within the wait. The same 100 ms is the goal here, but only a stop
    // past a wide margin fails; the figure tells how close it came.
    {"connect", 300, 1000.0, 0},
};

struct Options {
  const char *module = nullptr;
  const char *name = nullptr;
  const char *dir = nullptr;
  int repeats = kDefaultRepeats;
  const PendingKind *pending = &kPendingKinds[0];
};

const PendingKind *FindPending(const char *name) {
  for (const PendingKind &kind : kPendingKinds)
    if (strcmp(kind.name, name) == 0) return &kind;
  return nullptr;
}

bool ParseOptions(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
      o->name = argv[++i];
    } else if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      o->dir = argv[++i];
    } else if (strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
      o->repeats = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--pending") == 0 && i + 1 < argc) {
      o->pending = FindPending(argv[++i]);
      if (o->pending == nullptr) return false;
    } else if (argv[i][0] != '-' && o->module == nullptr) {
      o->module = argv[i];
    } else {
      return false;
    }
  }
  return o->module != nullptr && o->name != nullptr && o->dir != nullptr &&
         o->repeats > 0 && o->repeats <= kMaxRepeats;
}

double Milliseconds(const LARGE_INTEGER &from, const LARGE_INTEGER &to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return kMsPerSecond * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// Loads the module and hands it the window and a settings file for host.
bool LoadAndHandOver(const char *module, HostWindow &window,
                     const std::string &ini, const std::string &host, int port,
                     const std::string &trace) {
  if (!LoadModule(module)) return false;
  WriteFileText(ini, "[QuorvelClient]\r\nHost=" + host + "\r\nPort=" +
                         std::to_string(port) + "\r\nTrace=" + trace + "\r\n");
  return HandOver(window.Handle(), Wide(ini).c_str()) != 0;
}

// The cycles against the server that is never reached. Fills the stop
// times and returns the most threads seen after an unload, or 0 on a
// failure.
size_t RunCycles(const Options &o, HostWindow &window, const std::string &ini,
                 const std::string &trace, std::vector<double> *stopsMs) {
  size_t most = 0;
  for (int i = 0; i < o.repeats; ++i) {
    if (!LoadAndHandOver(o.module, window, ini, o.name, kUnreachedPort, trace) ||
        !Module().start()) {
      fprintf(stderr, "cycle %d: the module did not start\n", i + 1);
      return 0;
    }
    Sleep(o.pending->beginsMs);
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    Module().stop();
    QueryPerformanceCounter(&after);
    // At once, as a host that is shutting down would.
    UnloadModule();
    const size_t threads = CountThreads();
    most = std::max(most, threads);
    stopsMs->push_back(Milliseconds(before, after));
    printf("cycle %2d: RcStop %.2f ms, %zu threads after the unload\n", i + 1,
           stopsMs->back(), threads);
  }
  return most;
}

// A start with a dotted address and a loopback server: a button arrives
// although every lookup slot may still be held by a hanging lookup, and
// after all the connects that were walked away from.
bool LaterStartGetsAButton(const Options &o, HostWindow &window,
                           const std::string &ini, const std::string &trace,
                           double *millis) {
  TestServer server;
  if (server.Start() == 0) {
    fprintf(stderr, "the loopback server did not start\n");
    return false;
  }
  if (!LoadAndHandOver(o.module, window, ini, "127.0.0.1", server.Port(),
                       trace))
    return false;
  LARGE_INTEGER begun, arrived;
  QueryPerformanceCounter(&begun);
  bool ok = Module().start() != 0 && server.WaitClients(1, kConnectWaitMs);
  if (ok) {
    server.SendButton(kLaterButton);
    const std::vector<Received> &got = window.WaitForButtons(1, kButtonWaitMs);
    ok = !got.empty() && got[0].name == kLaterButton;
    if (ok) arrived = got[0].counter;
  }
  Module().stop();
  UnloadModule();
  if (!ok) {
    fprintf(stderr, "the later start got no button\n");
    return false;
  }
  *millis = Milliseconds(begun, arrived);
  return true;
}

// Prints the median and the longest of the stop times as figures named
// after what the stops waited for.
void PrintStops(const char *what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  printf("figure rcstop_%s_median_ms %.2f\nfigure rcstop_%s_max_ms %.2f\n"
         "figure rcstop_%s_count %zu\n",
         what, ms[ms.size() / 2], what, ms.back(), what, ms.size());
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    fprintf(stderr, "usage: lookup_stop_host MODULE --name HOST --dir DIR "
                    "[--repeats N (1 to %d, default %d)] "
                    "[--pending lookup|connect]\n",
            kMaxRepeats, kDefaultRepeats);
    return kExitUsage;
  }
  // Each line at once: the script shows them when something hangs.
  setvbuf(stdout, nullptr, _IONBF, 0);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return kExitFailed;
  HostWindow window;
  const std::string ini = std::string(o.dir) + "\\host.ini";
  const std::string trace = std::string(o.dir) + "\\trace.txt";
  const size_t baseline = CountThreads();
  printf("%zu threads before the first load\n", baseline);

  std::vector<double> stopsMs;
  const size_t most = RunCycles(o, window, ini, trace, &stopsMs);
  if (most == 0) return kExitFailed;
  const PendingKind &pending = *o.pending;
  // Hanging lookups fill the module's pool (threadsLeft of them): the first
  // cycles each leave one, so their stop comes while the worker waits for
  // its own lookup; once the pool is full, the later ones stop a worker
  // that waits to try again. A stopped connect leaves nothing behind, so
  // every cycle's stop comes during its own connect.
  const size_t own = pending.threadsLeft == 0
                         ? stopsMs.size()
                         : std::min(stopsMs.size(), pending.threadsLeft);
  PrintStops(pending.name,
             std::vector<double>(stopsMs.begin(), stopsMs.begin() + own));
  if (stopsMs.size() > own)
    PrintStops("pool_full",
               std::vector<double>(stopsMs.begin() + own, stopsMs.end()));
  std::sort(stopsMs.begin(), stopsMs.end());
  printf("figure rcstop_max_ms %.2f\nfigure threads_before %zu\n"
         "figure threads_most %zu\n",
         stopsMs.back(), baseline, most);

  int status = kExitOk;
  if (stopsMs.back() >= pending.stopLimitMs) {
    fprintf(stderr, "FAIL: an RcStop took %.2f ms (limit %.0f ms)\n",
            stopsMs.back(), pending.stopLimitMs);
    status = kExitFailed;
  }
  if (most > baseline + pending.threadsLeft + kThreadMargin) {
    fprintf(stderr, "FAIL: %zu threads after the cycles, %zu before: more "
            "than the %zu left by stopped %ss and a margin of %zu\n",
            most, baseline, pending.threadsLeft, pending.name, kThreadMargin);
    status = kExitFailed;
  }
  double laterMs = 0;
  if (!LaterStartGetsAButton(o, window, ini, trace, &laterMs)) {
    status = kExitFailed;
  } else {
    printf("figure later_button_ms %.1f\n", laterMs);
  }
  WSACleanup();
  return status;
}
