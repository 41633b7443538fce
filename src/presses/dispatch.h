// The dispatch of one parsed line: the press options, the hold rules and
// the time rule judge it, and an accepted name is posted to the host's
// window; and the time and the end of a connection, which end presses.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "presses/button_output.h"
#include "presses/press_rules.h"
#include "presses/repeat_filter.h"

struct Dispatched {
  FilterVerdict verdict;
  bool hostGone; // a post failed because the host's window is gone
};

// Judges the line at time now (a tick count) by the client's press options
// and delays, the hold rules and the time rule, and posts RC_BUTTON_EVENT to
// the output's window when it passes, with lParam the name's stored copy;
// counts in the client what became of it (filtered, over the post rate, no
// room to keep the name, post refused, posted). A line that ends a press
// posts what that end posts first.
Dispatched DispatchButton(ButtonOutput &output, RcClient &client,
                          ConnectionPresses &connection, const EventLine &line,
                          uint32_t now);
// The next time a press of this connection must be looked at; false when
// none is under way.
bool PressDeadline(const ConnectionPresses &connection, uint32_t *at);
// Posts what time has decided by now (a long name, a press's end). False
// when a post showed the host's window gone.
bool PressTime(ButtonOutput &output, RcClient &client,
               ConnectionPresses &connection, uint32_t now);
// The connection has ended: so has its press.
bool PressesEnd(ButtonOutput &output, RcClient &client,
                ConnectionPresses &connection, uint32_t now);
