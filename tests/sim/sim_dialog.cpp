// The options dialog as the simulated user works it, on either host
// thread while the worker goes on: the seam's dialog calls, the fields as
// the dialog shows them, its timer and the drawing it asks for, and the
// module's message boxes, whose loop runs the dialog's timer and the
// host's calls as the dialog's own does. The user's waits are the host
// thread's own (sim_second_host.cpp): the first thread runs the world
// meanwhile, the second gives the processor back to it.
//
// Map: the values a user types (good and bad); a look at the open dialog
// (the world runs, the timer and the draws come round, the host may act
// from the loop); a command and its checks; the dialog run; its fields,
// timer, rows, drawing and messages.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "resource_ids.h"
#include "sim_world.h"

using sim::gWorld;
using sim::World;

namespace {

World &W() { return *gWorld; }

// Of the values typed, those the dialog must refuse; of its commands,
// the OKs; the most rounds of typing before the dialog closes.
const uint32_t kBadFieldPerMille = 250;
const uint32_t kOkPerMille = 400;
const uint64_t kMostRounds = 3;

// What a user typed into a number field, and whether the file's number
// rule and the key's range take it (README's settings: blanks, a sign and
// decimal digits within 32 bits signed and the key's range).
struct Typed {
  std::string text;
  bool good;
};

// Texts no number field takes, whatever its range.
const char *const kNoNumber[] = {"x9y", "12ab", "abc", "0x10", "", "1.5",
                                 "99999999999", "--5", "+"};

Typed BadText(World &w) {
  const size_t n = sizeof kNoNumber / sizeof kNoNumber[0];
  const uint64_t pick = w.host.Below(n + 1);
  // A field too long to be any number: read whole, never cut to one.
  if (pick == n) return {std::string(70, '1'), false};
  return {kNoNumber[pick], false};
}

// A delay as users type one: a number of milliseconds (now and then a
// negative one, which the file takes), or, now and then, no number.
Typed TypeDelay(World &w, uint64_t most, bool bad) {
  const int64_t value = static_cast<int64_t>(w.host.Range(0, most));
  const bool negative = w.host.Chance(100);
  const Typed other = BadText(w);
  if (bad) return other;
  return {std::to_string(negative ? -1 - value % 100 : value), true};
}

// The port: as the dialog shows it (the server stays), or one out of
// range or no number.
Typed TypePort(World &w, const std::string &shown, bool bad) {
  static const char *const kOutOfRange[] = {"0", "65536", "87658766", "-1"};
  const uint64_t pick = w.host.Below(5);
  const Typed other = BadText(w);
  if (!bad) return {shown, true};
  return pick < 4 ? Typed{kOutOfRange[pick], false} : other;
}

// The user looks at the open dialog for ms: the world goes on, and the
// dialog's timer and the drawing it asks for come round meanwhile. On the
// first thread the host's own calls may come from the loop; on the second
// the first thread makes them, beside it.
void Look(World &w, uint64_t ms) {
  const uint64_t until = w.now + ms;
  while (!w.violated && w.dialogOpen && w.now < until) {
    const uint64_t step = w.dialogTimerMs != 0 ? w.dialogTimerMs : ms;
    sim::HostThreadWait(w, std::min(until, w.now + step));
    if (w.violated || !w.dialogOpen) return;
    PlatDialog token = reinterpret_cast<PlatDialog>(1);
    if (w.dialogTimerMs != 0)
      w.dialogHandler(token, kDialogTimer, 0, w.dialogContext);
    std::vector<uint32_t> draws;
    draws.swap(w.dialogRedraws);
    for (uint32_t control : draws) {
      w.dialogDrawing = true;
      w.dialogHandler(token, kDialogDraw, control, w.dialogContext);
      w.dialogDrawing = false;
    }
    // Now and then the host stops or restarts the client from the
    // dialog's loop.
    const bool acts = w.host.Chance(4);
    if (acts && w.current == nullptr && w.hostDuringDialog != nullptr &&
        !sim::SecondHostBusy(w))
      w.hostDuringDialog(w);
  }
}

// The worker wakes at once for the dialog's save, or a loaded machine's
// stall later (sim_scheduler.cpp's 40 ms): below the 100 ms an edit settles.
const uint64_t kDialogReadBoundMs = 60;

int32_t Number(const std::string &text) {
  return static_cast<int32_t>(strtol(text.c_str(), nullptr, 10));
}

// The dialog's save is what the file holds and means now; over a running
// client of the host's (the one it opened over, or one started since), the
// worker reads it at once, well before an edit's settling time.
void CheckSaved(World &w, const Typed &delay1, const Typed &delay2) {
  struct Saved {
    const char *key;
    int32_t typed, means;
  };
  const Saved saved[] = {
      {"Delay1", Number(delay1.text), w.fileOptions.delay1},
      {"Delay2", Number(delay2.text), w.fileOptions.delay2},
  };
  for (const Saved &field : saved) {
    std::string held;
    if (!sim::ProfileValueOf(w, field.key, &held) ||
        Number(held) != field.typed || field.means != field.typed)
      sim::Violation(w, "the dialog saved %s %d: the file holds \"%s\", "
                     "which means %d", field.key, field.typed, held.c_str(),
                     field.means);
  }
  if (!w.running || !w.dialogOverRunning || w.stopping || w.collecting ||
      w.worker.ended)
    return;
  const uint64_t savedAt = w.now;
  sim::HostThreadWait(w, savedAt + kDialogReadBoundMs);
  // (A worker that ended by itself, its window gone, reads nothing; one
  // the host preempted meanwhile comes back to the host first.)
  if (w.dialogReadDue && w.running && w.dialogOverRunning && !w.stopping &&
      !w.collecting && !w.worker.ended && !w.violated &&
      w.now >= savedAt + kDialogReadBoundMs)
    sim::Violation(w, "the dialog's save over the running client is not read "
                   "%" PRIu64 " ms later", w.now - savedAt);
}

// One round of the user's: new delays typed (now and then a field the
// dialog must refuse), then Apply or OK. A refusal shows one message,
// saves nothing (the dialog's save would come before the message: see
// PlatShowMessage), puts the focus on that field and leaves the dialog
// open; a command taken saves what was typed, and the file then holds it
// and means it.
void Command(World &w, bool last, const std::string &shownPort) {
  const uint64_t badField = w.host.Chance(kBadFieldPerMille) ? w.host.Range(1, 3) : 0;
  const Typed port = TypePort(w, shownPort, badField == 1);
  const Typed delay1 = TypeDelay(w, 2000, badField == 2);
  const Typed delay2 = TypeDelay(w, 500, badField == 3);
  const uint32_t command = last || w.host.Chance(kOkPerMille) ? IDOK : IDC_APPLY;
  w.dialogFields[IDC_PORT] = port.text;
  w.dialogFields[IDC_DELAY1] = delay1.text;
  w.dialogFields[IDC_DELAY2] = delay2.text;
  const bool good = port.good && delay1.good && delay2.good;
  sim::Log(w, "the dialog: Port \"%.20s\", Delay1 \"%.20s\", Delay2 \"%.20s\", "
           "%s", port.text.c_str(), delay1.text.c_str(), delay2.text.c_str(),
           command == IDOK ? "OK" : "Apply");
  const uint32_t kFieldOf[] = {0, IDC_PORT, IDC_DELAY1, IDC_DELAY2};
  w.dialogFocus = 0;
  const uint64_t messages = w.dialogMessages;
  const uint64_t lockWaits = w.stats.secondWaits;
  const uint64_t at = w.now;
  w.dialogCommandSaves = w.saves;
  w.dialogHandler(reinterpret_cast<PlatDialog>(1), kDialogCommand, command,
                  w.dialogContext);
  w.dialogCommandSaves = sim::kNoSaves;
  if (w.violated) return;
  if (!good) {
    ++w.stats.refusals;
    if (w.dialogMessages != messages + 1)
      sim::Violation(w, "the dialog took a field it must refuse, with %" PRIu64
                     " messages", w.dialogMessages - messages);
    else if (command == IDOK && !w.dialogOpen)
      sim::Violation(w, "a refused OK closed the dialog");
    else if (w.dialogFocus != kFieldOf[badField])
      sim::Violation(w, "a refused field (%u) without the focus (%u)",
                     kFieldOf[badField], w.dialogFocus);
    return;
  }
  if (w.dialogMessages != messages) {
    sim::Violation(w, "the dialog refused good fields");
    return;
  }
  if (command == IDOK && w.dialogOpen) sim::Violation(w, "OK left the dialog open");
  // What the file holds now is the dialog's save, unless the world went on
  // meanwhile (a wait for the module lock lets other writers in).
  if (w.now != at || w.stats.secondWaits != lockWaits) return;
  CheckSaved(w, delay1, delay2);
}

} // namespace

extern "C" {

// The options dialog as a user works it, on the host thread that called
// RcShowDialog while the worker goes on: it looks a while, then types and
// applies a few times (values good and bad), looking between, and closes
// with OK or Cancel.
void PlatRunDialog(PlatWindow, uint32_t templateId, PlatDialogHandler handler,
                   void *context) {
  World &w = W();
  if (w.inWorker || w.inWriter) {
    sim::Violation(w, "a dialog off the host's threads");
    return;
  }
  if (w.dialogOpen || (w.dialogOnSecond && w.current != &w.secondHost)) {
    sim::Violation(w, "an options dialog opened while another one is open");
    return;
  }
  if (templateId != IDD_OPTIONS) sim::Violation(w, "dialog %u", templateId);
  PlatDialog token = reinterpret_cast<PlatDialog>(1);
  w.dialogFields.clear();
  w.dialogOpen = true;
  w.dialogOverRunning = w.running;
  w.dialogHandler = handler;
  w.dialogContext = context;
  handler(token, kDialogInit, 0, context);
  // The port as the dialog opened with it: typed back, the server stays.
  const std::string shownPort = w.dialogFields[IDC_PORT];
  Look(w, w.host.Range(300, 20000));
  const uint64_t rounds = w.host.Range(1, kMostRounds);
  for (uint64_t round = 1; round <= rounds && w.dialogOpen && !w.violated;
       ++round) {
    Command(w, false, shownPort);
    Look(w, w.host.Range(100, 5000));
  }
  // Cancel never checks the fields: a refused value typed last is left.
  const bool ok = w.host.Chance(500);
  if (w.dialogOpen && !w.violated) {
    if (ok) {
      Command(w, true, shownPort);
      // A refused OK leaves the dialog open: the user gives up.
      if (w.dialogOpen && !w.violated)
        handler(token, kDialogCommand, IDCANCEL, context);
    } else {
      handler(token, kDialogCommand, IDCANCEL, context);
    }
  }
  if (w.dialogOpen && !w.violated) sim::Violation(w, "Cancel left the dialog open");
  w.dialogOpen = false;
  w.dialogHandler = nullptr;
  w.dialogContext = nullptr;
  if (w.current == &w.secondHost) {
    w.dialogClosedOnSecond = true;
    w.dialogClosedAt = w.now;
  }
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

// A message box over the dialog (or over the host's window once it has
// closed): the user reads it a while. Its loop runs the dialog's timer and
// the host's calls meanwhile: on the second thread the first thread now
// and then calls in while the user reads. A refusal's message comes before
// anything is saved: the dialog saving in the same command first is a
// fault.
void PlatShowMessage(PlatWindow, const char *, const char *text) {
  World &w = W();
  if (w.inWorker || w.inWriter) {
    sim::Violation(w, "a message box off the host's threads");
    return;
  }
  ++w.dialogMessages;
  if (w.dialogCommandSaves != sim::kNoSaves && w.saves != w.dialogCommandSaves)
    sim::Violation(w, "the dialog saved before its message (\"%.60s\")", text);
  const uint64_t readMs = w.host.Range(200, 6000);
  const bool firstCalls = w.host.Chance(500);
  const uint64_t callIn = w.host.Range(0, readMs);
  sim::Log(w, "a message: \"%.60s\"", text);
  if (firstCalls && w.dialogOnSecond && w.current == &w.secondHost)
    w.firstDuringDialogAt = std::min(w.firstDuringDialogAt, w.now + callIn);
  if (w.dialogOpen)
    Look(w, readMs);
  else
    sim::HostThreadWait(w, w.now + readMs);
}

void PlatDialogFocus(PlatDialog, uint32_t controlId) {
  W().dialogFocus = controlId;
}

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
