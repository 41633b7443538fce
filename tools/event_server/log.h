// The server's clock and its log: one line per action on stdout, stamped
// with the milliseconds since start and flushed at once, because stdout is
// often a pipe to a script or a test that waits for a line.
#pragma once

#include <stdint.h>

#include <chrono>

// The printf checks for Log and PrintError: on MinGW those of its own C99
// printf family (__USE_MINGW_ANSI_STDIO, set by the build), elsewhere the
// C library's.
#ifdef __MINGW_PRINTF_FORMAT
#define LOG_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define LOG_PRINTF_FORMAT printf
#endif

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Marks the start of the run; the log counts from here.
void StartClock();
int64_t MillisSinceStart();

// --quiet silences Log; the listening line and errors still appear.
void SetQuiet(bool quiet);

// One stamped log line, printf style, without the line feed.
void Log(const char *format, ...)
    __attribute__((format(LOG_PRINTF_FORMAT, 1, 2)));

// "listening on 127.0.0.1:PORT", unstamped and printed even when quiet:
// scripts and tests read the port from it.
void PrintListening(uint16_t port);

// "rc-event-server: ..." on stderr.
void PrintError(const char *format, ...)
    __attribute__((format(LOG_PRINTF_FORMAT, 1, 2)));

// "1 client", "2 clients": the counts in the log read as sentences.
const char *Plural(size_t count, const char *one, const char *many);
