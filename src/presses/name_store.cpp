// Map: hash the name; probe the slots for it; on a free slot, make room
// (the bound, the block's next pages), append the name (length, text, NUL)
// and take the slot; all of it under the store's writer word, which is
// tried and never waited for; a store over memory of its own.
#include "presses/name_store.h"

#include <string.h>

namespace {

const uint32_t kLengthBytes = 2;
// 32-bit FNV-1a.
const uint32_t kFnvBasis = 2166136261u;
const uint32_t kFnvPrime = 16777619u;

uint32_t Hash(const char *name, uint32_t length) {
  uint32_t hash = kFnvBasis;
  for (uint32_t i = 0; i < length; ++i) {
    hash ^= static_cast<uint8_t>(name[i]);
    hash *= kFnvPrime;
  }
  return hash;
}

uint32_t StoredLength(const NameStore &store, uint32_t at) {
  return static_cast<uint8_t>(store.text[at]) |
         static_cast<uint32_t>(static_cast<uint8_t>(store.text[at + 1])) << 8;
}

const char *Refuse(NameStore &store, NameRefusal refusal) {
  store.lastRefusal.store(refusal, std::memory_order_relaxed);
  return nullptr;
}

// Commits the pages that bytes [0, end) of the block need, if they are not
// yet, through the store's commit: false when the system has no memory
// for them.
bool Commit(NameStore &store, uint32_t end) {
  if (end <= store.committed) return true;
  const uint32_t upTo =
      (end + kNameStorePageBytes - 1) / kNameStorePageBytes * kNameStorePageBytes;
  if (store.commit == nullptr ||
      !store.commit(store.text + store.committed, upTo - store.committed))
    return false;
  store.committed = upTo;
  return true;
}

const char *Keep(NameStore &store, const char *name, uint32_t length,
                 NameUse use) {
  if (store.text == nullptr) return Refuse(store, kRefusedNoMemory);
  const uint32_t mask = kNameStoreSlots - 1;
  static_assert((kNameStoreSlots & (kNameStoreSlots - 1)) == 0,
                "the slot count is a power of two");
  static_assert(kNameStoreBytes % kNameStorePageBytes == 0,
                "the block is whole pages");
  for (uint32_t slot = Hash(name, length) & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = store.slots[slot];
    if (entry == 0) break;
    const uint32_t at = entry - 1;
    if (StoredLength(store, at) == length &&
        memcmp(store.text + at + kLengthBytes, name, length) == 0)
      return store.text + at + kLengthBytes;
  }
  const bool server = use == kServerName;
  const uint32_t names =
      kNameStoreNames - (server ? kNameStoreReservedNames : 0);
  const uint32_t bytes =
      kNameStoreBytes - (server ? kNameStoreReservedBytes : 0);
  const uint32_t needed = kLengthBytes + length + 1;
  if (store.count >= names || store.used > bytes ||
      needed > bytes - store.used)
    return Refuse(store, kRefusedFull);
  const uint32_t at = store.used;
  if (!Commit(store, at + needed)) return Refuse(store, kRefusedNoMemory);
  store.text[at] = static_cast<char>(length & 0xff);
  store.text[at + 1] = static_cast<char>(length >> 8);
  memcpy(store.text + at + kLengthBytes, name, length);
  store.text[at + kLengthBytes + length] = '\0';
  store.used += needed;
  ++store.count;
  uint32_t slot = Hash(name, length) & mask;
  while (store.slots[slot] != 0) slot = (slot + 1) & mask;
  store.slots[slot] = at + 1;
  return store.text + at + kLengthBytes;
}

} // namespace

const char *KeepName(NameStore &store, const char *name, uint32_t length,
                     NameUse use) {
  // Only a thread ended by force in the middle of a store can hold the
  // word for more than a moment; waiting for it would be waiting forever.
  if (store.writer.exchange(1, std::memory_order_acquire) != 0)
    return Refuse(store, kRefusedBusy);
  const char *kept = Keep(store, name, length, use);
  store.writer.store(0, std::memory_order_release);
  return kept;
}

void NameStoreOver(NameStore &store, char *text) {
  store.text = text;
  store.committed = kNameStoreBytes;
}

const char *NameRefusalText(NameRefusal refusal) {
  switch (refusal) {
  case kRefusedNoMemory:
    return "the system gave no memory for it";
  case kRefusedBusy:
    return "a worker ended by force left the store locked";
  case kRefusedFull:
  case kRefusedNone:
    break;
  }
  return "the store is full";
}
