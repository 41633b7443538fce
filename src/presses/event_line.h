// One line of the event server's protocol, parsed in place.
#pragma once

#include <stdint.h>

// The four fields, read exactly as the formatted-input conversion
// "%" SCNx64 " %x %s %[^\n]" reads them. The names point into the parsed
// text and are not NUL-terminated; the remote name runs to the end of the
// text or its first NUL.
struct EventLine {
  uint64_t code;        // parsed, not used
  uint32_t repeatCount; // 0 on a new press
  const char *button;
  uint32_t buttonLength;
  const char *remote;
  uint32_t remoteLength;
};

// Parses the length bytes at text (a line without its line feed). As with
// a C string, a NUL byte ends the text early. Returns true only when all
// four fields convert.
bool ParseEventLine(const char *text, uint32_t length, EventLine *line);
