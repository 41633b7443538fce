// The replay tool's parts: the settings it is given, the sources of event
// lines (a recording, the event server tool's log, a live connection), the
// posts the module makes, the watch on presses told by their length and
// their end, and the gaps of a recording.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "connection/press_delivery.h"
#include "presses/dispatch.h"

// Settings, as key=value pairs of the module's section; the tool's side of
// the profile calls reads them, so LoadSettings reads them as the module
// would read the host's INI file.
void SetReplayKey(const std::string &key, const std::string &value);
// Reads the [QuorvelClient] section of an INI file; false when unreadable.
bool ReadReplayIni(const char *path);
// The clock the module reads: the time of the line being judged.
void SetReplayNow(uint32_t ms);

// A post to the host's window: the stored name (the store keeps one copy
// of each name, so the pointer tells the names apart) and the clock then.
struct ReplayPost {
  const char *name;
  uint32_t time;
};
// No call of the module posts more than three names (a press's end, its
// release, the line's own); the rest of a longer run is counted.
static const uint32_t kReplayPostSlots = 16;
struct ReplayPosts {
  uint32_t count;
  uint32_t lost;
  ReplayPost post[kReplayPostSlots];
};
// The posts since the last call, in order; the record is emptied.
void TakeReplayPosts(ReplayPosts *out);

// One input item.
enum ItemKind { kItemEvent, kItemNewConnection, kItemConnectionEnd, kItemEnd };
struct Item {
  ItemKind kind;
  uint32_t time;
  std::string line; // an event line, without its line feed
};

// Lines of "<ms> <event line>" (a recording), or the event server tool's
// own log ("<ms> ms  sent BUTTON repeat RR to N clients", "remote is now
// NAME", "client connected", and the lines that say no client is left:
// "client disconnected (0 now)", "dropped N connections", "closed N
// connections and stopped"); '#' starts a comment. Lines of neither kind
// are counted and reported on stderr. The end of the file is the end of
// the recording, not of the connection.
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
// this machine's clock, until the server closes (the connection's end) or
// seconds have passed (the recording's end).
class StatusSource {
public:
  // False (with a message on stderr) when the server cannot be reached.
  bool Open(const char *hostPort, uint32_t seconds);
  Item Next();
  ~StatusSource();

private:
  int fd_ = -1;
  uint64_t startMs_ = 0;
  uint64_t endMs_ = 0;
  std::string pending_;
  bool first_ = true;
  bool closed_ = false; // the server ended the connection
};

// The module's press of a button with hold rules, watched from outside:
// every call into the module goes through here, which prints each post
// that no line's pass shows (a long name, a short press's name, a release)
// where it happens, and a line for each press when it ends: its lines, its
// length, what it posted and why it ended.
struct PressWatch {
  ButtonOutput *output;
  RcClient *client;
  ConnectionPresses *connection;
  // The press under way, as the tool counts it.
  uint32_t lines;
  uint32_t linePosts; // its lines that passed and posted its own name
  bool shortPosted, longPosted, releasePosted;
  // For the summary: presses ended, and the names they posted apart from
  // their lines' own.
  uint32_t presses, shorts, longs, releases;
};

// Meets every deadline up to until, each at its own time, as the module's
// worker meets them in its wait; with recordingOver, all that are left
// (the server silent after the recording's end).
void MeetDeadlines(PressWatch &watch, uint32_t until, bool recordingOver);
// The module's dispatch of a line at now; what the line's end of a press
// posted is printed first.
Dispatched WatchDispatch(PressWatch &watch, const EventLine &line,
                         uint32_t now);
// The connection ended at now: so does its press.
void WatchConnectionEnd(PressWatch &watch, uint32_t now);

// The gaps between the lines of each button's presses, for picking
// ReleaseGapFirst, ReleaseGap and LongPress. A press here is a run of one
// button's lines, heard by the Remotes setting, split by a line of another
// button, by kRearmGapMs without a line, by the connection's end, and, on
// a connection that shows a repeat count above 0 anywhere, by a line of
// count 0 (the remote's own word on a new press, whatever
// NewPressFromCount says). So a connection's lines are kept until it ends.
struct ButtonGaps {
  std::vector<uint32_t> lengths; // first line to last line, one a press
  std::vector<uint32_t> firstRepeat;
  std::vector<uint32_t> repeat;
};
struct GapLineSeen {
  std::string button;
  uint32_t time;
  bool newByCount; // repeat count 0
};
struct GapTable {
  std::map<std::string, ButtonGaps> buttons;
  std::vector<GapLineSeen> connection; // the lines of the connection
  bool countSeen;
};
void GapLine(GapTable &table, const PressOptions &press, const EventLine &line,
             uint32_t time);
void GapConnectionEnd(GapTable &table);
void PrintGaps(GapTable &table, const PressOptions &press);
