// The settings model over the in-memory profile store.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "fake_platform.h"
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
  strcpy(client->host, "junk");
  client->port = 1;
  LoadSettings(client, u"host.ini");
  EXPECT_STREQ(client->host, "127.0.0.1");
  EXPECT_EQ(client->port, 8765);
  EXPECT_EQ(client->delay1.load(), 1000);
  EXPECT_EQ(client->delay2.load(), 200);
  SaveSettings(client, u"host.ini");
  EXPECT_EQ(fake::ProfileWrites(),
            (std::vector<std::string>{"Host=127.0.0.1", "Port=8765",
                                      "Delay1=1000", "Delay2=200"}));
}

TEST_F(SettingsTest, FileValuesOverrideDefaultsKeyByKey) {
  Section()["Host"] = "remote.example";
  Section()["Delay2"] = "-30";
  fake::Profiles()["host.ini"]["Other"]["Port"] = "1"; // another section
  LoadSettings(client, u"host.ini");
  EXPECT_STREQ(client->host, "remote.example");
  EXPECT_EQ(client->port, 8765);
  EXPECT_EQ(client->delay1.load(), 1000);
  EXPECT_EQ(client->delay2.load(), -30);
}

// The global delays are taken as read (the leading digits, or 0), which is
// the contract; what the file spells otherwise, and a negative delay, are
// said in the trace's notes.
TEST_F(SettingsTest, GlobalDelaysAreKeptAsReadAndNoted) {
  struct Row {
    const char *delay1;
    int32_t read;
    size_t notes;
  } rows[] = {{"600", 600, 0}, {" 600 ", 600, 0}, {"6OO", 6, 1},
              {"abc", 0, 1},   {"-5", -5, 1},     {"-5x", -5, 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.delay1);
    Section() = {{"Delay1", row.delay1}};
    LoadSettings(client, u"host.ini");
    EXPECT_EQ(client->delay1.load(), row.read);
    EXPECT_EQ(client->settingsNotes.count, row.notes);
  }
}

TEST_F(SettingsTest, LongHostIsCutTo199) {
  Section()["Host"] = std::string(300, 'h');
  LoadSettings(client, u"host.ini");
  EXPECT_EQ(strlen(client->host), 199u);
}

TEST_F(SettingsTest, SavesNegativeAndExtremeNumbers) {
  SetDefaultSettings(client);
  client->port = 0;
  client->delay1 = -2147483647 - 1;
  client->delay2 = 2147483647;
  SaveSettings(client, u"host.ini");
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
      // A port inside Host, or text that is no address and no name.
      {"[::1]:9000", 9000, "127.0.0.1", 9000, false},
      {"server.lan:9000", 9000, "127.0.0.1", 9000, false},
      {"[server.lan]", 9000, "127.0.0.1", 9000, false},
      {"::1", 9000, "::1", 9000, true},
      {"[fe80::1%3]", 9000, "[fe80::1%3]", 9000, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.host) + ":" + std::to_string(row.port));
    RcClient *client = CreateClient();
    strcpy(client->host, row.host);
    client->port = row.port;
    EXPECT_EQ(ChooseServer(client), row.asStored);
    EXPECT_STREQ(client->serverHost, row.serverHost);
    EXPECT_EQ(client->serverPort, row.serverPort);
    EXPECT_EQ(client->port, row.port);
    DestroyClient(client);
  }
}

} // namespace
