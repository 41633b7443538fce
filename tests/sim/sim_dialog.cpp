// The options dialog as the simulated user works it, on the host's thread
// while the worker goes on: the seam's dialog calls, the fields as the
// dialog shows them, its timer and the drawing it asks for.
//
// Map: a look at the open dialog (the world runs, the timer and the draws
// come round, the host may act from the dialog's loop); the dialog run;
// its fields, timer, rows and drawing.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "resource_ids.h"
#include "sim_world.h"

using sim::gWorld;
using sim::World;

namespace {

World &W() { return *gWorld; }

// The user looks at the open dialog for ms: the world goes on, and the
// dialog's timer and the drawing it asks for come round meanwhile.
void Look(World &w, PlatDialogHandler handler, PlatDialog token,
                 void *context, uint64_t ms) {
  const uint64_t until = w.now + ms;
  while (!w.violated && w.dialogOpen && w.now < until) {
    const uint64_t step = w.dialogTimerMs != 0 ? w.dialogTimerMs : ms;
    sim::RunUntil(w, std::min(until, w.now + step), nullptr);
    if (w.violated || !w.dialogOpen) return;
    if (w.dialogTimerMs != 0) handler(token, kDialogTimer, 0, context);
    std::vector<uint32_t> draws;
    draws.swap(w.dialogRedraws);
    for (uint32_t control : draws) {
      w.dialogDrawing = true;
      handler(token, kDialogDraw, control, context);
      w.dialogDrawing = false;
    }
    // Now and then the host stops or restarts the client from the
    // dialog's loop.
    if (w.hostDuringDialog != nullptr && !sim::SecondHostBusy(w) &&
        w.host.Chance(4))
      w.hostDuringDialog(w);
  }
}

} // namespace

extern "C" {

// The options dialog as a user works it, on the host's thread while the
// worker goes on: it looks a while, types new delays (the other fields as
// they are), applies, looks again, then OK or Cancel.
void PlatRunDialog(PlatWindow, uint32_t templateId, PlatDialogHandler handler,
                   void *context) {
  World &w = W();
  if (w.inWorker) {
    sim::Violation(w, "a dialog on the worker's thread");
    return;
  }
  if (templateId != IDD_OPTIONS) sim::Violation(w, "dialog %u", templateId);
  PlatDialog token = reinterpret_cast<PlatDialog>(1);
  w.dialogFields.clear();
  w.dialogOpen = true;
  w.dialogOverRunning = w.running;
  handler(token, kDialogInit, 0, context);
  Look(w, handler, token, context, w.host.Range(300, 20000));
  const int32_t delay1 = static_cast<int32_t>(w.host.Range(0, 2000));
  const int32_t delay2 = static_cast<int32_t>(w.host.Range(0, 500));
  w.dialogFields[IDC_DELAY1] = std::to_string(delay1);
  w.dialogFields[IDC_DELAY2] = std::to_string(delay2);
  sim::Log(w, "the dialog: Delay1 %d, Delay2 %d, Apply", delay1, delay2);
  handler(token, kDialogCommand, IDC_APPLY, context);
  // Over the running client the worker's next read puts them in force
  // (the world's file write marks it).
  Look(w, handler, token, context, w.host.Range(100, 5000));
  if (w.dialogOpen)
    handler(token, kDialogCommand, w.host.Chance(500) ? IDOK : IDCANCEL,
            context);
  w.dialogOpen = false;
}

void PlatDialogSetText(PlatDialog, uint32_t controlId, const char *text) {
  W().dialogFields[controlId] = text;
}

void PlatDialogGetText(PlatDialog, uint32_t controlId, char *text,
                       uint32_t maxCount) {
  if (maxCount == 0) return;
  const std::string &value = W().dialogFields[controlId];
  const size_t n = value.size() < maxCount - 1 ? value.size() : maxCount - 1;
  memcpy(text, value.data(), n);
  text[n] = '\0';
}

void PlatDialogClose(PlatDialog, uint32_t) {
  W().dialogOpen = false;
  W().dialogTimerMs = 0;
}

bool PlatDialogStartTimer(PlatDialog, uint32_t periodMs) {
  World &w = W();
  if (periodMs == 0) sim::Violation(w, "a dialog timer of 0 ms");
  w.dialogTimerMs = periodMs;
  return true;
}

void PlatDialogStopTimer(PlatDialog) { W().dialogTimerMs = 0; }

void PlatDialogSetRows(PlatDialog, uint32_t, const char *const *rows,
                       uint32_t count, const uint32_t *, uint32_t, int32_t) {
  // Each row is read to its end, as the list control reads it, so that
  // the sanitizers see a row that is not text.
  size_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += strlen(rows[i]);
  if (total > 1u << 20) sim::Violation(W(), "dialog rows of %zu bytes", total);
}

// The simulated user selects no row: the view follows the newest press.
int32_t PlatDialogSelectedRow(PlatDialog, uint32_t) { return kPlatNoRow; }

void PlatProfileFullPath(const PlatWideChar *, char *out, uint32_t outSize) {
  if (outSize != 0) snprintf(out, outSize, "sim.ini");
}

void PlatDialogEnable(PlatDialog, uint32_t, bool) {}
void PlatDialogFocus(PlatDialog, uint32_t) {}

void PlatDialogRedraw(PlatDialog, uint32_t controlId) {
  World &w = W();
  if (std::find(w.dialogRedraws.begin(), w.dialogRedraws.end(), controlId) ==
      w.dialogRedraws.end())
    w.dialogRedraws.push_back(controlId);
}

void PlatDialogDrawShapes(PlatDialog, const PlatShape *shapes, uint32_t count) {
  World &w = W();
  if (!w.dialogDrawing)
    sim::Violation(w, "shapes drawn outside a control's drawing");
  for (uint32_t i = 0; i < count; ++i) {
    const PlatShape &shape = shapes[i];
    if (shape.x > kCanvasUnits || shape.y > kCanvasUnits ||
        shape.x + shape.width > kCanvasUnits ||
        shape.y + shape.height > kCanvasUnits)
      sim::Violation(w, "a shape past its control (%u,%u %ux%u)", shape.x,
                     shape.y, shape.width, shape.height);
  }
}

} // extern "C"
