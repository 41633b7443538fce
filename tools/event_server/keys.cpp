/*
 * Turns raw terminal bytes into keys and counts the repeats of a held one. DecodeKey takes one key
 * from the front of the input and reports its length, at least 1, so a caller steps through a
 * chunk by adding lengths. It keeps nothing between calls; the hold state lives in the caller's
 * HoldTracker, which NextRepeat updates on every arrival.
 */
#include "keys.h"

namespace {

constexpr char kEscape = '\x1b';
constexpr char kCtrlC = '\x03';
constexpr char kCtrlH = '\x08';
constexpr char kDelete = '\x7f';

// The bytes of a control sequence after "ESC [": parameters and
// intermediates run from 0x20 to 0x3f, one final byte from 0x40 to 0x7e.
bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7e; }

const char *ArrowButton(char final) {
  switch (final) {
  case 'A': return "KEY_UP";
  case 'B': return "KEY_DOWN";
  case 'C': return "KEY_RIGHT";
  case 'D': return "KEY_LEFT";
  default: return nullptr;
  }
}

Key Arrow(char final, size_t length) {
  Key key;
  key.length = length;
  if (const char *button = ArrowButton(final)) {
    key.action = KeyAction::kButton;
    key.button = button;
  }
  return key;
}

// Arrows come as "ESC [ A" or, in the terminal's application mode, as
// "ESC O A"; other sequences (function keys, modified keys) are skipped.
Key DecodeEscape(const char *data, size_t size) {
  // A lone ESC, or one before a byte other than O or [, takes one byte; what follows is decoded as
  // its own key.
  Key ignored;
  ignored.length = 1;
  if (size < 2) return ignored;
  if (data[1] == 'O') {
    if (size < 3) {
      ignored.length = size;
      return ignored;
    }
    return Arrow(data[2], 3);
  }
  if (data[1] != '[') return ignored;
  // Running on to the final byte keeps parameters from being read as keys: ESC [ 3 ~ takes 4 bytes
  // and is ignored, so its 3 sends no KEY_3.
  for (size_t i = 2; i < size; ++i)
    if (IsFinalByte(data[i])) return Arrow(data[i], i + 1);
  ignored.length = size;
  return ignored;
}

Key Button(const std::string &name) {
  Key key;
  key.action = KeyAction::kButton;
  key.button = name;
  key.length = 1;
  return key;
}

} // namespace

Key DecodeKey(const char *data, size_t size) {
  const char c = data[0];
  if (c == kEscape) return DecodeEscape(data, size);
  if (c == kCtrlC || c == 'q' || c == 'Q') {
    Key key;
    key.action = KeyAction::kQuit;
    key.length = 1;
    return key;
  }
  if (c == '\r' || c == '\n') return Button("KEY_OK");
  if (c == ' ') return Button("KEY_PLAY");
  if (c == kDelete || c == kCtrlH) return Button("KEY_BACK");
  if (c == '+') return Button("KEY_VOLUMEUP");
  if (c == '-') return Button("KEY_VOLUMEDOWN");
  if (c >= '0' && c <= '9') return Button(std::string("KEY_") + c);
  if (c >= 'a' && c <= 'z')
    return Button(std::string("KEY_") + static_cast<char>(c - 'a' + 'A'));
  if (c >= 'A' && c <= 'Z') return Button(std::string("KEY_") + c);
  Key key;
  key.length = 1;
  return key;
}

uint32_t NextRepeat(HoldTracker *tracker, const std::string &button,
                    int64_t nowMs) {
  // The window runs from the previous arrival, not the first press: one button at 0, 250 and 500
  // ms gives 0, 1, 2, and at 801 ms starts again at 0.
  const bool held = !tracker->button.empty() && tracker->button == button &&
                    nowMs - tracker->lastMs <= kAutoRepeatWindowMs;
  tracker->repeat = held ? tracker->repeat + 1 : 0;
  tracker->button = button;
  tracker->lastMs = nowMs;
  return tracker->repeat;
}
