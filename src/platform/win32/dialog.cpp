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

// The one timer of the dialog, by its id.
const UINT_PTR kTimerId = 1;
// A list's tab stops.
const uint32_t kTabStopsMax = 8;

// The owner-drawn control being drawn, while its kDialogDraw is handled.
const DRAWITEMSTRUCT *gDrawing = nullptr;

// Returns FALSE for every message, WM_INITDIALOG included: the dialog does
// not take over the focus or any default handling. An owner-drawn control
// it has drawn is the one exception (TRUE says it is drawn).
INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam,
                            LPARAM lParam) {
  if (gHandler == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    gHandler(dialog, kDialogInit, 0, gContext);
  } else if (message == WM_COMMAND) {
    gHandler(dialog, kDialogCommand, LOWORD(wParam), gContext);
  } else if (message == WM_TIMER && wParam == kTimerId) {
    gHandler(dialog, kDialogTimer, 0, gContext);
  } else if (message == WM_DRAWITEM) {
    gDrawing = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
    gHandler(dialog, kDialogDraw, static_cast<uint32_t>(wParam), gContext);
    gDrawing = nullptr;
    return TRUE;
  }
  return FALSE;
}

int SystemColour(uint16_t ink) {
  switch (ink) {
  case kInkText: return COLOR_WINDOWTEXT;
  case kInkMark: return COLOR_HIGHLIGHT;
  case kInkFaint: return COLOR_GRAYTEXT;
  default: return COLOR_WINDOW;
  }
}

// A canvas unit's place in pixels along a side of length pixels.
int Scale(uint32_t units, LONG pixels) {
  return static_cast<int>(units * pixels / kCanvasUnits);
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

bool PlatDialogStartTimer(PlatDialog dialog, uint32_t periodMs) {
  return SetTimer(static_cast<HWND>(dialog), kTimerId, periodMs, nullptr) != 0;
}

void PlatDialogStopTimer(PlatDialog dialog) {
  KillTimer(static_cast<HWND>(dialog), kTimerId);
}

void PlatDialogSetRows(PlatDialog dialog, uint32_t controlId,
                       const char *const *rows, uint32_t count,
                       const uint32_t *tabStops, uint32_t tabCount,
                       int32_t selected) {
  HWND list = GetDlgItem(static_cast<HWND>(dialog), controlId);
  if (list == nullptr) return;
  INT stops[kTabStopsMax];
  if (tabCount > kTabStopsMax) tabCount = kTabStopsMax;
  for (uint32_t i = 0; i < tabCount; ++i) stops[i] = static_cast<INT>(tabStops[i]);
  SendMessageA(list, LB_SETTABSTOPS, tabCount, reinterpret_cast<LPARAM>(stops));
  // Drawn once with all its rows rather than once per row.
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (uint32_t i = 0; i < count; ++i)
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rows[i]));
  // LB_SETCURSEL tells no one: the handler hears only the user's choices.
  // A list that takes no selection ignores it.
  if (selected != kPlatNoRow && static_cast<uint32_t>(selected) < count)
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

int32_t PlatDialogSelectedRow(PlatDialog dialog, uint32_t controlId) {
  const LRESULT row = SendDlgItemMessageA(static_cast<HWND>(dialog), controlId,
                                          LB_GETCURSEL, 0, 0);
  return row == LB_ERR ? kPlatNoRow : static_cast<int32_t>(row);
}

void PlatDialogEnable(PlatDialog dialog, uint32_t controlId, bool enabled) {
  EnableWindow(GetDlgItem(static_cast<HWND>(dialog), controlId), enabled);
}

void PlatDialogFocus(PlatDialog dialog, uint32_t controlId) {
  HWND box = static_cast<HWND>(dialog);
  HWND control = GetDlgItem(box, controlId);
  if (control == nullptr) return;
  // WM_NEXTDLGCTL, not SetFocus: the dialog manager then also moves the
  // default button and selects the edit's text.
  SendMessageA(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

void PlatDialogRedraw(PlatDialog dialog, uint32_t controlId) {
  InvalidateRect(GetDlgItem(static_cast<HWND>(dialog), controlId), nullptr,
                 FALSE);
}

void PlatDialogDrawShapes(PlatDialog, const PlatShape *shapes, uint32_t count) {
  if (gDrawing == nullptr) return;
  const RECT &area = gDrawing->rcItem;
  const LONG width = area.right - area.left;
  const LONG height = area.bottom - area.top;
  for (uint32_t i = 0; i < count; ++i) {
    const PlatShape &shape = shapes[i];
    // The system's colour brushes need no GDI call of the module's own,
    // and are never to be deleted.
    HBRUSH brush = GetSysColorBrush(SystemColour(shape.ink));
    RECT box;
    box.left = area.left + Scale(shape.x, width);
    box.top = area.top + Scale(shape.y, height);
    box.right = box.left + (shape.width == 0 ? 1 : Scale(shape.width, width));
    box.bottom = box.top + (shape.height == 0 ? 1 : Scale(shape.height, height));
    if (shape.kind == kShapeFill)
      FillRect(gDrawing->hDC, &box, brush);
    else
      FrameRect(gDrawing->hDC, &box, brush);
  }
}

void PlatProfileFullPath(const PlatWideChar *file, char *out, uint32_t outSize) {
  if (outSize == 0) return;
  out[0] = '\0';
  const wchar_t *name = reinterpret_cast<const wchar_t *>(file);
  bool folder = false;
  for (const wchar_t *c = name; *c != 0; ++c)
    folder = folder || *c == L'\\' || *c == L'/' || *c == L':';
  wchar_t full[MAX_PATH * 2];
  DWORD length = 0;
  if (folder) {
    length = GetFullPathNameW(name, MAX_PATH * 2, full, nullptr);
  } else {
    // The profile calls read a bare name in the Windows folder.
    length = GetWindowsDirectoryW(full, MAX_PATH);
    if (length != 0 && length < MAX_PATH) {
      full[length++] = L'\\';
      lstrcpynW(full + length, name, MAX_PATH);
      length = lstrlenW(full);
    }
  }
  if (length == 0 || length >= MAX_PATH * 2) lstrcpynW(full, name, MAX_PATH);
  if (WideCharToMultiByte(CP_ACP, 0, full, -1, out, static_cast<int>(outSize),
                          "?", nullptr) == 0)
    out[0] = '\0';
}

void PlatShowMessage(PlatWindow owner, const char *caption, const char *text) {
  MessageBoxA(static_cast<HWND>(owner), text, caption,
              MB_OK | MB_ICONWARNING);
}

void PlatErrorText(uint32_t error, char *out, uint32_t outSize) {
  if (outSize == 0) return;
  out[0] = '\0';
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, out, outSize, nullptr);
  // One line, without the line break and full stop the system ends with.
  DWORD end = length < outSize ? length : 0;
  out[end] = '\0';
  while (end > 0 && (out[end - 1] == '\r' || out[end - 1] == '\n' ||
                     out[end - 1] == '.' || out[end - 1] == ' '))
    out[--end] = '\0';
  for (DWORD i = 0; i < end; ++i)
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
}
