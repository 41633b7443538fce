// A hand-written scanner for the event line format. It accepts exactly the
// lines that sscanf with "%" SCNx64 " %x %s %[^\n]" accepts (the fuzz target
// checks it against that call), but needs no scratch copies and does not
// depend on which C library the module is built with.
#include "presses/event_line.h"

#include <string.h>

namespace {

struct Cursor {
  const char *at;
  const char *end;
};

// One lookup per byte: the hex digit value (0-15), kSpace for the white
// space of the "C" locale as the conversions skip it, kEnd for the NUL that
// ends the text as it ends a C string, kOther for the rest.
const uint8_t kEnd = 0x20;
const uint8_t kSpace = 0x40;
const uint8_t kOther = 0x80;

struct CharTable {
  uint8_t kind[256];
  constexpr CharTable() : kind() {
    for (int c = 0; c < 256; ++c) kind[c] = kOther;
    for (int c = '0'; c <= '9'; ++c) kind[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) kind[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) kind[c] = static_cast<uint8_t>(c - 'A' + 10);
    const char spaces[] = " \t\n\v\f\r";
    for (int i = 0; spaces[i] != '\0'; ++i)
      kind[static_cast<uint8_t>(spaces[i])] = kSpace;
    kind[0] = kEnd;
  }
};
constexpr CharTable kChars;

inline uint8_t Kind(char c) { return kChars.kind[static_cast<uint8_t>(c)]; }
inline bool IsSpace(char c) { return Kind(c) == kSpace; }
inline bool AtEnd(const Cursor &in) { return in.at == in.end || *in.at == '\0'; }

void SkipSpace(Cursor &in) {
  while (in.at < in.end && IsSpace(*in.at)) ++in.at;
}

// One %x conversion: white space, an optional sign, an optional 0x prefix,
// hex digits. As in the C library, "0x" followed by no hex digit converts
// as 0 with the x consumed. Overflow wraps; the values are never used.
bool ScanHex(Cursor &in, uint64_t *value) {
  SkipSpace(in);
  bool negative = false;
  if (in.at < in.end && (*in.at == '+' || *in.at == '-')) {
    negative = *in.at == '-';
    ++in.at;
  }
  uint64_t result = 0;
  bool anyDigit = false;
  if (in.at < in.end && *in.at == '0') {
    anyDigit = true;
    ++in.at;
    if (in.at < in.end && (*in.at == 'x' || *in.at == 'X')) ++in.at;
  }
  for (uint8_t digit; in.at < in.end && (digit = Kind(*in.at)) < 16; ++in.at) {
    result = (result << 4) | digit;
    anyDigit = true;
  }
  if (!anyDigit) return false;
  *value = negative ? 0 - result : result;
  return true;
}

} // namespace

bool ParseEventLine(const char *text, uint32_t length, EventLine *line) {
  Cursor in = {text, text + length};
  uint64_t code = 0, repeat = 0;
  if (!ScanHex(in, &code)) return false;
  if (!ScanHex(in, &repeat)) return false;

  // %s: a run of non-white-space, at least one character.
  SkipSpace(in);
  const char *button = in.at;
  while (in.at < in.end && (Kind(*in.at) & (kSpace | kEnd)) == 0) ++in.at;
  if (in.at == button) return false;
  const char *buttonEnd = in.at;

  // " %[^\n]": white space, then the rest of the line, at least one byte.
  SkipSpace(in);
  if (AtEnd(in)) return false;

  line->code = code;
  line->repeatCount = static_cast<uint32_t>(repeat);
  line->button = button;
  line->buttonLength = static_cast<uint32_t>(buttonEnd - button);
  line->remote = in.at;
  const void *nul = memchr(in.at, '\0', static_cast<size_t>(in.end - in.at));
  const char *remoteEnd = nul ? static_cast<const char *>(nul) : in.end;
  line->remoteLength = static_cast<uint32_t>(remoteEnd - in.at);
  return true;
}
