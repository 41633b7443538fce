// The event line reader: the press room's door. The connection hands it the
// bytes each receive brought; it cuts them into lines at line feeds, parses
// each and takes its button.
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
// Takes got bytes that a receive put at ReaderSpace: the complete lines
// held, in order, are parsed and taken at time now (their posts and trace
// lines into room.out); a partial line is kept for the next receive.
// Returns true when complete lines are left because room.out's posts ran
// short: they are taken by the next call (with got 0).
bool ReaderTake(LineReader &reader, PressRoom &room, int32_t got,
                uint32_t now);
// The connection's presses: the next time one must be looked at (false:
// none), what time has decided by now, and the end with the connection.
bool ReaderDeadline(const LineReader &reader, uint32_t *at);
void ReaderTime(LineReader &reader, PressRoom &room, uint32_t now);
void ReaderEnd(LineReader &reader, PressRoom &room, uint32_t now);
