// What counts as a change of the settings while the client runs: the
// section before and after, as the worker reads them, and the one trace
// line the change makes (empty: nothing changes in force).
#include <gtest/gtest.h>

#include <memory>

#include <map>
#include <string>

#include "fake_platform.h"
#include "client/rc_client.h"
#include "settings/settings_change.h"
#include "settings/settings_store.h"

namespace {

using Keys = std::map<std::string, std::string>;

// What a test may still look at once Compare has returned: the text is a copy of its own, since
// the record it comes from is local to Compare.
struct Change {
  std::string text;
  bool server;
  uint32_t notes; // notes of the read, for bad values
};

// Takes one save through the worker's steps: `before` is read and loaded as the settings in force,
// then `after` replaces it under the same section name and is loaded over them. An empty map
// stands for a section without keys, so its side of the comparison shows defaults, such as Delay1
// 1000.
Change Compare(const Keys &before, const Keys &after) {
  // Shared by all calls, so a result must not point into them; both are read anew before each use.
  static SettingsSection first, second;
  fake::Reset();
  fake::Profiles()["host.ini"]["QuorvelClient"] = before;
  ReadSettingsSection(u"host.ini", &first);
  fake::Profiles()["host.ini"]["QuorvelClient"] = after;
  ReadSettingsSection(u"host.ini", &second);
  // A few dozen KiB each: the heap, as the worker's records are.
  std::unique_ptr<Settings> inForce(new Settings());
  std::unique_ptr<Settings> loaded(new Settings());
  LoadSettings(inForce.get(), SettingsSource{first, nullptr, nullptr});
  // Must come after LoadSettings, whose host and port it reads, and before the second load, which
  // falls back on this server when the new Host gives none.
  ChooseServer(inForce.get());
  LoadChangedSettings(loaded.get(), second, *inForce);
  SettingsChange change;
  CompareSettings(*inForce, *loaded, first, second, &change);
  // Only the second read's notes are passed on, so a bad value in `before` would not show here.
  const Change result{change.text, change.server, loaded->notes.count};
  // Holds for every row of both tables: a change is counted exactly when the line says something.
  EXPECT_EQ(change.count == 0, result.text.empty());
  return result;
}

TEST(SettingsChange, WhatCountsAsAChange) {
  struct Row {
    const char *what;
    Keys before, after;
    // Compared whole, so the order of the parts counts too. It is not the map's order:
    // Delay2.KEY_UP sorts before NoRepeat but is named after Release.
    const char *text;
    // True for a new port alone as well, as from [::1]:8765 to [::1]:9000, but not for another
    // spelling of the same server.
    bool server;
  } rows[] = {
      {"the same keys", {{"Delay1", "600"}}, {{"Delay1", "600"}}, "", false},
      {"blanks around a value", {{"Delay1", "600"}}, {{"Delay1", " 600 "}}, "",
       false},
      {"another section's key or a key the module has not",
       {{"Delay1", "600"}}, {{"Delay1", "600"}, {"Colour", "red"}}, "", false},
      {"a delay", {}, {{"Delay1", "600"}}, "Delay1 1000 -> 600", false},
      {"a key gone means its default", {{"Delay2", "50"}}, {},
       "Delay2 50 -> 200", false},
      {"the same address spelt another way", {}, {{"Host", "127.1"}}, "", false},
      {"a name in other case", {{"Host", "Server.lan"}}, {{"Host", "server.LAN"}},
       "", false},
      {"another address", {}, {{"Host", "10.0.0.2"}},
       "server 127.0.0.1:8765 -> 10.0.0.2:8765", true},
      {"another port", {{"Host", "::1"}}, {{"Host", "::1"}, {"Port", "9000"}},
       "server [::1]:8765 -> [::1]:9000", true},
      {"a name", {}, {{"Host", "server.lan"}},
       "server 127.0.0.1:8765 -> server.lan:8765", true},
      {"the issue's example", {}, {{"Delay1", "600"}, {"LongPress.KEY_OK", "800"}},
       "Delay1 1000 -> 600, LongPress.KEY_OK added", false},
      {"a long press changed, another removed",
       {{"LongPress.KEY_OK", "800"}, {"LongPress.KEY_UP", "900"}},
       {{"LongPress.KEY_OK", "1200"}},
       "LongPress.KEY_OK 800 -> 1200, LongPress.KEY_UP removed", false},
      {"list members and per-button delays",
       {{"Release", "KEY_UP"}},
       {{"NoRepeat", "KEY_POWER"}, {"Delay2.KEY_UP", "80"}},
       "NoRepeat KEY_POWER added, Release KEY_UP removed, Delay2.KEY_UP added",
       false},
      {"the remotes, a gap and a suffix",
       {},
       {{"Remotes", "TV, Hifi"}, {"ReleaseGap", "250"}, {"LongSuffix", "_L"}},
       "Remotes all -> TV,Hifi, ReleaseGap 300 -> 250, LongSuffix _LONG -> _L",
       false},
      {"the switch", {}, {{"NewPressFromCount", "1"}}, "NewPressFromCount 0 -> 1",
       false},
      {"the trace's path, which waits for the next start", {},
       {{"Trace", "C:\\t.txt"}}, "Trace (from the next start)", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const Change change = Compare(row.before, row.after);
    EXPECT_EQ(change.text, row.text);
    EXPECT_EQ(change.server, row.server);
  }
}

// A bad value in a change keeps the value in force, not the default, and
// is noted; so does a Host that gives no server.
TEST(SettingsChange, ABadValueKeepsTheValueInForce) {
  // Each `before` holds a value other than the default, so that a fall back to the default would
  // show: Delay1 600 followed by "abc" would then read "Delay1 600 -> 1000" instead of nothing.
  struct Row {
    Keys before, after;
  } rows[] = {
      {{{"Delay1", "600"}}, {{"Delay1", "abc"}}},
      {{{"Port", "9000"}}, {{"Port", "99999"}}},
      {{{"Host", "10.0.0.2"}}, {{"Host", "[server]"}}},
      {{{"ReleaseGap", "250"}}, {{"ReleaseGap", "0"}}},
      {{{"LongPress.KEY_OK", "800"}}, {{"LongPress.KEY_OK", "soon"}}},
      {{{"Delay1.KEY_UP", "300"}}, {{"Delay1.KEY_UP", "3OO"}}},
      {{{"NewPressFromCount", "1"}}, {{"NewPressFromCount", "yes"}}},
      {{{"LongSuffix", "_L"}}, {{"LongSuffix", "a b"}}},
  };
  for (const Row &row : rows) {
    // Names the row by its first key, so `after` must not be empty.
    SCOPED_TRACE(row.after.begin()->first + "=" + row.after.begin()->second);
    const Change change = Compare(row.before, row.after);
    EXPECT_EQ(change.text, "");
    EXPECT_GE(change.notes, 1u);
  }
}

TEST(SettingsChange, ManyChangesEndTheLineWithACount) {
  Keys after;
  std::string list;
  // Thirty parts of 27 or 28 characters, with their separators, would take 888 in full; a
  // kChangeTextSize raised past that needs a longer list here to reach the shortened ending.
  for (int i = 0; i < 30; ++i) list += "KEY_NUMBER_" + std::to_string(i) + ",";
  after["NoRepeat"] = list;
  const Change change = Compare({}, after);
  EXPECT_LT(change.text.size(), kChangeTextSize);
  EXPECT_NE(change.text.find("NoRepeat KEY_NUMBER_0 added, "), std::string::npos);
  // How many parts fit depends on kChangeTextSize, so the word is looked for without a number.
  EXPECT_NE(change.text.find(" more"), std::string::npos) << change.text;
}

} // namespace
