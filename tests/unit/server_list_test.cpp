// Host as a list of servers: each form of an entry, blanks, too many, a bad
// entry among good ones, IPv6 lists, a port per entry or Port's, and a
// value cut where it is read; what the trace is told of each entry left
// out; and the list as the change's trace and the replay tool's print name
// it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "client/host_text.h"
#include "settings/global_settings.h"
#include "settings/key_words.h"
#include "settings/section_reader.h"
#include "settings/settings_change.h"

namespace {

// The servers chosen, each as the trace names it, "|"-separated.
std::string Entries(const Settings &settings) {
  std::string text;
  for (uint32_t i = 0; i < ServerCount(settings.server); ++i) {
    char entry[kAddressTextSize];
    FormatServerEntry(settings.server, i, entry);
    text += (i > 0 ? "|" : "") + std::string(entry);
  }
  return text;
}

std::string Notes(const Settings &settings) {
  std::string text;
  for (uint32_t i = 0; i < settings.notes.count; ++i)
    text += (i > 0 ? "\n" : "") + std::string(settings.notes.text[i]);
  return text;
}

struct Chosen {
  Settings settings;
  bool asStored;
};

void Choose(const char *host, int32_t port, bool cut, Chosen *out) {
  memset(&out->settings, 0, sizeof out->settings);
  strncpy(out->settings.host, host, kHostSize - 1);
  out->settings.port = port;
  out->settings.hostCut = cut;
  out->asStored = ChooseServer(&out->settings);
}

TEST(ServerList, Readings) {
  struct Row {
    const char *host;
    int32_t port;
    const char *entries;
    bool asStored;
    const char *note; // a piece of the notes ("" none)
  } rows[] = {
      // Each form alone.
      {"server.lan", 9000, "server.lan:9000", true, ""},
      {"192.0.2.7", 9000, "192.0.2.7:9000", true, ""},
      {"127.1", 9000, "127.0.0.1:9000", true, ""},
      {"::1", 9000, "[::1]:9000", true, ""},
      {"[::1]", 9000, "[::1]:9000", true, ""},
      {"[fe80::1%3]:8766", 9000, "[fe80::1%3]:8766", true, ""},
      {"server.lan:8766", 9000, "server.lan:8766", true, ""},
      {"192.0.2.7:8766", 9000, "192.0.2.7:8766", true, ""},
      // Two colons or more without brackets: an address whole.
      {"fe80::1:8766", 9000, "[fe80::1:8766]:9000", true, ""},
      // A list, a port per entry or Port's, blanks around entries dropped.
      {"a,b,c", 9000, "a:9000|b:9000|c:9000", true, ""},
      {" a , b:8001 ,\t192.0.2.7:8002 ", 9000,
       "a:9000|b:8001|192.0.2.7:8002", true, ""},
      {"a,,b,", 9000, "a:9000|b:9000", true, ""},
      // An IPv6 list, bracketed or not.
      {"::1,[::2]:8001,fe80::1%3", 9000, "[::1]:9000|[::2]:8001|[fe80::1%3]:9000",
       true, ""},
      // A bad entry among good ones is left out, the rest kept in order.
      {"a,[server],b", 9000, "a:9000|b:9000", true,
       "Host's entry \"[server]\" is left out: no address and no name"},
      {"a,b:0,c:65536,d:8x,e:65535", 9000, "a:9000|e:65535", true,
       "Host's entry \"b:0\" is left out: its port is not 1 to 65535"},
      {"a,1::2::3,:9000,[::1]x", 9000, "a:9000", true,
       "Host's entry \"1::2::3\" is left out"},
      // No entry left: the default, on Port's port.
      {"", 9000, "127.0.0.1:9000", false, ""},
      {" , ", 9000, "127.0.0.1:9000", false, ""},
      {"[x],[::1", 9000, "127.0.0.1:9000", false,
       "Host's entry \"[::1\" is left out"},
      // A bad Port: the entries without a port of their own take the
      // default's.
      {"a,b:8001", 0, "a:8765|b:8001", false, ""},
      // Too many: the ninth and after are left out.
      {"a,b,c,d,e,f,g,h,i,j", 9000,
       "a:9000|b:9000|c:9000|d:9000|e:9000|f:9000|g:9000|h:9000", true,
       "Host lists more than 8 servers: \"i\" and the entries after it"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.host);
    Chosen chosen;
    Choose(row.host, row.port, false, &chosen);
    EXPECT_EQ(Entries(chosen.settings), row.entries);
    EXPECT_EQ(chosen.asStored, row.asStored);
    const std::string notes = Notes(chosen.settings);
    if (row.note[0] == '\0')
      EXPECT_EQ(notes, "");
    else
      EXPECT_NE(notes.find(row.note), std::string::npos) << notes;
    // The first entry is the record's host and port.
    EXPECT_STREQ(chosen.settings.server.host, ServerHost(chosen.settings.server, 0));
    EXPECT_EQ(chosen.settings.server.port, ServerPort(chosen.settings.server, 0));
  }
}

// Host read from the file up to its 199 characters: an entry the cut lands
// in is left out, one the cut ends exactly after is kept.
TEST(ServerList, TheEntryACutLandsInIsLeftOut) {
  struct Row {
    const char *what;
    const char *last; // the end of the text read, after seven entries
    char beyond;      // the first character cut away
    uint32_t count;   // entries chosen
    bool noted;
  } rows[] = {
      {"cut inside the last entry", "zzzzzzzzzzzzzzzzzzzzzzzz", 'x', 7, true},
      {"cut just before a comma", "zzzzzzzzzzzzzzzzzzzzzzzz", ',', 8, false},
      {"cut just after a comma", "zzzzzzzzzzzzzzzzzzzzzzz,", 'x', 8, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Seven entries of 24 letters and a comma, then the last: 199 in all.
    std::string host;
    for (char letter = 'a'; letter < 'h'; ++letter)
      host += std::string(24, letter) + ",";
    host += row.last;
    ASSERT_EQ(host.size(), kHostSize - 1);
    const std::string text = "Host=" + host + row.beyond + "tail,more";
    SettingsSection section = {};
    memcpy(section.text, text.data(), text.size());
    section.length = static_cast<uint32_t>(text.size() + 1);
    ParseSettingsSection(&section);
    Settings settings = {};
    KeyScratch scratch;
    LoadHost(&settings, SettingsSource{section, nullptr, nullptr}, scratch,
             "Host");
    EXPECT_EQ(std::string(settings.host), host);
    settings.port = 9000;
    EXPECT_TRUE(ChooseServer(&settings));
    EXPECT_EQ(ServerCount(settings.server), row.count);
    EXPECT_EQ(Entries(settings).substr(0, 29), std::string(24, 'a') + ":9000");
    const std::string notes = Notes(settings);
    EXPECT_EQ(notes.find("which the cut lands in") != std::string::npos,
              row.noted) << notes;
  }
}

// The change's trace and the replay tool's print name every entry.
TEST(ServerList, TheListAsTheTraceAndThePrintNameIt) {
  Chosen before, after;
  Choose("a", 9000, false, &before);
  Choose("10.0.0.7, [::1]:8001 ,b", 9000, false, &after);
  const SettingsSection empty = {};
  const KeyPair pair = {before.settings, after.settings, empty, empty};
  SettingsChange change = {};
  CompareServer(pair, "Host", &change);
  EXPECT_TRUE(change.server);
  EXPECT_STREQ(change.text,
               "servers a:9000 -> 10.0.0.7:9000, [::1]:8001, b:9000");
  char shown[512];
  ShowHost(after.settings, shown, sizeof shown);
  EXPECT_STREQ(shown, "10.0.0.7, [::1]:8001 ,b (3 servers, tried in order: "
                      "10.0.0.7:9000, [::1]:8001, b:9000)");
  ShowHost(before.settings, shown, sizeof shown);
  EXPECT_STREQ(shown, "a");
  // The same list spelt otherwise is no change; another order is one.
  Chosen same, other;
  Choose("10.0.0.7,[::1]:8001,B", 9000, false, &same);
  Choose("[::1]:8001,10.0.0.7,b", 9000, false, &other);
  SettingsChange none = {};
  CompareServer(KeyPair{after.settings, same.settings, empty, empty}, "Host",
                &none);
  EXPECT_FALSE(none.server);
  SettingsChange moved = {};
  CompareServer(KeyPair{after.settings, other.settings, empty, empty}, "Host",
                &moved);
  EXPECT_TRUE(moved.server);
}

} // namespace
