// Win32 side of the seam: the modal dialog and its controls.
#include <windows.h>

#include "platform/platform.h"

namespace {

// A modal dialog runs one at a time on the caller's thread, and the dialog
// is created with a creation parameter of 0, so the handler of the dialog
// being shown is kept here.
PlatDialogHandler gHandler = nullptr;

// Returns FALSE for every message, WM_INITDIALOG included: the dialog does
// not take over the focus or any default handling.
INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (gHandler == nullptr) return FALSE;
  if (message == WM_INITDIALOG)
    gHandler(dialog, kDialogInit, 0);
  else if (message == WM_COMMAND)
    gHandler(dialog, kDialogCommand, LOWORD(wParam));
  return FALSE;
}

} // namespace

void PlatRunDialog(PlatInstance instance, PlatWindow parent,
                   uint32_t templateId, PlatDialogHandler handler) {
  PlatDialogHandler outer = gHandler;
  gHandler = handler;
  DialogBoxParamA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(templateId),
                  static_cast<HWND>(parent), DialogProc, 0);
  gHandler = outer;
}

void PlatDialogSetText(PlatDialog dialog, uint32_t controlId, const char *text) {
  SetDlgItemTextA(static_cast<HWND>(dialog), controlId, text);
}

void PlatDialogGetText(PlatDialog dialog, uint32_t controlId, char *text,
                       uint32_t maxCount) {
  GetDlgItemTextA(static_cast<HWND>(dialog), controlId, text, maxCount);
}

void PlatDialogClose(PlatDialog dialog, uint32_t result) {
  EndDialog(static_cast<HWND>(dialog), result);
}
