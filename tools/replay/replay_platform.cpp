// The replay tool's side of the platform seam: the clock is the timestamp
// of the event being replayed, a receive hands over one recorded line, and
// a post marks that line as passed on to the host.
#include "replay.h"

#include <string.h>

namespace {
ReplaySource *gSource = nullptr;
}

void SetReplaySource(ReplaySource *source) { gSource = source; }

uint32_t PlatTickCount() { return gSource->now; }

bool PlatPostMessage(PlatWindow, uint32_t, uintptr_t, intptr_t lParam) {
  gSource->OnPosted(reinterpret_cast<const char *>(lParam));
  return true;
}

int32_t PlatReceive(PlatSocket, char *buffer, int32_t capacity) {
  return gSource->Next(buffer, capacity);
}
