// The dispatch of one parsed line: the press options and the time rule
// judge it, and an accepted name is posted to the host's window, within the
// post rate's bound, from the module's stored copy of the name.
#pragma once

#include <atomic>
#include <stdint.h>

#include "client/rc_client.h"
#include "presses/name_store.h"
#include "presses/post_budget.h"
#include "presses/press_rules.h"
#include "presses/repeat_filter.h"

// Where accepted buttons go, and the state that decides it: one per loaded
// module, owned by the module record and handed down to each worker.
// Touched by the worker alone, except the window, which RcGetInfo may
// change at any time. All zero but names is a valid start, so that the
// record's storage starts as zero pages rather than as data in the DLL
// file; names is the process's store (OpenNameStore), set before a worker
// starts.
struct ButtonOutput {
  std::atomic<PlatWindow> window;
  RepeatFilterState filter;
  PostBudget budget;
  NameStore *names;
};

struct Dispatched {
  FilterVerdict verdict;
  bool hostGone; // a post failed because the host's window is gone
};

// Judges the line at time now (a tick count) by the client's press options
// and delays and the time rule, and posts RC_BUTTON_EVENT to
// the output's window when it passes, with lParam the name's stored copy;
// counts in the client what became of it (filtered, over the post rate, no
// room to keep the name, post refused, posted).
Dispatched DispatchButton(ButtonOutput &output, RcClient &client,
                          ConnectionPresses &connection, const EventLine &line,
                          uint32_t now);
