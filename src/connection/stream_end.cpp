// Map: cancel every stream's operation; collect them all by one deadline;
// close each, counting those left.
#include "connection/stream_end.h"

#include "client/ticks.h"

uint32_t EndStreams(RcClient &client, PlatStream *streams, uint32_t count,
                    uint32_t collectMs, bool *wasLeft) {
  // Cancelled together, so that their completions come in parallel, not
  // one wait after another.
  for (uint32_t i = 0; i < count; ++i) PlatStreamCancel(streams[i]);
  return EndCancelled(client, streams, count, collectMs, wasLeft);
}

uint32_t EndCancelled(RcClient &client, PlatStream *streams, uint32_t count,
                      uint32_t collectMs, bool *wasLeft) {
  const uint32_t deadline = PlatTickCount() + collectMs;
  uint32_t left = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Once the deadline has passed, each is still asked without waiting:
    // one that completed meanwhile is collected all the same. The close
    // then knows whether the stream can be freed.
    PlatStreamCollect(streams[i], Until(deadline, PlatTickCount()));
    const bool closed = PlatStreamClose(streams[i]);
    if (!closed) ++left;
    if (wasLeft != nullptr) wasLeft[i] = !closed;
    streams[i] = nullptr;
  }
  if (left != 0) client.streamsLeft.fetch_add(left);
  return left;
}
