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
