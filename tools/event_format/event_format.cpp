/*
 * Builds the text line for one button event and the matching log line, and tests whether a word
 * can go into them. Both lines write the repeat count through Hex, so they show it alike.
 * FormatEventLine inserts its words unchecked: a space inside a name would shift the fields after
 * it, which is what IsPlainWord tells beforehand.
 */
#include "event_format.h"

#include <stdio.h>

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

constexpr int kCodeDigits = 16;
constexpr int kBitsPerDigit = 4;
constexpr uint32_t kDigitMask = 0xf;
constexpr int kRepeatMinDigits = 2;
constexpr unsigned char kDeleteCharacter = 0x7f;
const char kHexDigits[] = "0123456789abcdef";

// Lowercase hex with at least minDigits digits. Written by hand rather
// than with printf, whose 64-bit conversions differ between C runtimes.
std::string Hex(uint64_t value, int minDigits) {
  char digits[kCodeDigits];
  int first = kCodeDigits;
  // Digits fill the buffer from its end, lowest first, and the body runs once even for 0. With
  // minDigits 2, 0 gives 00 and 0x100 gives 100; minDigits above 16 would run past the buffer's
  // front.
  do {
    digits[--first] = kHexDigits[value & kDigitMask];
    value >>= kBitsPerDigit;
  } while (value != 0 || kCodeDigits - first < minDigits);
  return std::string(digits + first, digits + kCodeDigits);
}

} // namespace

uint64_t ButtonCode(const std::string &button) {
  uint64_t hash = kFnvOffsetBasis;
  for (const char c : button) {
    // Unsigned first: where char is signed, a byte such as 0xe9 would sign-extend and flip the
    // hash's upper bits too.
    hash ^= static_cast<uint8_t>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string FormatEventLine(const std::string &button, uint32_t repeat,
                            const std::string &remote) {
  return Hex(ButtonCode(button), kCodeDigits) + " " +
         Hex(repeat, kRepeatMinDigits) + " " + button + " " + remote + "\n";
}

bool IsPlainWord(const std::string &word) {
  if (word.empty()) return false;
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == kDeleteCharacter) return false;
  }
  return true;
}

std::string FormatSentLog(const std::string &button, uint32_t repeat,
                          size_t clients) {
  return "sent " + button + " repeat " + Hex(repeat, kRepeatMinDigits) +
         " to " + std::to_string(clients) +
         (clients == 1 ? " client" : " clients");
}
