// The options dialog's live view on a virtual display, read as a user
// reads it: the status line and the last buttons while a server holds a
// button and after it has gone, and Test with no client running.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "dialog_driver.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "test_server.h"

namespace {

// Generous: it catches a view that never changes, not a slow machine.
const DWORD kShowsMs = 10000;
const DWORD kPollMs = 50;
const DWORD kHoldEveryMs = 110;

// The status line once it begins with prefix, or as it was at the end.
std::string StatusOnce(HWND dialog, const std::string &prefix) {
  std::string status;
  const DWORD start = GetTickCount();
  do {
    status = FieldText(dialog, IDC_STATUS);
    if (status.compare(0, prefix.size(), prefix) == 0) break;
    Sleep(kPollMs);
  } while (GetTickCount() - start < kShowsMs);
  return status;
}

std::vector<std::string> Rows(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_ROWS);
  std::vector<std::string> rows;
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[512] = {};
    if (SendMessageA(list, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof text))
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    rows.push_back(text);
  }
  return rows;
}

// The rows once there are at least count of them.
std::vector<std::string> RowsOnce(HWND dialog, size_t count) {
  std::vector<std::string> rows;
  const DWORD start = GetTickCount();
  while ((rows = Rows(dialog)).size() < count &&
         GetTickCount() - start < kShowsMs)
    Sleep(kPollMs);
  return rows;
}

bool Has(const std::string &text, const std::string &piece) {
  return text.find(piece) != std::string::npos;
}

class LiveDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ini = TestDirectory("live_dialog") + "\\host.ini";
    ASSERT_EQ(HandOver(host.Handle(), Wide(ini).c_str()), 1);
    ASSERT_NE(server.Start(), 0);
    where = "127.0.0.1:" + std::to_string(server.Port());
  }
  void TearDown() override {
    server.StopStreaming();
    Module().stop();
  }
  std::string ini, where;
  HostWindow host;
  TestServer server;
};

TEST_F(LiveDialogTest, StatusAndRowsWhileAServerHoldsAButtonAndAfter) {
  ConfigureModule(host, ini, "127.0.0.1", server.Port());
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kShowsMs));
  std::string connected, gone;
  std::vector<std::string> held, after;
  WithDialog([&](HWND dialog) {
    server.StartStreaming("KEY_VOLUMEUP", kHoldEveryMs);
    connected = StatusOnce(dialog, "Connected to " + where + " since ");
    held = RowsOnce(dialog, 8);
    server.StopStreaming();
    server.StopListening();
    server.DropAll();
    gone = StatusOnce(dialog, "Not connected: nothing listens at " + where);
    after = Rows(dialog);
    Click(dialog, IDCANCEL);
  });
  // "Connected to 127.0.0.1:N since hh:mm:ss"
  EXPECT_EQ(connected.substr(0, connected.size() - 8),
            "Connected to " + where + " since ")
      << connected;
  EXPECT_EQ(connected.size(), ("Connected to " + where + " since ").size() + 8);
  ASSERT_EQ(held.size(), 8u);
  // A server that counts no repeats: the first line passed, the next ones
  // within Delay1 dropped.
  for (const std::string &row : held) {
    EXPECT_TRUE(Has(row, "\tKEY_VOLUMEUP\t00\tTV\t")) << row;
    EXPECT_TRUE(Has(row, "\tposted") ||
                Has(row, "\tdropped: too soon after the first press (Delay1 "
                         "1000 ms)"))
        << row;
  }
  EXPECT_TRUE(Has(gone, " (refused); next try in ")) << gone;
  // The rows stay as they were once the server has gone.
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(Has(after[0], "\tKEY_VOLUMEUP\t")) << after[0];
}

// With no client running, Test connects with the fields' values (here a
// port typed and not saved), shows what the server sends, posts nothing to
// the host's window, and ends when the dialog closes.
TEST_F(LiveDialogTest, TestConnectsWithTheFieldsAndPostsNothing) {
  std::string before, testing;
  std::vector<std::string> rows;
  WithDialog([&](HWND dialog) {
    before = FieldText(dialog, IDC_STATUS);
    SetField(dialog, IDC_PORT, std::to_string(server.Port()).c_str());
    Click(dialog, IDC_TEST);
    testing = StatusOnce(dialog, "Test, posting nothing: Connected to " + where);
    if (server.WaitClients(1, kShowsMs)) server.SendButton("KEY_OK");
    rows = RowsOnce(dialog, 1);
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(before, "Not connected: the host has not started the module "
                    "(Test tries the values above)");
  EXPECT_TRUE(Has(testing, "Test, posting nothing: Connected to " + where))
      << testing;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(Has(rows[0], "\tKEY_OK\t00\tTV\tpassed (Test posts nothing)"))
      << rows[0];
  host.Pump(300);
  EXPECT_TRUE(host.Buttons().empty()) << "a Test posts nothing";
  // The dialog's close stopped the Test's client: its connection ends,
  // which the server sees as a send that no longer reaches it.
  const DWORD start = GetTickCount();
  size_t reached = 1;
  while (reached > 0 && GetTickCount() - start < kShowsMs) {
    reached = server.SendButton("KEY_OK");
    Sleep(kPollMs);
  }
  EXPECT_EQ(reached, 0u);
}

// Learn my remote on a button the server holds for about two seconds: the
// gaps it measured and proposes are shown, and only Write puts the proposal
// into the settings file.
TEST_F(LiveDialogTest, LearnMeasuresAHeldButtonAndWritesOnlyWhenAsked) {
  ConfigureModule(host, ini, "127.0.0.1", server.Port());
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kShowsMs));
  const DWORD kHoldMs = 2000;
  std::string learned, fileBefore;
  bool writeEnabled = false;
  WithDialog([&](HWND dialog) {
    Click(dialog, IDC_LEARN);
    server.StartStreaming("KEY_OK", kHoldEveryMs);
    Sleep(kHoldMs);
    server.StopStreaming();
    const DWORD start = GetTickCount();
    while (!Has(learned = FieldText(dialog, IDC_LEARN_TEXT), "Proposed:") &&
           GetTickCount() - start < kShowsMs)
      Sleep(kPollMs);
    writeEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_LEARN_WRITE)) != 0;
    fileBefore = ReadFileText(ini);
    Click(dialog, IDC_LEARN_WRITE);
    Click(dialog, IDCANCEL);
  });
  unsigned lines = 0, first = 0, period = 0, longest = 0, gapFirst = 0,
           gap = 0;
  ASSERT_EQ(sscanf(learned.c_str(),
                   "%u lines: the first repeat after %u ms, then one every %u "
                   "ms (median; longest %u ms). Proposed: ReleaseGapFirst %u "
                   "ms (now 500), ReleaseGap %u ms (now 300).",
                   &lines, &first, &period, &longest, &gapFirst, &gap),
            6)
      << learned;
  printf("learned under Wine: %s\n", learned.c_str());
  // About 18 lines 110 ms apart; a loaded machine may hold some up, so
  // only a period far from the server's is a fault.
  EXPECT_GE(lines, 4u);
  EXPECT_GE(period, kHoldEveryMs / 2);
  EXPECT_LE(period, kHoldEveryMs * 4);
  EXPECT_TRUE(writeEnabled);
  EXPECT_EQ(fileBefore.find("ReleaseGap"), std::string::npos) << fileBefore;
  const std::string file = ReadFileText(ini);
  EXPECT_TRUE(Has(file, "ReleaseGapFirst=" + std::to_string(gapFirst) + "\r\n"))
      << file;
  EXPECT_TRUE(Has(file, "ReleaseGap=" + std::to_string(gap) + "\r\n")) << file;
}

} // namespace
