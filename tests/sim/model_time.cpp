// The time rule, as README's repeat rule and the Delay keys state it: a
// line of the button seen last passes once the delay that judges it (Delay1
// for a first repeat or after a gap of 10 s, Delay2 otherwise) has gone by
// since its last pass, and the world aims its lines at the first moment
// from which one may.
#include "press_model.h"

#include <algorithm>

#include "model_rules.h"

namespace model {

namespace {

// "Delay1.<button>, Delay2.<button>: that button's own Delay1 or Delay2;
// other buttons keep the global ones."
int32_t DelayOf(const std::map<std::string, int32_t> &own, int32_t global,
                const std::string &button) {
  const auto it = own.find(button);
  return it != own.end() ? it->second : global;
}

} // namespace

// "The same button passes again only once Delay1 ms have gone by since it
// was last passed on, and after that every Delay2 ms; a gap of 10 s or
// more makes it wait Delay1 again." "A negative delay holds back every
// repeat."
int32_t PressModel::DelayAfter(const std::string &button, uint64_t since) const {
  return firstRepeatNext_ || since >= kRearmMs
             ? DelayOf(options_->delay1Of, options_->delay1, button)
             : DelayOf(options_->delay2Of, options_->delay2, button);
}

bool PressModel::Waited(const std::string &button, uint64_t now) const {
  const uint64_t since = now - lastSeenAt_;
  const int32_t delay = DelayAfter(button, since);
  return delay >= 0 && since >= static_cast<uint64_t>(delay);
}

// The first moment from which the button seen last may pass again: its
// delay after the last pass, or, past a Delay2 of 10 s or more (or a
// negative one), the re-arm's 10 s or Delay1 when that is longer.
bool PressModel::PassMoment(const std::string &button, uint64_t *at) const {
  if (button != lastButton_) return false;
  const int32_t delay = DelayAfter(button, 0);
  if (delay >= 0 && static_cast<uint64_t>(delay) < kRearmMs) {
    *at = lastSeenAt_ + static_cast<uint64_t>(delay);
    return true;
  }
  const int32_t delay1 = DelayAfter(button, kRearmMs);
  if (delay1 < 0) return false;
  *at = lastSeenAt_ + std::max(kRearmMs, static_cast<uint64_t>(delay1));
  return true;
}

// A line's verdict, and what a pass leaves for the next line.
bool PressModel::TimeRulePasses(const std::string &button, uint32_t count,
                                bool newPress, uint64_t now) {
  // "NewPressFromCount=1: a line with repeat count 0 is a new press and
  // passes at once, even within the delays; its repeats then wait Delay1
  // again, as a first press's do."
  if (newPress) {
    SeenLast(button, now, true);
    return true;
  }
  // "NoRepeat: button names whose repeats (count above 0) are never passed
  // on; their presses follow the other rules."
  if (count > 0 && options_->noRepeat.count(button) != 0) return false;
  // "A button other than the last one passed on passes at once."
  if (button != lastButton_) {
    SeenLast(button, now, true);
    return true;
  }
  if (!Waited(button, now)) return false;
  // A pass after a gap of 10 s is a first press again: its repeats wait
  // Delay1 from it (README's Delay1 row: only a tap "within 10 s" lets a
  // hold go at Delay2's pace at once).
  SeenLast(button, now, now - lastSeenAt_ >= kRearmMs);
  return true;
}

void PressModel::SeenLast(const std::string &button, uint64_t at,
                          bool firstRepeatNext) {
  if (button != lastButton_) lastButton_ = button;
  lastSeenAt_ = at;
  firstRepeatNext_ = firstRepeatNext;
}

bool PressModel::LastPass(std::string *button, uint64_t *at) const {
  if (lastButton_.empty()) return false;
  *button = lastButton_;
  *at = lastSeenAt_;
  return true;
}

bool PressModel::DelayEdge(const std::string &button, uint64_t *at) const {
  return PassMoment(button, at);
}

} // namespace model
