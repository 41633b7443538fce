// Win32 side of the seam: errors, the tick count and the host's message
// queue.
#include <windows.h>

#include "platform/platform.h"

uint32_t PlatTickCount() { return GetTickCount(); }

// The OS keeps the error of a failed call per thread; every seam call that
// fails leaves its own error there last, so this reads it as it failed.
uint32_t PlatLastError() { return GetLastError(); }

bool PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  // PostMessage to no window queues the message to the calling thread,
  // the worker, which reads no messages: nothing is posted then.
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // PostMessage queues and returns: the worker never waits on the host.
  return PostMessageA(static_cast<HWND>(window), message, wParam, lParam) != 0;
}
