// Map: load the module named on the command line; pick the parts named
// after it (all when none is); start the socket library for the bench's
// own sockets; run the parts against one host window; print the table.
// Timing figures never fail the run: it exits 0 unless the module cannot be
// loaded or a part's name is unknown.
#include "bench_measure.h"
#include "bench_parts.h"
#include "host_files.h"
#include "module_loader.h"

#include <stdio.h>
#include <string.h>

namespace {
const int kExitUsage = 2;
const int kExitNoModule = 2;
const double kMsPerSecond = 1000.0;
const int kSecondsDecimals = 1;
const BYTE kWinsockMajor = 2;
const BYTE kWinsockMinor = 2;
const int kFirstPartArgument = 2;

typedef void (*BenchPart)(ResultTable &, HostWindow &, const std::string &);

struct NamedPart {
  const char *name;
  BenchPart run;
};

// In the order a whole run takes them.
const NamedPart kParts[] = {
    {"stop", RunStopBench},         {"cpu", RunCpuBench},
    {"reconnect", RunReconnectBench}, {"latency", RunLatencyBench},
    {"flood", RunFloodBench},       {"fullflood", RunFullFloodBench},
    {"quiet", RunQuietBench},       {"busyfolder", RunBusyFolderBench},
    {"startconnect", RunStartConnectBench},
    {"dialog", RunDialogBench},
};
const int kPartCount = sizeof kParts / sizeof kParts[0];

// Marks the parts named in argv; false (with the usage) on an unknown name.
bool ChooseParts(int argc, char **argv, bool chosen[kPartCount]) {
  for (int p = 0; p < kPartCount; ++p) chosen[p] = argc <= kFirstPartArgument;
  for (int a = kFirstPartArgument; a < argc; ++a) {
    int p = 0;
    while (p < kPartCount && strcmp(argv[a], kParts[p].name) != 0) ++p;
    if (p == kPartCount) {
      fprintf(stderr, "unknown part \"%s\"; parts:", argv[a]);
      for (const NamedPart &part : kParts) fprintf(stderr, " %s", part.name);
      fprintf(stderr, "\n");
      return false;
    }
    chosen[p] = true;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  bool chosen[kPartCount];
  if (argc < kFirstPartArgument || !ChooseParts(argc, argv, chosen)) {
    fprintf(stderr, "usage: %s MODULE-PATH [PART ...]\n", argv[0]);
    return kExitUsage;
  }
  if (!LoadModule(argv[1])) return kExitNoModule;
  WSADATA data;
  WSAStartup(MAKEWORD(kWinsockMajor, kWinsockMinor), &data);

  const LARGE_INTEGER runStart = CounterNow();
  const std::string iniPath = TestDirectory("bench") + "\\lifecycle.ini";
  ResultTable table;
  {
    HostWindow host;
    for (int p = 0; p < kPartCount; ++p)
      if (chosen[p]) kParts[p].run(table, host, iniPath);
  }
  AddNote(table, "whole run: " +
                     FormatValue(MsSince(runStart) / kMsPerSecond,
                                 kSecondsDecimals) +
                     " s");
  PrintTable(table);

  WSACleanup();
  UnloadModule();
  return 0;
}
