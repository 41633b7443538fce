// What a host of either width relies on, run against the module of the
// program's own width (32-bit in build/cross, 64-bit in build/cross64):
// the image is of that width and carries no link time (the build is
// reproducible), it imports system DLLs only, its version block comes from
// VERSION, and RcGetInfo takes the record of that width's natural layout.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "module_image.h"
#include "module_loader.h"
#include "qc_version.h"

namespace {

#ifdef _WIN64
const WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
const DWORD kFileOs = VOS_NT_WINDOWS32;
const size_t kRecordSize = 224;
const size_t kDisplayNameAt = 24;
#else
const WORD kMachine = IMAGE_FILE_MACHINE_I386;
const DWORD kFileOs = VOS__WINDOWS32;
const size_t kRecordSize = 212;
const size_t kDisplayNameAt = 12;
#endif

TEST(ModuleImage, HasTheProgramsWidthAndNoTimeStamp) {
  const IMAGE_NT_HEADERS *headers = ModuleHeaders();
  EXPECT_EQ(headers->FileHeader.Machine, kMachine);
  EXPECT_EQ(headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR_MAGIC);
  // A link time in the header would make two builds of one commit differ.
  EXPECT_EQ(headers->FileHeader.TimeDateStamp, 0u);
  const IMAGE_DATA_DIRECTORY &dir =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  const IMAGE_EXPORT_DIRECTORY *exports =
      ModuleAt<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
  EXPECT_EQ(exports->TimeDateStamp, 0u);
  EXPECT_STREQ(ModuleAt<char>(exports->Name), "QuorvelClient.RcModule");
  const char *names[] = {"RcGetInfo", "RcShowDialog", "RcStart", "RcStop"};
  for (int ordinal = 1; ordinal <= 4; ++ordinal)
    EXPECT_EQ(GetProcAddress(Module().handle, names[ordinal - 1]),
              GetProcAddress(Module().handle, MAKEINTRESOURCEA(ordinal)))
        << names[ordinal - 1];
}

TEST(ModuleImage, ImportsSystemLibrariesOnly) {
  const std::vector<std::string> imports = ModuleImports();
  for (const std::string &name : imports)
    EXPECT_TRUE(SystemLibraries().count(name)) << "imports " << name;
  EXPECT_GT(imports.size(), 0u);
}

TEST(ModuleImage, VersionBlockComesFromVersionFile) {
  const std::vector<char> block = ModuleVersionBlock();
  ASSERT_GT(block.size(), 0u);
  const VS_FIXEDFILEINFO *fixed = FixedVersion(block);
  ASSERT_NE(fixed, nullptr);
  const DWORD numbers[] = {QC_VERSION_NUMBERS};
  EXPECT_EQ(fixed->dwFileVersionMS, numbers[0] << 16 | numbers[1]);
  EXPECT_EQ(fixed->dwFileVersionLS, numbers[2] << 16 | numbers[3]);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileOS, kFileOs);
  const char *text = VersionString(block, "FileVersion");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, QC_VERSION_TEXT);
}

// The header's record is the natural one of the width, and
// RC_MODULE_INFO_SIZE is its size: a host sets cbSize = sizeof the record.
static_assert(sizeof(RcModuleInfo) == RC_MODULE_INFO_SIZE,
              "the smallest record is this width's whole record");
static_assert(offsetof(RcModuleInfo, hwndNotify) == sizeof(void *),
              "the window follows cbSize at pointer alignment");

class RecordTest : public ::testing::Test {
protected:
  void SetUp() override {
    memset(&info, 0xAB, sizeof info);
    info.cbSize = RC_MODULE_INFO_SIZE;
    info.hwndNotify = reinterpret_cast<HWND>(0x1234);
    info.settingsPath = nullptr;
  }
  // The record's bytes as they are now, padding and all.
  std::vector<BYTE> Bytes() const {
    const BYTE *bytes = reinterpret_cast<const BYTE *>(&info);
    return std::vector<BYTE>(bytes, bytes + sizeof info);
  }
  RcModuleInfo info;
};

TEST_F(RecordTest, SizeIsTheWidthsNaturalOne) {
  EXPECT_EQ(sizeof(RcModuleInfo), kRecordSize);
  EXPECT_EQ(offsetof(RcModuleInfo, displayName), kDisplayNameAt);
}

TEST_F(RecordTest, RefusesARecordOneByteShort) {
  info.cbSize = RC_MODULE_INFO_SIZE - 1;
  const std::vector<BYTE> before = Bytes();
  EXPECT_EQ(Module().getInfo(&info), 0);
  EXPECT_EQ(Bytes(), before) << "record was touched";
}

TEST_F(RecordTest, WritesOnlyTheDisplayNameAndItsNul) {
  const std::vector<BYTE> before = Bytes();
  EXPECT_EQ(Module().getInfo(&info), 1);
  const wchar_t expected[] = L"Quorvel client";
  const std::vector<BYTE> after = Bytes();
  EXPECT_EQ(memcmp(after.data() + kDisplayNameAt, expected, sizeof expected),
            0);
  // Every byte outside the name and its NUL is as the host left it.
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= kDisplayNameAt && i < kDisplayNameAt + sizeof expected) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
}

} // namespace
