// A module's button output as a newly loaded module has it after its
// first start: a name store of its own, with its block from the fake.
#pragma once

#include "connection/name_pages.h"
#include "connection/press_delivery.h"
#include "presses/dispatch.h"

struct TestOutput : ButtonOutput {
  NameStore store;
  TestOutput() : ButtonOutput(), store() {
    OpenNameStore(store);
    names = &store;
  }
  // Over a block the caller reuses, for a run of very many outputs (the
  // fuzzer's), which would otherwise reserve a block each.
  explicit TestOutput(char *text) : ButtonOutput(), store() {
    NameStoreOver(store, text);
    names = &store;
  }
};
