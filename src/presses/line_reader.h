// The event line reader: the press room's door. The connection hands it the
// bytes each receive brought; it cuts them into lines at line feeds, parses
// each and dispatches its button.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "presses/dispatch.h"
#include "presses/press_rules.h"

// Lines of one connection whose skipping is traced with the reason; later
// ones are only counted, so a server sending nonsense cannot flood the
// trace.
static const uint32_t kTracedSkipsPerConnection = 3;

// What the reader keeps of one connection. The bytes themselves are held at
// the start of the connection's own receive buffer.
struct LineReader {
  char *buffer;     // kReceiveBufferSize bytes
  int32_t held;     // bytes at the start of the buffer not yet taken as lines
  bool discarding;  // the rest of a line too long for the buffer is dropped
  uint32_t tracedSkips;
  ConnectionPresses presses; // what this connection has shown of the counts
};

// A new connection, receiving into buffer (kReceiveBufferSize bytes):
// nothing held, nothing shown yet.
void ReaderBegin(LineReader &reader, char *buffer);
// Where the next receive puts its bytes (after those held, in the
// connection's buffer) and how many it may bring (always at least one).
char *ReaderSpace(LineReader &reader, int32_t *capacity);
// Takes got bytes that a receive put at ReaderSpace: every complete line
// held, in order, is parsed and dispatched at time now; a partial line is
// kept for the next receive. Returns false when a post showed that the
// host's window is not a window (every line is taken all the same: the
// connection decides whether the host has gone).
bool ReaderTake(LineReader &reader, RcClient &client, ButtonOutput &output,
                int32_t got, uint32_t now);
// The connection's presses: the next time one must be looked at (false:
// none), what time has decided by now, and the end with the connection.
// The last two return false when a post showed the host's window gone.
bool ReaderDeadline(const LineReader &reader, uint32_t *at);
bool ReaderTime(LineReader &reader, RcClient &client, ButtonOutput &output,
                uint32_t now);
bool ReaderEnd(LineReader &reader, RcClient &client, ButtonOutput &output,
               uint32_t now);
