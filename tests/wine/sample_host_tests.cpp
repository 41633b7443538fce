// The README's sample host, run as a host developer would run it: as a
// program of its own with the module and a settings file, against a server
// that sends one button. It must print that button and end cleanly when
// its message loop is told to quit. This keeps the sample from rotting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_host_run.h"

namespace {

TEST(SampleHost, PrintsAButtonAndStopsCleanly) {
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  const std::string ini = SampleSettings("sample", server);

  ChildProcess host;
  const std::string command = std::string("\"") + QC_SAMPLE_HOST + "\" \"" +
                              SampleModulePath() + "\" \"" + ini + "\" 60";
  ASSERT_TRUE(host.Start(command)) << command;

  EXPECT_TRUE(server.WaitClients(1, kSampleConnectMs));
  server.SendButton("KEY_PLAY");
  EXPECT_TRUE(WaitPrinted(host, "KEY_PLAY")) << host.Output();

  // WM_QUIT ends the loop, as Ctrl-C or the time limit would.
  PostThreadMessageA(host.ThreadId(), WM_QUIT, 0, 0);
  EXPECT_TRUE(host.WaitEnded(kSampleExitMs));
  host.Read();
  EXPECT_EQ(host.ExitCode(), 0u) << host.Output();
}

// A module that does not load is said with the system's error, and the
// two a first try meets most in words: no such file, and a module of the
// other width (when that build is there: the 64-bit run may come first).
TEST(SampleHost, SaysWhyAModuleDidNotLoad) {
  const std::string module = SampleModulePath();
  const std::string dist = module.substr(0, module.rfind('\\'));
  const bool wide = sizeof(void *) == 8;
  const std::string otherWidth =
      wide ? dist.substr(0, dist.rfind('\\')) + "\\QuorvelClient.RcModule"
           : dist + "\\win64\\QuorvelClient.RcModule";
  struct Row {
    std::string module;
    std::string said;
  };
  std::vector<Row> rows = {
      {dist + "\\no-such.RcModule", "did not load (error 126: not found"}};
  if (GetFileAttributesA(otherWidth.c_str()) != INVALID_FILE_ATTRIBUTES)
    rows.push_back({otherWidth, std::string("did not load (error 193: a "
                                            "module of the other width; this ") +
                                    (wide ? "64" : "32") + "-bit host loads win" +
                                    (wide ? "64" : "32")});
  const std::string ini = TestDirectory("sample") + "\\host.ini";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.module);
    ChildProcess host;
    ASSERT_TRUE(host.Start("\"" + std::string(QC_SAMPLE_HOST) + "\" \"" +
                           row.module + "\" \"" + ini + "\" 1"));
    EXPECT_TRUE(host.WaitEnded(kSampleExitMs));
    host.Read();
    EXPECT_EQ(host.ExitCode(), 1u);
    EXPECT_NE(host.Output().find(row.said), std::string::npos) << host.Output();
  }
}

} // namespace
