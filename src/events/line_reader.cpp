// Map: mark the client Connected; receive; drop the rest of an over-long
// line; take every complete line held; keep the partial line at the start
// of the buffer; on the end of the connection go back to Running.
#include "events/line_reader.h"

#include <string.h>

#include "events/event_line.h"
#include "events/press_rules.h"
#include "events/repeat_filter.h"

namespace {

// The start of a skipped line as the trace shows it: printable ASCII as it
// is, anything else as '?', cut to a short prefix.
const uint32_t kShownPrefix = 40;

void TraceSkip(RcClient *client, uint32_t *traced, const char *why,
               const char *text, uint32_t length) {
  if (client->trace == nullptr || *traced >= kTracedSkipsPerConnection) return;
  ++*traced;
  char shown[kShownPrefix + 1];
  const uint32_t n = length < kShownPrefix ? length : kShownPrefix;
  for (uint32_t i = 0; i < n; ++i)
    shown[i] = text[i] >= ' ' && text[i] <= '~' ? text[i] : '?';
  shown[n] = '\0';
  TraceLine(client->trace, "line skipped: %s: \"%s\"%s%s", why, shown,
            length > n ? "..." : "",
            *traced == kTracedSkipsPerConnection
                ? " (further skips on this connection are only counted)"
                : "");
}

// Returns false when the host's window has gone.
bool TakeLine(ButtonOutput *output, RcClient *client,
              ConnectionPresses *presses, uint32_t *traced, const char *text,
              uint32_t length) {
  ++client->counters.linesRead;
  EventLine line;
  // A line that does not give the four fields is skipped; the connection
  // and the lines after it are kept.
  if (!ParseEventLine(text, length, &line)) {
    ++client->counters.linesSkipped;
    TraceSkip(client, traced,
              "not an event line (code, repeat count, button, remote)", text,
              length);
    return true;
  }
  return !DispatchButton(*output, *client, *presses, line).hostGone;
}

} // namespace

ConnectionEnd ReceiveEvents(RcClient *client, ButtonOutput *output,
                            uint32_t *error) {
  // Only a client still Running becomes Connected: a stop that lands as the
  // connection completes must not be overwritten.
  int32_t expected = Running;
  if (!client->runState.compare_exchange_strong(expected, Connected))
    return kTakenByStop;

  char *buffer = client->receiveBuffer;
  // Bytes at the start of the buffer not yet taken as lines.
  int32_t held = 0;
  // True while the rest of a line too long for the buffer is thrown away.
  bool discarding = false;
  uint32_t tracedSkips = 0;
  // What this connection has shown of the server's repeat counts.
  ConnectionPresses presses = {};
  ConnectionEnd end = kTakenByStop;
  for (;;) {
    // The stop sequence takes the socket out of the client before it
    // closes it; reading it afresh keeps this thread off a closed handle.
    const PlatSocket socket = client->socket.load();
    if (socket == kNoSocket) {
      end = kTakenByStop;
      break;
    }
    // An idle connection is looked at now and then: a host that went
    // without RcStop must not keep this worker reading for ever.
    if (PlatSocketWaitReadable(socket, kIdleCheckMs) == 0) {
      if (HostWindowGone(*client, output->window.load())) {
        end = kHostGone;
        break;
      }
      continue;
    }
    const int32_t got =
        PlatReceive(socket, buffer + held, kReceiveBufferSize - held);
    if (got <= 0) {
      end = got == 0 ? kClosedByServer : kConnectionFailed;
      if (got < 0) *error = PlatLastError();
      break;
    }
    held += got;

    int32_t start = 0;
    if (discarding) {
      const char *feed = static_cast<const char *>(memchr(buffer, '\n', held));
      if (feed == nullptr) {
        held = 0;
        continue;
      }
      start = static_cast<int32_t>(feed - buffer) + 1;
      discarding = false;
    }
    // Every complete line held is taken before the next receive, in order.
    for (;;) {
      const char *line = buffer + start;
      const char *feed =
          static_cast<const char *>(memchr(line, '\n', held - start));
      if (feed == nullptr) break;
      const bool hostThere =
          TakeLine(output, client, &presses, &tracedSkips, line,
                   static_cast<uint32_t>(feed - line));
      start = static_cast<int32_t>(feed - buffer) + 1;
      if (!hostThere) {
        end = kHostGone;
        break;
      }
    }
    if (end == kHostGone) break;
    held -= start;
    if (held > 0 && start > 0) memmove(buffer, buffer + start, held);
    if (held == kReceiveBufferSize) {
      // A full buffer without a line feed: the line can never fit, so it is
      // dropped up to and including its line feed.
      ++client->counters.linesRead;
      ++client->counters.linesSkipped;
      TraceSkip(client, &tracedSkips, "longer than the 4096-byte buffer",
                buffer, static_cast<uint32_t>(held));
      held = 0;
      discarding = true;
    }
  }

  expected = Connected;
  client->runState.compare_exchange_strong(expected, Running);
  return end;
}
