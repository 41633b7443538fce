// The module as a host sees it: its export table, import list and version
// block, the calling convention, and RcGetInfo's handling of the record.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module_image.h"
#include "module_loader.h"
#include "qc_version.h"

namespace {

TEST(ExportTable, NamesOrdinalsAndModuleName) {
  const IMAGE_DATA_DIRECTORY &dir =
      ModuleHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  const IMAGE_EXPORT_DIRECTORY *exports =
      ModuleAt<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
  EXPECT_STREQ(ModuleAt<char>(exports->Name), "QuorvelClient.RcModule");

  const char *expected[] = {"RcGetInfo", "RcShowDialog", "RcStart", "RcStop"};
  std::vector<std::string> names;
  const DWORD *nameRvas = ModuleAt<DWORD>(exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.push_back(ModuleAt<char>(nameRvas[i]));
  // The four exports and no others, each at its ordinal.
  for (int ordinal = 1; ordinal <= 4; ++ordinal) {
    FARPROC byName = GetProcAddress(Module().handle, expected[ordinal - 1]);
    FARPROC byOrdinal =
        GetProcAddress(Module().handle, MAKEINTRESOURCEA(ordinal));
    EXPECT_EQ(byName, byOrdinal) << expected[ordinal - 1];
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"RcGetInfo", "RcShowDialog",
                                             "RcStart", "RcStop"}));
  for (const char *name : expected)
    EXPECT_NE(GetProcAddress(Module().handle, name), nullptr) << name;
  EXPECT_EQ(exports->Base, 1u);
  EXPECT_EQ(exports->NumberOfFunctions, 4u);
}

TEST(ImportList, OnlySystemLibraries) {
  const std::vector<std::string> imports = ModuleImports();
  for (const std::string &name : imports)
    EXPECT_TRUE(SystemLibraries().count(name)) << "imports " << name;
  EXPECT_GT(imports.size(), 0u);
}

// The version block carries the one file VERSION (through the build's
// generated header), so a release that changes it changes this test too.
TEST(VersionBlock, NumbersAndStrings) {
  const DWORD version[] = {QC_VERSION_NUMBERS};
  const DWORD versionMs = version[0] << 16 | version[1];
  const DWORD versionLs = version[2] << 16 | version[3];
  const std::vector<char> block = ModuleVersionBlock();
  ASSERT_GT(block.size(), 0u);
  const VS_FIXEDFILEINFO *fixed = FixedVersion(block);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, versionMs);
  EXPECT_EQ(fixed->dwFileVersionLS, versionLs);
  EXPECT_EQ(fixed->dwProductVersionMS, versionMs);
  EXPECT_EQ(fixed->dwProductVersionLS, versionLs);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  const struct {
    const char *key;
    const char *value;
  } strings[] = {
      {"FileDescription", "QuorvelClient DLL"},
      {"FileVersion", QC_VERSION_TEXT},
      {"InternalName", "QuorvelClient"},
      {"OriginalFilename", "QuorvelClient.DLL"},
      {"ProductName", "QuorvelClient Dynamic Link Library"},
      {"ProductVersion", QC_VERSION_TEXT},
  };
  for (const auto &s : strings) {
    const char *value = VersionString(block, s.key);
    ASSERT_NE(value, nullptr) << s.key;
    EXPECT_STREQ(value, s.value) << s.key;
  }
}

// Calls a one-argument export and returns how far the stack pointer moved:
// with the C calling convention the callee leaves the argument for the
// caller to remove, so exactly the 4 pushed bytes remain.
uint32_t StackLeftByCall(void *function, void *argument) {
  uint32_t before, after, eax = 0, ecx = 0;
  // esi and edi survive the call in either convention, so they keep the
  // stack pointer from before the push and from after the return; the
  // results are stored only once esp is back where it was.
  __asm__ volatile("movl %%esp, %%esi\n\t"
                   "pushl %%ebx\n\t"
                   "call *%%edx\n\t"
                   "movl %%esp, %%edi\n\t"
                   "movl %%esi, %%esp\n\t"
                   "movl %%esi, %0\n\t"
                   "movl %%edi, %1\n\t"
                   : "=m"(before), "=m"(after), "+a"(eax), "+c"(ecx),
                     "+d"(function)
                   : "b"(argument)
                   : "esi", "edi", "memory", "cc");
  return before - after;
}

TEST(CallingConvention, CallerRemovesTheArguments) {
  RcModuleInfo info = {};
  info.cbSize = sizeof info;
  EXPECT_EQ(StackLeftByCall(reinterpret_cast<void *>(Module().getInfo), &info),
            4u);
}

class GetInfoTest : public ::testing::Test {
protected:
  void SetUp() override {
    memset(&info, 0xAB, sizeof info);
    info.cbSize = RC_MODULE_INFO_SIZE;
    info.hwndNotify = reinterpret_cast<HWND>(0x1234);
    info.settingsPath = nullptr;
  }
  RcModuleInfo info;
};

TEST_F(GetInfoTest, RefusesAMissingOrSmallRecord) {
  EXPECT_EQ(Module().getInfo(nullptr), 0);
  info.cbSize = RC_MODULE_INFO_SIZE - 1;
  const RcModuleInfo before = info;
  EXPECT_EQ(Module().getInfo(&info), 0);
  EXPECT_EQ(memcmp(&before, &info, sizeof info), 0) << "record was touched";
}

TEST_F(GetInfoTest, WritesOnlyTheDisplayNameAndItsNul) {
  ASSERT_EQ(sizeof(RcModuleInfo), 212u);
  info.cbSize = 212;
  EXPECT_EQ(Module().getInfo(&info), 1);
  const wchar_t expected[] = L"Quorvel client";
  const BYTE *bytes = reinterpret_cast<const BYTE *>(&info);
  EXPECT_EQ(memcmp(bytes + 12, expected, sizeof expected), 0);
  EXPECT_EQ(wcslen(info.displayName), 14u);
  for (size_t i = 15; i < RC_DISPLAY_NAME_CHARS; ++i)
    ASSERT_EQ(info.displayName[i], 0xABAB) << "displayName[" << i << "]";
  EXPECT_EQ(info.cbSize, 212u);
  EXPECT_EQ(info.hwndNotify, reinterpret_cast<HWND>(0x1234));
}

TEST_F(GetInfoTest, AcceptsALargerRecordAndANullPath) {
  info.cbSize = 4096;
  EXPECT_EQ(Module().getInfo(&info), 1);
  EXPECT_EQ(std::wstring(info.displayName), L"Quorvel client");
}

} // namespace
