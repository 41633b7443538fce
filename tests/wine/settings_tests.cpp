// The settings in real INI files, seen as a host sees them: RcShowDialog
// without a running client loads the settings from the file RcGetInfo
// named, shows them in its fields, and writes them back to that file when
// it closes, however it is closed. So the fields show what was loaded, and
// the file that appears shows which path the module kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "client/client_sizes.h"
#include "dialog_driver.h"
#include "host_files.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "settings/settings_limits.h"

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

// The longest host the module keeps: its buffer with the NUL.
const size_t kLongestHost = kHostSize - 1;
const size_t kOverlongHost = kHostSize + 50;
// The module keeps the path in UTF-16 units with the NUL.
const size_t kLongestPath = kSettingsPathSize - 1;

class SettingsFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = TestDirectory("settings");
    file = dir + "\\host.ini";
    UsePath(file);
  }

  void UsePath(const std::string &path) {
    ASSERT_EQ(HandOver(nullptr, Wide(path).c_str()), 1);
  }

  // Opens the dialog, notes its fields and cancels: the settings are then
  // written back as they were loaded.
  std::vector<std::string> ShownThenCancelled() {
    std::vector<std::string> shown;
    WithDialog([&](HWND dialog) {
      shown = Fields(dialog);
      Click(dialog, IDCANCEL);
    });
    return shown;
  }

  std::string dir, file;
};

TEST_F(SettingsFileTest, DefaultsFromAMissingOrEmptyFile) {
  // Other values are loaded first, so that values left over from an earlier
  // load would show instead of the defaults.
  WriteFileText(file, "[QuorvelClient]\r\nHost=stale\r\nPort=1\r\n"
                      "Delay1=5\r\nDelay2=6\r\n");
  ASSERT_EQ(ShownThenCancelled(),
            (std::vector<std::string>{"stale", "1", "5", "6"}));
  for (bool exists : {false, true}) {
    RemoveFile(file);
    if (exists) WriteFileText(file, "");
    EXPECT_EQ(ShownThenCancelled(), kDefaultFields)
        << (exists ? "empty file" : "no file");
  }
}

TEST_F(SettingsFileTest, SavingTheDefaultsWritesTheSection) {
  for (bool exists : {false, true}) {
    RemoveFile(file);
    if (exists) WriteFileText(file, "");
    WithDialog([](HWND dialog) { Click(dialog, IDOK); });
    EXPECT_EQ(ReadFileText(file), kDefaultSettingsText)
        << (exists ? "empty file" : "no file");
  }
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
  std::vector<std::string> shown;
  WithDialog([&](HWND dialog) {
    shown = Fields(dialog);
    SetField(dialog, IDC_DELAY1, "-40");
    Click(dialog, IDOK);
  });
  ASSERT_EQ(shown.size(), kDefaultFields.size());
  EXPECT_EQ(shown[0], kDefaultHost);
  EXPECT_EQ(shown[1], "9000");
  // Every line outside the module's section stays, in order. (The profile
  // writer may drop the blank lines between sections; Wine's does.)
  const std::vector<std::string> after = OtherLines(ReadFileText(file));
  EXPECT_EQ(after, OtherLines(before));
  EXPECT_EQ(ModuleLines(ReadFileText(file)),
            (std::vector<std::string>{
                "Port=9000", std::string("Host=") + kDefaultHost, "Delay1=-40",
                "Delay2=" + std::to_string(kDefaultDelay2)}));
}

TEST_F(SettingsFileTest, ALongHostIsCutTo199) {
  WriteFileText(file, "[QuorvelClient]\r\nHost=" +
                          std::string(kOverlongHost, 'h') + "\r\n");
  const std::vector<std::string> shown = ShownThenCancelled();
  ASSERT_EQ(shown.size(), kDefaultFields.size());
  EXPECT_EQ(shown[0], std::string(kLongestHost, 'h'));
  const std::vector<std::string> saved = ModuleLines(ReadFileText(file));
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved[0], "Host=" + std::string(kLongestHost, 'h'));
}

TEST_F(SettingsFileTest, PathRulesOfGetInfo) {
  // Which file the closing dialog writes is the path the module kept.
  const auto writtenTo = [&](const std::vector<std::string> &candidates) {
    for (const std::string &path : candidates) RemoveFile(path);
    ShownThenCancelled();
    std::vector<std::string> written;
    for (const std::string &path : candidates)
      if (FileExists(path)) written.push_back(path);
    return written;
  };
  const std::string tooLong =
      dir + "\\" + std::string(kLongestPath - dir.size(), 'x');
  ASSERT_EQ(tooLong.size(), kLongestPath + 1);
  const std::string longest = tooLong.substr(0, kLongestPath);
  const std::string other = dir + "\\other.ini";
  const std::vector<std::string> all = {file, tooLong, longest, other};
  using Paths = std::vector<std::string>;
  EXPECT_EQ(writtenTo(all), Paths{file});

  // A null path keeps the earlier one.
  ASSERT_EQ(HandOver(nullptr, nullptr), 1);
  EXPECT_EQ(writtenTo(all), Paths{file}) << "after a null path";

  // A path of 260 characters (261 units with the NUL) is refused whole;
  // one of 259 characters is taken.
  UsePath(tooLong);
  EXPECT_EQ(writtenTo(all), Paths{file}) << "after a path too long";
  UsePath(longest);
  EXPECT_EQ(writtenTo(all), Paths{longest}) << "after the longest path";

  // A record that is too small changes nothing.
  const std::wstring wideOther = Wide(other);
  RcModuleInfo info = {};
  info.cbSize = RC_MODULE_INFO_SIZE - 1;
  info.settingsPath = wideOther.c_str();
  EXPECT_EQ(Module().getInfo(&info), 0);
  EXPECT_EQ(writtenTo(all), Paths{longest}) << "after a record too small";
}

TEST_F(SettingsFileTest, NonAsciiPathWorks) {
  const std::wstring wide = Wide(dir) + L"\\r\u00e9glages.ini";
  ASSERT_EQ(HandOver(nullptr, wide.c_str()), 1);
  ShownThenCancelled();
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
