// The settings store over real INI files, through the Win32 profile API.
// These tests link the module's core and Win32 side statically, so they can
// look at the module state that the DLL keeps to itself.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "client/module_state.h"
#include "module_loader.h"
#include "settings/settings_store.h"

namespace {

// The non-blank lines of an INI text, split into the module's section and
// everything else.
std::vector<std::string> Lines(const std::string &text, bool ours) {
  std::vector<std::string> lines;
  bool inOurs = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    if (line[0] == '[') inOurs = line == "[QuorvelClient]";
    if (inOurs == ours && !(ours && line[0] == '[')) lines.push_back(line);
  }
  return lines;
}
std::vector<std::string> OtherLines(const std::string &t) { return Lines(t, false); }
std::vector<std::string> ModuleLines(const std::string &t) { return Lines(t, true); }

class SettingsFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = TestDirectory("settings");
    file = dir + "\\host.ini";
    UsePath(file);
    client = CreateClient();
  }
  void TearDown() override { DestroyClient(client); }

  void UsePath(const std::string &path) {
    const std::wstring wide = Wide(path);
    RcModuleInfo info = {};
    info.cbSize = sizeof info;
    info.settingsPath = wide.c_str();
    ASSERT_EQ(RcGetInfo(&info), 1);
  }

  std::string dir, file;
  RcClient *client = nullptr;
};

TEST_F(SettingsFileTest, DefaultsFromAMissingOrEmptyFile) {
  for (bool exists : {false, true}) {
    if (exists) WriteFileText(file, "");
    strcpy(client->host, "stale");
    client->port = 1;
    LoadSettings(client);
    EXPECT_STREQ(client->host, "127.0.0.1");
    EXPECT_EQ(client->port, 8765);
    EXPECT_EQ(client->delay1.load(), 1000);
    EXPECT_EQ(client->delay2.load(), 200);
  }
}

TEST_F(SettingsFileTest, SavingTheDefaultsWritesTheSection) {
  LoadSettings(client);
  SaveSettings(client);
  EXPECT_EQ(ReadFileText(file), "[QuorvelClient]\r\n"
                                "Host=127.0.0.1\r\n"
                                "Port=8765\r\n"
                                "Delay1=1000\r\n"
                                "Delay2=200\r\n");
}

TEST_F(SettingsFileTest, LeavesTheHostsOtherSectionsAlone) {
  const std::string before = "; the host's own settings\r\n"
                             "[Player]\r\n"
                             "Volume=7\r\n"
                             "Host=not ours\r\n"
                             "\r\n"
                             "[QuorvelClient]\r\n"
                             "Port=9000\r\n"
                             "\r\n"
                             "[Window]\r\n"
                             "Left=10\r\n";
  WriteFileText(file, before);
  LoadSettings(client);
  EXPECT_STREQ(client->host, "127.0.0.1");
  EXPECT_EQ(client->port, 9000);
  client->delay1 = -40;
  SaveSettings(client);
  // Every line outside the module's section stays, in order. (The profile
  // writer may drop the blank lines between sections; Wine's does.)
  const std::vector<std::string> after = OtherLines(ReadFileText(file));
  EXPECT_EQ(after, OtherLines(before));
  EXPECT_EQ(ModuleLines(ReadFileText(file)),
            (std::vector<std::string>{"Port=9000", "Host=127.0.0.1",
                                      "Delay1=-40", "Delay2=200"}));
}

TEST_F(SettingsFileTest, ALongHostIsCutTo199) {
  WriteFileText(file, "[QuorvelClient]\r\nHost=" + std::string(250, 'h') +
                          "\r\n");
  LoadSettings(client);
  EXPECT_EQ(strlen(client->host), 199u);
}

TEST_F(SettingsFileTest, PathRulesOfGetInfo) {
  const std::string kept(gModule.settingsFile);
  EXPECT_EQ(kept, file);

  // A null path keeps the earlier one.
  RcModuleInfo info = {};
  info.cbSize = sizeof info;
  ASSERT_EQ(RcGetInfo(&info), 1);
  EXPECT_EQ(std::string(gModule.settingsFile), kept);

  // A path whose ANSI form needs 261 bytes is refused whole; one of 260
  // (259 characters and the NUL) is taken.
  const std::string tooLong = dir + "\\" + std::string(260 - dir.size(), 'x');
  ASSERT_EQ(tooLong.size(), 261u);
  UsePath(tooLong);
  EXPECT_EQ(std::string(gModule.settingsFile), kept);
  const std::string longest = tooLong.substr(0, 259);
  UsePath(longest);
  EXPECT_EQ(std::string(gModule.settingsFile), longest);

  // A record that is too small changes nothing.
  const std::wstring other = Wide(dir + "\\other.ini");
  info.cbSize = 211;
  info.settingsPath = other.c_str();
  EXPECT_EQ(RcGetInfo(&info), 0);
  EXPECT_EQ(std::string(gModule.settingsFile), longest);
}

TEST_F(SettingsFileTest, NonAsciiPathGoesThroughTheAnsiCodePage) {
  const std::wstring wide = Wide(dir) + L"\\r\u00e9glages.ini";
  RcModuleInfo info = {};
  info.cbSize = sizeof info;
  info.settingsPath = wide.c_str();
  ASSERT_EQ(RcGetInfo(&info), 1);
  LoadSettings(client);
  SaveSettings(client);
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
