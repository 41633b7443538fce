// Map: a stream out of its slot; the buffer a stream holds given back; the
// closes of one input (cancelled together, closed or kept); the kept ones
// in the wait; the end of the worker within one bound; a buffer taken.
#include "connection/worker_closes.h"

#include "connection/stream_end.h"

namespace {

void FreeBuffer(Worker &w, int32_t buffer) {
  if (buffer >= 0) w.bufferHeld[buffer] = false;
}

// Closes a stream whose operation has ended; false when the system still
// holds it (then it, and its buffer, are left for good).
bool CloseCollected(Worker &w, PlatStream stream, int32_t buffer) {
  if (PlatStreamClose(stream)) {
    FreeBuffer(w, buffer);
    return true;
  }
  w.client->streamsLeft.fetch_add(1);
  return false;
}

// Keeps a stream whose operation has not ended in the client's list; the
// list full, it is ended within the bound here (a provider that never
// completes its cancels, met again and again).
void Keep(Worker &w, PlatStream stream, int32_t buffer) {
  RcClient &client = *w.client;
  for (uint32_t i = 0; i < kClosingMax; ++i) {
    if (client.closingStreams[i] != nullptr) continue;
    client.closingBuffers[i] = buffer;
    client.closingStreams[i] = stream;
    return;
  }
  if (EndStreams(client, &stream, 1, kStreamCollectMs) == 0) FreeBuffer(w, buffer);
}

} // namespace

// The slot is emptied first: were this thread ended by force from here
// on, the stop sequence would not close the stream a second time (its
// handle value may by then be a socket of the host's).
void CloseStream(Worker &w, uint32_t attempt) {
  PlatStream &slot = w.client->streams[attempt];
  if (slot == nullptr || w.closedCount == kAttemptsMax) return;
  w.closedBuffers[w.closedCount] = w.bufferOf[attempt];
  w.closed[w.closedCount++] = slot;
  w.bufferOf[attempt] = -1;
  slot = nullptr;
}

void EndClosed(Worker &w) {
  // Once the machine has ended, what it closed is left to the worker's end,
  // which collects every stream against one deadline: a wait here would be
  // a second bound before that one.
  if (w.closedCount == 0 || MachineEnded(w.machine)) return;
  // Cancelled together, so that their completions come in parallel.
  for (uint32_t i = 0; i < w.closedCount; ++i) PlatStreamCancel(w.closed[i]);
  for (uint32_t i = 0; i < w.closedCount; ++i) {
    const PlatStream stream = w.closed[i];
    w.closed[i] = nullptr;
    if (PlatStreamCollect(stream, 0))
      CloseCollected(w, stream, w.closedBuffers[i]);
    else
      Keep(w, stream, w.closedBuffers[i]);
  }
  w.closedCount = 0;
}

uint32_t AddClosingSignals(const Worker &w, PlatSignal *signals,
                           uint32_t *closingOf, uint32_t count) {
  for (uint32_t i = 0; i < kClosingMax; ++i) {
    const PlatStream stream = w.client->closingStreams[i];
    if (stream == nullptr) continue;
    closingOf[count] = i;
    signals[count++] = PlatStreamSignal(stream);
  }
  return count;
}

void OnClosingSignal(Worker &w, uint32_t closing) {
  PlatStream &slot = w.client->closingStreams[closing];
  if (slot == nullptr || !PlatStreamCollect(slot, 0)) return;
  const PlatStream stream = slot;
  slot = nullptr;
  CloseCollected(w, stream, w.client->closingBuffers[closing]);
  w.client->closingBuffers[closing] = -1;
}

void EndEveryStream(Worker &w) {
  RcClient &client = *w.client;
  PlatStream taken[kAttemptsMax + kAttemptsMax + kClosingMax];
  uint32_t count = 0;
  // Those the last input closed and those in the slots are cancelled now;
  // the kept ones were already.
  for (uint32_t i = 0; i < w.closedCount; ++i) {
    PlatStreamCancel(w.closed[i]);
    taken[count++] = w.closed[i];
    w.closed[i] = nullptr;
  }
  w.closedCount = 0;
  for (uint32_t i = 0; i < kAttemptsMax; ++i) {
    if (client.streams[i] != nullptr) {
      PlatStreamCancel(client.streams[i]);
      taken[count++] = client.streams[i];
    }
    client.streams[i] = nullptr;
  }
  for (uint32_t i = 0; i < kClosingMax; ++i) {
    if (client.closingStreams[i] != nullptr)
      taken[count++] = client.closingStreams[i];
    client.closingStreams[i] = nullptr;
  }
  const uint32_t left = EndCancelled(client, taken, count, kStreamCollectMs);
  if (left != 0)
    TraceLine(client.trace, "%u connections could not be closed within "
              "%u ms (their operations never completed): they are left as "
              "they are, and so is the client", left, kStreamCollectMs);
}

char *TakeBuffer(Worker &w, uint32_t attempt) {
  for (uint32_t i = 0; i < kReceiveBuffers; ++i) {
    if (w.bufferHeld[i]) continue;
    w.bufferHeld[i] = true;
    w.bufferOf[attempt] = static_cast<int32_t>(i);
    return w.client->receiveBuffers[i];
  }
  return nullptr;
}
