// The settings file edited while the module runs and buttons flow, as
// another program saves it: the module watches the file's folder and puts
// a settled change in force without a restart. The trace says each change
// in one line, which is what the cases wait for (generously: a slow
// machine, not a fault, may take long).
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "RcModule.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

const DWORD kArrivalMs = 10000;
const DWORD kQuietMs = 300;
const DWORD kPollMs = 20;

std::string Settings(uint16_t port, const char *delays,
                     const std::string &trace, const char *more = "") {
  return "[Host]\r\nWindow=3\r\n\r\n[QuorvelClient]\r\n; the user's comment\r\n"
         "Host=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n" + delays +
         "Trace=" + trace + "\r\n" + more;
}

size_t Count(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1))
    ++n;
  return n;
}

// Pumps the host's messages until the trace holds piece, or timeoutMs.
bool WaitForTrace(HostWindow &host, const std::string &path,
                  const std::string &piece, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    if (ReadFileText(path).find(piece) != std::string::npos) return true;
    host.Pump(kPollMs);
  }
  return false;
}

TEST(SettingsInForce, EditsOfTheFileApplyWhileButtonsFlow) {
  TestServer first, second;
  ASSERT_NE(first.Start(), 0);
  ASSERT_NE(second.Start(), 0);
  HostWindow host;
  const std::string dir = TestDirectory("live");
  const std::string ini = dir + "\\host.ini";
  const std::string trace = dir + "\\trace.txt";
  WriteFileText(ini, Settings(first.Port(), "Delay1=600000\r\nDelay2=600000\r\n",
                              trace));
  ASSERT_EQ(HandOver(host.Handle(), Wide(ini).c_str()), 1);
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(first.WaitClients(1, kArrivalMs));
  first.SendButton("KEY_A");
  ASSERT_EQ(host.WaitForButtons(1, kArrivalMs).size(), 1u);
  first.SendButton("KEY_A");
  host.Pump(kQuietMs);
  ASSERT_EQ(host.Buttons().size(), 1u) << "the delays drop the second";

  // New delays and a long press, saved in two steps as some editors save:
  // the file emptied, then written. The empty file (every default, the
  // default port among them) must never apply.
  WriteFileText(ini, "");
  Sleep(30);
  WriteFileText(ini, Settings(first.Port(), "Delay1=0\r\nDelay2=0\r\n", trace,
                              "LongPress.KEY_OK=800\r\n"));
  const DWORD savedAt = GetTickCount();
  ASSERT_TRUE(WaitForTrace(host, trace,
                           "settings changed: Delay1 600000 -> 0, Delay2 "
                           "600000 -> 0, LongPress.KEY_OK added", kArrivalMs))
      << ReadFileText(trace);
  // Measured, not held to a bound here: the bench keeps the figures.
  printf("figure settings_edit_applied_ms %lu\n",
         static_cast<unsigned long>(GetTickCount() - savedAt));
  first.SendButton("KEY_A");
  ASSERT_EQ(host.WaitForButtons(2, kArrivalMs).size(), 2u)
      << "the new delays count from the next line";

  // Another port: the connection moves to the other server at once.
  WriteFileText(ini, Settings(second.Port(), "Delay1=0\r\nDelay2=0\r\n", trace,
                              "LongPress.KEY_OK=800\r\n"));
  ASSERT_TRUE(second.WaitClients(1, kArrivalMs)) << ReadFileText(trace);
  second.SendButton("KEY_B");
  ASSERT_EQ(host.WaitForButtons(3, kArrivalMs).size(), 3u);
  EXPECT_EQ(host.Buttons()[2].name, "KEY_B");
  Module().stop();

  const std::string text = ReadFileText(trace);
  const std::string from = "127.0.0.1:" + std::to_string(first.Port());
  const std::string to = "127.0.0.1:" + std::to_string(second.Port());
  EXPECT_EQ(Count(text, "settings changed: server " + from + " -> " + to), 1u)
      << text;
  EXPECT_EQ(Count(text, "settings changed"), 2u) << text;
  EXPECT_EQ(Count(text, ":" + std::to_string(RC_DEFAULT_PORT)), 0u)
      << "the half-written file applied";
  EXPECT_EQ(first.Accepted(), 1) << "no restart for the delays";
}

} // namespace
