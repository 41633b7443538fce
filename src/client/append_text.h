// Text built piece by piece into a fixed buffer, for the trace's change
// lines and the dialog's words alike: each piece is cut to what fits, and
// the buffer always ends in NUL.
#pragma once

#include <stddef.h>

// Appends the formatted text to what out (NUL-terminated, size bytes)
// holds, as far as it fits.
__attribute__((format(printf, 3, 4))) void AppendText(char *out, size_t size,
                                                      const char *format, ...);
