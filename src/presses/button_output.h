// Where accepted buttons go: the host's window, the state that decides what
// passes, and the post itself, within the post rate's bound, of a name's
// stored copy.
#pragma once

#include <atomic>
#include <stdint.h>

#include "client/rc_client.h"
#include "presses/name_store.h"
#include "presses/post_budget.h"
#include "presses/repeat_filter.h"

// One per loaded module, owned by the module record and handed down to each
// worker. Touched by the worker alone, except the window, which RcGetInfo
// may change at any time. All zero but names is a valid start, so that the
// record's storage starts as zero pages rather than as data in the DLL
// file; names is the load's store (OpenNameStore), set before a worker
// starts.
struct ButtonOutput {
  std::atomic<PlatWindow> window;
  // The last window RcGetInfo refused as not the host's (window is then
  // null), or null; for the trace.
  std::atomic<PlatWindow> refusedWindow;
  RepeatFilterState filter;
  PostBudget budget;
  NameStore *names;
  // A dry run (the options dialog's Test): every post is counted as made,
  // and none is sent to any window.
  bool dryRun;
  // An options dialog shows the lines: only then does the worker write
  // each line's row into the client's live record, so that the line path
  // costs nothing more while no one looks.
  std::atomic<bool> watched;
};

struct PostOutcome {
  bool posted;
  bool hostGone; // the post failed because the host's window is gone
  LivePost why;  // why it was not posted, for the options dialog's rows
};

// Posts RC_BUTTON_EVENT with lParam the stored copy of name to the output's
// window at time now, within the post rate's bound, and counts in the
// client what became of it. The name is stored only once it has a token:
// a flood over the rate stores nothing.
PostOutcome PostName(ButtonOutput &output, RcClient &client, const char *name,
                     uint32_t length, uint32_t now);
// Posts a name stored already (null: it could not be kept). A counted post
// takes a token of the post budget; the names a press generates (at most
// two a press) do not.
PostOutcome PostKept(ButtonOutput &output, RcClient &client, const char *kept,
                     uint32_t now, bool counted);
