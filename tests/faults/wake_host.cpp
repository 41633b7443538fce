// wake_host: a host for the fault test of a connection that died while the
// machine slept. It runs the module's own code (not the DLL) on a settings
// file, prints each button as it is handled, and when the wake file
// appears hands the running client's resume watch the event the system
// sends at a resume, once: Wine never sends one.
//
//   wake_host --settings INI --wake-file PATH [--seconds N] [--until BUTTON]
//
// Prints "<ms> BUTTON" lines, "wake delivered" and, after the stop, "RcStop
// took"; exits 0, or 2 on a bad command line.
//
// Map: options; the client over the module's code; the loop (buttons, the
// wake file, the end); the stop.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host_files.h"
#include "host_window.h"
#include "connection/name_pages.h"
#include "lifecycle/client_lifecycle.h"
#include "platform/win32/power_events.h"

namespace {

const int kDefaultSeconds = 60;
const DWORD kPumpMs = 20;
const int kExitOk = 0;
const int kExitUsage = 2;

struct Options {
  std::string settings;
  std::string wakeFile;
  int seconds = kDefaultSeconds;
  std::string until;
};

bool ReadOptions(int argc, char **argv, Options *o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--settings") == 0) o->settings = argv[i + 1];
    else if (strcmp(argv[i], "--wake-file") == 0) o->wakeFile = argv[i + 1];
    else if (strcmp(argv[i], "--seconds") == 0) o->seconds = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--until") == 0) o->until = argv[i + 1];
    else return false;
  }
  return argc % 2 == 1 && !o->settings.empty() && !o->wakeFile.empty() &&
         o->seconds > 0;
}

// Where the client's buttons go: the window and a name store of its own.
struct Output : ButtonOutput {
  NameStore store;
};

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ReadOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: wake_host --settings INI --wake-file PATH "
                    "[--seconds N] [--until BUTTON]\n");
    return kExitUsage;
  }
  HostWindow host;
  const DWORD start = GetTickCount();
  bool ending = false;
  host.OnButton([&](const Received &button) {
    printf("%lu ms  %s\n", static_cast<unsigned long>(button.tick - start),
           button.name.c_str());
    fflush(stdout);
    if (button.name == options.until) ending = true;
  });
  static Output output;
  OpenNameStore(output.store);
  output.names = &output.store;
  output.window.store(host.Handle());
  static LookupPool lookups;
  WorkerContext worker = {nullptr, &output, &lookups};
  RcClient *client = CreateClient();
  if (client == nullptr) return kExitOk;
  const std::wstring path = Wide(options.settings);
  StartClient(client, reinterpret_cast<const PlatWideChar *>(path.c_str()),
              &worker);
  bool woke = false;
  while (!ending && GetTickCount() - start <
                        static_cast<DWORD>(options.seconds) * 1000) {
    host.Pump(kPumpMs);
    if (woke || client->resumeWatch == nullptr ||
        !FileExists(options.wakeFile))
      continue;
    Win32DeliverPowerEvent(client->resumeWatch, PBT_APMRESUMEAUTOMATIC);
    woke = true;
    printf("wake delivered\n");
    fflush(stdout);
  }
  const DWORD stopAt = GetTickCount();
  if (StopClient(client)) DestroyClient(client);
  printf("RcStop took %lu ms\n", static_cast<unsigned long>(GetTickCount() - stopAt));
  return kExitOk;
}
