// Win32 side of the seam: memory for the life of the process, found again
// by name after the module has been unloaded and loaded anew.
//
// The block is a section of the paging file, named after the block's name,
// its size and the process id (so no other process ever finds it), with a
// small header before the block. The first view of it that any load maps
// is the one every load uses: its address is kept in the header, a later
// load maps the section only to read that address and lets its own view and
// handle go at once. That first view is never unmapped (its addresses are
// what a host holds in the lParam of a message posted long ago), and the
// handle of the load that made it is never closed: a section's memory lives
// as long as a view of it, but its name only as long as a handle, and
// without the name a later load would make a new block.
#include <windows.h>

#include <stdio.h>

#include "platform/platform.h"

namespace {

// Room before the block: the address of the view in use, padded so that
// the block keeps the alignment of a page's start for any record.
struct BlockHeader {
  void *volatile inUse;
};
const uint32_t kHeaderBytes = 64;
static_assert(sizeof(BlockHeader) <= kHeaderBytes, "the header fits");
// "Local\<name>.<size>.<process id>" with its NUL.
const uint32_t kSectionNameSize = 160;

} // namespace

void *PlatProcessBlock(const char *name, uint32_t size) {
  char section[kSectionNameSize];
  const int written =
      snprintf(section, sizeof section, "Local\\%s.%lu.%lu", name,
               static_cast<unsigned long>(size),
               static_cast<unsigned long>(GetCurrentProcessId()));
  if (written < 0 || static_cast<uint32_t>(written) >= sizeof section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A section made here starts as zero bytes; one that exists is the same
  // size, as the size is part of its name.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                      PAGE_READWRITE, 0, kHeaderBytes + size,
                                      section);
  if (mapping == nullptr) return nullptr;
  char *view = static_cast<char *>(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kHeaderBytes + size));
  if (view == nullptr) {
    const DWORD error = GetLastError();
    CloseHandle(mapping);
    SetLastError(error);
    return nullptr;
  }
  BlockHeader *header = reinterpret_cast<BlockHeader *>(view);
  // Whichever view is recorded first is the one in use, even when two
  // loads race here; its handle keeps the name, every other view and
  // handle is let go.
  void *inUse = InterlockedCompareExchangePointer(
      const_cast<void **>(&header->inUse), view, nullptr);
  if (inUse == nullptr) return view + kHeaderBytes;
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return static_cast<char *>(inUse) + kHeaderBytes;
}
