// The names posted to the host, each stored once for as long as the module
// is loaded. lParam points at the stored copy, which never changes: a host
// that reads its queue late still reads the name that was posted with each
// message, however many names came after it.
#pragma once

#include <stdint.h>

// Bounds: the text of at most kNameStoreNames distinct names, each with a
// two-byte length and its NUL, within kNameStoreBytes. A name that no
// longer fits is not stored and so not posted (never a pointer to text
// that may change).
static const uint32_t kNameStoreBytes = 64 * 1024;
static const uint32_t kNameStoreNames = 2048;
// Open addressing at most half full keeps the probes short.
static const uint32_t kNameStoreSlots = 2 * kNameStoreNames;

// Module-wide, written by the worker alone; all zero is the empty store,
// so that it starts as zero pages rather than as data in the DLL file.
struct NameStore {
  uint32_t used;  // bytes of text taken
  uint32_t count; // names stored
  uint32_t slots[kNameStoreSlots]; // offset of a name's text + 1; 0 is free
  char text[kNameStoreBytes];
};

// The stored copy of name (NUL-terminated), storing it if it is new; null
// when it is new and the store is full.
const char *KeepName(NameStore &store, const char *name, uint32_t length);
