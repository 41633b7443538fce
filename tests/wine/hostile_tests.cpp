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
#include "host_process.h"
#include "host_window.h"
#include "module_loader.h"
#include "presses/post_budget.h"
#include "test_server.h"

namespace {

const DWORD kArriveMs = 10000;

// Every name read is one that was sent, in the order sent, none twice.
void ExpectInOrderSubsequence(const std::vector<Received> &got,
                              const std::vector<std::string> &sent) {
  size_t first = 0;
  EXPECT_EQ(NamesOutOfOrder(got, sent, &first), 0u)
      << "message " << first << " read \""
      << (first < got.size() ? got[first].name : "")
      << "\": not sent, or out of order";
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
        server.SendDistinct("N" + std::to_string(row.count) + "_", row.count);
    Sleep(1500); // busy: the queue fills while nothing reads it
    host.Pump(500);
    ExpectInOrderSubsequence(host.Buttons(), sent);
    if (row.allArrive) EXPECT_EQ(host.Buttons().size(), sent.size());
    else EXPECT_GE(host.Buttons().size(), kPostBurst);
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
        server.SendDistinct("F" + std::to_string(b) + "_", 200);
    sent.insert(sent.end(), batch.begin(), batch.end());
    host.Pump(kBatchEveryMs);
  }
  host.Pump(300);
  const double seconds = (GetTickCount() - start) / 1000.0;
  ExpectInOrderSubsequence(host.Buttons(), sent);
  // The burst and then the rate, with room for timer slack.
  EXPECT_LE(host.Buttons().size(),
            kPostBurst + kPostsPerSecond * seconds * 1.2 + 10);
  EXPECT_GE(host.Buttons().size(), kPostBurst);
}

// A host that unloads the module without RcStop: the worker holds the
// module's code until it ends, goes on posting to a live window, and ends
// by itself once the window is gone; then the module is unloaded for
// real, and a later load works. The worker learns of it at once when the
// thread that made the window ends (its wait holds that thread), or at the
// first button it cannot post to a window destroyed by a thread that lives
// on; either well before its first timed look at a quiet connection.
TEST_F(HostileTest, UnloadWithoutStopIsSurvived) {
  const struct {
    const char *what;
    bool windowThreadEnds;
  } rows[] = {{"the window's thread ends", true},
              {"the window is destroyed, a button follows", false}};
  UnloadModule(); // the test program's own reference
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(LoadModule(ModulePath()));
    size_t gotAfterUnload = 0;
    // The host's side until its window goes: on a thread of its own when
    // that thread is to end.
    auto hostUntilTheWindowGoes = [&] {
      HostWindow window;
      ConfigureModule(window, ini, "127.0.0.1", server.Port());
      if (Module().start() != 1 || !server.WaitClients(1, kArriveMs)) return;
      UnloadModule(); // FreeLibrary, and no RcStop
      server.SendButton("AFTER_UNLOAD");
      gotAfterUnload = window.WaitForButtons(1, kArriveMs).size();
    }; // the window goes
    if (row.windowThreadEnds) {
      std::thread hostThread(hostUntilTheWindowGoes);
      hostThread.join();
    } else {
      hostUntilTheWindowGoes();
      server.SendButton("AFTER_GONE");
    }
    EXPECT_EQ(gotAfterUnload, 1u);
    const DWORD waited = GetTickCount();
    while (GetModuleHandleA("QuorvelClient.RcModule") != nullptr &&
           GetTickCount() - waited < kArriveMs)
      Sleep(50);
    EXPECT_EQ(GetModuleHandleA("QuorvelClient.RcModule"), nullptr)
        << "the orphan worker did not end and let the module go";
    server.DropAll();
  }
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
// connects to 127.0.0.1 at the default port.
TEST_F(HostileTest, UnusableHostAndPortMeanTheDefaults) {
  TestServer atDefault;
  if (atDefault.Start(RC_DEFAULT_PORT) == 0)
    GTEST_SKIP() << "port " << RC_DEFAULT_PORT << " is in use here";
  const std::string other = std::to_string(RC_DEFAULT_PORT + 1);
  const struct {
    std::string settings;
    bool defaultServer;
  } rows[] = {
      {"Port=70000", true},   {"Port=-1", true},      {"Port=0", true},
      {"Port=abc", true},     {"Port=65536", true},
      {"Host=\r\nPort=" + std::to_string(RC_DEFAULT_PORT), true},
      {"Port=", true},        {"Port=" + other, false},
      // Not a number under the file's rule, though a number begins it.
      {"Port=" + other + "ab", true},  {"Port=0x10", true},
      {"Port=4294967296", true},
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

// A global delay that is no number is the default, not 0 ms: of a burst of
// one button's lines only the first passes, where 0 ms would pass them all.
TEST_F(HostileTest, BadGlobalDelaysMeanTheDefaults) {
  const char *const rows[] = {"abc", "4294967296", "99999999999", "12ab"};
  for (const char *delay : rows) {
    SCOPED_TRACE(delay);
    WriteFileText(ini, "[QuorvelClient]\r\nHost=127.0.0.1\r\nPort=" +
                           std::to_string(server.Port()) + "\r\nDelay1=" +
                           delay + "\r\nDelay2=" + delay + "\r\n");
    HandOver(host.Handle(), Wide(ini).c_str());
    host.Clear();
    ASSERT_EQ(Module().start(), 1);
    ASSERT_TRUE(server.WaitClients(1, kArriveMs));
    server.Send(FormatEventLine("KEY_A", 0, "R") + FormatEventLine("KEY_A", 1, "R") +
                FormatEventLine("KEY_A", 2, "R") + FormatEventLine("KEY_B", 0, "R"));
    EXPECT_EQ(host.WaitForButtons(2, kArriveMs).size(), 2u);
    host.Pump(100); // nothing more may follow
    std::vector<std::string> names;
    for (const Received &r : host.Buttons()) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"KEY_A", "KEY_B"}));
    Module().stop();
    server.DropAll();
  }
}

} // namespace
