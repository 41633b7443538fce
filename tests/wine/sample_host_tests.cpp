// The README's sample host, run as a host developer would run it: as a
// program of its own with the module and a settings file, against a server
// that sends one button. It must print that button and end cleanly when
// its message loop is told to quit. This keeps the sample from rotting.
#include <gtest/gtest.h>

#include <string>

#include "host_files.h"
#include "test_server.h"

#ifndef QC_SAMPLE_HOST
#error "QC_SAMPLE_HOST names the sample host program"
#endif

namespace {

// Generous bounds: these catch a hang, not a slow machine.
const DWORD kConnectMs = 10000;
const DWORD kOutputMs = 10000;
const DWORD kExitMs = 10000;
const DWORD kPollMs = 10;

// The module's path, the way Wine names the host's program and module.
std::string ModulePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(GetModuleHandleA("QuorvelClient.RcModule"), path,
                     sizeof path);
  return path;
}

// Reads what the child wrote so far, without blocking.
void ReadAvailable(HANDLE pipe, std::string *out) {
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) &&
         available > 0) {
    char buffer[512];
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) return;
    out->append(buffer, n);
  }
}

TEST(SampleHost, PrintsAButtonAndStopsCleanly) {
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  const std::string ini = TestDirectory("sample") + "\\host.ini";
  WriteFileText(ini, "[QuorvelClient]\r\nPort=" +
                         std::to_string(server.Port()) + "\r\n");

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::string command = std::string("\"") + QC_SAMPLE_HOST + "\" \"" +
                        ModulePath() + "\" \"" + ini + "\" 60";
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &child))
      << command;
  CloseHandle(writeEnd);

  // The child's C runtime writes its line ends as CR LF.
  std::string output;
  const auto printed = [&] {
    return output.find("button KEY_PLAY\r\n") != std::string::npos;
  };
  EXPECT_TRUE(server.WaitClients(1, kConnectMs));
  server.SendButton("KEY_PLAY");
  const DWORD begun = GetTickCount();
  while (!printed() && GetTickCount() - begun < kOutputMs) {
    ReadAvailable(readEnd, &output);
    Sleep(kPollMs);
  }
  EXPECT_TRUE(printed()) << output;

  // WM_QUIT ends the loop, as Ctrl-C or the time limit would.
  PostThreadMessageA(child.dwThreadId, WM_QUIT, 0, 0);
  const bool ended = WaitForSingleObject(child.hProcess, kExitMs) ==
                     WAIT_OBJECT_0;
  EXPECT_TRUE(ended);
  if (!ended) TerminateProcess(child.hProcess, 1);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, 0u) << output;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(readEnd);
}

} // namespace
