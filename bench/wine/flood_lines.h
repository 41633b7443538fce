// What the floods of the benchmark share: a send's worth of button lines
// over a few names of one length, and the lines the module read, from its
// trace's last "stopped: N lines read" line.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host_files.h"
#include "test_server.h"

// About 64 KiB a send; names of one length give lines of one length.
const int kFloodBufferLines = 2048;
const char *const kFloodNames[] = {"KEY_F1", "KEY_F2", "KEY_F3", "KEY_F4"};
const int kFloodNameCount = sizeof kFloodNames / sizeof kFloodNames[0];

// kFloodBufferLines lines, the first names of kFloodNames in turn.
inline std::string FloodBuffer(int names) {
  std::string buffer;
  for (int i = 0; i < kFloodBufferLines; ++i)
    buffer += TestServer::ButtonLine(kFloodNames[i % names]);
  return buffer;
}

inline uint64_t LinesReadInTrace(const std::string &tracePath) {
  const char kStoppedLine[] = "stopped: ";
  const int kDecimalBase = 10;
  const std::string text = ReadFileText(tracePath);
  const size_t at = text.rfind(kStoppedLine);
  if (at == std::string::npos) return 0;
  return strtoull(text.c_str() + at + strlen(kStoppedLine), nullptr,
                  kDecimalBase);
}
