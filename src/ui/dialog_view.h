// The options dialog's live view, below its four settings: the status
// line, the last presses (one row each), the picture and the lines of the
// press selected (the newest while none is), "Learn my remote" and "Test". It refreshes itself on a timer of
// the dialog's own while the dialog is open; nothing of it runs when the
// dialog is closed.
#pragma once

#include <stdint.h>

#include "client/status_record.h"
#include "client/rc_client.h"
#include "platform/platform.h"
#include "ui/learn_rule.h"
#include "ui/status_text.h"
#include "ui/in_force_text.h"
#include "ui/press_text.h"
#include "ui/strip_picture.h"

// The refresh period: often enough that a press shows as it happens, and
// rarely enough to cost the host's thread nothing to speak of.
static const uint32_t kViewPeriodMs = 250;
// A hold counts as over for learning once its press has ended and no line
// of it has come for this long (well past any remote's repeat gap, and
// past a first repeat that comes later than the rest).
static const uint32_t kLearnQuietMs = 1000;

// What the view gets from the layer that made the dialog.
struct ViewHooks {
  void *context;
  // The host's client the status follows, or null when none runs; called
  // with the module lock held, so the client cannot go meanwhile.
  RcClient *(*current)(void *context);
  // Test: a client of the dialog's own that connects with these values and
  // posts nothing (null: none could be made), and its stop. Only offered
  // when no client of the host's can start while the dialog is open.
  bool testAllowed;
  RcClient *(*startTest)(void *context, const char *host, int32_t port,
                         int32_t delay1, int32_t delay2);
  void (*stopTest)(void *context);
};

enum LearnStage : uint32_t { kLearnIdle, kLearnWaiting, kLearnShown };

// The texts of the view's controls: what a refresh makes of the client,
// and what the controls show.
struct ViewTexts {
  char status[kStatusTextSize];
  char inForce[kInForceTextSize];
  char presses[kStatusPresses][kPressTextSize];
  uint32_t pressRowCount;
  int32_t pressRowSelected;
  char lines[kPressLineRows][kLineTextSize];
  uint32_t lineCount;
  char caption[kRowTextSize];
};

struct DialogView {
  const ViewHooks *hooks;
  const PlatWideChar *settingsPath;
  // Its full path, found once as the dialog opens.
  char settingsFile[kInForceTextSize / 2];
  RcClient *test; // the Test's client while it runs
  // The client the snapshot is of (only compared, never followed) and the
  // snapshot, which holds no pointer into the client.
  const void *shownClient;
  bool hostClientRuns; // the client shown is the host's running one
  bool haveSnapshot;
  StatusSnapshot snapshot;
  // The settings in force as that client's worker published them last
  // (publication settingsSeen), and the scratch a copy is read into.
  bool haveSettings;
  uint32_t settingsSeen;
  Settings settings;
  Settings reading;
  // The press the user selected, by its number (the count of presses
  // begun when it began; 0: none, the newest is shown).
  uint32_t selectedPress;
  // What the controls show, so that only changes are set.
  ViewTexts shown;
  uint32_t shapeCount;
  PlatShape shapes[kStripShapesMax];
  // Learning: the presses begun before the user asked, and the result.
  LearnStage learnStage;
  uint32_t learnAfter;
  uint32_t learnLines; // lines of the hold so far, while it is under way
  LearnResult learned;
  uint32_t todayFirstMs, todayGapMs;
  char learnText[kStatusTextSize];
};

// The dialog's start: the view empty, its timer running.
void ViewOpen(DialogView &view, PlatDialog dialog);
// A timer's round: a fresh snapshot (when the module lock and a stable
// copy are had; else the last one stays), and the controls it changes.
void ViewRefresh(DialogView &view, PlatDialog dialog);
// The strip's picture, for its kDialogDraw.
void ViewDraw(DialogView &view, PlatDialog dialog);
// A command of one of the view's own controls; false for any other id.
bool ViewCommand(DialogView &view, PlatDialog dialog, uint32_t controlId);
// The dialog is closing: the Test's client is stopped.
void ViewClose(DialogView &view);
