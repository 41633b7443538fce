// A hostile server and a careless host, through the exports only: names the
// host reads late are still right, a flood is bounded, a host that unloads
// without RcStop survives, exports called from two threads at once neither
// leak nor lose the worker, and settings without a usable value mean their
// defaults.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RcModule.h"
#include "event_format.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

// After windows.h, which RcModule.h brings.
#include <tlhelp32.h>

namespace {

const DWORD kArriveMs = 10000;

class Winsock {
public:
  Winsock() { WSAStartup(MAKEWORD(2, 2), &data_); }
  ~Winsock() { WSACleanup(); }

private:
  WSADATA data_;
};

// Threads of this process (GetProcessHandleCount returns 0 under Wine).
size_t CountThreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  size_t count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return count;
}

// Sends count distinct first presses in one write: as fast as a server can.
std::vector<std::string> SendDistinct(TestServer &server, int count,
                                      const std::string &prefix) {
  std::vector<std::string> names;
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    names.push_back(prefix + std::to_string(i));
    bytes += FormatEventLine(names.back(), 0, kTestRemote);
  }
  server.Send(bytes);
  return names;
}

// Every name read is one that was sent, in the order sent, none twice: a
// name read from text reused for a later button would break the order.
void ExpectInOrderSubsequence(const std::vector<Received> &got,
                              const std::vector<std::string> &sent) {
  size_t at = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    while (at < sent.size() && sent[at] != got[i].name) ++at;
    ASSERT_LT(at, sent.size())
        << "message " << i << " read \"" << got[i].name
        << "\": not sent, or out of order";
    ++at;
  }
}

class HostileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(server.Start(), 0);
    ini = TestDirectory("hostile") + "\\host.ini";
  }
  void TearDown() override {
    if (Module().stop != nullptr) Module().stop();
  }
  void Connect() {
    ConfigureModule(host, ini, "127.0.0.1", server.Port());
    ASSERT_EQ(Module().start(), 1);
    ASSERT_TRUE(server.WaitClients(1, kArriveMs));
  }
  Winsock winsock;
  TestServer server;
  HostWindow host;
  std::string ini;
};

// A host busy for a while (it does not read its queue) while distinct
// buttons arrive reads every one of them right once it gets to them.
TEST_F(HostileTest, ASlowHostReadsEveryNameRight) {
  Connect();
  const struct {
    int count;
    bool allArrive; // within the post rate's burst
  } rows[] = {{40, true}, {3000, false}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.count);
    host.Clear();
    const std::vector<std::string> sent =
        SendDistinct(server, row.count, "N" + std::to_string(row.count) + "_");
    Sleep(1500); // busy: the queue fills while nothing reads it
    host.Pump(500);
    ExpectInOrderSubsequence(host.Buttons(), sent);
    if (row.allArrive) EXPECT_EQ(host.Buttons().size(), sent.size());
    else EXPECT_GE(host.Buttons().size(), 100u);
    host.Pump(1500); // the post rate's burst comes back
  }
}

// A flood of distinct names for two seconds: the module posts no faster
// than its bound, and every name the host reads is right.
TEST_F(HostileTest, AFloodIsBoundedAndEveryNameIsRight) {
  Connect();
  const int kBatches = 40;
  const DWORD kBatchEveryMs = 50;
  std::vector<std::string> sent;
  const DWORD start = GetTickCount();
  for (int b = 0; b < kBatches; ++b) {
    const std::vector<std::string> batch =
        SendDistinct(server, 200, "F" + std::to_string(b) + "_");
    sent.insert(sent.end(), batch.begin(), batch.end());
    host.Pump(kBatchEveryMs);
  }
  host.Pump(300);
  const double seconds = (GetTickCount() - start) / 1000.0;
  ExpectInOrderSubsequence(host.Buttons(), sent);
  // The burst of 100 and then 100 a second, with room for timer slack.
  EXPECT_LE(host.Buttons().size(), 100 + 100 * seconds * 1.2 + 10);
  EXPECT_GE(host.Buttons().size(), 100u);
}

// A host that unloads the module without RcStop: the worker holds the
// module's code until it ends, goes on posting to a live window, and ends
// by itself once the window is gone; then the module is unloaded for
// real, and a later load works.
TEST_F(HostileTest, UnloadWithoutStopIsSurvived) {
  UnloadModule(); // the test program's own reference
  ASSERT_TRUE(LoadModule(ModulePath()));
  {
    HostWindow window;
    ConfigureModule(window, ini, "127.0.0.1", server.Port());
    ASSERT_EQ(Module().start(), 1);
    ASSERT_TRUE(server.WaitClients(1, kArriveMs));
    UnloadModule(); // FreeLibrary, and no RcStop
    server.SendButton("AFTER_UNLOAD");
    EXPECT_EQ(window.WaitForButtons(1, kArriveMs).size(), 1u);
  } // the window goes
  const DWORD waited = GetTickCount();
  while (GetModuleHandleA("QuorvelClient.RcModule") != nullptr &&
         GetTickCount() - waited < kArriveMs)
    Sleep(50);
  EXPECT_EQ(GetModuleHandleA("QuorvelClient.RcModule"), nullptr)
      << "the orphan worker did not end and let the module go";
  ASSERT_TRUE(LoadModule(ModulePath()));
  Connect();
  server.SendButton("RELOADED");
  EXPECT_EQ(host.WaitForButtons(1, kArriveMs).size(), 1u);
}

// Two host threads starting and stopping at once: one worker at a time,
// none left behind, and no thread leaked.
TEST_F(HostileTest, ExportsFromTwoThreadsAtOnce) {
  ConfigureModule(host, ini, "127.0.0.1", server.Port());
  Module().start();
  Module().stop();
  const size_t before = CountThreads();
  const int kRounds = 200;
  auto churn = [] {
    for (int i = 0; i < kRounds; ++i) {
      Module().start();
      Module().stop();
    }
  };
  std::thread a(churn), b(churn);
  a.join();
  b.join();
  Module().stop();
  // Every worker has ended: no client stays connected, and a button sent
  // now reaches no one.
  const DWORD waited = GetTickCount();
  while (server.Clients() != 0 && GetTickCount() - waited < kArriveMs) {
    server.Send("");
    Sleep(20);
  }
  EXPECT_EQ(server.SendButton("NOBODY"), 0u);
  host.Pump(200);
  EXPECT_TRUE(host.Buttons().empty());
  EXPECT_LE(CountThreads(), before);
}

// Settings without a usable value mean their defaults: the module then
// connects to 127.0.0.1:8765.
TEST_F(HostileTest, UnusableHostAndPortMeanTheDefaults) {
  TestServer atDefault;
  if (atDefault.Start(8765) == 0) GTEST_SKIP() << "port 8765 is in use here";
  const struct {
    const char *settings;
    bool defaultServer;
  } rows[] = {
      {"Port=70000", true},   {"Port=-1", true},      {"Port=0", true},
      {"Port=abc", true},     {"Port=65536", true},   {"Host=\r\nPort=8765", true},
      {"Port=", true},        {"Port=8766", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.settings);
    const int before = atDefault.Accepted();
    WriteFileText(ini, std::string("[QuorvelClient]\r\n") + row.settings + "\r\n");
    HandOver(host.Handle(), Wide(ini).c_str());
    ASSERT_EQ(Module().start(), 1);
    if (row.defaultServer) {
      EXPECT_TRUE(atDefault.WaitClients(1, kArriveMs));
    } else {
      host.Pump(500);
      EXPECT_EQ(atDefault.Accepted(), before);
    }
    Module().stop();
    atDefault.DropAll();
  }
}

} // namespace
