// Win32 side of the seam: the host's INI file through the profile API.
//
// The file is named by the host's UTF-16 path and reached with the wide
// profile functions, because the ANSI code page cannot spell every path (a
// user folder in Cyrillic or CJK letters on a Western system). The module's
// text stays ANSI: it is widened for the call and narrowed back after it,
// both through the ANSI code page. The wide functions write ANSI to any
// file that does not begin with a UTF-16 byte-order mark, a file they
// create included, so a file reads and writes as the ANSI functions left
// it (tests/wine/wide_path_tests.cpp holds them to that).
//
// Map: ANSI to UTF-16 and back; the write; a value in UTF-16, for a
// path; the section in one read.
#include <windows.h>

#include "platform/platform.h"

namespace {

// Wide text of the profile calls with its NUL: values, and the module's
// own short section and key names.
const int kWideTextSize = static_cast<int>(kProfileTextMax) + 1;
const int kWideNameSize = 64;

const wchar_t *AsWide(const PlatWideChar *text) {
  return reinterpret_cast<const wchar_t *>(text);
}

// ANSI to UTF-16 into wide; false when it does not fit.
template <int kSize> bool Widen(const char *text, wchar_t (&wide)[kSize]) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kSize) > 0;
}

// A list of NUL-terminated strings ending in one more NUL, got characters
// long, into ANSI string by string; a string that no longer fits ends the
// list as a cut one (outSize - 2), which the caller knows by its length.
uint32_t NarrowList(const wchar_t *names, DWORD got, char *out,
                    uint32_t outSize) {
  uint32_t used = 0;
  for (DWORD at = 0; at < got && names[at] != L'\0';) {
    const int length = lstrlenW(names + at);
    const int needed = WideCharToMultiByte(CP_ACP, 0, names + at, length + 1,
                                           nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || used + static_cast<uint32_t>(needed) > outSize - 2) {
      memset(out + used, 0, outSize - used);
      return outSize - 2;
    }
    WideCharToMultiByte(CP_ACP, 0, names + at, length + 1, out + used, needed,
                        nullptr, nullptr);
    used += static_cast<uint32_t>(needed);
    at += static_cast<DWORD>(length) + 1;
  }
  return used;
}

} // namespace

bool PlatProfileWriteText(const PlatWideChar *file, const char *section,
                          const char *key, const char *value) {
  wchar_t wideSection[kWideNameSize], wideKey[kWideNameSize],
      wideValue[kWideTextSize];
  // A text that cannot be widened leaves the conversion's error.
  if (!Widen(section, wideSection) || !Widen(key, wideKey) ||
      !Widen(value, wideValue))
    return false;
  return WritePrivateProfileStringW(wideSection, wideKey, wideValue,
                                    AsWide(file)) != FALSE;
}

void PlatProfileReadWide(const PlatWideChar *file, const char *section,
                         const char *key, PlatWideChar *out, uint32_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  wchar_t wideSection[kWideNameSize], wideKey[kWideNameSize];
  if (!Widen(section, wideSection) || !Widen(key, wideKey)) return;
  GetPrivateProfileStringW(wideSection, wideKey, L"",
                           reinterpret_cast<wchar_t *>(out),
                           static_cast<DWORD>(outSize), AsWide(file));
}

uint32_t PlatProfileReadSection(const PlatWideChar *file, const char *section,
                                char *out, uint32_t outSize) {
  // The profile API's own limit for a section read.
  const DWORD kSectionChars = 32767;
  if (outSize < 2) return 0;
  memset(out, 0, outSize);
  wchar_t wideSection[kWideNameSize];
  if (!Widen(section, wideSection)) return 0;
  const DWORD size = outSize < kSectionChars ? outSize : kSectionChars;
  wchar_t lines[kSectionChars];
  const DWORD got =
      GetPrivateProfileSectionW(wideSection, lines, size, AsWide(file));
  // The API says a cut by giving the buffer's size less two.
  const bool cut = got == size - 2;
  const uint32_t used = NarrowList(lines, got, out, outSize);
  return cut ? outSize - 2 : used;
}
