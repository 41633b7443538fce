// The one rule for a number in the settings file, for every key that holds
// one: a value the rule does not take is as if the key were absent.
#pragma once

#include <stdint.h>

// The blanks that may stand around a value's text.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes text that is, after optional blanks, an optional sign and decimal
// digits only (blanks may follow), whose value fits 32 bits signed and lies
// within min to max. Anything else (no digits, "12ab", "0x10", a value past
// 32 bits, one out of range) gives false with *out untouched.
bool ParseSettingNumber(const char *text, int32_t min, int32_t max,
                        int32_t *out);
