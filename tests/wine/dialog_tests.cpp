// The options dialog on a virtual display: a second thread finds the
// dialog by its caption, reads and sets its fields and clicks its buttons,
// as a user would, while the test's thread is inside RcShowDialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "RcModule.h"
#include "host_window.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "test_server.h"

namespace {

const char kCaption[] = "Quorvel client options";
const DWORD kFindMs = 15000;

std::string FieldText(HWND dialog, int id) {
  char text[512] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

void SetField(HWND dialog, int id, const char *text) {
  SetDlgItemTextA(dialog, id, text);
}

// Synchronous, like a click: the dialog's thread has handled the command
// when this returns.
void Click(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Opens the dialog on this thread and runs user on another one once the
// dialog is up. Whatever user does, the dialog is closed in the end, so a
// failing test cannot leave RcShowDialog waiting.
void WithDialog(std::function<void(HWND)> user) {
  bool found = false;
  std::thread driver([&] {
    HWND dialog = nullptr;
    const DWORD start = GetTickCount();
    while ((dialog = FindWindowA(nullptr, kCaption)) == nullptr &&
           GetTickCount() - start < kFindMs)
      Sleep(10);
    found = dialog != nullptr;
    if (!found) return;
    user(dialog);
    if (IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  Module().showDialog(nullptr);
  driver.join();
  ASSERT_TRUE(found) << "the dialog did not appear";
  ASSERT_EQ(FindWindowA(nullptr, kCaption), nullptr) << "still open";
}

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ini = TestDirectory("dialog") + "\\host.ini";
    const std::wstring wide = Wide(ini);
    RcModuleInfo info = {};
    info.cbSize = sizeof info;
    info.hwndNotify = host.Handle();
    info.settingsPath = wide.c_str();
    ASSERT_EQ(Module().getInfo(&info), 1);
  }
  void TearDown() override { Module().stop(); }
  std::string ini;
  HostWindow host;
};

TEST_F(DialogTest, CancelWithNoClientAndNoFileWritesTheDefaults) {
  WithDialog([](HWND dialog) { Click(dialog, IDCANCEL); });
  EXPECT_EQ(ReadFileText(ini), "[QuorvelClient]\r\n"
                               "Host=127.0.0.1\r\n"
                               "Port=8765\r\n"
                               "Delay1=1000\r\n"
                               "Delay2=200\r\n");
}

TEST_F(DialogTest, TheFieldsShowTheLoadedSettings) {
  WriteFileText(ini, "[QuorvelClient]\r\nHost=example.test\r\nPort=1234\r\n"
                     "Delay1=-5\r\nDelay2=77\r\n");
  std::string texts[4];
  WithDialog([&](HWND dialog) {
    texts[0] = FieldText(dialog, IDC_HOST);
    texts[1] = FieldText(dialog, IDC_PORT);
    texts[2] = FieldText(dialog, IDC_DELAY1);
    texts[3] = FieldText(dialog, IDC_DELAY2);
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(texts[0], "example.test");
  EXPECT_EQ(texts[1], "1234");
  EXPECT_EQ(texts[2], "-5");
  EXPECT_EQ(texts[3], "77");
}

TEST_F(DialogTest, ApplyThenCancelKeepsApplysValues) {
  WithDialog([](HWND dialog) {
    SetField(dialog, IDC_PORT, "9100");
    SetField(dialog, IDC_DELAY2, "150");
    Click(dialog, IDC_APPLY);
    SetField(dialog, IDC_PORT, "9200"); // typed after Apply, then cancelled
    Click(dialog, IDCANCEL);
  });
  const std::string text = ReadFileText(ini);
  EXPECT_NE(text.find("Port=9100\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Delay2=150\r\n"), std::string::npos) << text;
  // And a port typed as 12ab is stored as 12.
  std::string shown;
  WithDialog([&](HWND dialog) {
    shown = FieldText(dialog, IDC_PORT);
    SetField(dialog, IDC_PORT, "12ab");
    Click(dialog, IDOK);
  });
  EXPECT_EQ(shown, "9100");
  EXPECT_NE(ReadFileText(ini).find("Port=12\r\n"), std::string::npos);
}

TEST_F(DialogTest, ApplyChangesTheFilteringOfTheVeryNextEvent) {
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  // Delays so long that no repeat passes before the dialog's Apply.
  ConfigureModule(host, ini, "127.0.0.1", server.Port(), 600000, 600000);
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, 10000));
  server.SendButton("KEY_A");
  ASSERT_EQ(host.WaitForButtons(1, 10000).size(), 1u);
  server.SendButton("KEY_A");
  host.Pump(300);
  ASSERT_EQ(host.Buttons().size(), 1u) << "the repeat should be dropped";

  // The button messages reach the host window while the dialog's own
  // message loop runs on this thread.
  WithDialog([&](HWND dialog) {
    SetField(dialog, IDC_DELAY1, "0");
    SetField(dialog, IDC_DELAY2, "0");
    Click(dialog, IDC_APPLY);
    server.SendButton("KEY_A");
    Sleep(500);
    Click(dialog, IDCANCEL);
  });
  host.Pump(300);
  EXPECT_EQ(host.Buttons().size(), 2u) << "the next repeat should pass";
  EXPECT_EQ(server.Accepted(), 1) << "no restart was needed";
}

} // namespace
