/*
 * Say wraps its arguments for SayList, which formats them into the next free slot.
 */
#include "client/said.h"

#include <stdarg.h>
#include <stdio.h>

void SayList(Said &said, uint32_t now, const char *format, va_list args) {
  if (!said.on) return;
  if (said.count == kSaidLines) {
    ++said.lost;
    return;
  }
  // Text past kTraceLineSize - 1 characters is cut off.
  vsnprintf(said.text[said.count], kTraceLineSize, format, args);
  said.at[said.count++] = now;
}

void Say(Said &said, uint32_t now, const char *format, ...) {
  va_list args;
  va_start(args, format);
  SayList(said, now, format, args);
  va_end(args);
}
