// main() of the Wine test programs: loads the module named on the command
// line, then runs the tests.
#include <gtest/gtest.h>
#include <stdio.h>

#include "module_loader.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s MODULE-PATH [gtest options]\n", argv[0]);
    return 2;
  }
  if (!LoadModule(argv[1])) return 2;
  const int result = RUN_ALL_TESTS();
  UnloadModule();
  return result;
}
