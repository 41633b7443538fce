// The trace: one line per change of state, with the time, appended to the
// file the user names (settings key Trace) and sent to the debug output.
// Off unless that key is set; then it never blocks the thread that traces,
// never fails the module, and keeps the file to a bounded size.
#pragma once

#include <atomic>
#include <stdint.h>

#include "platform/platform.h"
#include "trace/trace_bounds.h"

struct TraceSlot {
  std::atomic<uint32_t> sequence;
  uint32_t length;
  char text[kTraceLineSize];
};

// Made by OpenTrace on the heap, once per client start, and shared by the
// tracing threads and the writer thread. Whoever drops the last reference
// frees it, so a writer still stuck in a slow file after the client has
// gone frees it when it is done.
struct Trace {
  std::atomic<int32_t> references;
  std::atomic<uint32_t> enqueueAt;
  uint32_t dequeueAt; // the writer's alone
  std::atomic<uint32_t> dropped;
  std::atomic<bool> closing;
  PlatSignal wake;
  PlatThread writer;
  bool toldUnwritable; // the writer's alone
  PlatWideChar path[kTracePathSize];
  PlatWideChar oldPath[kTracePathSize + 4];
  TraceSlot slots[kTraceSlots];
};

// A trace writing to the file at the UTF-16 path and its writer thread, or
// null when path is empty, too long, or the trace cannot be made (then
// nothing is traced).
Trace *OpenTrace(const PlatWideChar *path);
// Formats one line (printf style) and queues it with the local time. A null
// trace traces nothing, so callers need not check.
void TraceLine(Trace *trace, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Lets the writer write what is queued and end, waiting for it up to
// waitMs, and drops the caller's reference; a writer that takes longer
// finishes by itself.
void CloseTrace(Trace *trace, uint32_t waitMs);
