// Looking up the server's name where a stop need not wait for it.
//
// The system's resolver blocks for as long as the name server takes and
// cannot be woken, so each lookup runs on a thread of its own. That thread
// owns its copy of the name and its result in a slot of a module-wide
// pool, starts the socket library for itself, and holds the module loaded
// (every platform thread does): the worker can walk away from a lookup
// that hangs, and the lookup finishes and frees its slot whenever it ends,
// even after the client, or the host's reference to the module, is gone.
#pragma once

#include <atomic>
#include <stdint.h>

#include "client/rc_client.h"
#include "connection/connection_limits.h"
#include "platform/platform.h"

// The longest a worker waits for one lookup before it abandons it and
// tries again (system resolvers give up well before this).
static const uint32_t kLookupWaitMs = 30000;
// The most addresses of one name that the attempts go through.
static const uint32_t kLookupAddressesMax = 16;
// Scratch for the lookup thread's own socket-library start-up.
static const uint32_t kLookupScratchSize = 512;

struct LookupSlot {
  std::atomic<bool> taken;
  // The worker's and the lookup thread's; the last to let go frees the slot.
  std::atomic<int32_t> references;
  PlatSignal done;
  char name[kHostSize];
  PlatAddress addresses[kLookupAddressesMax];
  uint32_t addressCount;
  uint32_t error;
  bool found;
  char scratch[kLookupScratchSize];
};

// Module-wide: owned by the module record, zero at load.
struct LookupPool {
  LookupSlot slots[kLookupSlots];
};

enum LookupOutcome {
  kLookupPending,   // the lookup runs: wait for LookupSignal, then finish it
  kLookupFound,     // the name's addresses (at least one)
  kLookupFailed,    // *error says why (the resolver's, or the OS's)
  kLookupTimedOut,  // no answer within kLookupWaitMs; the lookup goes on alone
  kLookupPoolFull,  // every slot still holds a lookup that has not ended
};

// Starts looking name up on a lookup thread of its own. Pending: *slot is
// the lookup, to be finished or abandoned exactly once; otherwise it could
// not start (pool full, or failed with *error).
LookupOutcome BeginLookup(LookupPool &pool, const char *name, LookupSlot **slot,
                          uint32_t *error);
// Raised when the lookup has its answer.
PlatSignal LookupSignal(const LookupSlot *slot);
// The answer of a lookup whose signal was raised (found, with at most
// kLookupAddressesMax addresses copied to addresses and their *count; or
// failed with *error), and the slot let go.
LookupOutcome FinishLookup(LookupSlot *slot, PlatAddress *addresses,
                           uint32_t *count, uint32_t *error);
// Walks away from a lookup that has not answered (a stop, or its time ran
// out): it goes on alone and frees its slot whenever it ends.
void AbandonLookup(LookupSlot *slot);
