// The table of keys walked whole: every key edited alone in the settings
// file is seen as a change and put in force by the running worker, and
// every key has its row in README's settings table, with its default and
// when a change of it counts.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "settings/settings_change.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"
#include "timed_edit.h"

namespace {

using Keys = std::map<std::string, std::string>;

// The key as the file spells it: a per-button family names one button.
std::string FileKey(const SettingsKey &row) {
  return std::string(row.name) + (row.perButton ? "KEY_EXAMPLE" : "");
}

fake::Chunk Line(const char *text, uint32_t afterMs) {
  return fake::Chunk{std::string("000000000000a1b2 ") + text + " TV\n", afterMs};
}

// The sections before and after the edit, the settings a start reads from
// the first and the change read from the second over them: what the worker
// is meant to hold after the edit.
struct Edited {
  SettingsSection before, after;
  Settings inForce, loaded;
};

std::unique_ptr<Edited> ReadEdit(const Keys &start, const Keys &after) {
  std::unique_ptr<Edited> e(new Edited());
  fake::Profiles()["expect.ini"]["QuorvelClient"] = start;
  ReadSettingsSection(u"expect.ini", &e->before);
  fake::Profiles()["expect.ini"]["QuorvelClient"] = after;
  ReadSettingsSection(u"expect.ini", &e->after);
  LoadSettings(&e->inForce, SettingsSource{e->before, nullptr, nullptr});
  ChooseServer(&e->inForce);
  LoadChangedSettings(&e->loaded, e->after, e->inForce);
  return e;
}

using SettingsKeysTest = ClientTest;

TEST_F(SettingsKeysTest, EveryKeyEditedAloneIsAChangeAndPutInForce) {
  for (uint32_t i = 0; i < kSettingsKeyCount; ++i) {
    const SettingsKey &row = kSettingsKeys[i];
    SCOPED_TRACE(FileKey(row));
    fake::Reset();
    const Keys start = {{"Trace", "trace.txt"}};
    Keys after = start;
    after[FileKey(row)] = row.example;
    // The comparison alone sees it.
    const std::unique_ptr<Edited> e = ReadEdit(start, after);
    SettingsChange change;
    CompareSettings(e->inForce, e->loaded, e->before, e->after, &change);
    EXPECT_EQ(change.count, 1u) << change.text;
    EXPECT_EQ(change.server, row.takes == kTakesAtOnce) << change.text;
    EXPECT_EQ(change.press, row.press) << change.text;
    // The running worker puts it in force, between two lines.
    RcClient *client = CreateClient();
    Section() = start;
    TimedEdit edit;
    edit.due = WhenWatched;
    edit.keys = after;
    ArmEdit(edit);
    Start(client);
    fake::ScriptAttempts(
        {{true, {Line("00 KEY_A", 10), Line("00 KEY_B", 500)}, fake::End::Close}},
        StopFromHost, client);
    fake::RunThread();
    StopClient(client);
    fake::RunPendingThreads();
    const std::string trace = fake::Files()["trace.txt"];
    EXPECT_TRUE(edit.done);
    EXPECT_NE(trace.find("settings changed: "), std::string::npos) << trace;
    SettingsChange left;
    CompareSettings(client->settings, e->loaded, e->after, e->after, &left);
    EXPECT_EQ(left.count, 0u) << left.text << "\n" << trace;
    DestroyClient(client);
  }
}

// README's settings table: a row naming each key (a per-button family as
// `Delay1.<button>`), its default in the second column, and in the last
// the words of when a change of it counts.
TEST(SettingsKeysReadme, EveryKeyHasItsRowInReadme) {
  std::ifstream file(QC_README);
  ASSERT_TRUE(file.good()) << QC_README;
  std::vector<std::string> rows;
  for (std::string line; std::getline(file, line);)
    if (line.compare(0, 3, "| `") == 0) rows.push_back(line);
  for (uint32_t i = 0; i < kSettingsKeyCount; ++i) {
    const SettingsKey &row = kSettingsKeys[i];
    const std::string name =
        std::string("`") + row.name + (row.perButton ? "<button>`" : "`");
    SCOPED_TRACE(name);
    const std::string *found = nullptr;
    for (const std::string &line : rows) {
      const size_t keyEnd = line.find(" | ", 2);
      if (keyEnd != std::string::npos &&
          line.substr(2, keyEnd - 2).find(name) != std::string::npos) {
        found = &line;
        break;
      }
    }
    ASSERT_NE(found, nullptr);
    // key | default | meaning | takes effect |
    std::vector<std::string> columns;
    std::stringstream cells(found->substr(1));
    for (std::string cell; std::getline(cells, cell, '|');) columns.push_back(cell);
    ASSERT_GE(columns.size(), 4u);
    std::string shown;
    for (char c : columns[1])
      if (c != '`') shown += c;
    EXPECT_NE(shown.find(row.defaultText), std::string::npos) << columns[1];
    EXPECT_NE(columns.back().find(KeyTakesEffectWords(row.takes)),
              std::string::npos)
        << columns.back();
  }
}

} // namespace
