// Ending streams together, within one bound for all of them: what the
// worker does with every stream it closes, and the stop sequence with the
// streams a worker ended by force left open.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"

// How long the completions of the operations cancelled at one time may
// take, all of them together. Cancelled operations complete at once on a
// sound system; the bound keeps a stop within its own on one whose network
// provider never completes them.
static const uint32_t kStreamCollectMs = 1000;

// Ends count streams, each already taken out of the slot that held it (so
// that a thread ended by force in the middle leaves a stream to nobody
// rather than to two closers): every operation in flight is cancelled
// first, then all are collected against one deadline collectMs from now,
// then each is closed. A stream whose operation could not be collected is
// left as it is and counted in the client's streamsLeft: the receive
// buffer it may still write into is the client's, which must then never
// be freed. Returns the number left; with wasLeft, wasLeft[i] says whether
// streams[i] was.
uint32_t EndStreams(RcClient &client, PlatStream *streams, uint32_t count,
                    uint32_t collectMs, bool *wasLeft = nullptr);
// The same for streams whose operations were cancelled already.
uint32_t EndCancelled(RcClient &client, PlatStream *streams, uint32_t count,
                      uint32_t collectMs, bool *wasLeft = nullptr);
