#include "settings/setting_number.h"

bool ParseSettingNumber(const char *text, int32_t min, int32_t max,
                        int32_t *out) {
  const char *at = text;
  while (IsBlank(*at)) ++at;
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  // The magnitude of the most negative 32-bit value is one more than the
  // largest positive one; stopping there keeps the sum from overflowing.
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  const char *digits = at;
  while (*at >= '0' && *at <= '9') {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
    if (magnitude > limit) return false;
    ++at;
  }
  if (at == digits) return false;
  while (IsBlank(*at)) ++at;
  if (*at != '\0') return false;
  const int32_t value = negative ? static_cast<int32_t>(0 - magnitude)
                                 : static_cast<int32_t>(magnitude);
  if (value < min || value > max) return false;
  *out = value;
  return true;
}
