// The stop request on POSIX: SIGINT and SIGTERM write a byte into a pipe
// whose read end the server's waits include (see stop_signal.h).
#include "stop_signal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
volatile sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) {
  gStopRequested = 1;
  const char byte = 's';
  // Nothing can be done in a handler if the pipe is full; one byte already
  // waiting is enough to wake the poll.
  const ssize_t ignored = write(gPipe[1], &byte, 1);
  (void)ignored;
}

bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

bool InstallStopSignals(std::string *error) {
  if (pipe(gPipe) != 0 || !MakeNonBlocking(gPipe[0]) ||
      !MakeNonBlocking(gPipe[1])) {
    *error = "the pipe: " + NetErrorText(errno);
    return false;
  }
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

NetSocket StopSignalSocket() { return gPipe[0]; }

bool StopRequested() { return gStopRequested != 0; }
