// The options dialog's logic over the scripted dialog: what it shows, what
// OK, Apply and Cancel store and save, and the temporary client.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "interface/module_record.h"
#include "client_fixture.h"
#include "fake_platform.h"
#include "resource_ids.h"

#include <map>

namespace {

using Step = fake::DialogStep;
const uint32_t kSet = 0;

// The module's own settings path and client, as the exports use them.
class OptionsDialogTest : public ClientTest {
protected:
  std::map<std::string, std::string> &File() { return Section(); }
  // Opens the dialog with no client running and plays the steps.
  void ShowWith(std::vector<Step> steps) {
    fake::Dialogs().steps = std::move(steps);
    RcShowDialog(nullptr);
  }
};

// The status line of a dialog opened with nothing running.
const char kNotStarted[] = "Not connected: the host has not started the "
                           "module (Test tries the values above)";
const char kNothingInForce[] = "Settings file: C:\\fake\\host.ini (nothing "
                               "is in force until the host starts the "
                               "module).";

TEST_F(OptionsDialogTest, CancelWithNoClientSavesTheLoadedValues) {
  File()["Delay2"] = "150";
  ShowWith({{kSet, IDC_PORT, "1"}, {IDCANCEL, 0, ""}});
  EXPECT_EQ(fake::Dialogs().templateId, static_cast<uint32_t>(IDD_OPTIONS));
  EXPECT_EQ(fake::Dialogs().atInit,
            (std::map<uint32_t, std::string>{{IDC_HOST, "127.0.0.1"},
                                             {IDC_PORT, "8765"},
                                             {IDC_DELAY1, "1000"},
                                             {IDC_DELAY2, "150"},
                                             {IDC_STATUS, kNotStarted},
                                             {IDC_IN_FORCE, kNothingInForce}}));
  EXPECT_EQ(File(), (std::map<std::string, std::string>{{"Host", "127.0.0.1"},
                                                        {"Port", "8765"},
                                                        {"Delay1", "1000"},
                                                        {"Delay2", "150"}}));
  EXPECT_EQ(gModule.currentClient, nullptr);
}

// A dialog that could not be shown (no display, a parent that is no
// window) returns at once and writes nothing: the file keeps what it had,
// values the module would read otherwise included.
TEST_F(OptionsDialogTest, ADialogNeverShownWritesNothing) {
  File() = {{"Port", "12ab"}, {"Delay1", "6OO"}, {"Delay2", " 150 ; fast"}};
  const auto before = File();
  fake::Dialogs().cannotShow = true;
  RcShowDialog(nullptr);
  EXPECT_EQ(fake::Dialogs().runs, 1);
  EXPECT_TRUE(fake::ProfileWrites().empty());
  EXPECT_EQ(File(), before);
  EXPECT_EQ(gModule.currentClient, nullptr); // the temporary client is gone
}

// The number fields are read whole, under the file's number rule and each
// key's range: a value the file takes is stored as its number; any other
// is named in a message with its range, gets the focus, and nothing is
// stored or saved (the other fields neither), the dialog staying open.
TEST_F(OptionsDialogTest, NumberFieldsAreCheckedWholeBeforeAnythingIsSaved) {
  struct Row {
    uint32_t field;
    const char *typed;
    const char *stored; // null: refused
  } rows[] = {
      {IDC_PORT, "9001", "9001"},
      {IDC_PORT, " 9001 ", "9001"},
      {IDC_PORT, "+7", "7"},
      {IDC_PORT, "65535", "65535"},
      {IDC_DELAY1, "-40", "-40"},
      {IDC_DELAY2, "0", "0"},
      {IDC_DELAY1, "-2147483648", "-2147483648"},
      {IDC_DELAY2, "000000000000000001234", "1234"},
      {IDC_PORT, "x9y", nullptr},
      {IDC_PORT, "12ab", nullptr},
      {IDC_PORT, "", nullptr},
      {IDC_PORT, "0", nullptr},
      {IDC_PORT, "87658766", nullptr},
      {IDC_DELAY2, "abc", nullptr},
      {IDC_DELAY1, "0x10", nullptr},
      {IDC_DELAY1, "2147483648", nullptr},
      {IDC_DELAY1, "", nullptr}, // a text too long to be read: below
  };
  const std::string tooLong(200, '1');
  const std::map<uint32_t, std::string> keys = {
      {IDC_PORT, "Port"}, {IDC_DELAY1, "Delay1"}, {IDC_DELAY2, "Delay2"}};
  for (const Row &row : rows) {
    fake::Reset();
    memcpy(gModule.settingsFile, u"host.ini", sizeof u"host.ini");
    ASSERT_EQ(RcStart(), 1);
    RcClient *running = gModule.currentClient;
    bool openAfterOk = false;
    ShowWith({{kSet, IDC_HOST, "10.0.0.9"},
              {kSet, static_cast<uint32_t>(row.field == IDC_DELAY1 ? IDC_DELAY2
                                                                  : IDC_DELAY1),
               "555"},
              {kSet, row.field, &row == &rows[sizeof rows / sizeof rows[0] - 1]
                                    ? tooLong
                                    : std::string(row.typed)},
              {IDOK, 0, ""},
              {IDCANCEL, 0, "", [&] { openAfterOk = fake::Dialogs().open; }}});
    const std::string key = keys.at(row.field);
    if (row.stored != nullptr) {
      EXPECT_TRUE(fake::Messages().empty()) << row.typed;
      EXPECT_EQ(File()[key], row.stored) << "[" << row.typed << "]";
      EXPECT_TRUE(running->settingsReadWanted.load());
      continue;
    }
    EXPECT_TRUE(openAfterOk) << "a refused OK closed the dialog";
    EXPECT_TRUE(fake::ProfileWrites().empty()) << "[" << row.typed << "]";
    EXPECT_FALSE(running->settingsReadWanted.load());
    EXPECT_EQ(fake::Dialogs().focused, row.field) << row.typed;
    ASSERT_EQ(fake::Messages().size(), 1u) << row.typed;
    const std::string &text = fake::Messages()[0];
    EXPECT_NE(text.find(row.field == IDC_PORT ? "from 1 to 65535"
                                              : "from -2147483648 to "
                                                "2147483647"),
              std::string::npos) << text;
    EXPECT_NE(text.find(row.field == IDC_PORT ? "Port must be"
                        : row.field == IDC_DELAY1 ? "Delay after first (Delay1)"
                                                  : "Delay after next two "
                                                    "events (Delay2)"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Nothing was saved."), std::string::npos) << text;
  }
}

// Cancel (and Escape and the close box, which the dialog gets as Cancel)
// never checks the fields; with no client running it writes back what was
// loaded, whatever the fields hold.
TEST_F(OptionsDialogTest, CancelNeverChecksTheFields) {
  ShowWith({{kSet, IDC_PORT, "x9y"}, {IDCANCEL, 0, ""}});
  EXPECT_TRUE(fake::Messages().empty());
  EXPECT_EQ(File()["Port"], "8765");
  EXPECT_EQ(fake::Dialogs().result, static_cast<uint32_t>(IDCANCEL));
}

TEST_F(OptionsDialogTest, HostReadsStopAtTheirMaximumCount) {
  ShowWith({{kSet, IDC_HOST, std::string(300, 'h')}, {IDOK, 0, ""}});
  EXPECT_EQ(File()["Host"], std::string(198, 'h'));
}

TEST_F(OptionsDialogTest, ApplyThenCancelKeepsApplysValues) {
  ShowWith({{kSet, IDC_PORT, "9100"},
            {IDC_APPLY, 0, ""},
            {kSet, IDC_PORT, "9200"}, // typed after Apply: discarded
            {IDCANCEL, 0, ""}});
  EXPECT_EQ(File()["Port"], "9100");
  EXPECT_EQ(fake::Dialogs().result, static_cast<uint32_t>(IDCANCEL));
}

TEST_F(OptionsDialogTest, WithAClientRunningItEditsThatClient) {
  ASSERT_EQ(RcStart(), 1);
  RcClient *running = gModule.currentClient;
  ShowWith({{kSet, IDC_DELAY1, "5"},
            {kSet, IDC_DELAY2, "6"},
            {kSet, IDC_HOST, "10.0.0.2"},
            {IDC_APPLY, 0, ""},
            {IDCANCEL, 0, ""}});
  EXPECT_EQ(gModule.currentClient, running);
  EXPECT_EQ(File()["Delay1"], "5");
  // Cancel alone changes nothing.
  ShowWith({{kSet, IDC_DELAY1, "77"}, {IDCANCEL, 0, ""}});
  EXPECT_EQ(File()["Delay1"], "5");
  // The worker puts the saved values in force before anything else it does
  // (here its first connect, where the host stops it).
  fake::ScriptAttempts({}, StopFromHost, running);
  fake::RunThread();
  EXPECT_EQ(running->settings.delay1, 5);
  EXPECT_EQ(running->settings.delay2, 6);
  EXPECT_STREQ(running->settings.host, "10.0.0.2");
}

// A save that fails is a failure: OK and Apply say so with the system's
// reason and put nothing in force, OK leaves the dialog open with what the
// user typed, and the running client asks its worker for no read.
TEST_F(OptionsDialogTest, AFailedSaveIsSaidAndChangesNothing) {
  ASSERT_EQ(RcStart(), 1);
  RcClient *running = gModule.currentClient;
  const auto before = File();
  fake::FailCall(fake::Call::ProfileWrite, 3); // ERROR_PATH_NOT_FOUND
  ShowWith({{kSet, IDC_HOST, "10.0.0.2"},
            {kSet, IDC_DELAY1, "5"},
            {IDC_APPLY, 0, ""},
            {IDOK, 0, ""}});
  ASSERT_EQ(fake::Messages().size(), 2u);
  EXPECT_EQ(fake::Messages()[0],
            "The settings could not be saved to the settings file "
            "C:\\fake\\host.ini: system text 3 (error 3).\n\nThey are not in "
            "force; the file keeps what it had.");
  EXPECT_EQ(fake::Dialogs().result, 0u) << "OK closed the dialog";
  EXPECT_EQ(fake::Dialogs().fields[IDC_HOST], "10.0.0.2");
  EXPECT_EQ(running->settings.delay1, 1000);
  EXPECT_STREQ(running->settings.host, "127.0.0.1");
  EXPECT_FALSE(running->settingsReadWanted.load());
  EXPECT_EQ(File(), before);
}

// With no client running, the dialog's closing save says so the same way.
TEST_F(OptionsDialogTest, AClosingSaveThatFailsIsSaid) {
  fake::FailCall(fake::Call::ProfileWrite, 5); // ERROR_ACCESS_DENIED
  ShowWith({{IDCANCEL, 0, ""}});
  ASSERT_EQ(fake::Messages().size(), 1u);
  EXPECT_NE(fake::Messages()[0].find("system text 5 (error 5)"),
            std::string::npos);
  EXPECT_EQ(gModule.currentClient, nullptr);
  EXPECT_EQ(fake::Network().lockDepth, 0);
}

TEST_F(OptionsDialogTest, StartAndStopLeaveADialogsTemporaryClientAlone) {
  static RcBool startResult;
  fake::Dialogs().whileOpen = [] {
    startResult = RcStart();
    RcStop();
  };
  ShowWith({{kSet, IDC_PORT, "4321"}, {IDOK, 0, ""}});
  EXPECT_EQ(startResult, 0);
  EXPECT_EQ(fake::Network().threadsStarted, 0);
  EXPECT_EQ(File()["Port"], "4321");
  EXPECT_EQ(gModule.currentClient, nullptr);
}

// The host stops the running client from its message loop while the
// dialog shows it: the client is stopped at once but kept until the dialog
// closes, so the dialog's Apply still has a record to write (under ASan a
// destroyed one would be caught), and its values still reach the file.
TEST_F(OptionsDialogTest, StopWhileTheDialogShowsTheClientKeepsItUntilClosed) {
  ASSERT_EQ(RcStart(), 1);
  fake::Dialogs().whileOpen = [] { RcStop(); };
  ShowWith({{kSet, IDC_DELAY1, "321"}, {IDC_APPLY, 0, ""}, {IDOK, 0, ""}});
  EXPECT_EQ(File()["Delay1"], "321");
  EXPECT_EQ(gModule.currentClient, nullptr);
  EXPECT_EQ(gModule.destroyAfterDialog, nullptr);
  EXPECT_EQ(fake::Network().lockDepth, 0);
  // A new start after that is an ordinary start.
  ASSERT_EQ(RcStart(), 1);
  EXPECT_EQ(gModule.currentClient->settings.delay1, 321);
}

// The host restarts the client from its message loop while the dialog is
// open: Apply asks the new client's worker to read the file, not the
// stopped one's the dialog opened over, so the values count at once.
TEST_F(OptionsDialogTest, ARestartWhileTheDialogIsOpenGetsItsApply) {
  ASSERT_EQ(RcStart(), 1);
  static RcClient *restarted;
  fake::Dialogs().whileOpen = [] {
    ASSERT_EQ(RcStart(), 1);
    restarted = gModule.currentClient;
    restarted->settingsReadWanted.store(false);
  };
  ShowWith({{kSet, IDC_DELAY1, "321"}, {IDC_APPLY, 0, ""}, {IDCANCEL, 0, ""}});
  EXPECT_EQ(File()["Delay1"], "321");
  ASSERT_EQ(gModule.currentClient, restarted);
  EXPECT_TRUE(restarted->settingsReadWanted.load());
  EXPECT_EQ(fake::Network().lockDepth, 0);
}

// A second dialog while one is open is not opened: one dialog, one client.
TEST_F(OptionsDialogTest, ASecondDialogWhileOneIsOpenIsRefused) {
  fake::Dialogs().whileOpen = [] { RcShowDialog(nullptr); };
  ShowWith({{IDOK, 0, ""}});
  EXPECT_EQ(fake::Dialogs().runs, 1);
  EXPECT_EQ(gModule.currentClient, nullptr);
}

} // namespace
