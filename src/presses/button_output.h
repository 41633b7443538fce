// Where accepted buttons go: the host's window, the state that decides what
// passes, and the decision of a post, within the post rate's bound, of a
// name's stored copy (the worker makes it).
#pragma once

#include <atomic>
#include <stdint.h>

#include "client/rc_client.h"
#include "presses/name_store.h"
#include "presses/press_out.h"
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
  // each line's row into the client's status record, so that the line path
  // costs nothing more while no one looks.
  std::atomic<bool> watched;
};

// What the press room decided of a post: asked of the worker (posted true,
// out's post number post), or not (why).
struct PostDecision {
  bool posted;
  StatusPost why;  // for the options dialog's rows
  uint32_t post; // its number in the PressOut, when posted
};

// Decides the post of RC_BUTTON_EVENT with lParam the stored copy of name
// at time now, within the post rate's bound, and counts in the client what
// became of it (a post asked of the worker counts as made until the worker
// tells otherwise). The name is stored only once it has a token: a flood
// over the rate stores nothing.
PostDecision PostName(PressRoom &room, const char *name, uint32_t length,
                      uint32_t now);
// The same of a name stored already (null: it could not be kept). A
// counted post takes a token of the post budget; the names a press
// generates (at most two a press) do not.
PostDecision PostKept(PressRoom &room, const char *kept, uint32_t now,
                      bool counted);

// Why the worker could not make a post the press room asked for.
enum PostFailure : uint32_t {
  kPostQueueRefused,   // the host's queue did not take it
  kPostNotTheHosts,    // the window is not the host's (another process's)
  kPostNoWindow,       // the host gave no window to post to
  kPostNoPress,        // a release whose press's posts were none of them made
};
// Counts a post that failed, and says so in its row.
void PostFailed(ButtonOutput &output, RcClient &client, const PressPost &post,
                PostFailure failure);
