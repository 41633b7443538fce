// Win32 side of the seam: the tick count and the host's message queue.
#include <windows.h>

#include "platform/platform.h"

uint32_t PlatTickCount() { return GetTickCount(); }

void PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  // The result is ignored: a host window that is gone, or a full queue, is
  // the host's affair, and the worker must never wait on the host.
  PostMessageA(static_cast<HWND>(window), message, wParam, lParam);
}
