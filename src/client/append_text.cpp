/*
 * Formats each piece over the NUL that strlen finds.
 */
#include "client/append_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void AppendText(char *out, size_t size, const char *format, ...) {
  const size_t used = strlen(out);
  // Seven characters fill size 8; past here size - used cannot wrap.
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  vsnprintf(out + used, size - used, format, args);
  va_end(args);
}
