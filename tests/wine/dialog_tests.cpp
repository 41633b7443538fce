// The options dialog on a virtual display, driven as a user would drive
// it: what it shows, what its buttons store, and when a change takes effect.
#include <gtest/gtest.h>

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

// Generous: it catches a button that never comes, not a slow machine.
const DWORD kArrivalMs = 10000;

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ini = TestDirectory("dialog") + "\\host.ini";
    ASSERT_EQ(HandOver(host.Handle(), Wide(ini).c_str()), 1);
  }
  void TearDown() override { Module().stop(); }
  std::string ini;
  HostWindow host;
};

TEST_F(DialogTest, CancelWithNoClientAndNoFileWritesTheDefaults) {
  WithDialog([](HWND dialog) { Click(dialog, IDCANCEL); });
  EXPECT_EQ(ReadFileText(ini), kDefaultSettingsText);
}

// A dialog that cannot be made (here: its parent is no window) returns at
// once, and with no client running it writes nothing: values the module
// does not take (12ab, 6OO) and a comment keep their bytes.
TEST_F(DialogTest, ADialogNeverShownLeavesTheFileAlone) {
  const std::string text = "[QuorvelClient]\r\nPort=12ab\r\nDelay1=6OO\r\n"
                           "Delay2 = 150 ; fast\r\n";
  WriteFileText(ini, text);
  HWND notAWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FF0));
  ASSERT_FALSE(IsWindow(notAWindow));
  Module().showDialog(notAWindow);
  EXPECT_EQ(ReadFileText(ini), text);
}

TEST_F(DialogTest, TheFieldsShowTheLoadedSettings) {
  WriteFileText(ini, "[QuorvelClient]\r\nHost=example.test\r\nPort=1234\r\n"
                     "Delay1=-5\r\nDelay2=77\r\n");
  std::vector<std::string> shown;
  WithDialog([&](HWND dialog) {
    shown = Fields(dialog);
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(shown,
            (std::vector<std::string>{"example.test", "1234", "-5", "77"}));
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
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  server.SendButton("KEY_A");
  ASSERT_EQ(host.WaitForButtons(1, kArrivalMs).size(), 1u);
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
  // A loaded machine may pass the button on only after the dialog has
  // closed; it must come all the same.
  EXPECT_EQ(host.WaitForButtons(2, kArrivalMs).size(), 2u)
      << "the next repeat should pass";
  EXPECT_EQ(server.Accepted(), 1) << "no restart was needed";
}

} // namespace
