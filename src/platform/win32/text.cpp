// Win32 side of the seam: UTF-16 to the system's ANSI code page.
#include <windows.h>

#include "platform/platform.h"

bool PlatWideToAnsi(const uint16_t *wide, char *out, uint32_t outSize) {
  const wchar_t *text = reinterpret_cast<const wchar_t *>(wide);
  // Measure first: a conversion into a buffer that is too small fails but
  // may already have written a cut-off prefix into it.
  const int needed =
      WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || static_cast<uint32_t>(needed) > outSize) return false;
  return WideCharToMultiByte(CP_ACP, 0, text, -1, out,
                             static_cast<int>(outSize), nullptr, nullptr) > 0;
}
