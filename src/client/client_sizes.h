// The client's sizes that a host meets from outside: the room for the Host
// key's text and a connection's receive buffer. Apart from the records that
// use them, so that the programs that check the module from a host's side
// take the same values.
#pragma once

#include <stdint.h>

// The Host key's text, its NUL included.
static const uint32_t kHostSize = 200;
// A connection's receive buffer: a line of at most 4095 bytes and its line
// feed fit whole.
static const int32_t kReceiveBufferSize = 4096;
