// One line of the event server's protocol, parsed in place.
#pragma once

#include <stdint.h>

// The four fields, read exactly as the formatted-input conversion
// "%" SCNx64 " %x %s %[^\n]" reads them. The button points into the parsed
// text and is not NUL-terminated; the remote name starts at remote and runs
// to the end of the text or its first NUL (RemoteLength gives it).
struct EventLine {
  uint64_t code;        // parsed, not used
  uint32_t repeatCount; // parsed, not used: repeats are judged by time
  const char *button;
  uint32_t buttonLength;
  const char *remote; // parsed, not used
};

// Parses the length bytes at text (a line without its line feed). As with
// a C string, a NUL byte ends the text early. Returns true only when all
// four fields convert.
bool ParseEventLine(const char *text, uint32_t length, EventLine *line);

// Length of the remote name of a line parsed from text[0, length).
uint32_t RemoteLength(const EventLine &line, const char *text, uint32_t length);
