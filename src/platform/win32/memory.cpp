// Win32 side of the seam: private memory for the life of the process, and
// blocks for a while that go back to the system whole.
//
// VirtualAlloc gives memory of this process alone: it has no name, so no
// other process can find it, open it or make it first, and nothing of it
// is kept where another process could read its address. A block reserved
// here is never released, as the host may read a posted name long after
// the module is gone; its pages are committed as they are needed.
#include <windows.h>

#include "platform/platform.h"

void *PlatMemoryReserve(uint32_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
}

bool PlatMemoryCommit(void *at, uint32_t size) {
  return VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void *PlatMemoryTake(uint32_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void PlatMemoryGive(void *block) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}
