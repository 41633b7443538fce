// The settings file's watch with another program busy in the same folder,
// as users' folders are: a log written beside the file, a safe-saving
// editor, a writer appending as fast as it can, the folder removed and
// made again. Each writer is a thread of the test's own, bounded in time;
// the figures are printed for the bench's tables, and the bounds held here
// are wide (a loaded machine, not a fault, may be slow).
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <string>

#include "RcModule.h"
#include "connection/settings_in_force.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

const DWORD kArrivalMs = 10000;

std::string Settings(uint16_t port, const std::string &trace) {
  return "[QuorvelClient]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
         "\r\nDelay1=0\r\nDelay2=0\r\nTrace=" + trace + "\r\n";
}

// A writer thread: appends a line to its file every gapMs (0: as fast as
// it can) until told to stop or runMs have passed.
struct Writer {
  std::string path;
  DWORD gapMs = 0;
  DWORD runMs = 0;
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  HANDLE thread = nullptr;

  static DWORD WINAPI Run(LPVOID self) {
    Writer &w = *static_cast<Writer *>(self);
    const DWORD start = GetTickCount();
    while (!w.stop && GetTickCount() - start < w.runMs) {
      const HANDLE file = CreateFileA(w.path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE |
                                          FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD wrote = 0;
        WriteFile(file, "a line of the log\r\n", 19, &wrote, nullptr);
        CloseHandle(file);
        ++w.writes;
      }
      if (w.gapMs != 0) Sleep(w.gapMs);
    }
    return 0;
  }
  void Start() { thread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
  void Finish() {
    stop = true;
    if (thread != nullptr) {
      WaitForSingleObject(thread, 30000);
      CloseHandle(thread);
      thread = nullptr;
    }
  }
  ~Writer() { Finish(); }
};

class BusyFolder : public ::testing::Test {
protected:
  void StartModule(const char *name) {
    ASSERT_NE(first.Start(), 0);
    ASSERT_NE(second.Start(), 0);
    dir = TestDirectory(name);
    ini = dir + "\\q.ini";
    // The trace outside the folder, which a case removes.
    trace = TestDirectory((std::string(name) + "_trace").c_str()) +
            "\\trace.txt";
    WriteFileText(ini, Settings(first.Port(), trace));
    ASSERT_EQ(HandOver(host.Handle(), Wide(ini).c_str()), 1);
    ASSERT_EQ(Module().start(), 1);
    ASSERT_TRUE(first.WaitClients(1, kArrivalMs));
    // The watch is opened once the first attempt is on its way.
    host.Pump(200);
  }
  void TearDown() override { Module().stop(); }
  // Writes the other port and waits until the module has moved to it:
  // the time from the write, or kArrivalMs.
  DWORD MoveToSecond() {
    WriteFileText(ini, Settings(second.Port(), trace));
    const DWORD at = GetTickCount();
    second.WaitClients(1, kArrivalMs);
    return GetTickCount() - at;
  }
  TestServer first, second;
  HostWindow host;
  std::string dir, ini, trace;
};

// A log line every 50 ms beside the file: an edit applies a settling time
// after its own write, not after the log's last line (8 s later), about as
// soon as the same edit with no log.
TEST_F(BusyFolder, AnEditAppliesWhileALogIsWrittenBeside) {
  StartModule("busy_log");
  const DWORD quietMs = MoveToSecond();
  ASSERT_EQ(second.Accepted(), 1) << ReadFileText(trace);
  Writer log;
  log.path = dir + "\\app.log";
  log.gapMs = 50;
  log.runMs = 8000;
  log.Start();
  Sleep(1000);
  // Back to the first server, with the log running.
  WriteFileText(ini, Settings(first.Port(), trace));
  const DWORD at = GetTickCount();
  while (first.Accepted() < 2 && GetTickCount() - at < kArrivalMs) Sleep(5);
  const DWORD tookMs = GetTickCount() - at;
  const bool logStillRuns = WaitForSingleObject(log.thread, 0) == WAIT_TIMEOUT;
  log.Finish();
  printf("figure edit_with_log_applied_ms %lu, without the log %lu\n",
         static_cast<unsigned long>(tookMs),
         static_cast<unsigned long>(quietMs));
  EXPECT_EQ(first.Accepted(), 2) << ReadFileText(trace);
  EXPECT_LT(tookMs, 3000u) << "the edit waited for the folder to be quiet";
  EXPECT_TRUE(logStillRuns);
}

// A program that saves the file safely (the new text to q.tmp, then moved
// over q.ini) 1,000 times, with no module and then beside the running
// module: none of its renames fails for the module's reads, which come
// only once the file has been quiet.
const int kSaves = 1000;

int SafeSaves(const std::string &dir, const std::string &ini,
              const std::string &text, DWORD &lastError) {
  const std::string tmp = dir + "\\q.tmp";
  int failed = 0;
  for (int i = 0; i < kSaves; ++i) {
    // Now and then a pause, in which the module reads the settled file.
    WriteFileText(tmp, text + "; save " + std::to_string(i) + "\r\n");
    if (!MoveFileExA(tmp.c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      ++failed;
      lastError = GetLastError();
    }
    Sleep(i % 50 == 49 ? 250 : 10);
  }
  return failed;
}

TEST_F(BusyFolder, ASafeSaverNeverFailsBesideTheModule) {
  DWORD lastError = 0;
  const std::string alone = TestDirectory("busy_saver_alone");
  const int failedAlone =
      SafeSaves(alone, alone + "\\q.ini", Settings(1, "none"), lastError);
  StartModule("busy_saver");
  const int failed = SafeSaves(dir, ini, Settings(first.Port(), trace),
                               lastError);
  printf("figure safe_saves_failed %d of %d, without the module %d\n",
         failed, kSaves, failedAlone);
  EXPECT_EQ(failedAlone, 0) << "last error " << lastError;
  EXPECT_EQ(failed, 0) << "last error " << lastError;
}

// A writer appending to another file of the folder as fast as it can,
// while the server sends ten buttons a second: no button waits for it
// (the same buttons with no writer are the control).
double WorstLatencyMs(TestServer &server, HostWindow &host, int buttons) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double worstMs = 0;
  for (int i = 0; i < buttons; ++i) {
    host.Clear();
    LARGE_INTEGER sent;
    QueryPerformanceCounter(&sent);
    server.SendButton(i % 2 == 0 ? "KEY_A" : "KEY_B");
    const auto &got = host.WaitForButtons(1, kArrivalMs);
    EXPECT_EQ(got.size(), 1u) << "button " << i;
    if (got.size() != 1) return -1.0;
    const double ms = (got[0].counter.QuadPart - sent.QuadPart) * 1000.0 /
                      static_cast<double>(frequency.QuadPart);
    if (ms > worstMs) worstMs = ms;
    host.Pump(100);
  }
  return worstMs;
}

TEST_F(BusyFolder, ButtonsComeWhileAWriterFloodsTheFolder) {
  StartModule("busy_flood");
  const int kButtons = 30;
  const double quietMs = WorstLatencyMs(first, host, kButtons);
  Writer flood;
  flood.path = dir + "\\flood.log";
  flood.runMs = 6000;
  flood.Start();
  Sleep(300);
  const double worstMs = WorstLatencyMs(first, host, kButtons);
  const long writes = flood.writes;
  flood.Finish();
  printf("figure flood_writes %ld, button latency max %.2f ms, without the "
         "writer %.2f ms\n",
         writes, worstMs, quietMs);
  EXPECT_GE(quietMs, 0.0);
  EXPECT_GE(worstMs, 0.0);
  EXPECT_LT(worstMs, 500.0) << "a button waited for the folder's writer";
}

// The folder removed (its file first, as a program removing a folder
// does), then made again with the same file at once or after goneMs: the
// module says once that the file is no longer watched, watches it again
// when the folder is back and reads it then, and a later edit applies.
// Under Wine the folder stays while any handle of it is open, so its
// name is free only once the module has let go of it.
struct FolderGone {
  const char *name;
  DWORD goneMs;
};
void PrintTo(const FolderGone &gone, std::ostream *out) {
  *out << gone.name << ", gone " << gone.goneMs << " ms";
}

class FolderMadeAgain : public BusyFolder,
                        public ::testing::WithParamInterface<FolderGone> {};

TEST_P(FolderMadeAgain, IsWatchedAgainAndItsFileRead) {
  StartModule(GetParam().name);
  const std::string text = ReadFileText(ini);
  ASSERT_TRUE(DeleteFileA(ini.c_str()));
  ASSERT_TRUE(RemoveDirectoryA(dir.c_str())) << GetLastError();
  const DWORD removedAt = GetTickCount();
  while (GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES &&
         GetTickCount() - removedAt < kArrivalMs)
    host.Pump(20);
  const DWORD freeMs = GetTickCount() - removedAt;
  printf("figure folder_name_free_after_ms %lu\n",
         static_cast<unsigned long>(freeMs));
  ASSERT_LT(freeMs, kArrivalMs) << "the removed folder stays";
  host.Pump(GetParam().goneMs);
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << GetLastError();
  WriteFileText(ini, text);
  // Looked for every half second, then a settling time: well within 2 s.
  host.Pump(2000);
  const DWORD tookMs = MoveToSecond();
  printf("figure edit_after_folder_remade_ms %lu\n",
         static_cast<unsigned long>(tookMs));
  const std::string said = ReadFileText(trace);
  EXPECT_EQ(second.Accepted(), 1) << said;
  size_t lost = 0;
  for (size_t at = said.find("no longer watched"); at != std::string::npos;
       at = said.find("no longer watched", at + 1))
    ++lost;
  EXPECT_EQ(lost, 1u) << said;
  EXPECT_NE(said.find("folder is back: watched again"), std::string::npos)
      << said;
}

INSTANTIATE_TEST_SUITE_P(
    BusyFolder, FolderMadeAgain,
    ::testing::Values(FolderGone{"busy_remade", 0},
                      FolderGone{"busy_gone4s", 4000}),
    [](const ::testing::TestParamInfo<FolderGone> &info) {
      return std::string(info.param.goneMs == 0 ? "AtOnce" : "AfterFourSeconds");
    });

// The folder renamed away (the module's watch goes with it, and its
// records never tell of the folder itself) and another made at its path
// with the file, whose Port is then edited: a check of the folder at the
// path finds the new one, watches it and reads the file, so the new port
// is connected within the check's pace and a settling time. A button
// every 100 ms gives the check wakes to ride on; a quiet connection has
// its look at the host's window (30 s after the start) or the check's own
// wake. The bound is that, with a wide margin.
struct FolderRenamed {
  const char *name;
  bool buttons;
  DWORD paceMs;
};
void PrintTo(const FolderRenamed &renamed, std::ostream *out) {
  *out << renamed.name;
}

class FolderRenamedAway
    : public BusyFolder,
      public ::testing::WithParamInterface<FolderRenamed> {};

TEST_P(FolderRenamedAway, TheFolderNowAtThePathIsWatchedAndItsFileRead) {
  const FolderRenamed &c = GetParam();
  StartModule(c.name);
  const std::string away = dir + "_away";
  RemoveFile(away + "\\q.ini");
  RemoveDirectoryA(away.c_str());
  const std::string text = ReadFileText(ini);
  ASSERT_TRUE(MoveFileA(dir.c_str(), away.c_str())) << GetLastError();
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << GetLastError();
  WriteFileText(ini, text);
  const DWORD kButtonGapMs = 100;
  if (c.buttons) first.StartStreaming("KEY_A", kButtonGapMs);
  const DWORD kMarginMs = 10000;
  const DWORD limitMs = c.paceMs + kSettleMs + kMarginMs;
  WriteFileText(ini, Settings(second.Port(), trace));
  const DWORD at = GetTickCount();
  while (second.Accepted() < 1 && GetTickCount() - at < limitMs)
    host.Pump(20);
  const DWORD tookMs = GetTickCount() - at;
  if (c.buttons) first.StopStreaming();
  printf("figure renamed_folder_edit_applied_ms %lu (%s)\n",
         static_cast<unsigned long>(tookMs), c.name);
  const std::string said = ReadFileText(trace);
  EXPECT_EQ(second.Accepted(), 1) << said;
  EXPECT_LT(tookMs, limitMs) << said;
  EXPECT_EQ(CountOf(said, "folder was renamed or made again"), 1u) << said;
  EXPECT_EQ(CountOf(said, "no longer watched"), 0u) << said;
  Module().stop();
  RemoveFile(away + "\\q.ini");
  RemoveDirectoryA(away.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    BusyFolder, FolderRenamedAway,
    ::testing::Values(FolderRenamed{"busy_renamed_buttons", true,
                                    kFolderRideMs},
                      FolderRenamed{"busy_renamed_quiet", false,
                                    kFolderCheckMs}),
    [](const ::testing::TestParamInfo<FolderRenamed> &info) {
      return std::string(info.param.buttons ? "WhileButtonsCome" : "Quiet");
    });

} // namespace
