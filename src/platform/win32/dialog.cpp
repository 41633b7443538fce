// Win32 side of the seam: the modal dialog and its controls.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/module_instance.h"

namespace {

// A modal dialog runs one at a time on the caller's thread, and the dialog
// is created with a creation parameter of 0, so the handler of the dialog
// being shown and its context are kept here.
PlatDialogHandler gHandler = nullptr;
void *gContext = nullptr;

// Returns FALSE for every message, WM_INITDIALOG included: the dialog does
// not take over the focus or any default handling.
INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (gHandler == nullptr) return FALSE;
  if (message == WM_INITDIALOG)
    gHandler(dialog, kDialogInit, 0, gContext);
  else if (message == WM_COMMAND)
    gHandler(dialog, kDialogCommand, LOWORD(wParam), gContext);
  return FALSE;
}

} // namespace

void PlatRunDialog(PlatWindow parent, uint32_t templateId,
                   PlatDialogHandler handler, void *context) {
  PlatDialogHandler outerHandler = gHandler;
  void *outerContext = gContext;
  gHandler = handler;
  gContext = context;
  DialogBoxParamA(Win32ModuleInstance(), MAKEINTRESOURCEA(templateId),
                  static_cast<HWND>(parent), DialogProc, 0);
  gHandler = outerHandler;
  gContext = outerContext;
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
