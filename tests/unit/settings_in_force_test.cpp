// Settings that change while the client runs, through the worker as it
// runs over the scripted platform: an edit of the file (another program's
// save raises the folder's watch), a save of the options dialog, a folder
// that cannot be watched. The edits land between scripted receives, as if
// another program saved at that moment.
#include <string>
#include <vector>

#include "client_fixture.h"
#include "connection/settings_in_force.h"

namespace {

using fake::Call;
using Keys = std::map<std::string, std::string>;

struct Edit {
  Keys keys;          // the section after the edit
  bool watch = true;  // the folder's watch sees it
  bool dialog = false; // the options dialog saved it
  RcClient *client = nullptr;
};

// Another program's save (or the dialog's): the section changes and the
// watch is raised. The watch is opened once the first attempt is on its
// way, so an edit meant for it lands after the first Drain (a receive
// from the third on).
void Save(void *context) {
  Edit &edit = *static_cast<Edit *>(context);
  fake::Profiles()["host.ini"]["QuorvelClient"] = edit.keys;
  if (edit.dialog) RequestSettingsRead(*edit.client);
  if (edit.watch) fake::WatchNews(kWatchFileNews);
}

class SettingsInForceTest : public ClientTest {
protected:
  // Runs a client over one connection with these lines, each one advanceMs
  // after the receive before it, then stops it.
  void Run(const Keys &start, std::vector<fake::Chunk> lines) {
    Section() = start;
    Section()["Trace"] = "trace.txt";
    Start(client);
    fake::ScriptAttempts({{true, lines, fake::End::Close}}, StopFromHost,
                         client);
    fake::RunThread();
    StopClient(client);
    fake::RunPendingThreads();
    trace = fake::Files()["trace.txt"];
  }
  void TearDown() override {
    DestroyClient(client);
    ClientTest::TearDown();
  }
  // Ends this run and begins a fresh client, for a test of several runs.
  void Again() {
    TearDown();
    SetUp();
    client = CreateClient();
    output = new TestOutput();
    lookups = new LookupPool();
  }
  size_t Count(const std::string &piece) const {
    size_t n = 0;
    for (size_t at = trace.find(piece); at != std::string::npos;
         at = trace.find(piece, at + 1))
      ++n;
    return n;
  }
  RcClient *client = CreateClient();
  std::string trace;
};

fake::Chunk Line(const char *text, uint32_t afterMs) {
  return fake::Chunk{std::string("000000000000a1b2 ") + text + " TV\n", afterMs};
}

// Within one connection: new delays count from the next line, a key added
// counts, a bad value keeps the value in force, all in one trace line once
// the file has settled.
TEST_F(SettingsInForceTest, AnEditWhileButtonsFlowIsPutInForceAsAWhole) {
  Edit edit;
  edit.keys = {{"Delay1", "0"}, {"Delay2", "0"}, {"Port", "none"},
               {"Trace", "trace.txt"}, {"NoRepeat", "KEY_POWER"}};
  fake::AtCall(Call::Receive, 3, Save, &edit);
  Run({{"Delay1", "100000"}, {"Delay2", "100000"}},
      {Line("00 KEY_A", 0), Line("01 KEY_A", 50), Line("02 KEY_A", 500),
       Line("01 KEY_POWER", 10)});
  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{"KEY_A", "KEY_A"}));
  EXPECT_EQ(Count("settings changed: Delay1 100000 -> 0, Delay2 100000 -> 0, "
                  "NoRepeat KEY_POWER added"), 1u) << trace;
  EXPECT_EQ(Count("Port=none is not a port of 1 to 65535: 8765 stays in force"),
            1u) << trace;
  // The start's read and the one once the file had settled.
  EXPECT_EQ(fake::Calls(Call::ProfileSection), 2);
  EXPECT_EQ(Count("the server changed"), 0u) << trace;
  EXPECT_EQ(fake::WatchesOpened(), 1);
  EXPECT_EQ(fake::WatchesClosed(), 1);
}

// The host writes its own sections, or another file of the folder changes:
// one read, one comparison, nothing more.
TEST_F(SettingsInForceTest, AChangeElsewhereCostsOneReadAndNothingElse) {
  Edit edit;
  edit.keys = {{"Delay1", "600"}, {"Trace", "trace.txt"}};
  fake::AtCall(Call::Receive, 3, Save, &edit);
  Run({{"Delay1", "600"}},
      {Line("00 KEY_A", 0), Line("00 KEY_B", 300), Line("00 KEY_C", 300)});
  EXPECT_EQ(fake::PostedNames(),
            (std::vector<std::string>{"KEY_A", "KEY_B", "KEY_C"}));
  EXPECT_EQ(fake::Calls(Call::ProfileSection), 2);
  EXPECT_EQ(Count("settings"), 0u) << trace;
}

// An editor that empties the file and then writes it: the half-written
// file (which would mean every default, another server among them) never
// applies; the whole one does, read once when the burst is over.
TEST_F(SettingsInForceTest, ATwoStepSaveNeverAppliesHalfAFile) {
  Edit emptied, written;
  emptied.keys = {};
  written.keys = {{"Port", "9000"}, {"Delay1", "600"}, {"Trace", "trace.txt"}};
  fake::AtCall(Call::Receive, 3, Save, &emptied);
  fake::AtCall(Call::Receive, 4, Save, &written);
  Run({{"Port", "9000"}, {"Delay1", "500"}},
      {Line("00 KEY_A", 0), Line("00 KEY_B", 50), Line("00 KEY_C", 50),
       Line("00 KEY_D", 1000)});
  EXPECT_EQ(Count("settings changed"), 1u) << trace;
  EXPECT_EQ(Count("settings changed: Delay1 500 -> 600"), 1u) << trace;
  EXPECT_EQ(Count("8765"), 0u) << "the half-written file applied:\n" << trace;
  EXPECT_EQ(fake::Calls(Call::ProfileSection), 2);
}

// The dialog's own save: read at once and put in force; the watch's wake
// for the same save then finds nothing new.
TEST_F(SettingsInForceTest, TheDialogsSaveAppliesOnceWithANewServer) {
  Edit edit;
  edit.keys = {{"Host", "10.0.0.2"}, {"Trace", "trace.txt"}};
  edit.dialog = true;
  edit.client = client;
  fake::AtCall(Call::Receive, 2, Save, &edit);
  Section() = {{"Trace", "trace.txt"}};
  Start(client);
  fake::ScriptAttempts({{true, {Line("00 KEY_A", 0), Line("00 KEY_B", 1000)},
                         fake::End::Error},
                        {true, {Line("00 KEY_C", 0)}, fake::End::Close}},
                       StopFromHost, client);
  fake::RunThread();
  StopClient(client);
  fake::RunPendingThreads();
  trace = fake::Files()["trace.txt"];
  EXPECT_EQ(Count("settings changed: server 127.0.0.1:8765 -> "
                  "10.0.0.2:8765"), 1u) << trace;
  EXPECT_EQ(Count("settings changed"), 1u) << trace;
  EXPECT_EQ(Count("connection to 127.0.0.1:8765 closed: the server changed"),
            1u) << trace;
  EXPECT_EQ(Count("connected to 10.0.0.2:8765"), 1u) << trace;
  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{"KEY_A", "KEY_C"}));
}

// A long press under way keeps the rule it began with when the change
// takes the long press away; the next press goes by the new rules.
TEST_F(SettingsInForceTest, APressUnderWayKeepsItsHoldRuleUntilItEnds) {
  Edit edit;
  edit.keys = {{"Trace", "trace.txt"}};
  fake::AtCall(Call::Receive, 3, Save, &edit);
  std::vector<fake::Chunk> lines = {Line("00 KEY_OK", 0)};
  for (int i = 1; i <= 9; ++i) {
    char text[16];
    snprintf(text, sizeof text, "%02x KEY_OK", i);
    lines.push_back(Line(text, 100));
  }
  lines.push_back(Line("00 KEY_OK", 1200));
  Run({{"LongPress.KEY_OK", "800"}}, lines);
  EXPECT_EQ(Count("settings changed: LongPress.KEY_OK removed"), 1u) << trace;
  EXPECT_EQ(fake::PostedNames(),
            (std::vector<std::string>{"KEY_OK_LONG", "KEY_OK"}));
}

// The host's restart from its options dialog: OK saves and asks the worker
// to read, then RcStart writes the next client's file and stops this one,
// all before the worker runs again.
void SaveThenStop(void *context) {
  Save(context);
  RequestStop(static_cast<Edit *>(context)->client);
}

// The dialog's read is still due when the stop comes: the stopping worker
// neither reads nor changes server, and the release press under way ends
// without its release.
TEST_F(SettingsInForceTest, AStopPutsNoDueChangeInForce) {
  Edit edit;
  edit.keys = {{"Host", "10.0.0.2"}, {"Release", "KEY_A"},
               {"Trace", "trace.txt"}};
  edit.dialog = true;
  edit.client = client;
  fake::AtCall(Call::Receive, 3, SaveThenStop, &edit);
  Run({{"Release", "KEY_A"}},
      {Line("00 KEY_A", 0), Line("01 KEY_A", 100), Line("02 KEY_A", 100)});
  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{"KEY_A"}));
  EXPECT_EQ(Count("settings changed"), 0u) << trace;
  EXPECT_EQ(Count("the server changed"), 0u) << trace;
  EXPECT_EQ(fake::Calls(Call::ProfileSection), 1) << "the start's only";
}

// A folder that cannot be watched is said once; the dialog's saves still
// count at once, the file's edits from the next start.
TEST_F(SettingsInForceTest, AFolderThatCannotBeWatchedIsSaidOnce) {
  fake::FailCall(Call::WatchOpen, 5); // ERROR_ACCESS_DENIED
  Edit edit;
  edit.keys = {{"Delay1", "0"}, {"Delay2", "0"}, {"Trace", "trace.txt"}};
  edit.dialog = true;
  edit.client = client;
  fake::AtCall(Call::Receive, 2, Save, &edit);
  Run({}, {Line("00 KEY_A", 0), Line("01 KEY_A", 100), Line("02 KEY_A", 100)});
  EXPECT_EQ(Count("the settings file's folder cannot be watched (error 5): a "
                  "change to the file applies at the next start"), 1u) << trace;
  EXPECT_EQ(Count("settings changed: Delay1 1000 -> 0, Delay2 200 -> 0"), 1u)
      << trace;
  EXPECT_EQ(fake::PostedNames(),
            (std::vector<std::string>{"KEY_A", "KEY_A", "KEY_A"}));
}

// The file removed, then written again while the watch had let go of
// the folder for a look (no record of it): read when the look finds it
// back, and only then.
struct Missing {
  Edit removed, back;
  PlatFolderState backLook = kFolderFileBack;
};
void WriteFileUnrecorded(void *context) {
  Missing &m = *static_cast<Missing *>(context);
  Save(&m.back);
  fake::SetFolder(m.backLook);
}
// The file written again at the next receive (one hook of a kind is set
// at a time).
void RemoveFile(void *context) {
  Missing &m = *static_cast<Missing *>(context);
  Save(&m.removed);
  fake::SetFolder(kFolderNoFile);
  fake::AtCall(Call::Receive, 1, WriteFileUnrecorded, context);
}

TEST_F(SettingsInForceTest, AFileBackUnrecordedIsReadWhenTheLookFindsIt) {
  for (const PlatFolderState look : {kFolderFileBack, kFolderNoFile}) {
    SCOPED_TRACE(look == kFolderFileBack ? "found back" : "still missing");
    Missing m;
    // What the profile functions read of a missing file: no key of it.
    m.removed.keys = {{"Trace", "trace.txt"}};
    m.back.keys = {{"Delay1", "0"}, {"Delay2", "0"}, {"Trace", "trace.txt"}};
    m.back.watch = false;
    m.backLook = look;
    fake::AtCall(Call::Receive, 3, RemoveFile, &m);
    Run({}, {Line("00 KEY_A", 0), Line("00 KEY_B", 100), Line("00 KEY_C", 300),
             Line("00 KEY_D", 1000), Line("00 KEY_E", 1000)});
    const bool back = look == kFolderFileBack;
    EXPECT_EQ(Count("settings changed: Delay1 1000 -> 0, Delay2 200 -> 0"),
              back ? 1u : 0u) << trace;
    // The start's, the removal's, and the one the look started.
    EXPECT_EQ(fake::Calls(Call::ProfileSection), back ? 3 : 2) << trace;
    Again();
  }
}

// The folder renamed away and another made at its path with the file in
// it: no record tells of it, so a check of the folder at the path finds
// it, on a wake the worker has anyway once the last look is kFolderRideMs
// old (buttons coming), or on a wake of its own once it is kFolderCheckMs
// old (a quiet connection, whose next look at the host's window is two
// minutes away). The new folder is watched and its file read once.
struct Replaced {
  Edit edit;
  uint32_t replacedAt = 0;
  uint32_t foundAt = 0;
};
void ReplaceFolder(void *context) {
  Replaced &r = *static_cast<Replaced *>(context);
  fake::Profiles()["host.ini"]["QuorvelClient"] = r.edit.keys;
  fake::SetFolder(kFolderReplaced);
  r.replacedAt = PlatTickCount();
}
// The replacement lands once the look that found the old folder is over:
// at the worker's next wait.
void ReplaceAfterLook(void *context) {
  fake::AtCall(Call::SignalWait, 1, ReplaceFolder, context);
}
void FoundReplaced(void *context) {
  static_cast<Replaced *>(context)->foundAt = PlatTickCount();
}

struct FolderRenamed {
  const char *name;
  uint32_t gapMs;    // between the lines
  int lines;
  int afterLook;     // the replacement follows this look at the folder
  uint32_t withinMs; // found this soon after it
};

TEST_F(SettingsInForceTest, AFolderReplacedWithoutARecordIsFoundAndRead) {
  const uint32_t kButtonGapMs = 100;
  const FolderRenamed cases[] = {
      {"buttons coming", kButtonGapMs, 80, 1, kFolderRideMs + kButtonGapMs},
      // The connection's quiet looks at 30 and 90 s take the first two
      // checks along; the next comes at 210 s, the check's own wake at
      // 150 s.
      {"quiet", 400000, 2, 2, kFolderCheckMs},
  };
  for (const FolderRenamed &c : cases) {
    SCOPED_TRACE(c.name);
    Replaced r;
    r.edit.keys = {{"Delay1", "0"}, {"Delay2", "0"}, {"Trace", "trace.txt"}};
    fake::AtCall(Call::WatchLook, c.afterLook, ReplaceAfterLook, &r);
    fake::AtCall(Call::WatchOpen, 2, FoundReplaced, &r);
    std::vector<fake::Chunk> lines = {Line("00 KEY_A", 0)};
    for (int i = 1; i < c.lines; ++i)
      lines.push_back(Line("00 KEY_B", c.gapMs));
    Run({}, lines);
    ASSERT_NE(r.replacedAt, 0u) << trace;
    ASSERT_NE(r.foundAt, 0u) << trace;
    EXPECT_LE(r.foundAt - r.replacedAt, c.withinMs) << trace;
    EXPECT_EQ(Count("the settings file's folder was renamed or made again: "
                    "the folder now at its path is watched"), 1u) << trace;
    EXPECT_EQ(Count("no longer watched"), 0u) << trace;
    EXPECT_EQ(Count("settings changed: Delay1 1000 -> 0, Delay2 200 -> 0"), 1u)
        << trace;
    // The start's read and the new folder's file.
    EXPECT_EQ(fake::Calls(Call::ProfileSection), 2) << trace;
    EXPECT_EQ(fake::WatchesOpened(), 2);
    EXPECT_EQ(fake::WatchesClosed(), 2);
    Again();
  }
}

// A quiet connection: the check takes the look at the host's window along
// and wakes the worker itself only in a minute without one, so ten more
// quiet minutes cost at most ten more wakes (one more for where the last
// falls), and the folder is still checked every minute.
TEST_F(SettingsInForceTest, AQuietConnectionWakesAtMostOnceAMinute) {
  const uint32_t kMinuteMs = 60000;
  size_t waits[2] = {};
  for (int run = 0; run < 2; ++run) {
    const uint32_t quietMs = (run + 1) * 10 * kMinuteMs;
    Run({}, {Line("00 KEY_A", 0), Line("00 KEY_B", quietMs)});
    waits[run] = fake::Network().waits.size();
    EXPECT_EQ(fake::PostedNames().size(), 2u);
    EXPECT_GE(fake::Calls(Call::WatchLook),
              static_cast<int>(quietMs / kMinuteMs));
    Again();
  }
  EXPECT_LE(waits[1] - waits[0], 10u + 1u);
}

// Another file of the folder written at every line (a log beside the
// file): no read of the file, and an edit of the file in the middle of it
// applies a settling time after its own last write, not after the log's.
struct Busy {
  Edit *edit = nullptr;
  RcClient *client = nullptr;
  int at = 0;
  int editAt = 0;
  int receives = 0;
  uint32_t editedAt = 0;
  uint32_t appliedAt = 0; // the first receive that found it in force
};
void BusyFolder(void *context) {
  Busy &busy = *static_cast<Busy *>(context);
  if (busy.client != nullptr && busy.appliedAt == 0 && busy.editedAt != 0 &&
      busy.client->settings.delay1 == 0)
    busy.appliedAt = PlatTickCount();
  if (++busy.receives == busy.editAt) {
    Save(busy.edit);
    busy.editedAt = PlatTickCount();
  } else {
    fake::WatchNews(kWatchNoNews);
  }
  fake::AtCall(Call::Receive, ++busy.at, BusyFolder, context);
}

class BusyFolderTest : public SettingsInForceTest {
protected:
  // A line every 50 ms for two seconds, the log written at each receive,
  // the file edited at receive editAt (0: never).
  void RunBusy(int editAt) {
    edit.keys = {{"Delay1", "0"}, {"Delay2", "0"}, {"Trace", "trace.txt"}};
    busy.edit = &edit;
    busy.client = client;
    busy.at = 2;
    busy.editAt = editAt;
    fake::AtCall(Call::Receive, busy.at, BusyFolder, &busy);
    std::vector<fake::Chunk> lines = {Line("00 KEY_A", 0)};
    for (int i = 1; i < 40; ++i) lines.push_back(Line("01 KEY_A", 50));
    Run({{"Delay1", "100000"}, {"Delay2", "100000"}}, lines);
  }
  Edit edit;
  Busy busy;
};

TEST_F(BusyFolderTest, AnotherFilesTrafficCostsNoRead) {
  RunBusy(0);
  EXPECT_EQ(fake::Calls(Call::ProfileSection), 1) << "the start's only";
  EXPECT_GE(fake::WatchTakes(), 2);
  EXPECT_EQ(fake::PostedNames().size(), 1u);
}

TEST_F(BusyFolderTest, AnEditAmidTheTrafficAppliesAfterItsOwnSettling) {
  RunBusy(4);
  // Read a settling time after the edit and in force a few lines later
  // (50 ms apart; the news is taken at the worker's next wait), while the
  // log runs on to 2 s: not after the log's end.
  EXPECT_EQ(fake::Calls(Call::ProfileSection), 2) << trace;
  EXPECT_EQ(Count("settings changed: Delay1 100000 -> 0"), 1u) << trace;
  ASSERT_NE(busy.appliedAt, 0u) << trace;
  EXPECT_LE(busy.appliedAt - busy.editedAt, 3 * kSettleMs) << trace;
}

// A worker ended by force after it had closed its watch and the host
// thread's signal: every slot was emptied before its handle was closed,
// so the stop's clean-up closes nothing again.
void SlotEmptyAtClose(void *context) {
  RcClient *client = static_cast<RcClient *>(context);
  EXPECT_EQ(client->settingsInForce->watch, nullptr)
      << "the watch closed while its slot still held it";
}

TEST_F(SettingsInForceTest, AForcedEndClosesNoWatchTwice) {
  fake::AtCall(Call::WatchClose, 1, SlotEmptyAtClose, client);
  // The worker has run to its end; the stop's first wait says it has not,
  // so it is ended by force.
  fake::FailCall(Call::ThreadWait, 258 /* WAIT_TIMEOUT */, 1, 1);
  Run({}, {Line("00 KEY_A", 0), Line("00 KEY_B", 100)});
  EXPECT_EQ(Count("ended by force"), 1u) << trace;
  EXPECT_EQ(fake::WatchesOpened(), 1);
  EXPECT_EQ(fake::WatchesClosed(), 1);
}

// The one wait's order: the watch's news at every line costs the lines no
// wait of their own, and every line is served.
TEST_F(SettingsInForceTest, TheWatchsNewsCostTheLinesNoWait) {
  const std::vector<fake::Chunk> lines = {
      Line("00 KEY_A", 0), Line("00 KEY_B", 100), Line("00 KEY_C", 100),
      Line("00 KEY_D", 100)};
  Run({}, lines);
  const size_t quiet = fake::Network().waits.size();
  ASSERT_EQ(fake::PostedNames().size(), 4u);
  Again();
  Busy busy;
  busy.at = 2;
  fake::AtCall(Call::Receive, busy.at, BusyFolder, &busy);
  Run({}, lines);
  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{
                                     "KEY_A", "KEY_B", "KEY_C", "KEY_D"}));
  EXPECT_GE(fake::WatchTakes(), 1);
  EXPECT_LE(fake::Network().waits.size(), quiet + 1) << "waits of their own";
}

} // namespace

