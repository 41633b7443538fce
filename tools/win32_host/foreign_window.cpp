// Map: the counting window; the child's run; the parent's side of it.
#include "foreign_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "RcModule.h"

const char kWindowChildFlag[] = "--window-child";

namespace {

const wchar_t kClassName[] = L"QuorvelTestCountingWindow";
// The child never outlives a test that forgot it by more than this.
const DWORD kChildLifeMs = 60000;
const DWORD kPollMs = 20;

ATOM RegisterCounting(WNDPROC procedure) {
  // The class name can be registered only once in a process, so the first atom is kept and later
  // windows reuse it. A failed registration leaves 0 here and is tried again by the next window.
  static ATOM atom = 0;
  if (atom != 0) return atom;
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  atom = RegisterClassW(&windowClass);
  return atom;
}

// The number after prefix in text, or -1.
long long NumberAfter(const std::string &text, const char *prefix, int base) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  // The pipe may hand over half a line, and "window 1a" could be the start of "window 1a04e", so a
  // number counts only when its line end is there.
  const size_t end = text.find('\n', at);
  if (end == std::string::npos) return -1; // not written whole yet
  return strtoll(text.c_str() + at + strlen(prefix), nullptr, base);
}

} // namespace

CountingWindow::CountingWindow() {
  RegisterCounting(Procedure);
  // WS_POPUP without WS_VISIBLE: top-level, never shown.
  window_ = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  // The pointer is set after creation, so Procedure finds null for messages that arrive while
  // CreateWindowExW still runs.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CountingWindow::~CountingWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK CountingWindow::Procedure(HWND window, UINT message,
                                           WPARAM wParam, LPARAM lParam) {
  if (message == RC_BUTTON_MESSAGE && wParam == RC_BUTTON_EVENT) {
    CountingWindow *self = reinterpret_cast<CountingWindow *>(
        GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) ++self->buttons_;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunWindowChild() {
  CountingWindow window;
  if (window.Handle() == nullptr) return 1;
  printf("window %llx\n",
         static_cast<unsigned long long>(
             reinterpret_cast<uintptr_t>(window.Handle())));
  // Output to a pipe is buffered, so without the flush the parent would poll for this line in
  // vain.
  fflush(stdout);
  const DWORD start = GetTickCount();
  bool quit = false;
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ms.
  while (!quit && GetTickCount() - start < kChildLifeMs) {
    // The short timeout brings the loop back to its life limit even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageW hands out WM_QUIT like any other message. The inner loop still empties the
      // queue afterwards, so button messages behind the quit are counted too.
      if (msg.message == WM_QUIT) quit = true;
      DispatchMessageW(&msg);
    }
  }
  printf("buttons %d\n", window.Buttons());
  fflush(stdout);
  return 0;
}

bool ForeignWindow::Start(DWORD timeoutMs) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that did not fit is cut and gives the full buffer size as its length, so it is refused
  // here.
  if (length == 0 || length >= sizeof path) return false;
  if (!child_.Start("\"" + std::string(path) + "\" " + kWindowChildFlag))
    return false;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    child_.Read();
    const long long handle = NumberAfter(child_.Output(), "window ", 16);
    if (handle > 0) {
      // Window handles are valid across processes, so the number the child printed names the same
      // window here.
      window_ = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
      return true;
    }
    if (child_.Ended()) return false;
    Sleep(kPollMs);
  }
  return false;
}

int ForeignWindow::Finish(DWORD timeoutMs) {
  // The order matters: the child prints its count only after the quit and just before it ends, so
  // the output is read after the wait.
  PostThreadMessageW(child_.ThreadId(), WM_QUIT, 0, 0);
  child_.WaitEnded(timeoutMs);
  child_.Read();
  return static_cast<int>(NumberAfter(child_.Output(), "buttons ", 10));
}
