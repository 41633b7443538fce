// Map: what ended a press; its row; its lines' rows and its own names'.
#include "ui/press_text.h"

#include <stdio.h>
#include <string.h>

#include "client/ticks.h"
#include "presses/repeat_filter.h"

const char kPressHeader[] = "Time\tButton\tRemote\tHeld\tLines\tPosts\t"
                            "Ended by";
const char kLineHeader[] = "After\tCount\tWhat became of it";

namespace {

// The release gap that ends a press after its last line: the first gap
// while it has had one line, the other once it repeats.
uint32_t GapAfter(const StatusPress &p, const RowContext &c) {
  if (c.press == nullptr) return 0;
  return p.lines > 1 ? c.press->releaseGapMs : c.press->releaseGapFirstMs;
}

// A line kept as a row FormatVerdict reads: the press's button, and its
// count as the line had it.
StatusRow LineRow(const StatusPress &p, uint32_t i) {
  StatusRow row = {};
  row.at = p.lineAt[i];
  const uint32_t word = p.lineWord[i];
  row.repeatCount = StatusLineCount(word);
  row.verdict = StatusLineVerdict(word);
  row.post = StatusLinePost(word);
  row.nameLength = p.nameLength;
  memcpy(row.name, p.name, sizeof row.name);
  row.remoteLength = p.remoteLength;
  memcpy(row.remote, p.remote, sizeof row.remote);
  return row;
}

// A name the press made as a row: its post's words after "posted as".
StatusRow MadeRow(const StatusPress &p, uint32_t i) {
  StatusRow row = {};
  row.at = p.madeAt[i];
  row.repeatCount = kStatusNoCount;
  row.post = p.madePost[i];
  row.postedAs = p.madeName[i];
  return row;
}

void FormatLine(const StatusPress &p, const StatusRow &row, uint32_t count,
                const RowContext &c, PassedBefore before, char *out,
                size_t size) {
  char verdict[kRowTextSize];
  FormatVerdictAfter(row, c, before, verdict, sizeof verdict);
  char number[12] = "-";
  if (count != kStatusNoCount && count != kStatusLineNoCount)
    snprintf(number, sizeof number, "%u", count);
  snprintf(out, size, "+%u ms\t%s\t%s", row.at - p.firstAt, number, verdict);
}

} // namespace

const char *PressEndText(const StatusPress &p, const RowContext &c) {
  switch (p.end) {
  case kEndOpen:
    if (Until(p.lastAt + GapAfter(p, c), c.nowTick) > 0) return "held now";
    return p.lines == 1 ? "tap (let go)" : "release gap";
  case kEndGap:
    return p.lines == 1 ? "tap (let go)" : "release gap";
  case kEndOtherButton:
    return "another button";
  case kEndNewPress:
    return "a new press";
  case kEndConnection:
    return "connection end";
  default:
    return "-";
  }
}

void FormatPressRow(const StatusPress &p, const RowContext &c, char *out,
                    size_t size) {
  if (size == 0) return;
  RowStart start;
  FormatRowStart(p.firstAt, p.name, p.nameLength, p.remote, p.remoteLength, c,
                 &start);
  snprintf(out, size, "%s\t%s\t%s\t%u ms\t%u\t%u\t%s", start.clock,
           start.name, start.remote[0] != '\0' ? start.remote : "-",
           p.lastAt - p.firstAt, p.lines, p.posts, PressEndText(p, c));
}

uint32_t FormatPressLines(const StatusPress &p, const RowContext &c,
                          char (*out)[kLineTextSize], uint32_t capacity) {
  const uint32_t lines = StatusKeptLines(p);
  const uint32_t made = p.made < kStatusPressPosts ? p.made : kStatusPressPosts;
  uint32_t line = 0, name = 0, written = 0;
  // The last of the press's lines passed on so far, as the time rule saw
  // them.
  PassedBefore before = kPassedEarlierPress;
  // Merged by time; a name made at a line's time follows the line.
  while ((line < lines || name < made) && written < capacity) {
    const bool lineFirst =
        name == made ||
        (line < lines && !Before(p.madeAt[name], p.lineAt[line]));
    if (lineFirst) {
      const StatusRow row = LineRow(p, line);
      FormatLine(p, row, row.repeatCount, c, before, out[written++],
                 kLineTextSize);
      if (IsPass(static_cast<FilterVerdict>(row.verdict)))
        before = line == 0 ? kPassedPressLine : kPassedRepeat;
      ++line;
    } else {
      const StatusRow row = MadeRow(p, name++);
      FormatLine(p, row, kStatusNoCount, c, kPassedUnknown, out[written++],
                 kLineTextSize);
    }
  }
  return written;
}
