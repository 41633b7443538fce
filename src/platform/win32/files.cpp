// Win32 side of the seam: the trace file, debug output, the wall clock, the
// host's window (the settings file's watch is folder_watch.cpp).
#include <windows.h>

#include "platform/platform.h"

namespace {

// The trace's path stays UTF-16 from the settings file to these calls: the
// ANSI code page cannot spell every folder a user has.
const wchar_t *AsWide(const PlatWideChar *text) {
  return reinterpret_cast<const wchar_t *>(text);
}

} // namespace

bool PlatFileAppend(const PlatWideChar *path, const char *text,
                    uint32_t length, uint64_t *sizeAfter) {
  // Opened for each write and shared for everything, so that the user can
  // read, move or delete the trace while the module runs.
  HANDLE file = CreateFileW(AsWide(path), FILE_APPEND_DATA,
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

bool PlatFileReplace(const PlatWideChar *from, const PlatWideChar *to) {
  return MoveFileExW(AsWide(from), AsWide(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

void PlatDebugOutput(const char *text) { OutputDebugStringA(text); }

void PlatDebugOutputWide(const PlatWideChar *text) {
  // Text the ANSI code page spells goes out as ANSI, as every other line
  // does, so that every debugger shows it (Wine's debug channel shows ANSI
  // lines only); text it cannot spell needs the wide call, which a
  // debugger that takes UTF-16 (DebugView) shows as it is.
  const int kAnsiSize = 1024;
  char ansi[kAnsiSize];
  BOOL lost = FALSE;
  const int made = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS,
                                       AsWide(text), -1, ansi, kAnsiSize,
                                       nullptr, &lost);
  if (made > 0 && !lost)
    OutputDebugStringA(ansi);
  else
    OutputDebugStringW(AsWide(text));
}

void PlatGetLocalTime(PlatLocalTime *out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  *out = {now.wYear, now.wMonth,  now.wDay,         now.wHour,
          now.wMinute, now.wSecond, now.wMilliseconds};
}

bool PlatIsWindow(PlatWindow window) {
  return window != nullptr && IsWindow(static_cast<HWND>(window));
}

PlatWindowOwner PlatWindowOwnerOf(PlatWindow window) {
  const HWND handle = static_cast<HWND>(window);
  if (handle == nullptr) return kWindowNone;
  // No window (IsWindow is false for it), but a post to it goes to every
  // top-level window there is.
  if (handle == HWND_BROADCAST) return kWindowForeign;
  DWORD process = 0;
  if (GetWindowThreadProcessId(handle, &process) == 0) return kWindowNone;
  return process == GetCurrentProcessId() ? kWindowOurs : kWindowForeign;
}

PlatSignal PlatWindowThreadSignal(PlatWindow window) {
  DWORD process = 0;
  const DWORD thread =
      window == nullptr
          ? 0
          : GetWindowThreadProcessId(static_cast<HWND>(window), &process);
  if (thread == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Another process's thread is not this module's to hold.
  if (process != GetCurrentProcessId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // SYNCHRONIZE only: the handle is waited on, nothing more.
  return OpenThread(SYNCHRONIZE, FALSE, thread);
}
