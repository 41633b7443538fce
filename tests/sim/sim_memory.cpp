// The client records at addresses of the world's own. The module seeds the
// spread of its fail-back's tries from the start's tick and its client
// record's address, which the heap gives anywhere (the system places it at
// random, and what came before moves it): so that one seed is one exact
// run, also within a run of many seeds, the simulation's link hands every
// calloc of a client record's size a slot of a region at a fixed address,
// the lowest slot free, and takes it back at its free; each seed's run
// begins with every slot free, as a fresh process would (a record the
// previous run's module kept is gone with it). Anything else, or a
// region that cannot be placed there (another build's memory layout), goes
// to the C library.
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "client/rc_client.h"

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void __real_free(void *block);

namespace {

// Far from where the system puts heaps, libraries and stacks.
const uintptr_t kRegionAt = 0x3f0000000000ull;
// More client records than are ever alive at once (the running client,
// one being stopped, the dialog's).
const size_t kSlots = 8;
const size_t kPage = 4096;
const size_t kSlotSize = (sizeof(RcClient) + kPage - 1) / kPage * kPage;

char *gRegion = nullptr;
bool gRegionTried = false;
bool gTaken[kSlots];

} // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  if (count != 1 || size != sizeof(RcClient)) return __real_calloc(count, size);
  if (!gRegionTried) {
    gRegionTried = true;
    void *region = mmap(reinterpret_cast<void *>(kRegionAt), kSlotSize * kSlots,
                        PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (region == reinterpret_cast<void *>(kRegionAt))
      gRegion = static_cast<char *>(region);
    else if (region != MAP_FAILED)
      munmap(region, kSlotSize * kSlots);
  }
  for (size_t i = 0; gRegion != nullptr && i < kSlots; ++i) {
    if (gTaken[i]) continue;
    gTaken[i] = true;
    memset(gRegion + i * kSlotSize, 0, kSlotSize);
    return gRegion + i * kSlotSize;
  }
  return __real_calloc(count, size);
}

extern "C" void __wrap_free(void *block) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  if (gRegion != nullptr && at >= kRegionAt && at < kRegionAt + kSlotSize * kSlots) {
    gTaken[(at - kRegionAt) / kSlotSize] = false;
    return;
  }
  __real_free(block);
}

namespace sim {

void FreshClientRegion() {
  for (bool &taken : gTaken) taken = false;
}

} // namespace sim
