// Map: setting a control only when its text changes; the learn text; what
// one refresh takes from the client (under the module lock, without ever
// waiting for it) and what it then shows; the strip; the view's buttons.
#include "ui/dialog_view.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/ticks.h"
#include "connection/settings_in_force.h"
#include "presses/repeat_filter.h"
#include "resource_ids.h"
#include "settings/hold_settings.h"
#include "ui/dialog_fields.h"

namespace {

// The columns of a press's row, in dialog units: time, button, remote,
// held, lines, posts, what ended it; and of a line's: the time after the
// press's first line, its repeat count, what became of it (room for the
// longest verdict, so that none needs a sideways scroll).
const uint32_t kPressTabs[] = {38, 122, 160, 200, 226, 252};
const uint32_t kPressTabCount = sizeof kPressTabs / sizeof kPressTabs[0];
const uint32_t kLineTabs[] = {40, 66};
const uint32_t kLineTabCount = sizeof kLineTabs / sizeof kLineTabs[0];

void SetIfChanged(PlatDialog dialog, uint32_t controlId, char *shown,
                  size_t size, const char *text) {
  if (strcmp(shown, text) == 0) return;
  snprintf(shown, size, "%s", text);
  PlatDialogSetText(dialog, controlId, shown);
}

// The newest press, or null.
const StatusPress *NewestPress(const StatusSnapshot &s) {
  return s.pressCount != 0 ? &s.presses[0] : nullptr;
}

// The row of the press selected, or kPlatNoRow when none is or it is no
// longer among those kept (the selection then ends).
int32_t SelectedRow(DialogView &view) {
  const StatusSnapshot &s = view.snapshot;
  if (view.selectedPress == 0) return kPlatNoRow;
  const uint32_t row = s.pressesBegun - view.selectedPress;
  if (Before(s.pressesBegun, view.selectedPress) || row >= s.pressCount) {
    view.selectedPress = 0;
    return kPlatNoRow;
  }
  return static_cast<int32_t>(row);
}

// The press the strip and the lines show: the one selected, else the
// newest.
const StatusPress *ShownPress(DialogView &view) {
  const int32_t row = SelectedRow(view);
  return row != kPlatNoRow ? &view.snapshot.presses[row]
                           : NewestPress(view.snapshot);
}

StripSettings StripFor(const Settings &inForce, const StatusPress *press) {
  StripSettings settings = {};
  settings.delay1Ms = inForce.delay1;
  settings.gapFirstMs = inForce.press.releaseGapFirstMs;
  settings.gapMs = inForce.press.releaseGapMs;
  if (press == nullptr) return settings;
  const uint32_t length =
      press->nameLength < kStatusNameBytes ? press->nameLength : kStatusNameBytes;
  const ButtonRule *rule = FindButtonRule(inForce.press, press->name, length);
  if (rule != nullptr && rule->hasDelay1)
    settings.delay1Ms = rule->delay1;
  return settings;
}

// When gaps written now count: the running client's worker puts a saved
// file in force at once; with none running, the host's next start reads
// it.
const char *WhenInForce(const DialogView &view) {
  return view.hostClientRuns ? "the module then puts them in force at once."
                             : "they count from the host's next start.";
}

// Write: the proposal into the file, and the running client told to read
// it (as Apply does), or the failure said.
void WriteLearned(DialogView &view, PlatDialog dialog) {
  char text[kStatusTextSize];
  const LearnResult &r = view.learned;
  if (!SaveReleaseGaps(view.settingsPath, r.proposedFirstMs,
                       r.proposedGapMs)) {
    const uint32_t error = PlatLastError();
    char reason[kStatusTextSize / 4];
    PlatErrorText(error, reason, sizeof reason);
    char file[kStatusTextSize / 2];
    PlatProfileFullPath(view.settingsPath, file, sizeof file);
    snprintf(text, sizeof text, "Not written: the settings file %s could not "
             "be saved (%s, error %u); it keeps what it had, and the gaps in "
             "force are as they were.", file,
             reason[0] != '\0' ? reason : "no reason given", error);
    SetIfChanged(dialog, IDC_LEARN_TEXT, view.learnText,
                 sizeof view.learnText, text);
    return;
  }
  bool told = false;
  if (PlatModuleTryLock()) {
    RcClient *client = view.hooks->current(view.hooks->context);
    if (client != nullptr) {
      RequestSettingsRead(*client);
      told = true;
    }
    PlatModuleUnlock();
  } else {
    // A stop or start is under way; the file watch reads the change.
    told = view.hostClientRuns;
  }
  snprintf(text, sizeof text, "Written: ReleaseGapFirst=%u and "
           "ReleaseGap=%u; %s", r.proposedFirstMs, r.proposedGapMs,
           told ? "the module puts them in force at once."
                : "they count from the host's next start.");
  SetIfChanged(dialog, IDC_LEARN_TEXT, view.learnText, sizeof view.learnText,
               text);
  PlatDialogEnable(dialog, IDC_LEARN_WRITE, false);
}

void FormatLearned(const DialogView &view, char *out, size_t size) {
  const LearnResult &r = view.learned;
  switch (r.kind) {
  case kLearnNoRepeats:
    snprintf(out, size, "One line came and no repeat: either the button was "
             "not held, or this remote sends no repeats. A remote that sends "
             "none cannot tell a hold from a tap, and the release gaps do not "
             "matter for it: nothing to propose.");
    return;
  case kLearnTooShort:
    snprintf(out, size, "Only %u lines came (the first repeat after %u ms): "
             "hold the button for about two seconds.", r.lines, r.firstGapMs);
    return;
  case kLearnMeasured:
    break;
  }
  int used = snprintf(out, size,
                      "%u lines: the first repeat after %u ms, then one "
                      "every %u ms (median; longest %u ms). Proposed: "
                      "ReleaseGapFirst %u ms (now %u), ReleaseGap %u ms "
                      "(now %u).",
                      r.lines, r.firstGapMs, r.periodMs, r.longestRepeatGapMs,
                      r.proposedFirstMs, view.todayFirstMs, r.proposedGapMs,
                      view.todayGapMs);
  if (used < 0 || static_cast<size_t>(used) >= size) return;
  if (r.reachedLongPress != nullptr) {
    const OptionName &name = r.reachedLongPress->name;
    used += snprintf(out + used, size - used,
                     " Warning: LongPress.%.*s is %u ms, not above that "
                     "ReleaseGapFirst, so that key would be ignored.",
                     static_cast<int>(name.length), name.text,
                     r.reachedLongPress->longMs);
  }
  if (used < 0 || static_cast<size_t>(used) >= size) return;
  snprintf(out + used, size - used, " Nothing is written until you click "
           "Write; %s", WhenInForce(view));
}

// The lines of the hold learning waits for: those of the first press
// begun after the user asked, and of the presses of its button that
// followed it within kLearnQuietMs (a release gap too short for the
// remote, which Learn is there to mend, splits one hold into several).
// Returns the count of lines in lineAt; *last is the newest press taken.
uint32_t LearnLines(const DialogView &view, uint32_t (&lineAt)[kStatusPressLines],
                    const StatusPress **last) {
  const StatusSnapshot &s = view.snapshot;
  uint32_t count = 0;
  *last = nullptr;
  // From the oldest press kept that began after the user asked.
  for (uint32_t i = s.pressCount; i-- > 0;) {
    const StatusPress &p = s.presses[i];
    if (s.pressesBegun - i <= view.learnAfter || p.lines == 0) continue;
    if (*last != nullptr) {
      const StatusPress &before = **last;
      const uint32_t length =
          p.nameLength < kStatusNameBytes ? p.nameLength : kStatusNameBytes;
      const bool sameButton = p.nameLength == before.nameLength &&
                              memcmp(p.name, before.name, length) == 0;
      if (!sameButton || !Before(p.firstAt, before.lastAt + kLearnQuietMs))
        break;
    }
    for (uint32_t k = 0; k < StatusKeptLines(p) && count < kStatusPressLines; ++k)
      lineAt[count++] = p.lineAt[k];
    *last = &p;
  }
  return count;
}

// What learning makes of the snapshot: the hold that began after the user
// asked, once it has ended (no line of it for kLearnQuietMs, its press
// ended); until then the words say how far it has come.
void Learn(DialogView &view, const Settings &inForce, uint32_t now,
           bool *holding) {
  *holding = false;
  if (view.learnStage != kLearnWaiting) return;
  uint32_t lineAt[kStatusPressLines];
  const StatusPress *last = nullptr;
  const uint32_t count = LearnLines(view, lineAt, &last);
  if (count == 0) return;
  const RowContext context = {&inForce.press, inForce.delay1, inForce.delay2,
                              now, PlatLocalTime{}, false};
  const bool ended = strcmp(PressEndText(*last, context), "held now") != 0;
  if (!ended || Until(last->lastAt + kLearnQuietMs, now) > 0) {
    view.learnLines = count;
    *holding = true;
    return;
  }
  view.learned = LearnRemote(lineAt, count, inForce.press);
  view.todayFirstMs = inForce.press.releaseGapFirstMs;
  view.todayGapMs = inForce.press.releaseGapMs;
  view.learnStage = kLearnShown;
}

// Everything a refresh takes from the client, while the lock keeps it.
struct Taken {
  ViewTexts texts;
  bool learnedNow;
  bool learnHolding; // the hold learning waits for is under way
};

void TakeFrom(DialogView &view, RcClient *client, Taken &taken) {
  ViewTexts &texts = taken.texts;
  const uint32_t now = PlatTickCount();
  PlatLocalTime wall;
  PlatGetLocalTime(&wall);
  view.hostClientRuns = client != nullptr && client != view.test;
  if (client != view.shownClient) {
    view.shownClient = client;
    view.haveSnapshot = false;
    view.haveSettings = false;
  }
  const char *file = view.settingsFile;
  if (client == nullptr) {
    StatusContext context = {};
    context.subject = kSubjectNone;
    FormatStatus(StatusSnapshot{}, context, texts.status, sizeof texts.status);
    FormatInForce(nullptr, file, texts.inForce, sizeof texts.inForce);
    return;
  }
  if (StatusRead(client->live, &view.snapshot)) view.haveSnapshot = true;
  // The settings are copied only when the worker has published a change.
  const uint32_t published = client->published.sequence.load();
  if ((!view.haveSettings || published != view.settingsSeen) &&
      ReadPublishedSettings(client->published, &view.reading)) {
    memcpy(&view.settings, &view.reading, sizeof view.settings);
    view.settingsSeen = published;
    view.haveSettings = true;
  }
  if (!view.haveSnapshot || !view.haveSettings) return;
  const Settings &inForce = view.settings;
  const StatusSnapshot &s = view.snapshot;
  StatusContext context = {};
  context.subject = client == view.test ? kSubjectTest : kSubjectClient;
  // The entry of the list in use (the one looked up, or connected).
  const uint32_t entry = s.entry < ServerCount(inForce.server) ? s.entry : 0;
  context.serverHost = ServerHost(inForce.server, entry);
  context.serverPort = ServerPort(inForce.server, entry);
  context.windowMissingAtStart = !client->hostHadWindow;
  context.workerIdle = client->runState.load() == Idle;
  context.settingsUnwatched = client->settingsUnwatched.load();
  context.nowTick = now;
  context.now = wall;
  FormatStatus(s, context, texts.status, sizeof texts.status);
  // While not up, how long and why first; then what is in force.
  char down[kInForceTextSize / 2];
  FormatDownHint(s, now, down, sizeof down);
  char inForceText[kInForceTextSize];
  FormatInForce(&inForce, file, inForceText, sizeof inForceText);
  snprintf(texts.inForce, sizeof texts.inForce, "%s%s%s", down,
           down[0] != '\0' ? "\n" : "", inForceText);
  RowContext rows = {&inForce.press, inForce.delay1, inForce.delay2, now,
                     wall, client == view.test};
  texts.pressRowCount = s.pressCount;
  for (uint32_t i = 0; i < s.pressCount; ++i)
    FormatPressRow(s.presses[i], rows, texts.presses[i],
                   sizeof texts.presses[i]);
  texts.pressRowSelected = SelectedRow(view);
  const StatusPress *press = ShownPress(view);
  if (press != nullptr)
    texts.lineCount = FormatPressLines(*press, rows, texts.lines,
                                       kPressLineRows);
  const StripSettings strip = StripFor(inForce, press);
  FormatPressCaption(press, strip,
                     view.selectedPress != 0 ? "Selected press" : "Last press",
                     texts.caption, sizeof texts.caption);
  view.shapeCount = DrawPress(press, strip, view.shapes);
  const LearnStage before = view.learnStage;
  Learn(view, inForce, now, &taken.learnHolding);
  taken.learnedNow = before != view.learnStage;
}

// The list of presses and the lines of the one shown, each set only when
// its rows or its selection changed.
void ShowRows(DialogView &view, PlatDialog dialog, const Taken &taken) {
  const ViewTexts &texts = taken.texts;
  ViewTexts &shown = view.shown;
  bool same = texts.pressRowCount == shown.pressRowCount &&
              texts.pressRowSelected == shown.pressRowSelected;
  for (uint32_t i = 0; same && i < texts.pressRowCount; ++i)
    same = strcmp(texts.presses[i], shown.presses[i]) == 0;
  if (!same) {
    const char *list[kStatusPresses];
    shown.pressRowCount = texts.pressRowCount;
    shown.pressRowSelected = texts.pressRowSelected;
    for (uint32_t i = 0; i < texts.pressRowCount; ++i) {
      memcpy(shown.presses[i], texts.presses[i], sizeof shown.presses[i]);
      list[i] = shown.presses[i];
    }
    PlatDialogSetRows(dialog, IDC_ROWS, list, shown.pressRowCount, kPressTabs,
                      kPressTabCount, shown.pressRowSelected);
  }
  same = texts.lineCount == shown.lineCount;
  for (uint32_t i = 0; same && i < texts.lineCount; ++i)
    same = strcmp(texts.lines[i], shown.lines[i]) == 0;
  if (same) return;
  const char *list[kPressLineRows];
  shown.lineCount = texts.lineCount;
  for (uint32_t i = 0; i < texts.lineCount; ++i) {
    memcpy(shown.lines[i], texts.lines[i], sizeof shown.lines[i]);
    list[i] = shown.lines[i];
  }
  PlatDialogSetRows(dialog, IDC_LINES, list, shown.lineCount, kLineTabs,
                    kLineTabCount, kPlatNoRow);
}

void StartTest(DialogView &view, PlatDialog dialog) {
  // The fields are checked as OK checks them: a Test of values the file
  // would not take would test something no start could run.
  StoredSettings typed = {};
  if (!ReadDialogFields(dialog, &typed)) return;
  view.test = view.hooks->startTest(view.hooks->context, typed.host,
                                    typed.port, typed.delay1, typed.delay2);
  if (view.test != nullptr) PlatDialogSetText(dialog, IDC_TEST, "Stop test");
}

// The Test's client is gone: nothing of it may be shown any more (its
// rows may name names kept in its own store).
void StopTest(DialogView &view, PlatDialog dialog) {
  if (view.test == nullptr) return;
  view.hooks->stopTest(view.hooks->context);
  view.test = nullptr;
  view.shownClient = nullptr;
  view.haveSnapshot = false;
  view.snapshot = StatusSnapshot{};
  if (dialog != nullptr) PlatDialogSetText(dialog, IDC_TEST, "Test");
}

} // namespace

void ViewOpen(DialogView &view, PlatDialog dialog) {
  view.test = nullptr;
  view.shownClient = nullptr;
  view.haveSnapshot = false;
  view.shown.status[0] = view.shown.caption[0] = view.learnText[0] = '\0';
  view.shown.inForce[0] = '\0';
  PlatProfileFullPath(view.settingsPath, view.settingsFile,
                      sizeof view.settingsFile);
  view.selectedPress = 0;
  view.shown.pressRowCount = view.shown.lineCount = 0;
  view.shown.pressRowSelected = kPlatNoRow;
  view.shapeCount = 0;
  // The lists' header rows, with the rows' own tabs so that they align.
  const char *pressHeader = kPressHeader;
  PlatDialogSetRows(dialog, IDC_PRESS_HEAD, &pressHeader, 1, kPressTabs,
                    kPressTabCount, kPlatNoRow);
  const char *lineHeader = kLineHeader;
  PlatDialogSetRows(dialog, IDC_LINES_HEAD, &lineHeader, 1, kLineTabs,
                    kLineTabCount, kPlatNoRow);
  view.learnStage = kLearnIdle;
  PlatDialogEnable(dialog, IDC_TEST, view.hooks->testAllowed);
  PlatDialogEnable(dialog, IDC_LEARN_WRITE, false);
  PlatDialogStartTimer(dialog, kViewPeriodMs);
  ViewRefresh(view, dialog);
}

void ViewRefresh(DialogView &view, PlatDialog dialog) {
  // Never a wait: while another thread holds the lock (a stop under way),
  // the controls keep what they show until the next round.
  if (!PlatModuleTryLock()) return;
  RcClient *client = view.test != nullptr
                         ? view.test
                         : view.hooks->current(view.hooks->context);
  Taken taken;
  ViewTexts &texts = taken.texts;
  ViewTexts &shown = view.shown;
  texts.status[0] = texts.caption[0] = texts.inForce[0] = '\0';
  texts.pressRowCount = texts.lineCount = 0;
  texts.pressRowSelected = kPlatNoRow;
  taken.learnedNow = taken.learnHolding = false;
  const uint32_t shapesBefore = view.shapeCount;
  PlatShape before[kStripShapesMax];
  memcpy(before, view.shapes, sizeof before);
  TakeFrom(view, client, taken);
  PlatModuleUnlock();
  if (texts.status[0] != '\0')
    SetIfChanged(dialog, IDC_STATUS, shown.status, sizeof shown.status,
                 texts.status);
  if (texts.inForce[0] != '\0')
    SetIfChanged(dialog, IDC_IN_FORCE, shown.inForce, sizeof shown.inForce,
                 texts.inForce);
  if (client == nullptr || view.haveSnapshot) ShowRows(view, dialog, taken);
  if (texts.caption[0] != '\0')
    SetIfChanged(dialog, IDC_STRIP_TEXT, shown.caption, sizeof shown.caption,
                 texts.caption);
  // The strip is drawn again only when its picture changed.
  if (view.shapeCount != shapesBefore ||
      memcmp(before, view.shapes, view.shapeCount * sizeof before[0]) != 0)
    PlatDialogRedraw(dialog, IDC_STRIP);
  if (taken.learnHolding) {
    char text[kStatusTextSize];
    snprintf(text, sizeof text, "Holding: %u lines so far. Let go to see "
             "what the module proposes.", view.learnLines);
    SetIfChanged(dialog, IDC_LEARN_TEXT, view.learnText, sizeof view.learnText,
                 text);
  }
  if (taken.learnedNow) {
    char text[kStatusTextSize];
    FormatLearned(view, text, sizeof text);
    SetIfChanged(dialog, IDC_LEARN_TEXT, view.learnText, sizeof view.learnText,
                 text);
    PlatDialogEnable(dialog, IDC_LEARN_WRITE,
                     view.learned.kind == kLearnMeasured);
  }
}

void ViewDraw(DialogView &view, PlatDialog dialog) {
  if (view.shapeCount == 0) {
    view.shapeCount = DrawPress(nullptr, StripSettings{}, view.shapes);
  }
  PlatDialogDrawShapes(dialog, view.shapes, view.shapeCount);
}

bool ViewCommand(DialogView &view, PlatDialog dialog, uint32_t controlId) {
  switch (controlId) {
  case IDC_LEARN:
    view.learnStage = kLearnWaiting;
    view.learnAfter = view.snapshot.pressesBegun;
    PlatDialogEnable(dialog, IDC_LEARN_WRITE, false);
    SetIfChanged(dialog, IDC_LEARN_TEXT, view.learnText, sizeof view.learnText,
                 "Hold any button of the remote for about two seconds, then "
                 "let go.");
    return true;
  case IDC_LEARN_WRITE: {
    if (view.learnStage != kLearnShown || view.learned.kind != kLearnMeasured)
      return true;
    WriteLearned(view, dialog);
    return true;
  }
  case IDC_ROWS: {
    // The user's choice of press: its number, so that the selection stays
    // with the press as newer ones push it down the list.
    const int32_t row = PlatDialogSelectedRow(dialog, IDC_ROWS);
    const StatusSnapshot &s = view.snapshot;
    const uint32_t chosen =
        row >= 0 && static_cast<uint32_t>(row) < s.pressCount
            ? s.pressesBegun - static_cast<uint32_t>(row)
            : 0;
    if (chosen == view.selectedPress) return true;
    view.selectedPress = chosen;
    view.shown.pressRowSelected = row;
    ViewRefresh(view, dialog);
    return true;
  }
  case IDC_TEST:
    if (view.test != nullptr)
      StopTest(view, dialog);
    else if (view.hooks->testAllowed)
      StartTest(view, dialog);
    ViewRefresh(view, dialog);
    return true;
  default:
    return false;
  }
}

void ViewClose(DialogView &view) { StopTest(view, nullptr); }
