// What interactive mode makes of the bytes a terminal sends: which button
// a key is, and whether a key that comes again continues a hold.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

enum class KeyAction { kButton, kQuit, kIgnore };

struct Key {
  KeyAction action = KeyAction::kIgnore;
  std::string button; // for kButton
  size_t length = 0;  // bytes of the input this key took, at least 1
};

// Decodes the first key in data[0, size), size > 0. An escape sequence
// cut off by the end of the data is taken whole and ignored.
Key DecodeKey(const char *data, size_t size);

// A key that arrives again within this time of its previous arrival is
// the terminal's auto-repeat of a key held down.
constexpr int64_t kAutoRepeatWindowMs = 300;

struct HoldTracker {
  std::string button; // the button last sent, empty before the first
  int64_t lastMs = 0; // when its key last arrived
  uint32_t repeat = 0;
};

// The repeat count to send for button arriving at nowMs: 0 for a new
// press, one more than last time for a key still held.
uint32_t NextRepeat(HoldTracker *tracker, const std::string &button,
                    int64_t nowMs);
