// The module reads its section in one call and parses it itself; here that
// parse is held against the profile API's own key readers on a table of
// real files: every key a file spells (and a few it does not) must read
// the same both ways, in a buffer that holds it and in one that cuts it. The parser and the seam's
// Win32 side are built into this program, so the files never reach the
// module.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host_files.h"
#include "settings/section_reader.h"

namespace {

const wchar_t kSection[] = L"QuorvelClient";
const char kFallback[] = "<none>";
// Room for any value of the table, and a small buffer that cuts them.
const uint32_t kTextSize = 200;
const uint32_t kShortSize = 5;

struct FileCase {
  const char *name;
  std::string bytes;
};

// UTF-16 little-endian with its byte-order mark, from ASCII text.
std::string Utf16(const std::string &text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

const std::string kBody =
    "; the host's comment\r\n"
    "  Host = \"my server\" \r\n"
    "port=9000\r\n"
    "PORT=9001\r\n"
    "Delay1 =  600ms\r\n"
    "Delay2\r\n"
    "Delay2=50\r\n"
    ";Remotes=TV\r\n"
    "Remotes=TV, Hifi ; not a comment\r\n"
    "NoRepeat='KEY_POWER'\r\n"
    "LongSuffix=\"_L'\r\n"
    "Delay1.KEY_UP=0x20\r\n"
    "delay1.key_up=30\r\n"
    "Empty=\r\n"
    "Quote=\"\r\n"
    "Quotes=\"\"\r\n"
    "=novalue\r\n"
    "Trace=C:\\t\\trace.txt\r\n";

std::vector<FileCase> Files() {
  return {
      {"CR LF", "[Other]\r\nPort=1\r\n[QuorvelClient]\r\n" + kBody +
                    "[After]\r\nDelay1=2\r\n"},
      {"LF only", "[QuorvelClient]\n" + kBody.substr(0, kBody.size() - 2) +
                      "\n"},
      {"no final line feed",
       "[QuorvelClient]\r\n" + kBody + "ReleaseGap=250"},
      {"section twice", "[QuorvelClient]\r\nPort=1\r\n[quorvelclient]\r\n" +
                            kBody},
      {"blanks around the header",
       "  [QuorvelClient]  \r\n\t" + kBody + "\r\n\r\n"},
      {"UTF-16", Utf16("[QuorvelClient]\r\n" + kBody)},
      {"empty section", "[QuorvelClient]\r\n[Next]\r\nPort=3\r\n"},
      {"no section", "[Other]\r\nHost=x\r\n"},
      {"empty file", ""},
  };
}

const char *const kKeys[] = {
    "Host", "Port", "PORT", "Delay1", "Delay2", "Remotes", "NoRepeat",
    "LongSuffix", "Delay1.KEY_UP", "DELAY1.Key_Up", "Empty", "Quote",
    "Quotes", "Trace", "ReleaseGap", "Missing",
    // Not ";Remotes": Wine's key reader finds a comment line by its text,
    // and the module never asks for a key that begins with ";".
};

std::string ApiText(const std::wstring &path, const char *key,
                    uint32_t size) {
  wchar_t wideKey[64], wideFallback[16], wide[kTextSize];
  MultiByteToWideChar(CP_ACP, 0, key, -1, wideKey, 64);
  MultiByteToWideChar(CP_ACP, 0, kFallback, -1, wideFallback, 16);
  GetPrivateProfileStringW(kSection, wideKey, wideFallback, wide, size,
                           path.c_str());
  char text[kTextSize * 2];
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr,
                      nullptr);
  return text;
}

TEST(SectionParseTest, GivesWhatTheProfileApiGivesForEveryFile) {
  const std::string dir = TestDirectory("section");
  static SettingsSection section;
  int file = 0;
  for (const FileCase &c : Files()) {
    SCOPED_TRACE(c.name);
    // A new file each time: the profile API keeps the last file it read.
    const std::string path = dir + "\\s" + std::to_string(file++) + ".ini";
    WriteFileText(path, c.bytes);
    const std::wstring wide = Wide(path);
    ReadSettingsSection(reinterpret_cast<const PlatWideChar *>(wide.c_str()),
                        &section);
    for (const char *key : kKeys) {
      SCOPED_TRACE(key);
      char text[kTextSize], cut[kShortSize];
      SectionText(section, key, kFallback, text, sizeof text);
      SectionText(section, key, kFallback, cut, sizeof cut);
      EXPECT_EQ(std::string(text), ApiText(wide, key, kTextSize));
      EXPECT_EQ(std::string(cut), ApiText(wide, key, kShortSize));
    }
  }
}

} // namespace
