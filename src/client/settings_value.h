// The settings as one value: everything read from the module's section of
// the host's INI file, made whole by one loader (settings/settings_store)
// and replaced whole. While a client runs, the value in force is its
// worker's alone; the options dialog reads the copy the worker publishes
// (PublishedSettings below), never the value itself.
#pragma once

#include <atomic>
#include <stdint.h>
#include <string.h>

#include "client/client_sizes.h"
#include "client/press_options.h"
#include "platform/platform.h"
#include "trace/trace.h"

// The most entries Host may list; the entries after them are left out.
static const uint32_t kServersMax = 8;

// The servers a client connects to, in the order they are preferred, as
// chosen from Host and Port (a value that gives none means its default):
// each entry a literal address or a name, and its port. The entries' hosts
// lie one after another in host, each with its NUL, so that host is the
// first entry's and port its port. A server with count 0 is the one entry
// host and port (as a test writes one by hand).
struct ServerSpec {
  char host[kHostSize];
  uint16_t port;
  uint32_t count;
  uint8_t hostAt[kServersMax];
  uint16_t ports[kServersMax];
  // FailBack=0: connected to a later entry, the connection stays there.
  bool stay;
};

inline uint32_t ServerCount(const ServerSpec &server) {
  return server.count == 0 ? 1 : server.count;
}
inline const char *ServerHost(const ServerSpec &server, uint32_t entry) {
  return server.count == 0 ? server.host : server.host + server.hostAt[entry];
}
inline uint16_t ServerPort(const ServerSpec &server, uint32_t entry) {
  return server.count == 0 ? server.port : server.ports[entry];
}

struct Settings {
  // Host and Port as stored, which the options dialog shows.
  char host[kHostSize];
  int32_t port;
  // Host was longer than it is read (kHostSize - 1 characters), and the
  // cut lands inside its last entry, which is then left out.
  bool hostCut;
  // FailBack: 1, the earlier entries of the list are tried again while
  // connected to a later one; 0, the connection stays.
  int32_t failBack;
  ServerSpec server;
  // Delay1 and Delay2 in ms; a negative one holds back every repeat.
  int32_t delay1;
  int32_t delay2;
  // NewPressFromCount, Remotes, NoRepeat, the per-button delays and the
  // hold keys.
  PressOptions press;
  // Trace (UTF-16): empty, no trace. Counts from a start only.
  PlatWideChar tracePath[kTracePathSize];
  // What was ignored, for the trace.
  SettingsNotes notes;
};

// The value in force as the worker publishes it for the options dialog on
// the host's thread: one writer, one reader, no lock. The sequence is odd
// while a write is under way; every word is an atomic, so the reader's copy
// races with nothing, and a copy overlapped by a write is tried again.
// Written at the start (before the worker runs) and at each change put in
// force, never per line.
static const uint32_t kSettingsWords = (sizeof(Settings) + 3) / 4;
struct PublishedSettings {
  std::atomic<uint32_t> sequence; // 0: nothing published yet
  std::atomic<uint32_t> words[kSettingsWords];
};

void PublishSettings(PublishedSettings &board, const Settings &value);
// Copies the value into out; false when nothing was published yet or
// writes kept overlapping the copy, and then out holds no whole value (the
// reader copies into scratch of its own and keeps the value it had).
bool ReadPublishedSettings(const PublishedSettings &board, Settings *out);
