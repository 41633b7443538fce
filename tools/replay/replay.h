// Replays a recorded session through the module's own reader and filter.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "platform/platform.h"

// A recorded session: lines of "<milliseconds> <event line>", '#' comments.
class ReplaySource {
public:
  explicit ReplaySource(FILE *in) : in_(in) {}
  // Hands over the next event line (with its line feed) and moves the clock
  // to its time; 0 at the end of the recording.
  int32_t Next(char *buffer, int32_t capacity);
  void OnPosted(const char *name);
  // Prints the verdict on the line last handed over.
  void Flush();

  uint32_t now = 0;
  int events = 0;
  int passed = 0;
  int skipped = 0;  // lines the reader does not accept
  int badLines = 0; // lines of the recording without a time

private:
  FILE *in_;
  int lineNumber_ = 0;
  bool pending_ = false;
  bool pendingPassed_ = false;
  bool pendingValid_ = false;
  uint32_t lastPassedAt_ = 0;
  bool anyPassed_ = false;
  char line_[4096] = {};
  char name_[4096] = {};
};

void SetReplaySource(ReplaySource *source);
