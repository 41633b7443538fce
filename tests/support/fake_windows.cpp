// The fake side of the platform seam: the host's windows (posts, who owns
// a window, its thread's signal) and the dialogs and messages, over the
// fake's state (fake_state.h; tests use fake_platform.h).
#include <stdio.h>
#include <string.h>

#include "fake_state.h"

using fake::Call;
using fake::Fails;
using fake::S;

bool PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  if (Fails(Call::PostMessage)) return false;
  S().posts.push_back({window, message, wParam, lParam,
                       reinterpret_cast<const char *>(lParam), S().now});
  return true;
}

PlatWindowOwner PlatWindowOwnerOf(PlatWindow window) {
  const PlatWindow kBroadcast = reinterpret_cast<PlatWindow>(0xFFFF);
  if (window == kBroadcast) return kWindowForeign;
  for (PlatWindow foreign : S().foreignWindows)
    if (foreign == window) return kWindowForeign;
  return PlatIsWindow(window) ? kWindowOurs : kWindowNone;
}

bool PlatIsWindow(PlatWindow window) {
  for (PlatWindow gone : S().notWindows)
    if (gone == window) return false;
  // HWND_BROADCAST is no window, as IsWindow says of it.
  return window != nullptr && window != reinterpret_cast<PlatWindow>(0xFFFF);
}

// Each window's thread has one signal, raised by fake::EndWindowThread; a
// window the fake reports as gone has no thread left to open, and one of
// another process a thread that is not this module's to hold.
PlatSignal PlatWindowThreadSignal(PlatWindow window) {
  const PlatWindowOwner owner = PlatWindowOwnerOf(window);
  if (owner != kWindowOurs) {
    // ERROR_ACCESS_DENIED, ERROR_INVALID_WINDOW_HANDLE
    S().lastError = owner == kWindowForeign ? 5 : 1400;
    return nullptr;
  }
  // Made as PlatSignalCreate makes one, but not one of its calls: a test
  // that makes those fail means the worker's own signals.
  ++S().net.signalsMade;
  S().signals.push_back({kStaysRaised, false});
  PlatSignal signal = reinterpret_cast<PlatSignal>(S().signals.size());
  S().windowThreads[window].push_back(signal);
  return signal;
}

void PlatRunDialog(PlatWindow, uint32_t templateId, PlatDialogHandler handler,
                   void *context) {
  fake::Dialog &d = S().dialog;
  PlatDialog token = reinterpret_cast<PlatDialog>(0x7003);
  d.templateId = templateId;
  ++d.runs;
  if (d.cannotShow) return;
  d.open = true;
  handler(token, kDialogInit, 0, context);
  d.atInit = d.fields;
  if (d.whileOpen != nullptr) d.whileOpen();
  for (const fake::DialogStep &step : d.steps) {
    if (!d.open) break;
    if (step.action) step.action();
    if (step.command == 0)
      d.fields[step.controlId] = step.text;
    else if (step.command == fake::kStepTimer && d.timerMs != 0)
      handler(token, kDialogTimer, 0, context);
    else if (step.command == fake::kStepDraw)
      handler(token, kDialogDraw, step.controlId, context);
    else if (step.command != fake::kStepTimer)
      handler(token, kDialogCommand, step.command, context);
  }
  // Closing the dialog ends its timer.
  d.timerMs = 0;
  d.open = false;
}

bool PlatDialogStartTimer(PlatDialog, uint32_t periodMs) {
  S().dialog.timerMs = periodMs;
  return true;
}

void PlatDialogStopTimer(PlatDialog) { S().dialog.timerMs = 0; }

void PlatDialogSetRows(PlatDialog, uint32_t controlId, const char *const *rows,
                       uint32_t count, const uint32_t *, uint32_t,
                       int32_t selected) {
  std::vector<std::string> &list = S().dialog.rows[controlId];
  list.assign(rows, rows + count);
  S().dialog.selected[controlId] =
      selected >= 0 && static_cast<uint32_t>(selected) < count ? selected
                                                                : kPlatNoRow;
}

int32_t PlatDialogSelectedRow(PlatDialog, uint32_t controlId) {
  const auto found = S().dialog.selected.find(controlId);
  return found == S().dialog.selected.end() ? kPlatNoRow : found->second;
}

void PlatDialogEnable(PlatDialog, uint32_t controlId, bool enabled) {
  S().dialog.disabled[controlId] = !enabled;
}

void PlatDialogRedraw(PlatDialog, uint32_t) {}

void PlatDialogFocus(PlatDialog, uint32_t controlId) {
  S().dialog.focused = controlId;
}

void PlatDialogDrawShapes(PlatDialog, const PlatShape *shapes, uint32_t count) {
  S().dialog.shapes.assign(shapes, shapes + count);
}

void PlatDialogSetText(PlatDialog, uint32_t controlId, const char *text) {
  S().dialog.fields[controlId] = text;
}

// Like GetDlgItemText: at most maxCount - 1 characters and the NUL.
void PlatDialogGetText(PlatDialog, uint32_t controlId, char *text,
                       uint32_t maxCount) {
  if (maxCount == 0) return;
  const std::string &value = S().dialog.fields[controlId];
  const size_t n = value.size() < maxCount - 1 ? value.size() : maxCount - 1;
  memcpy(text, value.data(), n);
  text[n] = '\0';
}

// The fake's files have no folder: the path is shown as it was given,
// after "C:\\fake\\" for a bare name.
void PlatProfileFullPath(const PlatWideChar *file, char *out, uint32_t outSize) {
  if (outSize == 0) return;
  std::string text;
  bool folder = false;
  for (const PlatWideChar *c = file; *c != 0; ++c) {
    folder = folder || *c == '\\' || *c == '/';
    text += *c < 0x80 ? static_cast<char>(*c) : '?';
  }
  if (!folder) text = "C:\\fake\\" + text;
  snprintf(out, outSize, "%s", text.c_str());
}

void PlatShowMessage(PlatWindow, const char *, const char *text) {
  S().messages.push_back(text);
}

void PlatErrorText(uint32_t error, char *out, uint32_t outSize) {
  snprintf(out, outSize, "system text %u", error);
}

void PlatDialogClose(PlatDialog, uint32_t result) {
  S().dialog.open = false;
  S().dialog.result = result;
}
