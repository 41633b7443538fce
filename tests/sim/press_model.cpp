// Map: the numbers the rules name; start and stop; the settings read while
// running and a change put in force; the bytes cut into lines; one line
// (its remote, its press, the time rule); a post (the rate's bucket, the
// name store); a press's end and what time decides.
#include "press_model.h"

#include <inttypes.h>
#include <stdio.h>

namespace model {

namespace {

// README's numbers, written down again rather than taken from the code.
const size_t kLongestLine = 4095;      // bytes before the line feed
const uint64_t kRearmAfterMs = 10000;  // a gap this long: Delay1 again
const uint64_t kBucketTenths = 1000;   // a burst of 100 posts
const uint64_t kTenthsPerPost = 10;    // and 100 a second: a tenth a ms
const uint32_t kStoreNames = 2048, kStoreBytes = 64 * 1024;
const uint32_t kReservedNames = 128, kReservedBytes = 12 * 1024;
const uint32_t kStoreOverhead = 3; // a stored name's length and its NUL
const uint32_t kStorePageBytes = 4096; // the block is given a page at a time

} // namespace

PressModel::PressModel(PostOracle oracle, void *context)
    : oracle_(oracle), oracleContext_(context) {}

void PressModel::Start(const Options &options, const std::string &text) {
  running_ = true;
  settling_ = false;
  PutInForce(options, text);
}

// The whole change at once: a bad value keeps the one in force; every hold
// button's names are kept now, from the reserve.
void PressModel::PutInForce(const Options &options, const std::string &text) {
  auto next = std::make_shared<Options>(options);
  if (options.bad.count("Delay1")) next->delay1 = options_->delay1;
  if (options.bad.count("Delay2")) next->delay2 = options_->delay2;
  if (options.bad.count("Port")) next->port = options_->port;
  next->bad.clear();
  options_ = next;
  inForceText_ = text;
  settling_ = false;
  // A name that cannot be stored now is lost for these rules: its posts
  // are never made.
  auto keep = [&](const std::string &name) {
    if (!Keep(name, true)) next->holdNamesLost.insert(name);
  };
  for (const auto &entry : next->longPressOf) {
    keep(entry.first);
    keep(entry.first + next->longSuffix);
  }
  for (const std::string &button : next->release) {
    keep(button);
    keep(button + next->releaseSuffix);
  }
}

void PressModel::Reload() {
  lastButton_.clear();
  lastPassAt_ = 0;
  firstDelayPending_ = true;
  bucketTakenTenths_ = 0;
  bucketAt_ = 0;
  stored_.clear();
  storedBytes_ = committedBytes_ = 0;
  pageRequests = 0;
  lastPressRules_.reset();
}

bool PressModel::Read(const std::string &text, const Options &options,
                      ReadCause cause, uint64_t now) {
  if (text == inForceText_) {
    settling_ = false;
    return false;
  }
  const bool agrees = settling_ && text == pendingText_ &&
                      now - pendingSince_ >= kSettleMs;
  // The read after the watch's news comes once the file has settled.
  if (cause != ReadCause::kSettle || agrees) {
    PutInForce(options, text);
    return true;
  }
  // The first read of a change (or a read that differs from the last):
  // it applies once a read a settling time later agrees.
  settling_ = true;
  pendingText_ = text;
  pendingSince_ = now;
  return false;
}

void PressModel::Stop() {
  running_ = false;
  press_ = Press();
  pending_.clear();
}

void PressModel::Connect() {
  pending_.clear();
  dropping_ = false;
  countSeen_ = false;
  press_ = Press();
}

void PressModel::Bytes(const char *data, size_t length, uint64_t now) {
  for (size_t i = 0; i < length; ++i) {
    if (data[i] != '\n') {
      if (!dropping_) pending_ += data[i];
      if (pending_.size() > kLongestLine) {
        // Too long for any line: dropped up to its line feed.
        pending_.clear();
        dropping_ = true;
      }
      continue;
    }
    if (!dropping_) Line(pending_, now);
    pending_.clear();
    dropping_ = false;
  }
}

void PressModel::Line(const std::string &text, uint64_t now) {
  ++lines;
  if (!running_) return;
  // The C library's own reading of the format; a NUL ends the text.
  uint64_t code = 0;
  unsigned count = 0;
  static char button[kLongestLine + 1], remote[kLongestLine + 1];
  if (sscanf(text.c_str(), "%" SCNx64 " %x %4095s %4095[^\n]", &code, &count,
             button, remote) != 4) {
    Note(text, "not an event line");
    return;
  }
  // Any line of the connection shows whether its server counts repeats.
  if (count > 0) countSeen_ = true;
  std::string remoteName = remote;
  if (!remoteName.empty() && remoteName.back() == '\r') remoteName.pop_back();
  const Options &o = *options_;
  if (!o.remotes.empty()) {
    bool heard = false;
    for (const std::string &r : o.remotes) heard |= r == remoteName;
    // Not heard: it neither starts nor ends a press, and never passes.
    if (!heard) {
      Note(text, "another remote");
      return;
    }
  }
  const std::string name = button;
  const bool newPress = o.newPressFromCount && countSeen_ && count == 0;
  // A press under way goes on under the rules it began with, even when
  // the rules in force have none left.
  if (HasHoldRules() || press_.active) {
    Advance(now);
    if (press_.active && (newPress || press_.button != name)) EndPress(now);
    if (press_.active) {
      press_.lastLineAt = now;
      press_.repeated = true;
    } else if (IsLong(name) || IsRelease(name)) {
      press_ = Press();
      press_.active = true;
      press_.button = name;
      press_.startedAt = press_.lastLineAt = now;
      press_.rules = options_;
    }
    if (press_.active ? press_.rules->longPressOf.count(name) != 0
                      : IsLong(name)) {
      // Its press decides what it posts; the line is still the last
      // button seen, so the next other button passes as another one.
      lastButton_ = name;
      firstDelayPending_ = true;
      lastPassAt_ = now;
      Note(text, "a long-press button's line");
      return;
    }
  }
  if (o.noRepeat.count(name) && count > 0) {
    Note(text, "a no-repeat button's repeat");
    return;
  }
  if (!Judge(name, count, newPress, now)) {
    Note(text, "too soon");
    return;
  }
  Note(text, newPress ? "passes: a new press" : "passes");
  const bool accepted = Post(name, now, true, false, false, now);
  if (accepted && press_.active) press_.posted = true;
}

// The time rule: another button passes at once; the same one after
// Delay1 since it last passed, then after Delay2 each time; a gap of 10 s
// or more asks for Delay1 again; a new press (by its count) passes.
bool PressModel::Judge(const std::string &button, uint32_t, bool newPress,
                       uint64_t now) {
  if (button != lastButton_) {
    lastButton_ = button;
    firstDelayPending_ = true;
    lastPassAt_ = now;
    return true;
  }
  const uint64_t since = now - lastPassAt_;
  if (newPress) {
    firstDelayPending_ = true;
    lastPassAt_ = now;
    return true;
  }
  int32_t delay = firstDelayPending_ ? options_->delay1 : options_->delay2;
  const auto &own = firstDelayPending_ ? options_->delay1Of : options_->delay2Of;
  const auto found = own.find(button);
  if (found != own.end()) delay = found->second;
  // A negative delay is a huge one: its repeats never pass.
  const uint64_t limit = static_cast<uint32_t>(delay);
  if (since < limit) return false;
  firstDelayPending_ = since >= kRearmAfterMs;
  lastPassAt_ = now;
  return true;
}

bool PressModel::Keep(const std::string &name, bool generated) {
  if (stored_.count(name)) return true;
  const uint32_t names = kStoreNames - (generated ? 0 : kReservedNames);
  const uint32_t bytes = kStoreBytes - (generated ? 0 : kReservedBytes);
  const uint32_t need = static_cast<uint32_t>(name.size()) + kStoreOverhead;
  if (stored_.size() >= names || storedBytes_ + need > bytes) return false;
  // A name that ends past the pages given asks for the pages up to its
  // end; when the system refuses, it is not stored, and the next new name
  // asks again.
  if (storedBytes_ + need > committedBytes_) {
    if (oracles_.pageGiven != nullptr &&
        !oracles_.pageGiven(oracleContext_, pageRequests++, generated))
      return false;
    committedBytes_ = (storedBytes_ + need + kStorePageBytes - 1) /
                      kStorePageBytes * kStorePageBytes;
  }
  stored_.insert(name);
  storedBytes_ += need;
  return true;
}

bool PressModel::Post(const std::string &name, uint64_t now, bool counted,
                      bool generated, bool timed, uint64_t dueAt) {
  if (counted) {
    const uint64_t back = now - bucketAt_;
    bucketAt_ = now;
    bucketTakenTenths_ = back >= bucketTakenTenths_ ? 0 : bucketTakenTenths_ - back;
    if (bucketTakenTenths_ + kTenthsPerPost > kBucketTenths) return false;
    bucketTakenTenths_ += kTenthsPerPost;
  }
  if (!generated && !Keep(name, false)) {
    ++namesRefused;
    return false;
  }
  if (generated && press_.rules != nullptr &&
      press_.rules->holdNamesLost.count(name) != 0)
    return false;
  // A handle that now names another process's window gets no post at all.
  if (oracles_.reachesHost != nullptr && !oracles_.reachesHost(oracleContext_))
    return false;
  const bool accepted = oracle_(oracleContext_, attempts++, now);
  expected.push_back(Expected{name, accepted, timed, dueAt, counted, Owes(), ""});
  return accepted;
}

uint64_t PressModel::GapEnd() const {
  const Options &r = *press_.rules;
  return press_.lastLineAt + (press_.repeated ? r.gap : r.gapFirst);
}

// A long-press button not held long enough posts its own name (a post
// like a line's, within the rate); then a release button's release, once,
// when its press posted anything.
void PressModel::EndPress(uint64_t now) {
  const std::string button = press_.button;
  const Options &r = *press_.rules;
  if (r.longPressOf.count(button) && !press_.decided)
    press_.posted |= Post(button, now, true, true, true, now);
  if (r.release.count(button) && press_.posted) {
    // Outside the rate and a generated name: attempted unless the name
    // could not be kept or the handle names another process's window.
    const size_t before = expected.size();
    Post(button + r.releaseSuffix, now, false, true, true, now);
    if (expected.size() > before) {
      expected.back().owes.clear();
      expected.back().releases = button;
    } else {
      releasesNotMade.push_back(button);
    }
  }
  lastPressRules_ = press_.rules;
  press_ = Press();
}

uint32_t PressModel::Advance(uint64_t now) {
  uint32_t decided = 0;
  while (running_ && press_.active) {
    const uint64_t gapEnd = GapEnd();
    const Options &r = *press_.rules;
    if (r.longPressOf.count(press_.button) && !press_.decided) {
      const uint64_t longAt = press_.startedAt + r.longPressOf.at(press_.button);
      // Still held at its long-press time (its gap ends later).
      if (longAt <= now && longAt < gapEnd) {
        press_.decided = true;
        press_.posted |= Post(press_.button + r.longSuffix, now, false,
                              true, true, longAt);
        ++decided;
        continue;
      }
    }
    if (gapEnd > now) break;
    EndPress(now);
    ++decided;
  }
  return decided;
}

void PressModel::ConnectionEnd(uint64_t now) {
  if (!running_) return;
  Advance(now);
  if (press_.active) EndPress(now);
  Connect();
}

bool PressModel::NextDeadline(uint64_t *at) const {
  if (!running_ || !press_.active) return false;
  *at = GapEnd();
  const Options &r = *press_.rules;
  if (r.longPressOf.count(press_.button) && !press_.decided) {
    const uint64_t longAt = press_.startedAt + r.longPressOf.at(press_.button);
    if (longAt < *at) *at = longAt;
  }
  return true;
}

bool PressModel::LastPass(std::string *button, uint64_t *at) const {
  if (lastButton_.empty()) return false;
  *button = lastButton_;
  *at = lastPassAt_;
  return true;
}

bool PressModel::DelayEdge(const std::string &button, uint64_t *at) const {
  if (button != lastButton_) return false;
  const auto &own = firstDelayPending_ ? options_->delay1Of : options_->delay2Of;
  const auto found = own.find(button);
  const int32_t delay = found != own.end() ? found->second
                        : firstDelayPending_ ? options_->delay1
                                             : options_->delay2;
  if (delay < 0) return false;
  *at = lastPassAt_ + static_cast<uint64_t>(delay);
  return true;
}

bool PressModel::LongTie(uint64_t *lastRepeatAt) const {
  if (!running_ || !press_.active || press_.decided) return false;
  const auto found = press_.rules->longPressOf.find(press_.button);
  if (found == press_.rules->longPressOf.end()) return false;
  const uint64_t longAt = press_.startedAt + found->second;
  if (longAt < press_.rules->gap) return false;
  *lastRepeatAt = longAt - press_.rules->gap;
  return true;
}

// Under the rules in force, or those the press under way (or the last one)
// kept.
bool PressModel::IsGenerated(const std::string &name) const {
  for (const Options *o : {options_.get(), press_.rules.get(),
                           lastPressRules_.get()}) {
    if (o == nullptr) continue;
    for (const auto &entry : o->longPressOf)
      if (name == entry.first + o->longSuffix) return true;
    for (const std::string &button : o->release)
      if (name == button + o->releaseSuffix) return true;
  }
  return false;
}

} // namespace model
