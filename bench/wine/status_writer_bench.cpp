// Map: the status record's writer alone, as the module's code is built
// (the module's own library, for size), under Wine: lines of a few names
// in turn put through StatusAddLine as a dialog's line path puts them, the
// fastest of a few rounds, in ns a line. Beside the floods of the dialog's
// part of lifecycle_bench this is the writer's own cost, without the
// receives and the machine's noise around it.
#include "client/client_sizes.h"
#include "client/status_record.h"
#include "presses/repeat_filter.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

const char *const kNames[] = {"KEY_F1", "KEY_F2", "KEY_F3", "KEY_F4"};
const int kNameCount = sizeof kNames / sizeof kNames[0];
const char kRemote[] = "bench-remote";
// Lines laid out as a receive holds them: one every kLineBytes bytes of a
// buffer of the module's receive size.
const uint32_t kLineBytes = 32;
const uint32_t kBufferLines = kReceiveBufferSize / kLineBytes;
const int kLines = 2000000;
const int kRounds = 15;
const uint32_t kGapMs = 500;
const uint32_t kGapRepeatMs = 150;
const double kNsPerSecond = 1e9;

StatusRecord gRecord;
char gBuffer[kLineBytes * kBufferLines];

// The fastest round's time a line for names names in turn (1: one press).
double NsPerLine(int names) {
  for (uint32_t i = 0; i < kBufferLines; ++i)
    memcpy(gBuffer + kLineBytes * i, kNames[i % names], strlen(kNames[0]));
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  double fastest = 0.0;
  for (int round = 0; round < kRounds; ++round) {
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kLines; ++i) {
      const StatusLine line = {gBuffer + kLineBytes * (i % kBufferLines),
                               static_cast<uint32_t>(strlen(kNames[0])),
                               kRemote,
                               sizeof kRemote - 1,
                               static_cast<uint32_t>(i / names),
                               kPassDelayOver,
                               kStatusOverRate,
                               false,
                               false,
                               true,
                               kGapMs,
                               kGapRepeatMs};
      StatusAddLine(gRecord, line, static_cast<uint32_t>(i));
    }
    QueryPerformanceCounter(&end);
    const double ns = static_cast<double>(end.QuadPart - start.QuadPart) *
                      kNsPerSecond / static_cast<double>(frequency.QuadPart) /
                      kLines;
    if (round == 0 || ns < fastest) fastest = ns;
  }
  return fastest;
}

} // namespace

int main() {
  printf("status record writer, ns a line (fastest of %d rounds of %d "
         "lines):\n", kRounds, kLines);
  printf("  %d names in turn (a press a line): %.2f\n", kNameCount,
         NsPerLine(kNameCount));
  printf("  one name (one press): %.2f\n", NsPerLine(1));
  return 0;
}
