// main() of the Wine test programs: loads the module named on the command
// line, then runs the tests. Started with kWindowChildFlag, a program is
// instead the child process whose window some tests hand to the module.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "foreign_window.h"
#include "module_loader.h"

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], kWindowChildFlag) == 0)
    return RunWindowChild();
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
