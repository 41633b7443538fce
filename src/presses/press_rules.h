// The press options applied to one event line, before the time rule: the
// remotes heard, the buttons that never repeat or have delays of their
// own, and the repeat count as the sign of a new press.
#pragma once

#include <stdint.h>

#include "client/press_options.h"
#include "presses/event_line.h"
#include "presses/held_press.h"
#include "presses/repeat_filter.h"

// What one connection has shown. It begins all zero with every connection:
// another server (or a restarted one) may not count repeats, and a press
// ends with its connection.
struct ConnectionPresses {
  bool countSeen; // a line with a repeat count above 0 came
  HeldPress held; // the press under way of a button with hold rules
};

// True when the line's remote is one the options hear.
bool RemoteHeard(const PressOptions &options, const char *remote,
                 uint32_t length);
// What a line shows before any rule judges it, noted in the connection:
// any line with a count above 0 shows that this server counts, whichever
// remote it is from; then whether its remote is heard, and whether it is a
// new press by its count (count 0 once the connection has shown a count,
// with NewPressFromCount).
struct LineFacts {
  bool heard;
  bool newPress;
};
LineFacts NoteLine(ConnectionPresses &connection, const PressOptions &options,
                   const EventLine &line);

// Judges one parsed line at time now with the global delays given, and
// updates the filter state when it passes. In order: a remote not listed
// is dropped; a repeat of a no-repeat button is dropped; a new press
// (count 0, once the connection has shown a count above 0, with
// NewPressFromCount) passes; everything else goes by time, with the
// button's own delays where it has them.
FilterVerdict JudgeEvent(RepeatFilterState &state,
                         ConnectionPresses &connection,
                         const PressOptions &options, const EventLine &line,
                         uint32_t now, int32_t delay1, int32_t delay2);
// The same for a line whose remote is heard and whose button's rule (null:
// none) the caller has found already; newPress as NoteLine tells it.
FilterVerdict JudgeHeardEvent(RepeatFilterState &state, const EventLine &line,
                              const ButtonRule *rule, bool newPress,
                              uint32_t now, int32_t delay1, int32_t delay2);
