// Interactive mode is native-only: it reads the raw keys of a POSIX
// terminal (interactive.cpp). The Windows build plays scripts, and says so
// when asked for this mode.
#include "interactive.h"

bool CanRunInteractive(std::string *error) {
  *error = "--interactive is native-only (Linux); this build plays scripts "
           "(--script FILE)";
  return false;
}

int RunInteractive(Server *, const std::string &) { return 1; }
