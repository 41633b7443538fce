/*
 * Writes printf-style lines to stdout and stderr. Log stamps its lines with the time since gStart
 * and honours gQuiet, while PrintListening and PrintError look at neither.
 */
#include "log.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

// Set during static initialization too, so MillisSinceStart gives a real elapsed time even before
// StartClock has moved the mark.
Clock::time_point gStart = Clock::now();
bool gQuiet = false;

} // namespace

void StartClock() { gStart = Clock::now(); }

int64_t MillisSinceStart() {
  return std::chrono::duration_cast<Millis>(Clock::now() - gStart).count();
}

void SetQuiet(bool quiet) { gQuiet = quiet; }

void Log(const char *format, ...) {
  if (gQuiet) return;
  printf("%7lld ms  ", static_cast<long long>(MillisSinceStart()));
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}

void PrintListening(uint16_t port) {
  printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(port));
  fflush(stdout);
}

void PrintError(const char *format, ...) {
  fprintf(stderr, "rc-event-server: ");
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fprintf(stderr, "\n");
}

const char *Plural(size_t count, const char *one, const char *many) {
  return count == 1 ? one : many;
}
