// Win32 side of the seam: the trace file, debug output, the wall clock and
// the host's window.
#include <windows.h>

#include "platform/platform.h"

bool PlatFileAppend(const char *path, const char *text, uint32_t length,
                    uint64_t *sizeAfter) {
  // Opened for each write and shared for everything, so that the user can
  // read, move or delete the trace while the module runs.
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, text, length, &written, nullptr);
  const DWORD error = GetLastError();
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  CloseHandle(file);
  *sizeAfter = static_cast<uint64_t>(size.QuadPart);
  if (!wrote || written != length) {
    SetLastError(wrote ? ERROR_WRITE_FAULT : error);
    return false;
  }
  return true;
}

bool PlatFileReplace(const char *from, const char *to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void PlatDebugOutput(const char *text) { OutputDebugStringA(text); }

void PlatGetLocalTime(PlatLocalTime *out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  *out = {now.wYear, now.wMonth,  now.wDay,         now.wHour,
          now.wMinute, now.wSecond, now.wMilliseconds};
}

bool PlatIsWindow(PlatWindow window) {
  return window != nullptr && IsWindow(static_cast<HWND>(window));
}
