// What the worker does with the press room's answers: the lines it said,
// written to the trace, and the posts it decided, posted to the host's
// window (read afresh for each); the posts that failed are told back. And,
// for the tools and tests that drive the press room without a machine, its
// steps with their answers performed at once.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "presses/dispatch.h"
#include "presses/line_reader.h"
#include "presses/press_out.h"

// Writes what was said to the trace (null: none), in order.
void WriteSaid(Trace *trace, const Said &said);

// A post that failed, as the machine is told of it.
struct FailedPost {
  PressPost post;
  PostFailure failure;
  bool hostGone; // the host's window is gone: the host has gone
};
struct Delivery {
  uint32_t failedCount;
  FailedPost failed[kPostsPerInput];
};
// Posts every name out holds, in order, to the output's window as it is
// now; a window of another process is refused (the post would hand that
// process an address in this one), and a dry run posts nothing and counts
// each as made. Fills delivery with the posts that failed.
void DeliverPosts(ButtonOutput &output, RcClient &client, const PressOut &out,
                  Delivery *delivery);

// The press room's steps with their answers performed at once: the lines
// said written, the posts made and their failures counted. False (or
// hostGone) when a post found the host's window gone.
struct Dispatched {
  FilterVerdict verdict;
  bool hostGone;
};
Dispatched DeliverButton(ButtonOutput &output, RcClient &client,
                         ConnectionPresses &connection, const EventLine &line,
                         uint32_t now);
bool DeliverPressTime(ButtonOutput &output, RcClient &client,
                      ConnectionPresses &connection, uint32_t now);
bool DeliverPressesEnd(ButtonOutput &output, RcClient &client,
                       ConnectionPresses &connection, uint32_t now);
// Every complete line of got bytes, however many posts they make.
bool DeliverReaderTake(LineReader &reader, RcClient &client,
                       ButtonOutput &output, int32_t got, uint32_t now);
