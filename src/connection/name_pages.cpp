/*
 * Reserves address space for the names once; a failed reservation leaves text null, so a later
 * call tries again.
 */
#include "connection/name_pages.h"

#include "platform/platform.h"

namespace {

bool CommitPages(char *at, uint32_t bytes) {
  return PlatMemoryCommit(at, bytes);
}

} // namespace

bool OpenNameStore(NameStore &store) {
  if (store.text == nullptr) {
    store.text = static_cast<char *>(PlatMemoryReserve(kNameStoreBytes));
    store.commit = CommitPages;
  }
  return store.text != nullptr;
}
