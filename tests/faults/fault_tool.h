// What the fault tests' small native servers share: their exit codes, the
// port bound and poll slice, a stop on SIGINT or SIGTERM, a monotonic
// clock and a strict number reader.
#pragma once

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

namespace fault_tool {

const int kExitOk = 0;
const int kExitFailure = 1;
const int kExitUsage = 2;

const unsigned kMaxPort = 65535;
// A poll wakes at least this often, so a signal or the deadline is seen.
const int kPollMs = 100;

inline volatile sig_atomic_t &StopFlag() {
  static volatile sig_atomic_t stop = 0;
  return stop;
}

// SIGINT and SIGTERM end the server's loop (Stopped), not the process.
inline void StopOnSignals() {
  signal(SIGINT, [](int) { StopFlag() = 1; });
  signal(SIGTERM, [](int) { StopFlag() = 1; });
}

inline bool Stopped() { return StopFlag() != 0; }

inline double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Decimal digits only, at most limit.
inline bool ParseNumber(const char *text, unsigned limit, unsigned *value) {
  char *end = nullptr;
  errno = 0;
  const unsigned long parsed = strtoul(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || parsed > limit ||
      text[0] == '-')
    return false;
  *value = static_cast<unsigned>(parsed);
  return true;
}

} // namespace fault_tool
