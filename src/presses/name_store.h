// The names posted to the host, each stored once for the life of the
// process. lParam points at the stored copy, which never changes: a host
// that reads its queue late still reads the name that was posted with each
// message, however many names came after it, and also after it has
// stopped and unloaded the module (a button still queued at a plug-in
// reload or at the host's shut-down). The store lives outside the module's
// image, and a later load of the module finds it again.
#pragma once

#include <atomic>
#include <stdint.h>

// Bounds: the text of at most kNameStoreNames distinct names, each with a
// two-byte length and its NUL, within kNameStoreBytes. A name that no
// longer fits is not stored and so not posted (never a pointer to text
// that may change).
static const uint32_t kNameStoreBytes = 64 * 1024;
static const uint32_t kNameStoreNames = 2048;
// The last of both are kept for the names the hold keys make, which a
// client keeps when it starts: a server (of this client or of an earlier
// one in the process) that filled the store with names of its own cannot
// take them. 128 names are two clients' worth of every hold button's
// names (16 long presses and 16 releases, each with the button's own).
static const uint32_t kNameStoreReservedNames = 128;
static const uint32_t kNameStoreReservedBytes = 12 * 1024;
// Open addressing at most half full keeps the probes short.
static const uint32_t kNameStoreSlots = 2 * kNameStoreNames;

// The name of the process's store; a change of the record's layout changes
// the name, so that a load of another version never reads this one.
static const char kNameStoreBlock[] = "QuorvelClient.NameStore.1";

// Process-wide; all zero is the empty store. Written by one worker at a
// time, under writer, since two copies of the module loaded from two files
// find the same store.
struct NameStore {
  std::atomic<uint32_t> writer; // 1 while a name is being stored
  uint32_t used;  // bytes of text taken
  uint32_t count; // names stored
  uint32_t slots[kNameStoreSlots]; // offset of a name's text + 1; 0 is free
  char text[kNameStoreBytes];
};

// Who a name is kept for: a server's names stop short of the reserve.
enum NameUse { kServerName, kGeneratedName };

// The stored copy of name (NUL-terminated), storing it if it is new; null
// when it is new and the store is full (for a server's name, when only the
// reserve is left).
const char *KeepName(NameStore &store, const char *name, uint32_t length,
                     NameUse use = kServerName);

// The process's store, or fallback (which lives as long as the module) when
// the process's store cannot be had.
NameStore *OpenNameStore(NameStore *fallback);
