// The options dialog's live view on a virtual display, read as a user
// reads it: the status line, the presses and a press's lines while a
// server holds a button and after it has gone, and Test with no client
// running.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "client/press_options.h"
#include "dialog_driver.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "test_server.h"
#include "ui/learn_rule.h"

namespace {

// Generous: it catches a view that never changes, not a slow machine.
const DWORD kShowsMs = 10000;
const DWORD kPollMs = 50;
const DWORD kHoldEveryMs = 110;


std::vector<std::string> Rows(HWND dialog, int id = IDC_ROWS) {
  HWND list = GetDlgItem(dialog, id);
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
std::vector<std::string> RowsOnce(HWND dialog, size_t count,
                                  int id = IDC_ROWS) {
  std::vector<std::string> rows;
  const DWORD start = GetTickCount();
  while ((rows = Rows(dialog, id)).size() < count &&
         GetTickCount() - start < kShowsMs)
    Sleep(kPollMs);
  return rows;
}

// The widest row of a list, drawn with its font and its tab stops, and the
// width it has to show it in, in pixels.
struct Fit {
  int widest, room;
};
Fit RowsFit(HWND dialog, int id, const std::vector<int> &tabUnits) {
  HWND list = GetDlgItem(dialog, id);
  RECT client = {};
  GetClientRect(list, &client);
  std::vector<int> tabs;
  for (int units : tabUnits) {
    RECT r = {units, 0, 0, 0};
    MapDialogRect(dialog, &r);
    tabs.push_back(r.left);
  }
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(
      dc, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (const std::string &row : Rows(dialog, id)) {
    const DWORD extent = GetTabbedTextExtentA(
        dc, row.c_str(), static_cast<int>(row.size()),
        static_cast<int>(tabs.size()), tabs.data());
    if (static_cast<int>(LOWORD(extent)) > widest) widest = LOWORD(extent);
  }
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  return {widest, client.right - client.left};
}

bool Has(const std::string &text, const std::string &piece) {
  return text.find(piece) != std::string::npos;
}

class StatusDialogTest : public ::testing::Test {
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

TEST_F(StatusDialogTest, StatusAndRowsWhileAServerHoldsAButtonAndAfter) {
  ConfigureModule(host, ini, "127.0.0.1", server.Port());
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kShowsMs));
  std::string connected, gone, selected;
  std::vector<std::string> held, after, presses;
  Fit fit = {};
  WithDialog([&](HWND dialog) {
    server.StartStreaming("KEY_VOLUMEUP", kHoldEveryMs);
    connected =
        StatusOnce(dialog, "Connected to " + where + " since ", kShowsMs);
    held = RowsOnce(dialog, 8, IDC_LINES);
    presses = Rows(dialog);
    fit = RowsFit(dialog, IDC_LINES, {40, 66});
    server.StopStreaming();
    server.StopListening();
    server.DropAll();
    gone = StatusOnce(dialog, "Not connected: nothing listens at " + where,
                      kShowsMs);
    after = Rows(dialog);
    // The user selects the press: it is the one drawn and listed.
    SendDlgItemMessageA(dialog, IDC_ROWS, LB_SETCURSEL, 0, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_ROWS, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ROWS)));
    selected = FieldText(dialog, IDC_STRIP_TEXT);
    Click(dialog, IDCANCEL);
  });
  // "Connected to 127.0.0.1:N since hh:mm:ss"
  EXPECT_EQ(connected.substr(0, connected.size() - 8),
            "Connected to " + where + " since ")
      << connected;
  EXPECT_EQ(connected.size(), ("Connected to " + where + " since ").size() + 8);
  // One press, however many lines it has; its lines below it.
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_TRUE(Has(presses[0], "\tKEY_VOLUMEUP\tTV\t")) << presses[0];
  ASSERT_GE(held.size(), 8u);
  // A server that counts no repeats: the first line passed, the next ones
  // within Delay1 dropped; each verdict in full in the list's width.
  EXPECT_LE(fit.widest, fit.room);
  EXPECT_GT(fit.widest, fit.room / 2);
  for (const std::string &row : held) {
    EXPECT_TRUE(Has(row, "\t0\t")) << row;
    EXPECT_TRUE(Has(row, "\tposted") ||
                Has(row, "\tdropped: too soon after the press's first line "
                         "(Delay1 1000 ms)"))
        << row;
  }
  EXPECT_TRUE(Has(gone, " (refused); next try in ")) << gone;
  // The rows stay as they were once the server has gone.
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(Has(after[0], "\tKEY_VOLUMEUP\t")) << after[0];
  EXPECT_EQ(selected.compare(0, 29, "Selected press: KEY_VOLUMEUP,"), 0)
      << selected;
}

// A settings file whose folder is not there: the status line says the
// file is not being watched (the module runs on the defaults meanwhile),
// and says it no more once the folder and the file are made and the
// module has moved to the file's server.
TEST_F(StatusDialogTest, TheStatusSaysWhileTheSettingsFileIsNotWatched) {
  const std::string folder = TestDirectory("live_dialog_later");
  ASSERT_TRUE(RemoveDirectoryA(folder.c_str())) << GetLastError();
  const std::string later = folder + "\\host.ini";
  ASSERT_EQ(HandOver(host.Handle(), Wide(later).c_str()), 1);
  ASSERT_EQ(Module().start(), 1);
  const std::string unwatched = "; the settings file is not being watched";
  std::string before, after;
  WithDialog([&](HWND dialog) {
    before = StatusOnce(dialog, "Not connected: nothing listens at ", kShowsMs);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    ConfigureModule(host, later, "127.0.0.1", server.Port());
    after = StatusOnce(dialog, "Connected to " + where, kShowsMs);
    Click(dialog, IDCANCEL);
  });
  EXPECT_TRUE(Has(before, unwatched)) << before;
  EXPECT_TRUE(Has(after, "Connected to " + where)) << after;
  EXPECT_FALSE(Has(after, unwatched)) << after;
}

// With no client running, Test connects with the fields' values (here a
// port typed and not saved), shows what the server sends, posts nothing to
// the host's window, and ends when the dialog closes.
TEST_F(StatusDialogTest, TestConnectsWithTheFieldsAndPostsNothing) {
  std::string before, testing;
  std::vector<std::string> rows;
  WithDialog([&](HWND dialog) {
    before = FieldText(dialog, IDC_STATUS);
    SetField(dialog, IDC_PORT, std::to_string(server.Port()).c_str());
    Click(dialog, IDC_TEST);
    testing = StatusOnce(
        dialog, "Test, posting nothing: Connected to " + where, kShowsMs);
    if (server.WaitClients(1, kShowsMs)) server.SendButton("KEY_OK");
    rows = RowsOnce(dialog, 1, IDC_LINES);
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(before, "Not connected: the host has not started the module "
                    "(Test tries the values above)");
  EXPECT_TRUE(Has(testing, "Test, posting nothing: Connected to " + where))
      << testing;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "+0 ms\t0\tpassed (Test posts nothing)")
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
TEST_F(StatusDialogTest, LearnMeasuresAHeldButtonAndWritesOnlyWhenAsked) {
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
  // The settings leave both gaps at their defaults.
  const std::string shape =
      "%u lines: the first repeat after %u ms, then one every %u ms (median; "
      "longest %u ms). Proposed: ReleaseGapFirst %u ms (now " +
      std::to_string(kDefaultReleaseGapFirstMs) + "), ReleaseGap %u ms (now " +
      std::to_string(kDefaultReleaseGapMs) + ").";
  ASSERT_EQ(sscanf(learned.c_str(), shape.c_str(), &lines, &first, &period,
                   &longest, &gapFirst, &gap),
            6)
      << learned;
  printf("learned under Wine: %s\n", learned.c_str());
  // About 18 lines 110 ms apart; a loaded machine may hold some up, so
  // only a period far from the server's is a fault.
  EXPECT_GE(lines, kLearnLinesMin);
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
