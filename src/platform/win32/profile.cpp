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
// Map: ANSI to UTF-16 and back; the reads (one of them in UTF-16, for a
// path); the key list; the write.
#include <windows.h>

#include "platform/platform.h"

namespace {

// Wide text of the profile calls with its NUL: values and fallbacks, and
// the module's own short section and key names.
const int kWideTextSize = static_cast<int>(kProfileTextMax) + 1;
const int kWideNameSize = 64;

const wchar_t *AsWide(const PlatWideChar *text) {
  return reinterpret_cast<const wchar_t *>(text);
}

// ANSI to UTF-16 into wide; false when it does not fit.
template <int kSize> bool Widen(const char *text, wchar_t (&wide)[kSize]) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kSize) > 0;
}

// UTF-16 to ANSI into out, cut at a whole character so that its bytes and
// NUL fit in outSize; a double-byte code page can need two bytes for one
// character, so the cut is found by measuring.
void Narrow(const wchar_t *wide, char *out, uint32_t outSize) {
  if (outSize == 0) return;
  const int room = static_cast<int>(outSize) - 1;
  int chars = lstrlenW(wide);
  while (chars > 0) {
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, chars, nullptr, 0,
                                           nullptr, nullptr);
    if (needed > 0 && needed <= room) {
      WideCharToMultiByte(CP_ACP, 0, wide, chars, out, room, nullptr, nullptr);
      out[needed] = '\0';
      return;
    }
    --chars;
    // Never leave half of a surrogate pair at the end.
    if (chars > 0 && IS_HIGH_SURROGATE(wide[chars - 1])) --chars;
  }
  out[0] = '\0';
}

} // namespace

void PlatProfileReadText(const PlatWideChar *file, const char *section,
                         const char *key, const char *fallback, char *out,
                         uint32_t outSize) {
  if (outSize == 0) return;
  wchar_t wideSection[kWideNameSize], wideKey[kWideNameSize],
      wideFallback[kWideTextSize];
  if (!Widen(section, wideSection) || !Widen(key, wideKey) ||
      !Widen(fallback, wideFallback)) {
    out[0] = '\0';
    return;
  }
  // Read no more characters than out has bytes, as the ANSI reader does.
  wchar_t text[kWideTextSize];
  const DWORD size = outSize < static_cast<uint32_t>(kWideTextSize)
                         ? static_cast<DWORD>(outSize)
                         : static_cast<DWORD>(kWideTextSize);
  GetPrivateProfileStringW(wideSection, wideKey, wideFallback, text, size,
                           AsWide(file));
  Narrow(text, out, outSize);
}

void PlatProfileWriteText(const PlatWideChar *file, const char *section,
                          const char *key, const char *value) {
  wchar_t wideSection[kWideNameSize], wideKey[kWideNameSize],
      wideValue[kWideTextSize];
  if (!Widen(section, wideSection) || !Widen(key, wideKey) ||
      !Widen(value, wideValue))
    return;
  WritePrivateProfileStringW(wideSection, wideKey, wideValue, AsWide(file));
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

uint32_t PlatProfileListKeys(const PlatWideChar *file, const char *section,
                             char *out, uint32_t outSize) {
  const DWORD kListChars = 8192;
  if (outSize < 2) return 0;
  memset(out, 0, outSize);
  wchar_t wideSection[kWideNameSize];
  if (!Widen(section, wideSection)) return 0;
  // A null key name makes the profile API list the section's key names.
  wchar_t names[kListChars];
  const DWORD got = GetPrivateProfileStringW(
      wideSection, nullptr, L"", names,
      outSize < kListChars ? outSize : kListChars, AsWide(file));
  // Name by name into ANSI; a name that no longer fits ends the list as a
  // cut one, which the caller knows by its length.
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
