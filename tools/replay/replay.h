// The replay tool's parts: the settings it is given, the sources of event
// lines (a recording, the event server tool's log, a live connection), and
// the judge that puts each line through the module's own press rules and
// time rule and says why it passes or is dropped.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

// Settings, as key=value pairs of the module's section; the tool's side of
// the profile calls reads them, so LoadSettings reads them as the module
// would read the host's INI file.
void SetReplayKey(const std::string &key, const std::string &value);
// Reads the [QuorvelClient] section of an INI file; false when unreadable.
bool ReadReplayIni(const char *path);
// The clock the module reads: the time of the line being judged.
void SetReplayNow(uint32_t ms);

// One input item.
enum ItemKind { kItemEvent, kItemNewConnection, kItemEnd };
struct Item {
  ItemKind kind;
  uint32_t time;
  std::string line; // an event line, without its line feed
};

// Lines of "<ms> <event line>" (a recording), or the event server tool's
// own log ("<ms> ms  sent BUTTON repeat RR to N clients", "remote is now
// NAME", "client connected"); '#' starts a comment. Lines of neither kind
// are counted and reported on stderr.
class TextSource {
public:
  TextSource(FILE *in, const std::string &remote) : in_(in), remote_(remote) {}
  Item Next();
  int badLines = 0;

private:
  FILE *in_;
  std::string remote_;
  int lineNumber_ = 0;
};

// A live connection to an event server: every line as it comes, timed by
// this machine's clock, until the server closes or seconds have passed.
class LiveSource {
public:
  // False (with a message on stderr) when the server cannot be reached.
  bool Open(const char *hostPort, uint32_t seconds);
  Item Next();
  ~LiveSource();

private:
  int fd_ = -1;
  uint64_t startMs_ = 0;
  uint64_t endMs_ = 0;
  std::string pending_;
  bool first_ = true;
};
