// The parts of the benchmark; each adds its rows to the table. main.cpp
// names them on its command line: stop, cpu, reconnect, latency, flood,
// fullflood, quiet, busyfolder, startconnect, dialog.
#pragma once

#include <string>

#include "host_window.h"
#include "result_table.h"

// RcStop in five states, beside the bare stop mechanics.
void RunStopBench(ResultTable &table, HostWindow &host,
                  const std::string &iniPath);
// The host process's CPU while the server is down (from the start, and
// gone after a connection), beside the idle process.
void RunCpuBench(ResultTable &table, HostWindow &host,
                 const std::string &iniPath);
// The time to reconnect after a server restart (down from 1 s to nearly a
// minute), beside a bare client that retries every 10 ms.
void RunReconnectBench(ResultTable &table, HostWindow &host,
                       const std::string &iniPath);
// The latency from the server's send to the window procedure, beside a bare
// host.
void RunLatencyBench(ResultTable &table, HostWindow &host,
                     const std::string &iniPath);
// How long the host's own messages wait in its queue while the server
// floods the module with distinct names, beside the same host without it.
void RunFloodBench(ResultTable &table, HostWindow &host,
                   const std::string &iniPath);
// How long the host's own messages wait while a sender floods the module
// as fast as loopback takes it, beside a bare blocking-recv reader under
// the same flood in the same host.
void RunFullFloodBench(ResultTable &table, HostWindow &host,
                       const std::string &iniPath);
// How often the module's threads wake, and how much processor time they
// take, while it is connected to a server that sends nothing for a minute,
// beside a bare blocking-recv client in the same state.
void RunQuietBench(ResultTable &table, HostWindow &host,
                   const std::string &iniPath);
// The module connected and quiet while a writer appends to another file
// of its settings file's folder as fast as it can: its threads' and the
// wineserver's wake-ups and CPU, beside no writer and the writer alone.
void RunBusyFolderBench(ResultTable &table, HostWindow &host,
                        const std::string &iniPath);
// The time from RcStart to the server's accept for Host=127.0.0.1, beside
// a bare socket and connect to the same listener.
void RunStartConnectBench(ResultTable &table, HostWindow &host,
                          const std::string &iniPath);
// The live view's cost: the worker's own CPU per line with the options
// dialog open and without, in pairs of floods on one connection.
void RunDialogBench(ResultTable &table, HostWindow &host,
                    const std::string &iniPath);
