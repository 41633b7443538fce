// The bytes of one connection handed to a fresh line reader as receives
// would bring them: each chunk at the fake clock plus its advance, cut to
// the space the reader offers, the rest in the next receive.
#pragma once

#include <string.h>

#include <vector>

#include "fake_platform.h"
#include "connection/press_delivery.h"
#include "presses/line_reader.h"

inline void ReadChunks(RcClient *client, ButtonOutput *output,
                       const std::vector<fake::Chunk> &chunks) {
  LineReader reader;
  ReaderBegin(reader, client->receiveBuffers[0]);
  for (const fake::Chunk &chunk : chunks) {
    fake::SetTime(PlatTickCount() + chunk.advanceMs);
    size_t at = 0;
    while (at < chunk.bytes.size()) {
      int32_t capacity = 0;
      char *space = ReaderSpace(reader, &capacity);
      const size_t left = chunk.bytes.size() - at;
      const size_t n = left < static_cast<size_t>(capacity)
                           ? left
                           : static_cast<size_t>(capacity);
      memcpy(space, chunk.bytes.data() + at, n);
      at += n;
      if (!DeliverReaderTake(reader, *client, *output, static_cast<int32_t>(n),
                      PlatTickCount()))
        return;
    }
  }
}
