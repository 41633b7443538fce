// The worker's streams closed without a wait: each stream the actions of
// one input closed is cancelled, and closed at once when its operation has
// ended already; one whose operation has not is kept (the client's
// closingStreams), its signal in the one wait, until it has, and closed
// then. The receive buffer it may still write into stays its own until
// then. What is left when the worker ends (a stop, the host gone) is ended
// within the stop's one bound. And the buffers a connection is given. Part
// of the connection worker (connection_worker.h is the entry).
#pragma once

#include <stdint.h>

#include "connection/worker_record.h"

// The error a connect that found no free receive buffer is told as having
// failed with (ERROR_NOT_ENOUGH_MEMORY).
static const uint32_t kNoBufferError = 8;

// kActClose: the attempt's stream out of its slot, for EndClosed.
void CloseStream(Worker &w, uint32_t attempt);
// After each input: the streams it closed cancelled, and closed or kept;
// once the machine has ended, left for EndEveryStream.
void EndClosed(Worker &w);
// The kept streams' signals for the one wait, after signals[count]; their
// places in closingOf. Returns the new count.
uint32_t AddClosingSignals(const Worker &w, PlatSignal *signals,
                           uint32_t *closingOf, uint32_t count);
// A kept stream's signal was raised: its operation has ended.
void OnClosingSignal(Worker &w, uint32_t closing);
// The worker ends: every stream it holds (closed by the last input, in a
// slot, or kept) ended together, against one deadline.
void EndEveryStream(Worker &w);
// A connected attempt's buffer, or null when every one is held.
char *TakeBuffer(Worker &w, uint32_t attempt);
