// Map: the skip's trace line; one line parsed and taken; then, for the
// bytes of one receive: drop the rest of an over-long line, take the
// complete lines held (as many as one input's posts leave room for), keep
// the rest at the start of the buffer.
#include "presses/line_reader.h"

#include <string.h>

#include "presses/event_line.h"

namespace {

// The start of a skipped line as the trace shows it: printable ASCII as it
// is, anything else as '?', cut to a short prefix.
const uint32_t kShownPrefix = 40;

void TraceSkip(PressRoom &room, uint32_t *traced, const char *why,
               const char *text, uint32_t length, uint32_t now) {
  if (!room.out.said.on || *traced >= kTracedSkipsPerConnection) return;
  ++*traced;
  char shown[kShownPrefix + 1];
  const uint32_t n = length < kShownPrefix ? length : kShownPrefix;
  for (uint32_t i = 0; i < n; ++i)
    shown[i] = text[i] >= ' ' && text[i] <= '~' ? text[i] : '?';
  shown[n] = '\0';
  Say(room.out.said, now, "line skipped: %s: \"%s\"%s%s", why, shown,
      length > n ? "..." : "",
      *traced == kTracedSkipsPerConnection
          ? " (further skips on this connection are only counted)"
          : "");
}

void TakeLine(LineReader &reader, PressRoom &room, const char *text,
              uint32_t length, uint32_t now) {
  RcClient &client = room.client;
  ++client.counters.linesRead;
  EventLine line;
  // A line that does not give the four fields is skipped; the connection
  // and the lines after it are kept.
  if (!ParseEventLine(text, length, &line)) {
    ++client.counters.linesSkipped;
    TraceSkip(room, &reader.tracedSkips,
              "not an event line (code, repeat count, button, remote)", text,
              length, now);
    return;
  }
  TakeButton(room, reader.presses, line, now);
}

} // namespace

void ReaderBegin(LineReader &reader, char *buffer) {
  reader = LineReader{};
  reader.buffer = buffer;
}

char *ReaderSpace(LineReader &reader, int32_t *capacity) {
  *capacity = kReceiveBufferSize - reader.held;
  return reader.buffer + reader.held;
}

bool ReaderTake(LineReader &reader, PressRoom &room, int32_t got,
                uint32_t now) {
  char *buffer = reader.buffer;
  int32_t held = reader.held + got;
  int32_t start = 0;
  if (reader.discarding) {
    const char *feed = static_cast<const char *>(memchr(buffer, '\n', held));
    if (feed == nullptr) {
      reader.held = 0;
      return false;
    }
    start = static_cast<int32_t>(feed - buffer) + 1;
    reader.discarding = false;
  }
  // The complete lines held are taken in order, as many as one input's
  // posts leave room for; the rest wait for the next input.
  bool more = false;
  for (;;) {
    const char *line = buffer + start;
    const char *feed =
        static_cast<const char *>(memchr(line, '\n', held - start));
    if (feed == nullptr) break;
    if (PostsFull(room.out)) {
      more = true;
      break;
    }
    TakeLine(reader, room, line, static_cast<uint32_t>(feed - line), now);
    start = static_cast<int32_t>(feed - buffer) + 1;
  }
  held -= start;
  if (held > 0 && start > 0) memmove(buffer, buffer + start, held);
  if (!more && held == kReceiveBufferSize) {
    // A full buffer without a line feed: the line can never fit, so it is
    // dropped up to and including its line feed.
    ++room.client.counters.linesRead;
    ++room.client.counters.linesSkipped;
    TraceSkip(room, &reader.tracedSkips, "longer than the 4096-byte buffer",
              buffer, static_cast<uint32_t>(held), now);
    held = 0;
    reader.discarding = true;
  }
  reader.held = held;
  return more;
}

bool ReaderDeadline(const LineReader &reader, uint32_t *at) {
  return PressDeadline(reader.presses, at);
}

void ReaderTime(LineReader &reader, PressRoom &room, uint32_t now) {
  PressTime(room, reader.presses, now);
}

void ReaderEnd(LineReader &reader, PressRoom &room, uint32_t now) {
  PressesEnd(room, reader.presses, now);
}
