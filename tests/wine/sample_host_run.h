// What the sample host's tests share: the program's bounds, the module's
// path, a settings file for a test server, and the wait for a button the
// host prints.
#pragma once

#include <windows.h>

#include <string>

#include "child_process.h"
#include "host_files.h"
#include "test_server.h"

#ifndef QC_SAMPLE_HOST
#error "QC_SAMPLE_HOST names the sample host program"
#endif

// Generous bounds: these catch a hang, not a slow machine.
const DWORD kSampleConnectMs = 10000;
const DWORD kSampleOutputMs = 10000;
const DWORD kSampleExitMs = 10000;
const DWORD kSamplePollMs = 10;

// The module's path, the way Wine names the host's program and module.
inline std::string SampleModulePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(GetModuleHandleA("QuorvelClient.RcModule"), path,
                     sizeof path);
  return path;
}

// A settings file in the test's folder that names server's port.
inline std::string SampleSettings(const char *folder, const TestServer &server) {
  const std::string ini = TestDirectory(folder) + "\\host.ini";
  WriteFileText(ini, "[QuorvelClient]\r\nPort=" +
                         std::to_string(server.Port()) + "\r\n");
  return ini;
}

// Waits for the host to print "button <name>" (the child's C runtime
// writes its line ends as CR LF); true once it has.
inline bool WaitPrinted(ChildProcess &host, const std::string &name) {
  const std::string line = "button " + name + "\r\n";
  const DWORD begun = GetTickCount();
  for (;;) {
    host.Read();
    if (host.Output().find(line) != std::string::npos) return true;
    if (GetTickCount() - begun >= kSampleOutputMs) return false;
    Sleep(kSamplePollMs);
  }
}
