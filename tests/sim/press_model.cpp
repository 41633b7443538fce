// The model's calls and its line reader: what a load, a client and a
// connection begin and end, and how the server's bytes become lines.
#include "press_model.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "model_rules.h"

namespace model {

PressModel::PressModel(PostOracle oracle, void *context)
    : oracle_(oracle), oracleContext_(context) {
  Reload();
}

// "Each distinct button name is stored once per load of the module": a
// load begins the names, the post rate's bucket and the time rule's memory
// anew.
void PressModel::Reload() {
  lastButton_.clear();
  lastSeenAt_ = 0;
  firstRepeatNext_ = true;
  tenths_ = kBucketTenths;
  bucketStarted_ = false;
  stored_.clear();
  storedBytes_ = 0;
  committedBytes_ = 0;
  pageRequests = 0;
}

void PressModel::Start(const Options &options, const std::string &text) {
  running_ = true;
  press_ = Press();
  lastPressRules_.reset();
  agreedText_ = text;
  agreedSince_ = 0;
  PutInForce(options, text);
}

// "A press under way at a stop ends with nothing more posted."
void PressModel::Stop() {
  running_ = false;
  if (press_.active) lastPressRules_ = press_.rules;
  press_ = Press();
  partial_.clear();
  dropping_ = false;
}

void PressModel::Connect() {
  partial_.clear();
  dropping_ = false;
  countSeen_ = false;
}

// "A line is at most 4095 bytes before its line feed; a longer one ... is
// skipped, and the next line is read."
void PressModel::Bytes(const char *data, size_t length, uint64_t now) {
  while (length > 0) {
    const char *feed = static_cast<const char *>(memchr(data, '\n', length));
    const size_t part = feed != nullptr ? static_cast<size_t>(feed - data) : length;
    if (!dropping_) {
      if (partial_.size() + part > kLineMostBytes) {
        dropping_ = true;
        partial_.clear();
      } else {
        partial_.append(data, part);
      }
    }
    if (feed == nullptr) return;
    if (dropping_) {
      Note("(a line too long)", "skipped: longer than 4,095 bytes");
      dropping_ = false;
    } else {
      Line(partial_, now);
      partial_.clear();
    }
    data += part + 1;
    length -= part + 1;
  }
}

// "Release: ... also when the connection ends": what time decided by the
// end comes first, then the press under way ends at that moment.
void PressModel::ConnectionEnd(uint64_t now) {
  Advance(now);
  if (press_.active) EndPress(now, now, true);
  partial_.clear();
  dropping_ = false;
}

// "<code hex> <repeat count hex> <button> <remote>, read as the C format
// "%llx %x %s %[^\n]" reads them ... a CR before the line feed is not part
// of it [the remote]." Only the lines of the remotes listed are taken.
void PressModel::Line(const std::string &text, uint64_t now) {
  if (!running_) return;
  unsigned long long code = 0;
  unsigned count = 0;
  char button[kLineMostBytes + 1], remote[kLineMostBytes + 1];
  if (sscanf(text.c_str(), "%llx %x %4095s %4095[^\n]", &code, &count, button,
             remote) != 4) {
    Note(text, "skipped: its fields do not convert");
    return;
  }
  size_t remoteLength = strlen(remote);
  if (remoteLength > 0 && remote[remoteLength - 1] == '\r') remote[--remoteLength] = 0;
  // "NewPressFromCount ... only once the connection has shown a count
  // above 0": any line that reads shows the server counting.
  const bool newPress =
      options_->newPressFromCount && countSeen_ && count == 0;
  if (count > 0) countSeen_ = true;
  const std::vector<std::string> &remotes = options_->remotes;
  if (!remotes.empty()) {
    bool listed = false;
    for (const std::string &r : remotes)
      if (r.size() == remoteLength && memcmp(r.data(), remote, remoteLength) == 0)
        listed = true;
    if (!listed) {
      Note(text, "not taken: a remote not listed");
      return;
    }
  }
  ++lines;
  // What time decided up to this line comes before it.
  Advance(now);
  const std::string name(button);
  const bool ofPress = press_.active && press_.button == name && !newPress;
  const Options &rules = ofPress ? *press_.rules : *options_;
  // "Its lines take no part in the time rule's verdicts, but each counts
  // as that button seen last, at its time."
  if (rules.longPressOf.count(name) != 0) {
    SeenLast(name, now, true);
    PressLine(name, newPress, now);
    Note(text, "a long-press line");
    return;
  }
  const bool passes = TimeRulePasses(name, count, newPress, now);
  if (HasHoldRules(rules, name) || press_.active)
    PressLine(name, newPress, now);
  Note(text, passes ? "passes" : "held back by the time rule");
  if (!passes) return;
  if (Post(name, now, true, false, false, now, "") && press_.active)
    press_.taken = true;
}

} // namespace model
