// Map: OpenTrace (record, signal, writer thread); TraceLine (time stamp,
// format, claim a slot or count a drop); the writer (wait, drain to the
// debug output and the file, say once when the file cannot be written,
// rotate the file past its limit, end when closing and empty); CloseTrace;
// the shared release.
//
// The queue is a bounded ring in which every slot carries a sequence
// number: many threads may trace at once without a lock, and the one
// writer takes the lines in order.
#include "trace/trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Lines the writer gathers into one file write.
const uint32_t kWriteBatchSize = 8 * kTraceLineSize;
const PlatWideChar kOldSuffix[] = u".old";
// The line that says the file cannot be written: its words and the path.
const uint32_t kUnwritableLineSize = kTracePathSize + 200;
// The OS errors a trace path meets most, which the line puts in words.
const uint32_t kErrorFileNotFound = 2;
const uint32_t kErrorPathNotFound = 3;
const uint32_t kErrorAccessDenied = 5;
const uint32_t kErrorSharingViolation = 32;
const uint32_t kErrorInvalidName = 123;

uint32_t TraceWriterMain(void *trace);

void Release(Trace *trace) {
  if (trace->references.fetch_sub(1) != 1) return;
  PlatSignalClose(trace->wake);
  free(trace);
}

// Takes the next queued line into out; false when none is ready.
bool Dequeue(Trace *trace, char *out, uint32_t *length) {
  TraceSlot &slot = trace->slots[trace->dequeueAt % kTraceSlots];
  if (slot.sequence.load(std::memory_order_acquire) != trace->dequeueAt + 1)
    return false;
  memcpy(out, slot.text, slot.length);
  *length = slot.length;
  slot.sequence.store(trace->dequeueAt + kTraceSlots, std::memory_order_release);
  ++trace->dequeueAt;
  return true;
}

// Appends ASCII text to a UTF-16 line of kUnwritableLineSize units.
void AppendAscii(PlatWideChar *line, uint32_t *used, const char *text) {
  for (; *text != '\0' && *used + 1 < kUnwritableLineSize; ++text)
    line[(*used)++] = static_cast<PlatWideChar>(*text);
  line[*used] = 0;
}

const char *ErrorWords(uint32_t error) {
  switch (error) {
  case kErrorFileNotFound:
  case kErrorPathNotFound: return ": its folder does not exist";
  case kErrorAccessDenied: return ": no right to write it";
  case kErrorSharingViolation: return ": another program holds it";
  case kErrorInvalidName: return ": the path is not a valid one";
  default: return "";
  }
}

// One line for the debug output, the first time the file cannot be
// written: the user who set Trace and finds no file learns which path
// and why. The path is UTF-16, so the line is too.
void TellUnwritable(Trace *trace, uint32_t error) {
  if (trace->toldUnwritable) return;
  trace->toldUnwritable = true;
  PlatWideChar line[kUnwritableLineSize];
  uint32_t used = 0;
  line[0] = 0;
  AppendAscii(line, &used, "QuorvelClient: the trace file ");
  for (const PlatWideChar *at = trace->path; *at != 0; ++at)
    line[used++] = *at;
  char reason[160];
  snprintf(reason, sizeof reason, " cannot be written (error %u%s); its "
           "lines go to the debug output only\n", error, ErrorWords(error));
  AppendAscii(line, &used, reason);
  PlatDebugOutputWide(line);
}

void WriteBatch(Trace *trace, const char *batch, uint32_t length) {
  uint64_t size = 0;
  // A file that cannot be written is not the module's failure: the lines
  // still went to the debug output, and the next batch tries again.
  if (!PlatFileAppend(trace->path, batch, length, &size)) {
    TellUnwritable(trace, PlatLastError());
    return;
  }
  if (size > kTraceFileLimit) PlatFileReplace(trace->path, trace->oldPath);
}

// Lines gathered for one file write.
struct Batch {
  char text[kWriteBatchSize];
  uint32_t used;
};

void Add(Trace *trace, Batch &batch, const char *line, uint32_t length) {
  if (batch.used + length > sizeof batch.text) {
    WriteBatch(trace, batch.text, batch.used);
    batch.used = 0;
  }
  memcpy(batch.text + batch.used, line, length);
  batch.used += length;
}

// Writes out every line queued so far, in batches.
void Drain(Trace *trace) {
  Batch batch;
  batch.used = 0;
  char line[kTraceLineSize + 1];
  uint32_t length = 0;
  while (Dequeue(trace, line, &length)) {
    line[length] = '\0';
    PlatDebugOutput(line);
    Add(trace, batch, line, length);
  }
  const uint32_t dropped = trace->dropped.exchange(0);
  if (dropped != 0) {
    const int n = snprintf(line, sizeof line,
                           "(%u trace lines dropped: they came faster than "
                           "they could be written)\n",
                           dropped);
    if (n > 0) {
      PlatDebugOutput(line);
      Add(trace, batch, line, static_cast<uint32_t>(n));
    }
  }
  if (batch.used != 0) WriteBatch(trace, batch.text, batch.used);
}

} // namespace

Trace *OpenTrace(const PlatWideChar *path) {
  uint32_t pathLength = 0;
  while (pathLength < kTracePathSize && path[pathLength] != 0) ++pathLength;
  if (pathLength == 0 || pathLength >= kTracePathSize) return nullptr;
  // calloc rather than new: no exceptions, and zero is the empty state of
  // every field but the slots' sequence numbers.
  Trace *trace = static_cast<Trace *>(calloc(1, sizeof(Trace)));
  if (trace == nullptr) return nullptr;
  for (uint32_t i = 0; i < kTraceSlots; ++i) trace->slots[i].sequence.store(i);
  memcpy(trace->path, path, (pathLength + 1) * sizeof *path);
  memcpy(trace->oldPath, path, pathLength * sizeof *path);
  memcpy(trace->oldPath + pathLength, kOldSuffix, sizeof kOldSuffix);
  trace->wake = PlatSignalCreate(kResetsOnWake);
  if (trace->wake == nullptr) {
    free(trace);
    return nullptr;
  }
  // One reference for the owner, one for the writer.
  trace->references.store(2);
  trace->writer = PlatThreadStart(TraceWriterMain, trace, "trace");
  if (trace->writer == nullptr) {
    PlatSignalClose(trace->wake);
    free(trace);
    return nullptr;
  }
  return trace;
}

void TraceLine(Trace *trace, const char *format, ...) {
  if (trace == nullptr) return;
  uint32_t at = trace->enqueueAt.load(std::memory_order_relaxed);
  TraceSlot *slot = nullptr;
  for (;;) {
    slot = &trace->slots[at % kTraceSlots];
    const uint32_t sequence = slot->sequence.load(std::memory_order_acquire);
    const int32_t ahead = static_cast<int32_t>(sequence - at);
    if (ahead == 0) {
      if (trace->enqueueAt.compare_exchange_weak(at, at + 1,
                                                 std::memory_order_relaxed))
        break;
    } else if (ahead < 0) {
      // Every slot still waits for the writer.
      trace->dropped.fetch_add(1);
      PlatSignalRaise(trace->wake);
      return;
    } else {
      at = trace->enqueueAt.load(std::memory_order_relaxed);
    }
  }
  PlatLocalTime now;
  PlatGetLocalTime(&now);
  int used = snprintf(slot->text, kTraceLineSize,
                      "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.year,
                      now.month, now.day, now.hour, now.minute, now.second,
                      now.millisecond);
  if (used < 0) used = 0;
  va_list arguments;
  va_start(arguments, format);
  // Room is kept for the line feed; a longer line is cut.
  const int wanted = vsnprintf(slot->text + used, kTraceLineSize - 1 - used,
                               format, arguments);
  va_end(arguments);
  if (wanted > 0) {
    const int room = static_cast<int>(kTraceLineSize) - 2 - used;
    used += wanted < room ? wanted : room;
  }
  slot->text[used++] = '\n';
  slot->length = static_cast<uint32_t>(used);
  slot->sequence.store(at + 1, std::memory_order_release);
  PlatSignalRaise(trace->wake);
}

namespace {

// The writer thread's body: drains the queue whenever it is woken, and ends
// once the close has been asked for and everything before it is written.
uint32_t TraceWriterMain(void *parameter) {
  Trace *trace = static_cast<Trace *>(parameter);
  for (;;) {
    PlatSignalWait(trace->wake, kWaitForever);
    // Read before draining: a line queued before the close is then always
    // drained, by this pass or the one the close's wake-up brings.
    const bool closing = trace->closing.load();
    Drain(trace);
    if (closing) break;
  }
  Release(trace);
  return 0;
}

} // namespace

void CloseTrace(Trace *trace, uint32_t waitMs) {
  if (trace == nullptr) return;
  trace->closing.store(true);
  PlatSignalRaise(trace->wake);
  PlatThreadWait(trace->writer, waitMs);
  PlatThreadClose(trace->writer);
  Release(trace);
}
