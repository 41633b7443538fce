// Map: hash the name; probe the slots for it; on a free slot, append the
// name (length, text, NUL) to the text area and take the slot; all of it
// under the store's writer word; the process's store.
#include "presses/name_store.h"

#include <string.h>

#include "platform/platform.h"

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

const char *Keep(NameStore &store, const char *name, uint32_t length,
                 NameUse use) {
  const uint32_t mask = kNameStoreSlots - 1;
  static_assert((kNameStoreSlots & (kNameStoreSlots - 1)) == 0,
                "the slot count is a power of two");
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
    return nullptr;
  const uint32_t at = store.used;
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
  // Held for a few hundred nanoseconds at most, at the post rate's pace:
  // a spin, with no call to make.
  while (store.writer.exchange(1, std::memory_order_acquire) != 0) {
  }
  const char *kept = Keep(store, name, length, use);
  store.writer.store(0, std::memory_order_release);
  return kept;
}

NameStore *OpenNameStore(NameStore *fallback) {
  // The block starts as zero bytes, which is an empty store: the record is
  // plain data and its one atomic word is lock-free, so nothing needs to be
  // constructed in it.
  void *block = PlatProcessBlock(kNameStoreBlock, sizeof(NameStore));
  return block != nullptr ? static_cast<NameStore *>(block) : fallback;
}
