// A module's button output as a newly loaded module has it, with a name
// store of its own in place of the process's.
#pragma once

#include "presses/dispatch.h"

struct TestOutput : ButtonOutput {
  NameStore store;
  TestOutput() : ButtonOutput(), store() { names = &store; }
};
