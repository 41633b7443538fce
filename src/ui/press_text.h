// The words of the options dialog's list of presses: a row for each of the
// last presses (its time, button, remote, how long it was held, its lines,
// its posts and what ended it), and for the press shown, a row for each of
// its lines kept and each name it made, with its verdict in full. Plain
// text out of a snapshot of the status record, as status_text.h words the rest.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/status_record.h"
#include "ui/status_text.h"

// A press's row, and a line's, fit in these (a line's verdict in full).
static const uint32_t kPressTextSize = 160;
static const uint32_t kLineTextSize = 160;
// The rows of a press shown: its lines kept and the names it made.
static const uint32_t kPressLineRows = kStatusPressLines + kStatusPressPosts;

// The header rows, with the columns' tabs as the rows have them.
extern const char kPressHeader[];
extern const char kLineHeader[];

// What ended the press at time context.nowTick: a press still open has
// ended by its release gap once no line of its button came for that gap.
const char *PressEndText(const StatusPress &press, const RowContext &context);
// "21:04:17\tKEY_OK\tTV\t1870 ms\t18\t5\trelease gap".
void FormatPressRow(const StatusPress &press, const RowContext &context,
                    char *out, size_t size);
// The rows of press's lines kept and of the names it made, in the order
// they came: "+110 ms\t1\tdropped: ..." (the time after its first line,
// the repeat count in decimal, the verdict). Returns the rows written.
uint32_t FormatPressLines(const StatusPress &press, const RowContext &context,
                          char (*out)[kLineTextSize], uint32_t capacity);
