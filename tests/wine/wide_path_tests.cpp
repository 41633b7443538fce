// A settings file in a folder whose name the ANSI code page cannot spell
// (日本 on a Western system; any user profile folder in Cyrillic or CJK
// letters on a real machine). The module keeps the host's UTF-16 path, so
// it reads and writes that file; and the file holds ANSI bytes, as the
// profile API's ANSI functions write them, so a file an earlier version
// wrote reads the same and the host's own ANSI reads of it still work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "dialog_driver.h"
#include "host_files.h"
#include "module_loader.h"
#include "resource_ids.h"
#include "settings/settings_limits.h"
#include "trace/trace_bounds.h"

namespace {

const wchar_t kFolder[] = L"\u65e5\u672c"; // 日本

bool Exists(const std::wstring &path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class WidePathTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::wstring folder = Wide(TestDirectory("wide-path")) + L"\\" +
                                kFolder;
    CreateDirectoryW(folder.c_str(), nullptr);
    file = folder + L"\\host.ini";
    DeleteFileW(file.c_str());
    // Without this the test would prove nothing: a code page that can
    // spell the folder would have worked before too.
    BOOL lost = FALSE;
    char ansi[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, file.c_str(), -1, ansi, sizeof ansi,
                        nullptr, &lost);
    ASSERT_TRUE(lost) << "the ANSI code page " << GetACP()
                      << " spells the folder";
    ASSERT_EQ(HandOver(nullptr, file.c_str()), 1);
  }

  // Opens the dialog, notes its fields, sets delay1 and clicks OK.
  std::vector<std::string> ShownThenSaved(const char *delay1) {
    std::vector<std::string> shown;
    WithDialog([&](HWND dialog) {
      shown = Fields(dialog);
      SetField(dialog, IDC_DELAY1, delay1);
      Click(dialog, IDOK);
    });
    return shown;
  }

  std::wstring file;
};

TEST_F(WidePathTest, ReadsAndWritesAFileAnEarlierVersionWrote) {
  // Bytes as the ANSI profile functions wrote them: no byte-order mark,
  // one byte per character, é as the Western code page's 0xE9.
  const std::string before = "[Player]\r\n"
                             "Volume=7\r\n"
                             "[QuorvelClient]\r\n"
                             "Host=caf\xe9.local\r\n"
                             "Port=9001\r\n"
                             "Delay1=750\r\n"
                             "Delay2=150\r\n";
  WriteFileText(file, before);
  EXPECT_EQ(ShownThenSaved("600"),
            (std::vector<std::string>{"caf\xe9.local", "9001", "750", "150"}));
  EXPECT_EQ(ReadFileText(file), "[Player]\r\n"
                             "Volume=7\r\n"
                             "[QuorvelClient]\r\n"
                             "Host=caf\xe9.local\r\n"
                             "Port=9001\r\n"
                             "Delay1=600\r\n"
                             "Delay2=150\r\n");
}

TEST_F(WidePathTest, ANewFileIsWrittenAsAnsi) {
  ASSERT_FALSE(Exists(file));
  // The delay typed is the default, so the file holds the defaults alone.
  ShownThenSaved(std::to_string(kDefaultDelay1).c_str());
  // The same bytes as the ANSI functions write: a UTF-16 file would start
  // with a byte-order mark and hold a NUL after every ASCII letter.
  EXPECT_EQ(ReadFileText(file), kDefaultSettingsText);
}

// A UTF-16 settings file, as Notepad saves one ("Unicode"): its byte-order
// mark, then each unit low byte first.
void WriteUtf16File(const std::wstring &path, const std::wstring &text) {
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  WriteFileText(path, bytes);
}

// The trace's path stays UTF-16 from the settings file to the file's open
// and its move aside: a trace in the folder is written, and past its limit
// moved to .old (else it would grow for good).
TEST_F(WidePathTest, ATraceInTheFolderIsWrittenAndMovedAside) {
  const std::wstring trace = file.substr(0, file.rfind(L'\\')) + L"\\trace.txt";
  const std::wstring old = trace + L".old";
  DeleteFileW(old.c_str());
  // The trace's size before it moves aside.
  const size_t kLimit = static_cast<size_t>(kTraceFileLimit);
  WriteFileText(trace, std::string(kLimit, '.'));
  WriteUtf16File(file, L"[QuorvelClient]\r\nTrace=" + trace + L"\r\n");
  ASSERT_EQ(Module().start(), 1);
  Module().stop();
  // The writer may finish after the stop: wait for it, within a bound.
  const DWORD kWriterMs = 10000;
  const DWORD began = GetTickCount();
  std::string moved;
  while (GetTickCount() - began < kWriterMs &&
         (moved = ReadFileText(old)).find("started:") == std::string::npos)
    Sleep(20);
  ASSERT_GT(moved.size(), kLimit);
  EXPECT_EQ(moved.find_first_not_of('.'), kLimit);
  EXPECT_NE(moved.find("started:", kLimit), std::string::npos);
}

} // namespace
