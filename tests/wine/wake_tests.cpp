// A wake from sleep as the system tells it, under Wine, which never sleeps:
// the program links the module's own code (not the DLL) and hands a power
// event to the running client's resume watch exactly as the system would,
// then reads in the trace what the worker did. A wake probes the live
// connection with short keep-alive values and keeps it; a suspend alone
// does nothing.
//
// Map: the client over the module's code (settings, output, lookups); the
// trace read until a line comes; the case.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "host_files.h"
#include "host_window.h"
#include "connection/machine_state.h"
#include "connection/name_pages.h"
#include "lifecycle/client_lifecycle.h"
#include "platform/win32/power_events.h"
#include "test_server.h"

namespace {

// Wide bounds: they catch a line that never comes, not a slow machine.
const DWORD kConnectMs = 5000;
const DWORD kTracedMs = 5000;
const DWORD kPollMs = 20;

// Where the client's buttons go: the host's window and a name store of the
// program's own (the process's would be the DLL's, which test_main loads).
struct Output : ButtonOutput {
  NameStore store;
};

// The trace as it stands once it holds text (times times), or "" when
// timeoutMs pass first.
std::string TraceWhen(const std::string &path, const std::string &text,
                      DWORD timeoutMs, size_t times = 1) {
  const DWORD start = GetTickCount();
  for (;;) {
    const std::string trace = ReadFileText(path);
    if (CountOf(trace, text) >= times) return trace;
    if (GetTickCount() - start > timeoutMs) return "";
    Sleep(kPollMs);
  }
}

TEST(Wake, TheSystemsWordOfAWakeProbesTheConnectionAndKeepsIt) {
  TestServer server;
  const uint16_t port = server.Start();
  ASSERT_NE(port, 0);
  HostWindow host;
  const std::string dir = TestDirectory("wake");
  const std::string ini = dir + "\\host.ini";
  const std::string tracePath = dir + "\\trace.txt";
  WriteFileText(ini, "[QuorvelClient]\r\nPort=" + std::to_string(port) +
                         "\r\nTrace=" + tracePath + "\r\n");
  static Output output;
  ASSERT_TRUE(OpenNameStore(output.store));
  output.names = &output.store;
  output.window.store(host.Handle());
  static LookupPool lookups;
  WorkerContext worker = {nullptr, &output, &lookups};
  RcClient *client = CreateClient();
  ASSERT_NE(client, nullptr);
  const std::wstring path = Wide(ini);
  StartClient(client, reinterpret_cast<const PlatWideChar *>(path.c_str()),
              &worker);
  ASSERT_TRUE(server.WaitClients(1, kConnectMs));
  const std::string where = "127.0.0.1:" + std::to_string(port);
  std::string trace = TraceWhen(tracePath, "connected to " + where, kTracedMs);
  ASSERT_NE(trace, "");
  // Wine takes the registration and never calls back; the start says so.
  ASSERT_NE(client->resumeWatch, nullptr) << trace;
  EXPECT_EQ(CountOf(trace, "does not report a wake from sleep (as under Wine)"), 1u) << trace;

  Win32DeliverPowerEvent(client->resumeWatch, PBT_APMSUSPEND);
  Win32DeliverPowerEvent(client->resumeWatch, PBT_APMRESUMEAUTOMATIC);
  // The second event of the same resume, as Windows sends it when a user
  // is there: the same wake.
  Win32DeliverPowerEvent(client->resumeWatch, PBT_APMRESUMESUSPEND);
  trace = TraceWhen(tracePath, "the machine woke as the system tells: probing "
                    "the connection to " + where, kTracedMs);
  ASSERT_NE(trace, "");
  const std::string kept = "the connection to " + where +
                           " outlived the sleep: keep-alive back to " +
                           std::to_string(kKeepAliveIdleMs / 1000) + " s";
  trace = TraceWhen(tracePath, kept, kWakeProbeMs + kTracedMs);
  ASSERT_NE(trace, "") << ReadFileText(tracePath);
  EXPECT_EQ(CountOf(trace, "the machine woke"), 1u) << trace;
  EXPECT_EQ(trace.find("keep-alive could not be set"), std::string::npos)
      << trace;

  // The connection was kept: a button comes over it, and no other was made.
  server.SendButton("KEY_OK");
  EXPECT_EQ(host.WaitForButtons(1, kTracedMs).size(), 1u);
  EXPECT_EQ(server.Accepted(), 1);
  ASSERT_TRUE(StopClient(client));
  DestroyClient(client);

  // The power library outlives the client: the next start's watch works
  // through it the same way.
  client = CreateClient();
  ASSERT_NE(client, nullptr);
  StartClient(client, reinterpret_cast<const PlatWideChar *>(path.c_str()),
              &worker);
  trace = TraceWhen(tracePath, "connected to " + where, kConnectMs, 2);
  ASSERT_NE(trace, "") << ReadFileText(tracePath);
  ASSERT_NE(client->resumeWatch, nullptr) << trace;
  Win32DeliverPowerEvent(client->resumeWatch, PBT_APMRESUMEAUTOMATIC);
  trace = TraceWhen(tracePath, "the machine woke as the system tells",
                    kTracedMs, 2);
  ASSERT_NE(trace, "") << ReadFileText(tracePath);
  EXPECT_EQ(CountOf(trace, "does not report a wake from sleep (as under Wine)"), 2u) << trace;
  EXPECT_EQ(CountOf(trace, "the machine woke as the system tells"), 2u)
      << trace;
  ASSERT_TRUE(StopClient(client));
  DestroyClient(client);
}

} // namespace
