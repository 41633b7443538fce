// Windows that are not the host's, handed to RcGetInfo by a careless host:
// a window of another process, and HWND_BROADCAST, which stands for every
// top-level window of every process. The module posts nothing to either
// (a post would hand another process a pointer into this one), says so
// once in the trace, and still reads the server; a window of the host's
// own handed over afterwards gets the buttons.
#include <gtest/gtest.h>

#include <string>

#include "RcModule.h"
#include "foreign_window.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

const DWORD kArriveMs = 10000;
const DWORD kChildMs = 10000;
// Long enough for a loopback line to reach a worker many times over: a
// button that was going to be posted would have been by then.
const DWORD kSettleMs = 1000;

TEST(ForeignWindow, NothingIsPostedToAWindowNotTheHosts) {
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  ForeignWindow child;
  ASSERT_TRUE(child.Start(kChildMs)) << "the child's window did not come";
  ASSERT_TRUE(IsWindow(child.Handle()));
  // A top-level window of this process: a broadcast would reach it.
  CountingWindow own;
  ASSERT_NE(own.Handle(), nullptr);
  const struct {
    const char *what;
    HWND window;
  } rows[] = {{"a window of another process", child.Handle()},
              {"HWND_BROADCAST", HWND_BROADCAST}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = TestDirectory("foreign_window");
    const std::string ini = dir + "\\host.ini";
    const std::string trace = dir + "\\trace.txt";
    HostWindow host;
    ConfigureModule(host, ini, "127.0.0.1", server.Port());
    WritePrivateProfileStringA("QuorvelClient", "Trace", trace.c_str(),
                               ini.c_str());
    server.DropAll();
    ASSERT_EQ(HandOver(row.window, Wide(ini).c_str()), 1);
    ASSERT_EQ(Module().start(), 1);
    ASSERT_TRUE(server.WaitClients(1, kArriveMs));
    server.SendButton("FOREIGN_ONE");
    server.SendButton("FOREIGN_TWO");
    host.Pump(kSettleMs);
    // The host's own window, handed over now, gets what comes next.
    ASSERT_EQ(HandOver(host.Handle(), Wide(ini).c_str()), 1);
    server.SendButton("FOREIGN_AFTER");
    const std::vector<Received> &got = host.WaitForButtons(1, kArriveMs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "FOREIGN_AFTER");
    Module().stop();
    host.Pump(kSettleMs / 10); // anything posted late would be in by now
    EXPECT_EQ(own.Buttons(), 0) << "a button reached a window of the host's "
                                   "process that it was never given";
    // The counts of the run tell whatever the windows saw: under Wine 8 a
    // post to HWND_BROADCAST reaches neither window here.
    const std::string text = ReadFileText(trace);
    EXPECT_EQ(CountOf(text, "not the host's"), 1u) << text;
    EXPECT_NE(text.find("3 lines read"), std::string::npos) << text;
    EXPECT_NE(text.find("1 posted"), std::string::npos) << text << "XX";
  }
  EXPECT_EQ(child.Finish(kChildMs), 0)
      << "the other process's window got buttons (or its count was lost)";
}

} // namespace
