// The settings model over the in-memory profile store.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "client/rc_client.h"
#include "settings/setting_number.h"
#include "settings/settings_store.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::Reset();
    client = CreateClient();
  }
  void TearDown() override { DestroyClient(client); }
  std::map<std::string, std::string> &Section() {
    return fake::Profiles()["host.ini"]["QuorvelClient"];
  }
  RcClient *client = nullptr;
};

TEST_F(SettingsTest, EmptyFileGivesDefaultsAndSavesAllFour) {
  strcpy(client->settings.host, "junk");
  client->settings.port = 1;
  LoadSettings(&client->settings, u"host.ini");
  EXPECT_STREQ(client->settings.host, "127.0.0.1");
  EXPECT_EQ(client->settings.port, 8765);
  EXPECT_EQ(client->settings.delay1, 1000);
  EXPECT_EQ(client->settings.delay2, 200);
  SaveSettings(&client->settings, u"host.ini");
  EXPECT_EQ(fake::ProfileWrites(),
            (std::vector<std::string>{"Host=127.0.0.1", "Port=8765",
                                      "Delay1=1000", "Delay2=200"}));
}

TEST_F(SettingsTest, FileValuesOverrideDefaultsKeyByKey) {
  Section()["Host"] = "remote.example";
  Section()["Delay2"] = "-30";
  fake::Profiles()["host.ini"]["Other"]["Port"] = "1"; // another section
  LoadSettings(&client->settings, u"host.ini");
  EXPECT_STREQ(client->settings.host, "remote.example");
  EXPECT_EQ(client->settings.port, 8765);
  EXPECT_EQ(client->settings.delay1, 1000);
  EXPECT_EQ(client->settings.delay2, -30);
}

// Port, Delay1 and Delay2 follow the file's one number rule: a value that
// is no whole 32-bit number (or no port of 1-65535) is as if absent, and the
// note says what was read and what is used. A negative delay is kept, and
// noted, as it holds back every repeat.
TEST_F(SettingsTest, BadGlobalNumbersMeanTheDefaultsAndAreNoted) {
  struct Row {
    const char *key;
    const char *text;
    int32_t read;
    size_t notes;
  } rows[] = {{"Delay1", "600", 600, 0},      {"Delay1", " 600 ", 600, 0},
              {"Delay1", "", 1000, 0},        {"Delay1", "6OO", 1000, 1},
              {"Delay1", "abc", 1000, 1},     {"Delay1", "4294967296", 1000, 1},
              {"Delay1", "99999999999", 1000, 1},
              {"Delay1", "-5", -5, 1},        {"Delay1", "-5x", 1000, 1},
              {"Delay2", "0x10", 200, 1},     {"Delay2", "+0", 0, 0},
              {"Port", "9000", 9000, 0},      {"Port", "65535", 65535, 0},
              {"Port", "12ab", 8765, 1},      {"Port", "0", 8765, 1},
              {"Port", "65536", 8765, 1},     {"Port", "-1", 8765, 1},
              {"Port", "4294967296", 8765, 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.text);
    Section() = {{row.key, row.text}};
    LoadSettings(&client->settings, u"host.ini");
    const std::string key = row.key;
    const int32_t read = key == "Port"     ? client->settings.port
                         : key == "Delay1" ? client->settings.delay1
                                           : client->settings.delay2;
    EXPECT_EQ(read, row.read);
    EXPECT_EQ(client->settings.notes.count, row.notes);
  }
  Section() = {{"Port", "12ab"}, {"Delay1", "abc"}};
  LoadSettings(&client->settings, u"host.ini");
  ASSERT_EQ(client->settings.notes.count, 2u);
  EXPECT_STREQ(client->settings.notes.text[0],
               "Port=12ab is not a port of 1 to 65535: the default 8765 is "
               "used");
  EXPECT_STREQ(client->settings.notes.text[1],
               "Delay1=abc is not a whole 32-bit number: the default 1000 ms "
               "is used");
}

// A value that fills the read buffer may have been cut, so what is left of
// it is no number, even when it looks like one.
TEST_F(SettingsTest, AValueTooLongToReadWholeIsNoNumber) {
  Section() = {{"Delay1", std::string(40, '0') + "5"},
               {"Delay2", "7" + std::string(40, ' ') + "x"}};
  LoadSettings(&client->settings, u"host.ini");
  EXPECT_EQ(client->settings.delay1, 1000);
  EXPECT_EQ(client->settings.delay2, 200);
  EXPECT_EQ(client->settings.notes.count, 2u);
}

// Trace is read as UTF-16 and kept so; one too long to read whole means
// no trace rather than a cut path that names some other file.
TEST_F(SettingsTest, TracePathIsKeptWholeOrNotAtAll) {
  Section() = {{"Trace", "C:\\\u65e5\u672c\\t.txt"}};
  LoadSettings(&client->settings, u"host.ini");
  EXPECT_EQ(std::u16string(client->settings.tracePath), u"C:\\\u65e5\u672c\\t.txt");
  Section() = {{"Trace", std::string(kTracePathSize, 't')}};
  LoadSettings(&client->settings, u"host.ini");
  EXPECT_EQ(client->settings.tracePath[0], 0);
  ASSERT_EQ(client->settings.notes.count, 1u);
  EXPECT_STREQ(client->settings.notes.text[0],
               "Trace is longer than 259 characters: no trace");
}

TEST_F(SettingsTest, LongHostIsCutTo199) {
  Section()["Host"] = std::string(300, 'h');
  LoadSettings(&client->settings, u"host.ini");
  EXPECT_EQ(strlen(client->settings.host), 199u);
}

TEST_F(SettingsTest, SavesNegativeAndExtremeNumbers) {
  SetDefaultSettings(&client->settings);
  client->settings.port = 0;
  client->settings.delay1 = -2147483647 - 1;
  client->settings.delay2 = 2147483647;
  SaveSettings(&client->settings, u"host.ini");
  EXPECT_EQ(Section()["Port"], "0");
  EXPECT_EQ(Section()["Delay1"], "-2147483648");
  EXPECT_EQ(Section()["Delay2"], "2147483647");
}

} // namespace

namespace {

// The server a start connects to: a setting without a usable value means
// its default, while the stored value (what the dialog shows) stays.
TEST(ChooseServer, UnusableValuesMeanTheDefaults) {
  struct Row {
    const char *host;
    int32_t port;
    const char *serverHost;
    uint16_t serverPort;
    bool asStored;
  } rows[] = {
      {"10.0.0.2", 9000, "10.0.0.2", 9000, true},
      {"server.lan", 1, "server.lan", 1, true},
      {"h", 65535, "h", 65535, true},
      {"h", 0, "h", 8765, false},
      {"h", -1, "h", 8765, false},
      {"h", 65536, "h", 8765, false},
      {"h", 70000, "h", 8765, false},
      {"", 9000, "127.0.0.1", 9000, false},
      // A port inside Host is the entry's own, over Port's; text that is
      // no address and no name leaves no entry.
      {"[::1]:9000", 8000, "[::1]", 9000, true},
      {"server.lan:9000", 8000, "server.lan", 9000, true},
      {"[server.lan]", 9000, "127.0.0.1", 9000, false},
      {"[server.lan]", 0, "127.0.0.1", 8765, false},
      {"::1", 9000, "::1", 9000, true},
      {"[fe80::1%3]", 9000, "[fe80::1%3]", 9000, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.host) + ":" + std::to_string(row.port));
    RcClient *client = CreateClient();
    strcpy(client->settings.host, row.host);
    client->settings.port = row.port;
    EXPECT_EQ(ChooseServer(&client->settings), row.asStored);
    EXPECT_STREQ(client->settings.server.host, row.serverHost);
    EXPECT_EQ(client->settings.server.port, row.serverPort);
    EXPECT_EQ(client->settings.port, row.port);
    DestroyClient(client);
  }
}

} // namespace

namespace {

// The one number rule, which every number key of the file and its bounds
// go through.
TEST(ParseSettingNumber, TakesOnlyDecimalNumbersWithinTheBounds) {
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  struct Case {
    const char *text;
    int32_t min, max;
    bool ok;
    int32_t value;
  } cases[] = {{"0", kMin, kMax, true, 0},
               {"  42\t", kMin, kMax, true, 42},
               {"-7", kMin, kMax, true, -7},
               {"+7", kMin, kMax, true, 7},
               {"2147483647", kMin, kMax, true, kMax},
               {"-2147483648", kMin, kMax, true, kMin},
               {"", kMin, kMax, false, 0},
               {" ", kMin, kMax, false, 0},
               {"-", kMin, kMax, false, 0},
               {"+-1", kMin, kMax, false, 0},
               {"4 2", kMin, kMax, false, 0},
               {"0x10", kMin, kMax, false, 0},
               {"12ab", kMin, kMax, false, 0},
               {"abc", kMin, kMax, false, 0},
               {"1.5", kMin, kMax, false, 0},
               {"2147483648", kMin, kMax, false, 0},
               {"-2147483649", kMin, kMax, false, 0},
               {"4294967296", kMin, kMax, false, 0},
               {"99999999999999999999", kMin, kMax, false, 0},
               {"1", 1, 65535, true, 1},
               {"65535", 1, 65535, true, 65535},
               {"0", 1, 65535, false, 0},
               {"65536", 1, 65535, false, 0},
               {"-1", 1, 65535, false, 0}};
  for (const Case &c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(ParseSettingNumber(c.text, c.min, c.max, &value), c.ok)
        << "[" << c.text << "] in " << c.min << ".." << c.max;
    EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
  }
}

} // namespace
