// Map: the skip's trace line; one line parsed and dispatched; then, for the
// bytes of one receive: drop the rest of an over-long line, take every
// complete line held, keep the partial line at the start of the buffer.
#include "presses/line_reader.h"

#include <string.h>

#include "presses/event_line.h"

namespace {

// The start of a skipped line as the trace shows it: printable ASCII as it
// is, anything else as '?', cut to a short prefix.
const uint32_t kShownPrefix = 40;

void TraceSkip(RcClient &client, uint32_t *traced, const char *why,
               const char *text, uint32_t length) {
  if (client.trace == nullptr || *traced >= kTracedSkipsPerConnection) return;
  ++*traced;
  char shown[kShownPrefix + 1];
  const uint32_t n = length < kShownPrefix ? length : kShownPrefix;
  for (uint32_t i = 0; i < n; ++i)
    shown[i] = text[i] >= ' ' && text[i] <= '~' ? text[i] : '?';
  shown[n] = '\0';
  TraceLine(client.trace, "line skipped: %s: \"%s\"%s%s", why, shown,
            length > n ? "..." : "",
            *traced == kTracedSkipsPerConnection
                ? " (further skips on this connection are only counted)"
                : "");
}

// Returns false when the host's window has gone.
bool TakeLine(LineReader &reader, RcClient &client, ButtonOutput &output,
              const char *text, uint32_t length, uint32_t now) {
  ++client.counters.linesRead;
  EventLine line;
  // A line that does not give the four fields is skipped; the connection
  // and the lines after it are kept.
  if (!ParseEventLine(text, length, &line)) {
    ++client.counters.linesSkipped;
    TraceSkip(client, &reader.tracedSkips,
              "not an event line (code, repeat count, button, remote)", text,
              length);
    return true;
  }
  return !DispatchButton(output, client, reader.presses, line, now).hostGone;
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

bool ReaderTake(LineReader &reader, RcClient &client, ButtonOutput &output,
                int32_t got, uint32_t now) {
  char *buffer = reader.buffer;
  int32_t held = reader.held + got;
  int32_t start = 0;
  if (reader.discarding) {
    const char *feed = static_cast<const char *>(memchr(buffer, '\n', held));
    if (feed == nullptr) {
      reader.held = 0;
      return true;
    }
    start = static_cast<int32_t>(feed - buffer) + 1;
    reader.discarding = false;
  }
  // Every complete line held is taken before the next receive, in order.
  bool hostThere = true;
  for (;;) {
    const char *line = buffer + start;
    const char *feed =
        static_cast<const char *>(memchr(line, '\n', held - start));
    if (feed == nullptr) break;
    hostThere &= TakeLine(reader, client, output, line,
                          static_cast<uint32_t>(feed - line), now);
    start = static_cast<int32_t>(feed - buffer) + 1;
  }
  held -= start;
  if (held > 0 && start > 0) memmove(buffer, buffer + start, held);
  if (held == kReceiveBufferSize) {
    // A full buffer without a line feed: the line can never fit, so it is
    // dropped up to and including its line feed.
    ++client.counters.linesRead;
    ++client.counters.linesSkipped;
    TraceSkip(client, &reader.tracedSkips, "longer than the 4096-byte buffer",
              buffer, static_cast<uint32_t>(held));
    held = 0;
    reader.discarding = true;
  }
  reader.held = held;
  return hostThere;
}

bool ReaderDeadline(const LineReader &reader, uint32_t *at) {
  return PressDeadline(reader.presses, at);
}

bool ReaderTime(LineReader &reader, RcClient &client, ButtonOutput &output,
                uint32_t now) {
  return PressTime(output, client, reader.presses, now);
}

bool ReaderEnd(LineReader &reader, RcClient &client, ButtonOutput &output,
               uint32_t now) {
  return PressesEnd(output, client, reader.presses, now);
}
