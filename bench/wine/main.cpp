// Map: load the module named on the command line; start the socket library
// for the bench's own sockets; run the parts against one host window;
// print the table. Timing figures never fail the run: it exits 0 unless the
// module cannot be loaded.
#include "bench_measure.h"
#include "bench_parts.h"
#include "host_files.h"
#include "module_loader.h"

#include <stdio.h>

namespace {
const int kExitUsage = 2;
const int kExitNoModule = 2;
const double kMsPerSecond = 1000.0;
const int kSecondsDecimals = 1;
const BYTE kWinsockMajor = 2;
const BYTE kWinsockMinor = 2;
} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s MODULE-PATH\n", argv[0]);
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
    RunStopBench(table, host, iniPath);
    RunCpuBench(table, host, iniPath);
    RunReconnectBench(table, host, iniPath);
    RunLatencyBench(table, host, iniPath);
    RunFloodBench(table, host, iniPath);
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
