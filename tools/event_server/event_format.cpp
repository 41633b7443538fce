/*
 * Turns one button event into its text line, led by a hash of the button's name, and tests whether
 * a word fits that space-separated form.
 */
#include "event_format.h"

#include <inttypes.h>
#include <stdio.h>

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

} // namespace

uint64_t ButtonCode(const std::string &button) {
  uint64_t hash = kFnvOffsetBasis;
  for (const char c : button) {
    hash ^= static_cast<uint8_t>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string FormatEventLine(const std::string &button, uint32_t repeat,
                            const std::string &remote) {
  // The longest head takes 27 bytes: 16 code digits, a space, 8 repeat digits, a space and the
  // NUL.
  char head[48];
  snprintf(head, sizeof head, "%016" PRIx64 " %02" PRIx32 " ",
           ButtonCode(button), repeat);
  return head + button + " " + remote + "\n";
}

bool IsPlainWord(const std::string &word) {
  if (word.empty()) return false;
  for (const char c : word) {
    // Bytes from 0x80 up pass; as signed chars they would be negative and fail.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f) return false;
  }
  return true;
}
