// Map: take a free slot; copy the name; start the lookup thread; then the
// answer, or walking away from it; let go of the slot. The lookup thread: its own
// socket-library start-up, the blocking lookup, the answer, let go.
#include "connection/name_lookup.h"

#include <string.h>

namespace {

void LetGo(LookupSlot *slot) {
  if (slot->references.fetch_sub(1) != 1) return;
  // The last one out closes the signal before the slot can be taken again.
  PlatSignalClose(slot->done);
  slot->done = nullptr;
  slot->taken.store(false);
}

uint32_t LookupThreadMain(void *parameter) {
  LookupSlot *slot = static_cast<LookupSlot *>(parameter);
  // A start-up of its own: the worker may shut its own down long before
  // this lookup returns.
  if (PlatNetStartup(slot->scratch, sizeof slot->scratch)) {
    slot->found = PlatLookupName(slot->name, slot->addresses,
                                 kLookupAddressesMax, &slot->addressCount) &&
                  slot->addressCount > 0;
    if (!slot->found) slot->error = PlatLastError();
    PlatNetCleanup();
  } else {
    slot->error = PlatLastError();
  }
  PlatSignalRaise(slot->done);
  LetGo(slot);
  return 0;
}

LookupSlot *TakeSlot(LookupPool &pool) {
  for (LookupSlot &slot : pool.slots) {
    bool expected = false;
    if (slot.taken.compare_exchange_strong(expected, true)) return &slot;
  }
  return nullptr;
}

} // namespace

LookupOutcome BeginLookup(LookupPool &pool, const char *name, LookupSlot **out,
                          uint32_t *error) {
  LookupSlot *slot = TakeSlot(pool);
  if (slot == nullptr) return kLookupPoolFull;
  strncpy(slot->name, name, sizeof slot->name - 1);
  slot->name[sizeof slot->name - 1] = '\0';
  slot->found = false;
  slot->addressCount = 0;
  slot->error = 0;
  slot->done = PlatSignalCreate(kStaysRaised);
  if (slot->done == nullptr) {
    *error = PlatLastError();
    slot->taken.store(false);
    return kLookupFailed;
  }
  slot->references.store(2);
  PlatThread thread = PlatThreadStart(LookupThreadMain, slot, "lookup");
  if (thread == nullptr) {
    *error = PlatLastError();
    slot->references.store(1);
    LetGo(slot);
    return kLookupFailed;
  }
  // Nobody waits for the thread itself: it ends by itself.
  PlatThreadClose(thread);
  *out = slot;
  return kLookupPending;
}

PlatSignal LookupSignal(const LookupSlot *slot) { return slot->done; }

LookupOutcome FinishLookup(LookupSlot *slot, PlatAddress *addresses,
                           uint32_t *count, uint32_t *error) {
  const LookupOutcome outcome = slot->found ? kLookupFound : kLookupFailed;
  *count = slot->found ? slot->addressCount : 0;
  for (uint32_t i = 0; i < *count; ++i) addresses[i] = slot->addresses[i];
  *error = slot->error;
  LetGo(slot);
  return outcome;
}

void AbandonLookup(LookupSlot *slot) { LetGo(slot); }
