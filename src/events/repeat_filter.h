// The repeat filter: decides by time alone which events of a held button
// reach the host, and posts every accepted name to the host's window,
// within the post rate's bound, from the module's stored copy of the name.
#pragma once

#include <atomic>
#include <stdint.h>

#include "client/rc_client.h"
#include "events/name_store.h"
#include "events/post_budget.h"

static const uint32_t kButtonNameSize = 4096;
// After a gap this long, the next repeat waits the first delay again.
static const uint32_t kRearmGapMs = 10000;

// Kept across clients and connections. All zero is the state of a newly
// loaded module: no button passed on yet (lastLength 0 matches no name, and
// a name that differs from the last one re-arms the first delay anyway).
struct RepeatFilterState {
  char lastButton[kButtonNameSize]; // the last name passed on, with its NUL
  uint32_t lastLength;
  uint32_t lastButtonTime; // tick count when lastButton was passed on
  bool firstDelayPending;  // the next repeat waits delay1, not delay2
};

// Where accepted buttons go, and the state that decides it: one per loaded
// module, owned by the module record and handed down to each worker.
// Touched by the worker alone, except the window, which RcGetInfo may
// change at any time. All zero is a valid start, so that the record's
// storage starts as zero pages rather than as data in the DLL file.
struct ButtonOutput {
  std::atomic<PlatWindow> window;
  RepeatFilterState filter;
  PostBudget budget;
  NameStore names;
};

// The rule itself, with the time and the delays given. Returns true when
// the name passes, and then makes it the last button; a drop changes
// nothing.
bool FilterButton(RepeatFilterState &state, const char *name, uint32_t length,
                  uint32_t now, int32_t delay1, int32_t delay2);

// Filters a button by the client's delays at the tick count now and posts
// RC_BUTTON_EVENT to the output's window, with lParam the name's stored
// copy; counts in the client what became of it (filtered, over the post
// rate, no room to keep the name, post refused, posted). Returns false when
// a post failed because the host's window is gone (HostWindowGone).
bool DispatchButton(ButtonOutput &output, RcClient &client, const char *name,
                    uint32_t length);
