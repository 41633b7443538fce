// The library's load-time entry: it records the module instance, which the
// options dialog needs to find its template, and makes the module lock.
// A client still running at detach is left alone: its worker holds its own
// reference to the module, so detach comes only after that worker has
// ended. An unload closes the settings folder's kept handle; the end of
// the process closes it by itself.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/module_instance.h"

namespace {
HINSTANCE gInstance = nullptr;
// Made at attach, before any export can run, so it needs no lazy set-up.
CRITICAL_SECTION gModuleLock;
} // namespace

HINSTANCE Win32ModuleInstance() { return gInstance; }

void PlatModuleLock() { EnterCriticalSection(&gModuleLock); }
void PlatModuleUnlock() { LeaveCriticalSection(&gModuleLock); }
bool PlatModuleTryLock() { return TryEnterCriticalSection(&gModuleLock) != 0; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                               LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    gInstance = instance;
    InitializeCriticalSection(&gModuleLock);
  } else if (reason == DLL_PROCESS_DETACH) {
    if (reserved == nullptr) Win32CloseKeptWatch();
    DeleteCriticalSection(&gModuleLock);
  }
  return TRUE;
}
