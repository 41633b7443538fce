// The names posted to the host, each stored once. lParam points at the
// stored copy, which never changes: a host that reads its queue late still
// reads the name that was posted with each message, however many names
// came after it, and also after it has stopped and unloaded the module (a
// button still queued at a plug-in reload or at the host's shut-down).
//
// The text lives in a block of the process's private memory that no other
// process can find, taken once per load of the module and never given
// back; the index that finds a name in it is the load's own, in the
// module's memory, so a later load builds its own index over a block of
// its own and stores the names it posts again. The old copies stay where
// they were for the life of the process.
#pragma once

#include <atomic>
#include <stdint.h>

// Bounds per load: the text of at most kNameStoreNames distinct names, each
// with a two-byte length and its NUL, within kNameStoreBytes. A name that
// no longer fits is not stored and so not posted (never a pointer to text
// that may change).
static const uint32_t kNameStoreBytes = 64 * 1024;
static const uint32_t kNameStoreNames = 2048;
// The last of both are kept for the names the hold keys make, which a
// client keeps when it starts: a server (of this client or of an earlier
// one of the same load) that filled the store with names of its own cannot
// take them. 128 names are two clients' worth of every hold button's
// names (16 long presses and 16 releases, each with the button's own).
static const uint32_t kNameStoreReservedNames = 128;
static const uint32_t kNameStoreReservedBytes = 12 * 1024;
// Open addressing at most half full keeps the probes short.
static const uint32_t kNameStoreSlots = 2 * kNameStoreNames;
// The block is reserved whole and committed a page at a time, as names
// come, so a load that posts a few names uses a page of memory.
static const uint32_t kNameStorePageBytes = 4096;

// Why the last name was refused.
enum NameRefusal : uint32_t {
  kRefusedNone = 0,
  kRefusedFull,     // the bound (count, bytes, or all but the reserve)
  kRefusedNoMemory, // no block, or its next page could not be committed
  kRefusedBusy,     // another thread was storing (a worker ended by force)
};

// One per load; all zero is a store without its block (OpenNameStore takes
// it). Written by one thread at a time: the worker, or the host's thread at
// a start while no worker runs. writer only guards against a worker that
// was ended by force while it stored: the other thread then refuses
// instead of waiting for a word nobody will ever clear.
struct NameStore {
  std::atomic<uint32_t> writer; // 1 while a name is being stored
  uint32_t used;      // bytes of text taken
  uint32_t count;     // names stored
  uint32_t committed; // bytes of the block that can be written
  std::atomic<NameRefusal> lastRefusal; // also written by a refused thread
  uint32_t slots[kNameStoreSlots]; // offset of a name's text + 1; 0 is free
  char *text; // the block, kNameStoreBytes; null until it is taken
  // Makes bytes of the block, from at, writable; set with the block by
  // whoever took it from the system (connection/name_pages.h), so that
  // the store itself calls nothing of the system. Null: all of it is.
  bool (*commit)(char *at, uint32_t bytes);
};

// Who a name is kept for: a server's names stop short of the reserve.
enum NameUse { kServerName, kGeneratedName };

// The stored copy of name (NUL-terminated), storing it if it is new; null
// when it is new and cannot be stored (store.lastRefusal says why): for a
// server's name, also when only the reserve is left.
const char *KeepName(NameStore &store, const char *name, uint32_t length,
                     NameUse use = kServerName);

// A store over memory the caller has, all of it writable (kNameStoreBytes),
// for the native tools.
void NameStoreOver(NameStore &store, char *text);
// What a refusal means, for the trace.
const char *NameRefusalText(NameRefusal refusal);
