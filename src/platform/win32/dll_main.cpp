// The library's load-time entry: it only records the module instance, which
// the options dialog needs to find its template. A client still running at
// detach is deliberately left alone: the host stops it before unloading.
#include <windows.h>

#include "platform/win32/module_instance.h"

namespace {
HINSTANCE gInstance = nullptr;
}

HINSTANCE Win32ModuleInstance() { return gInstance; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  gInstance = instance;
  return TRUE;
}
