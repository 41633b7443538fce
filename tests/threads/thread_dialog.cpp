// The real-thread world's options dialog (see thread_world.h): worked as a
// user works it, on the thread that opens it, with its timer ticking as a
// real dialog's does while it is open, so that its live view reads the
// running client while the worker puts settings in force.
//
// Map: the fields the user types and the edit before each save (under a
// lock of their own); the dialog's record; the run (fields shown, ticks,
// Apply, ticks, OK); the calls on an open dialog.
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "resource_ids.h"
#include "thread_world.h"

namespace {

struct DialogFields {
  std::mutex mutex;
  std::string delay1 = "900", delay2 = "150";
  void (*beforeSave)() = nullptr;
};
DialogFields &Fields() {
  static DialogFields fields;
  return fields;
}

// One open dialog, on its thread alone (its handle points here).
struct DialogRecord {
  bool closed = false;
  bool timer = false;   // started, and the dialog still open
  bool redraw = true;   // the strip to be drawn (at first, its first paint)
  bool drawing = false; // a kDialogDraw is being handled
};

DialogRecord *Record(PlatDialog dialog) {
  return static_cast<DialogRecord *>(dialog);
}

// Ticks before the first save, and after Apply (the first of those at
// once, as the dialog's timer may come round just then), a short pace
// apart: the worker puts the save in force meanwhile.
const int kTicksBeforeApply = 3;
const int kTicksAfterApply = 8;
const auto kTickPace = std::chrono::microseconds(250);

void Paint(DialogRecord &record, PlatDialogHandler handler, void *context) {
  if (!record.redraw || record.closed) return;
  record.redraw = false;
  record.drawing = true;
  handler(&record, kDialogDraw, IDC_STRIP, context);
  record.drawing = false;
}

void Ticks(DialogRecord &record, int count, PlatDialogHandler handler,
           void *context) {
  for (int i = 0; i < count && record.timer && !record.closed; ++i) {
    if (i != 0) std::this_thread::sleep_for(kTickPace);
    handler(&record, kDialogTimer, 0, context);
    Paint(record, handler, context);
  }
}

// A command, after another program's edit of the settings file when it is
// a save.
void Command(DialogRecord &record, uint32_t controlId,
             PlatDialogHandler handler, void *context) {
  if (record.closed) return;
  void (*edit)();
  {
    std::lock_guard<std::mutex> lock(Fields().mutex);
    edit = Fields().beforeSave;
  }
  if (edit != nullptr && (controlId == IDC_APPLY || controlId == IDOK))
    edit();
  handler(&record, kDialogCommand, controlId, context);
  Paint(record, handler, context);
}

} // namespace

extern "C" {

// The fields as shown, ticks, Apply, ticks, then OK; Cancel when OK's
// save failed and left the dialog open.
void PlatRunDialog(PlatWindow, uint32_t, PlatDialogHandler handler,
                   void *context) {
  DialogRecord record;
  handler(&record, kDialogInit, 0, context);
  Paint(record, handler, context);
  Ticks(record, kTicksBeforeApply, handler, context);
  Command(record, IDC_APPLY, handler, context);
  Ticks(record, kTicksAfterApply, handler, context);
  Command(record, IDOK, handler, context);
  Command(record, IDCANCEL, handler, context);
}

void PlatDialogSetText(PlatDialog, uint32_t, const char *) {}

void PlatDialogGetText(PlatDialog, uint32_t controlId, char *text,
                       uint32_t maxCount) {
  std::string value;
  {
    std::lock_guard<std::mutex> lock(Fields().mutex);
    value = controlId == IDC_DELAY1   ? Fields().delay1
            : controlId == IDC_DELAY2 ? Fields().delay2
            : controlId == IDC_PORT   ? "8765"
                                      : "127.0.0.1";
  }
  if (maxCount == 0) return;
  const size_t n = value.size() < maxCount - 1 ? value.size() : maxCount - 1;
  memcpy(text, value.data(), n);
  text[n] = '\0';
}

void PlatDialogClose(PlatDialog dialog, uint32_t) {
  Record(dialog)->closed = true;
  Record(dialog)->timer = false;
}

bool PlatDialogStartTimer(PlatDialog dialog, uint32_t) {
  Record(dialog)->timer = true;
  return true;
}
void PlatDialogStopTimer(PlatDialog dialog) { Record(dialog)->timer = false; }

void PlatDialogSetRows(PlatDialog, uint32_t, const char *const *, uint32_t,
                       const uint32_t *, uint32_t, int32_t) {}
int32_t PlatDialogSelectedRow(PlatDialog, uint32_t) { return kPlatNoRow; }
void PlatProfileFullPath(const PlatWideChar *, char *out, uint32_t outSize) {
  if (outSize != 0) out[0] = '\0';
}
void PlatDialogEnable(PlatDialog, uint32_t, bool) {}
void PlatDialogFocus(PlatDialog, uint32_t) {}
void PlatDialogRedraw(PlatDialog dialog, uint32_t) {
  Record(dialog)->redraw = true;
}

// Only while a kDialogDraw is handled, as the seam says.
void PlatDialogDrawShapes(PlatDialog dialog, const PlatShape *, uint32_t) {
  if (!Record(dialog)->drawing) abort();
}

} // extern "C"

namespace world {

void SetDialogDelays(const std::string &delay1, const std::string &delay2) {
  std::lock_guard<std::mutex> lock(Fields().mutex);
  Fields().delay1 = delay1;
  Fields().delay2 = delay2;
}

void BeforeEachSave(void (*edit)()) {
  std::lock_guard<std::mutex> lock(Fields().mutex);
  Fields().beforeSave = edit;
}

} // namespace world
