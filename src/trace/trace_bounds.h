// The trace's bounds: its path, its lines, its queue, its close and its
// file's size. Apart from the trace's records, so that the programs that
// check the trace from a host's side take the same values.
#pragma once

#include <stdint.h>

// The trace file's UTF-16 path, its NUL included.
static const uint32_t kTracePathSize = 260;
// One line, its time and its line feed included; longer text is cut.
static const uint32_t kTraceLineSize = 256;
// Lines waiting for the writer. A line that finds them all taken is
// dropped and counted: the thread that traces never waits.
static const uint32_t kTraceSlots = 64;
// How long a closer lets the writer finish its last lines; a writer held
// up by a slow file finishes by itself.
static const uint32_t kTraceCloseWaitMs = 50;
// Past this size the file is moved to "<path>.old" (replacing an older
// one) and a new one is begun: at most about twice this on disk.
static const uint64_t kTraceFileLimit = 1u << 20;
