// Map: mark the client Connected; receive; drop the rest of an over-long
// line; take every complete line held; keep the partial line at the start
// of the buffer; on the end of the connection go back to Running.
#include "events/line_reader.h"

#include <string.h>

#include "events/event_line.h"
#include "events/repeat_filter.h"

namespace {

void TakeLine(ButtonOutput *output, const RcClient &client, const char *text,
              uint32_t length) {
  EventLine line;
  // A line that does not give the four fields is skipped; the connection
  // and the lines after it are kept.
  if (!ParseEventLine(text, length, &line)) return;
  DispatchButton(*output, client, line.button, line.buttonLength);
}

} // namespace

void ReceiveEvents(RcClient *client, ButtonOutput *output) {
  // Only a client still Running becomes Connected: a stop that lands as the
  // connection completes must not be overwritten.
  int32_t expected = Running;
  if (!client->runState.compare_exchange_strong(expected, Connected)) return;

  char *buffer = client->receiveBuffer;
  // Bytes at the start of the buffer not yet taken as lines.
  int32_t held = 0;
  // True while the rest of a line too long for the buffer is thrown away.
  bool discarding = false;
  for (;;) {
    // The stop sequence takes the socket out of the client before it
    // closes it; reading it afresh keeps this thread off a closed handle.
    const PlatSocket socket = client->socket.load();
    if (socket == kNoSocket) break;
    const int32_t got =
        PlatReceive(socket, buffer + held, kReceiveBufferSize - held);
    if (got <= 0) break;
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
      TakeLine(output, *client, line, static_cast<uint32_t>(feed - line));
      start = static_cast<int32_t>(feed - buffer) + 1;
    }
    held -= start;
    if (held > 0 && start > 0) memmove(buffer, buffer + start, held);
    if (held == kReceiveBufferSize) {
      // A full buffer without a line feed: the line can never fit, so it is
      // dropped up to and including its line feed.
      held = 0;
      discarding = true;
    }
  }

  expected = Connected;
  client->runState.compare_exchange_strong(expected, Running);
}
