// The options dialog on a virtual display, driven as a user would drive
// it: what it shows, what its buttons store, and when a change takes effect.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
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
  std::string shown;
  WithDialog([&](HWND dialog) {
    shown = FieldText(dialog, IDC_PORT);
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(shown, "9100");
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

// The module's messages, closed as a user would close them once read; on a
// thread of its own, since a message blocks the thread that shows it.
class MessageCloser {
public:
  MessageCloser() : thread_([this] { Run(); }) {}
  ~MessageCloser() { Stop(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> texts;
  std::vector<DWORD> seenAt; // the tick count each was seen at

private:
  void Run() {
    const DWORD kPollMs = 10;
    const int kTextId = 0xFFFF; // the message's text in a message box
    while (!done_) {
      HWND box = FindWindowA(nullptr, "QuorvelClient");
      if (box != nullptr && IsWindowVisible(box)) {
        char text[1024] = {};
        GetDlgItemTextA(box, kTextId, text, sizeof text);
        texts.push_back(text);
        seenAt.push_back(GetTickCount());
        SendMessageA(box, WM_COMMAND, IDOK, 0);
      }
      Sleep(kPollMs);
    }
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A save that fails (the file's folder is gone: as root, a read-only
// attribute does not stop a write under Wine) is said with the system's
// reason, OK leaves the dialog open with the user's values, and the
// closing save of a dialog with no client running says so too.
TEST_F(DialogTest, ASaveThatFailsIsSaidAndTheDialogStaysOpen) {
  const std::string gone = TestDirectory("gone");
  ASSERT_TRUE(RemoveDirectoryA(gone.c_str()));
  const std::string path = gone + "\\host.ini";
  ASSERT_EQ(HandOver(host.Handle(), Wide(path).c_str()), 1);
  MessageCloser messages;
  DWORD cancelAt = 0;
  WithDialog([&](HWND dialog) {
    SetField(dialog, IDC_PORT, "9000");
    Click(dialog, IDOK);
    EXPECT_TRUE(IsWindowVisible(dialog)) << "OK closed the dialog";
    EXPECT_EQ(FieldText(dialog, IDC_PORT), "9000");
    cancelAt = GetTickCount();
    Click(dialog, IDCANCEL);
  });
  const DWORD returnedAt = GetTickCount();
  messages.Stop();
  ASSERT_EQ(messages.texts.size(), 2u);
  // Cancel's closing save fails at once: its message comes, and the call
  // returns once it is closed, with no wait of the module's own (the bound
  // is wide: it catches a wait of seconds, not a slow machine).
  const DWORD kQuickMs = 1000;
  EXPECT_LT(messages.seenAt[1] - cancelAt, kQuickMs);
  EXPECT_LT(returnedAt - messages.seenAt[1], kQuickMs);
  RecordProperty("cancel_to_message_ms",
                 static_cast<int>(messages.seenAt[1] - cancelAt));
  RecordProperty("message_to_return_ms",
                 static_cast<int>(returnedAt - messages.seenAt[1]));
  for (const std::string &text : messages.texts) {
    // The file by its full path, as the user can look for it.
    EXPECT_EQ(text.find("The settings could not be saved to the settings "
                        "file " + path + ": "), 0u) << text;
    EXPECT_EQ(text.find("no reason given"), std::string::npos) << text;
  }
  EXPECT_FALSE(FileExists(path));
}

// Junk in a number field, with a client running: OK says which field and
// its range in a message, moves the focus there and leaves the dialog open
// with the text as typed, and nothing reaches the file or the client (the
// valid fields neither); the fixed value is then taken.
TEST_F(DialogTest, JunkInAFieldIsRefusedAndFocused) {
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  ConfigureModule(host, ini, "127.0.0.1", server.Port(), 1000, 200);
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  const std::string before = ReadFileText(ini);
  MessageCloser messages;
  HWND focused = nullptr, port = nullptr;
  bool openAfterOk = false;
  std::string kept, afterApply;
  WithDialog([&](HWND dialog) {
    port = GetDlgItem(dialog, IDC_PORT);
    SetField(dialog, IDC_DELAY1, "300");
    SetField(dialog, IDC_PORT, "x9y");
    Click(dialog, IDOK);
    openAfterOk = IsWindowVisible(dialog) != FALSE;
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info))
      focused = info.hwndFocus;
    kept = FieldText(dialog, IDC_PORT);
    afterApply = ReadFileText(ini);
    SetField(dialog, IDC_DELAY2, "abc");
    SetField(dialog, IDC_PORT, std::to_string(server.Port()).c_str());
    Click(dialog, IDC_APPLY);
    SetField(dialog, IDC_DELAY2, "150");
    Click(dialog, IDOK);
  });
  messages.Stop();
  EXPECT_TRUE(openAfterOk) << "a refused OK closed the dialog";
  EXPECT_EQ(focused, port);
  EXPECT_EQ(kept, "x9y");
  EXPECT_EQ(afterApply, before);
  ASSERT_EQ(messages.texts.size(), 2u);
  EXPECT_NE(messages.texts[0].find("Port must be a whole number from 1 to "
                                   "65535; \"x9y\" is not one."),
            std::string::npos) << messages.texts[0];
  EXPECT_NE(messages.texts[1].find("(Delay2)"), std::string::npos)
      << messages.texts[1];
  const std::string text = ReadFileText(ini);
  EXPECT_NE(text.find("Delay1=300\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Delay2=150\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Port=0"), std::string::npos) << text;
  EXPECT_EQ(server.Accepted(), 1) << "the client moved for a refused port";
}

// Apply with a client running and another server: the connection moves to
// it at once, without a restart.
TEST_F(DialogTest, ApplyWithAnotherServerReconnectsAtOnce) {
  TestServer first, second;
  ASSERT_NE(first.Start(), 0);
  ASSERT_NE(second.Start(), 0);
  ConfigureModule(host, ini, "127.0.0.1", first.Port(), 1000, 200);
  const std::string trace = ini + ".trace.txt";
  WritePrivateProfileStringA("QuorvelClient", "Trace", trace.c_str(),
                             ini.c_str());
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(first.WaitClients(1, kArrivalMs));
  WithDialog([&](HWND dialog) {
    SetField(dialog, IDC_HOST, "127.1");
    SetField(dialog, IDC_PORT, std::to_string(second.Port()).c_str());
    Click(dialog, IDC_APPLY);
    EXPECT_TRUE(second.WaitClients(1, kArrivalMs));
    Click(dialog, IDCANCEL);
  });
  second.SendButton("KEY_NEW");
  host.WaitForButtons(1, kArrivalMs);
  Module().stop();
  ASSERT_EQ(host.Buttons().size(), 1u) << ReadFileText(trace);
  EXPECT_EQ(host.Buttons()[0].name, "KEY_NEW");
  EXPECT_EQ(first.Accepted(), 1);
}

} // namespace
