// The sample host's --dialog, run as a user of the kit would run it: the
// module's options dialog opens in the host's own thread, the buttons go
// on arriving while it is open, and its close ends the host cleanly. In
// the dialog program, since dialogs are found on the shared display.
#include <gtest/gtest.h>

#include <string>

#include "sample_host_run.h"
#include "resource_ids.h"

namespace {

// --dialog: the host opens the options dialog, the buttons still come
// while it is open, and its close ends the host cleanly.
TEST(SampleHost, OpensTheDialogAndStopsWhenItCloses) {
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  const std::string ini = SampleSettings("sample_dialog", server);
  ChildProcess host;
  const std::string command = std::string("\"") + QC_SAMPLE_HOST +
                              "\" --dialog \"" + SampleModulePath() + "\" \"" +
                              ini + "\"";
  ASSERT_TRUE(host.Start(command)) << command;
  EXPECT_TRUE(server.WaitClients(1, kSampleConnectMs));
  HWND dialog = nullptr;
  const DWORD begun = GetTickCount();
  while (dialog == nullptr && GetTickCount() - begun < kSampleOutputMs) {
    // The options dialog, of the child's thread.
    HWND found = FindWindowA("#32770", QC_OPTIONS_CAPTION);
    if (found != nullptr &&
        GetWindowThreadProcessId(found, nullptr) == host.ThreadId())
      dialog = found;
    Sleep(kSamplePollMs);
  }
  host.Read();
  ASSERT_NE(dialog, nullptr) << "no dialog opened: " << host.Output();
  server.SendButton("KEY_PLAY");
  EXPECT_TRUE(WaitPrinted(host, "KEY_PLAY")) << host.Output();
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(host.WaitEnded(kSampleExitMs));
  host.Read();
  EXPECT_EQ(host.ExitCode(), 0u) << host.Output();
}

} // namespace
