// The rules' edges as the world hits them: the server aims lines at them
// on purpose (sim_server.cpp), and this file counts, line by line as the
// worker's bytes are fed to the model, each line that lands on one
// exactly. What counts is decided from what the model and the world know
// when the line is fed: the model's own moments (the button last passed,
// its delay's end, the press's deadline and long-press tie) before it
// takes the line, and the line's own bytes.
//
// Map: the edges' names; a line's button and remote; one line's edges; the
// bytes fed line by line; the deadline at a wake; the connection's end.
#include <string.h>

#include <algorithm>

#include "sim_world.h"

namespace sim {

const char *const kEdgeNames[kEdgeCount] = {
    "a line of the button last passed 10 s after its pass (the re-arm)",
    "the same a millisecond before the re-arm",
    "a line of the button last passed in the millisecond its delay ends",
    "the same a millisecond before its delay ends",
    "a delay that ends on its press's deadline (a delay equal to the gap)",
    "a repeat whose gap ends in the millisecond of the long-press time",
    "a line on a press's deadline",
    "a line a millisecond before a press's deadline",
    "the connection's end on a press's deadline",
    "the connection's end 1 to 3 ms before a press's deadline",
    "a line of 4,095 bytes (taken)",
    "a line of 4,096 bytes (dropped)",
    "the name store's last places taken (a server's new name refused)",
};

namespace {

// README's numbers, as the server's script aims at them.
const uint64_t kRearmMs = 10000;
const uint64_t kEarliestEndMs = 3; // a fault this far before a deadline
const size_t kLongestLine = 4095;
// An event line's code, count, button and remote fit in this many bytes
// whenever its button can be one the rules time (the world's names).
const size_t kHeadBytes = 160;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The button and the remote of an event line's first bytes, as the
// format's fields fall (false: fewer than four fields).
bool Fields(const std::string &line, std::string *button, std::string *remote) {
  size_t at = 0;
  const size_t n = line.size();
  for (int field = 0; field < 2; ++field) {
    while (at < n && Blank(line[at])) ++at;
    if (at == n) return false;
    while (at < n && !Blank(line[at])) ++at;
  }
  while (at < n && Blank(line[at])) ++at;
  const size_t from = at;
  while (at < n && !Blank(line[at])) ++at;
  if (at == from) return false;
  button->assign(line, from, at - from);
  while (at < n && Blank(line[at])) ++at;
  if (at == n) return false;
  remote->assign(line, at, std::string::npos);
  if (!remote->empty() && remote->back() == '\r') remote->pop_back();
  return true;
}

// Whether the line is one of the button the model passed last, from a
// remote the rules in force hear.
bool OfButton(const World &w, const std::string &line, const std::string &last) {
  std::string button, remote;
  if (!Fields(line, &button, &remote) || button != last) return false;
  const std::vector<std::string> &heard = w.model.options().remotes;
  if (heard.empty()) return true;
  for (const std::string &r : heard)
    if (r == remote) return true;
  return false;
}

void Hit(World &w, Edge edge) { ++w.edges.hits[edge]; }

// A deadline at the tick at that the worker's wake in that very tick
// decided before the line came (the time's decision taken first).
bool WokeFor(const World &w, uint64_t at) {
  return w.edges.wakeTick == at && w.edges.wakeDeadline == at;
}

// A whole line of length bytes (before its line feed), about to be fed
// at the tick at.
void LineEdges(World &w, size_t length, uint64_t at) {
  if (length == kLongestLine) Hit(w, kEdgeLine4095);
  if (length == kLongestLine + 1) Hit(w, kEdgeLine4096);
  const model::PressModel &m = w.model;
  uint64_t deadline = 0;
  const bool pressed = m.NextDeadline(&deadline);
  const bool onDeadline = (pressed && deadline == at) || WokeFor(w, at);
  if (onDeadline) Hit(w, kEdgeLineOnDeadline);
  if (pressed && deadline == at + 1) Hit(w, kEdgeLineBeforeDeadline);
  std::string last;
  uint64_t passedAt = 0, delayEnd = 0, tieAt = 0;
  if (!m.LastPass(&last, &passedAt)) return;
  const bool delayed = m.DelayEdge(last, &delayEnd);
  const bool tie = m.LongTie(&tieAt);
  const bool rearm = at == passedAt + kRearmMs || at + 1 == passedAt + kRearmMs;
  const bool delay = delayed && (at == delayEnd || at + 1 == delayEnd);
  // The line's own bytes decide only when its time is at one of them.
  if (!rearm && !delay && !(tie && at == tieAt)) return;
  if (!OfButton(w, w.edges.head, last)) return;
  if (at == passedAt + kRearmMs) Hit(w, kEdgeRearm);
  if (at + 1 == passedAt + kRearmMs) Hit(w, kEdgeRearmBefore);
  if (delayed && at == delayEnd) Hit(w, kEdgeDelay);
  if (delayed && at + 1 == delayEnd) Hit(w, kEdgeDelayBefore);
  if (delayed && at == delayEnd && onDeadline) Hit(w, kEdgeDelayOnDeadline);
  if (tie && at == tieAt) Hit(w, kEdgeLongTie);
}

} // namespace

void FeedModel(World &w, const char *data, size_t length, uint64_t at) {
  EdgeCounts &e = w.edges;
  // A line begun on another connection is not this one's: the model drops
  // it with that connection.
  if (e.stream != w.mainStream) {
    e.stream = w.mainStream;
    e.lineBytes = 0;
    e.head.clear();
  }
  size_t from = 0;
  while (from < length) {
    const void *found = memchr(data + from, '\n', length - from);
    const size_t end = found != nullptr
                           ? static_cast<size_t>(static_cast<const char *>(found) - data)
                           : length;
    if (e.head.size() < kHeadBytes)
      e.head.append(data + from, std::min(end - from, kHeadBytes - e.head.size()));
    e.lineBytes += end - from;
    if (found == nullptr) {
      w.model.Bytes(data + from, length - from, at);
      return;
    }
    LineEdges(w, e.lineBytes, at);
    const uint64_t refused = w.model.namesRefused, pages = w.model.pageRequests;
    w.model.Bytes(data + from, end + 1 - from, at);
    // Refused without asking for a page: the server's part of the store is
    // full (counted once per load).
    if (w.model.namesRefused != refused && w.model.pageRequests == pages &&
        e.storeFullLoad != w.load) {
      e.storeFullLoad = w.load;
      Hit(w, kEdgeStoreFull);
    }
    e.lineBytes = 0;
    e.head.clear();
    from = end + 1;
  }
}

void NoteWakeDeadline(World &w) {
  uint64_t deadline = 0;
  w.edges.wakeTick = w.Tick64();
  w.edges.wakeDeadline = w.model.NextDeadline(&deadline) ? deadline : kNever;
}

void CountEndEdges(World &w, uint64_t at) {
  uint64_t deadline = 0;
  const bool pressed = w.model.NextDeadline(&deadline);
  if ((pressed && deadline == at) || WokeFor(w, at)) Hit(w, kEdgeEndOnDeadline);
  if (!pressed) return;
  if (deadline > at && deadline - at <= kEarliestEndMs) Hit(w, kEdgeEndBeforeDeadline);
}

} // namespace sim
