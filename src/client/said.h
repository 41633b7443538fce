// What a part of the core that does no I/O has to say in the trace: lines
// formatted with the time they were said, which the worker then writes.
// The connection's machine and the press room answer with them, as they
// answer with their actions and posts.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "trace/trace.h"

// Lines one input can give (a connection's end with its press's last
// words, a skipped line, a clash of names): more are counted and dropped.
static const uint32_t kSaidLines = 8;

struct Said {
  bool on;        // a trace is open: without one nothing is formatted
  uint32_t count; // lines in text
  uint32_t lost;  // lines past kSaidLines
  uint32_t at[kSaidLines]; // the tick count each was said at
  char text[kSaidLines][kTraceLineSize];
};

// Empties the record for the next input; on: whether a trace is open.
inline void ResetSaid(Said &said, bool on) {
  said.on = on;
  said.count = 0;
  said.lost = 0;
}

// One line (printf style) said at tick count now.
void Say(Said &said, uint32_t now, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void SayList(Said &said, uint32_t now, const char *format, va_list args);
