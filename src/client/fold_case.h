// The one case-folding of the module: ASCII letters without case, as the
// profile API compares key names and the name system compares names.
#pragma once

#include <stdint.h>

inline char FoldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Whether the first length bytes of a and b are the same without case.
inline bool SameWithoutCase(const char *a, const char *b, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}
