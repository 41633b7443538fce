// The sample host's --dialog, run as a user of the kit would run it: the
// module's options dialog opens in the host's own thread, the buttons go
// on arriving while it is open, and its close ends the host cleanly. In
// the dialog program, since dialogs are found on the shared display.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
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

std::string ModulePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(GetModuleHandleA("QuorvelClient.RcModule"), path,
                     sizeof path);
  return path;
}

// --dialog: the host opens the options dialog, the buttons still come
// while it is open, and its close ends the host cleanly.
TEST(SampleHost, OpensTheDialogAndStopsWhenItCloses) {
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  const std::string ini = TestDirectory("sample_dialog") + "\\host.ini";
  WriteFileText(ini, "[QuorvelClient]\r\nPort=" +
                         std::to_string(server.Port()) + "\r\n");
  ChildProcess host;
  const std::string command = std::string("\"") + QC_SAMPLE_HOST +
                              "\" --dialog \"" + ModulePath() + "\" \"" +
                              ini + "\"";
  ASSERT_TRUE(host.Start(command)) << command;
  EXPECT_TRUE(server.WaitClients(1, kConnectMs));
  HWND dialog = nullptr;
  const DWORD begun = GetTickCount();
  while (dialog == nullptr && GetTickCount() - begun < kOutputMs) {
    // The options dialog, of the child's thread.
    HWND found = FindWindowA("#32770", "Quorvel client options");
    if (found != nullptr &&
        GetWindowThreadProcessId(found, nullptr) == host.ThreadId())
      dialog = found;
    Sleep(kPollMs);
  }
  host.Read();
  ASSERT_NE(dialog, nullptr) << "no dialog opened: " << host.Output();
  server.SendButton("KEY_PLAY");
  const auto printed = [&] {
    return host.Output().find("button KEY_PLAY\r\n") != std::string::npos;
  };
  const DWORD sent = GetTickCount();
  while (!printed() && GetTickCount() - sent < kOutputMs) {
    host.Read();
    Sleep(kPollMs);
  }
  EXPECT_TRUE(printed()) << host.Output();
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(host.WaitEnded(kExitMs));
  host.Read();
  EXPECT_EQ(host.ExitCode(), 0u) << host.Output();
}

} // namespace
