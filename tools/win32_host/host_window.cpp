/*
 * Plays the host: it owns a message-only window, points the module at it and records the button
 * messages that arrive. Procedure runs while the window's own thread dispatches messages, so
 * nothing is recorded unless the test pumps, and both Pump and WaitForButtons do that through
 * PumpUntil. The recorded list can then be checked against the names sent with NamesOutOfOrder.
 */
#include "host_window.h"

#include <stdint.h>

#include "RcModule.h"
#include "host_files.h"
#include "module_loader.h"

namespace {
const char kClassName[] = "QuorvelTestHost";
}

HostWindow::HostWindow() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc); // fails harmlessly once registered
  window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, wc.hInstance, nullptr);
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HostWindow::~HostWindow() { DestroyWindow(window_); }

LRESULT CALLBACK HostWindow::Procedure(HWND window, UINT message,
                                       WPARAM wParam, LPARAM lParam) {
  if (message == RC_BUTTON_MESSAGE) {
    HostWindow *self = reinterpret_cast<HostWindow *>(
        GetWindowLongPtrA(window, GWLP_USERDATA));
    Received r;
    // Taken before the name is copied, so the copying adds nothing to the measured time.
    QueryPerformanceCounter(&r.counter);
    r.name = reinterpret_cast<const char *>(lParam);
    r.wParam = wParam;
    r.tick = GetTickCount();
    if (self == nullptr) return 0;
    self->received_.push_back(r);
    if (self->listener_) self->listener_(self->received_.back());
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The list can never reach SIZE_MAX entries, so only the time ends this pumping.
void HostWindow::Pump(DWORD ms) { PumpUntil(ms, SIZE_MAX); }

// The result refers to the live list: later pumping adds to it and Clear empties it. Buttons from
// before the call count towards count.
const std::vector<Received> &HostWindow::WaitForButtons(size_t count,
                                                        DWORD timeoutMs) {
  PumpUntil(timeoutMs, count);
  return received_;
}

void HostWindow::PumpUntil(DWORD ms, size_t count) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    const DWORD elapsed = GetTickCount() - start;
    // Checked after the queue is drained, so even ms 0 handles what is waiting. Past this line
    // elapsed is below ms, so the wait below cannot wrap: 30 of 100 ms gone leaves 70.
    if (received_.size() >= count || elapsed >= ms) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
  }
}

void ConfigureModule(HostWindow &host, const std::string &iniPath,
                     const std::string &hostName, int port, int delay1,
                     int delay2) {
  WriteFileText(iniPath, "[QuorvelClient]\r\nHost=" + hostName +
                             "\r\nPort=" + std::to_string(port) +
                             "\r\nDelay1=" + std::to_string(delay1) +
                             "\r\nDelay2=" + std::to_string(delay2) + "\r\n");
  // The settings file is written first, so it is complete when the module learns its path.
  HandOver(host.Handle(), Wide(iniPath).c_str());
}

// Each name is looked for behind the last match. With a, b, c, d sent and a, c, b, d read, c moves
// the search past b, so b is wrong (first is 2) and d still matches: the result is 1. Names that
// were sent but never read are not counted.
size_t NamesOutOfOrder(const std::vector<Received> &got,
                       const std::vector<std::string> &sent, size_t *first) {
  size_t wrong = 0;
  size_t at = 0;
  if (first != nullptr) *first = got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    size_t found = at;
    while (found < sent.size() && sent[found] != got[i].name) ++found;
    if (found < sent.size()) {
      at = found + 1;
      continue;
    }
    if (wrong++ == 0 && first != nullptr) *first = i;
  }
  return wrong;
}
