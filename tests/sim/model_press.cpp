// A press of a button with hold rules, as the LongPress, Release and
// ReleaseGap rows state it, by its moments: its end is the moment its last
// line's gap ends, its long-press moment its first line plus LongPress,
// and whichever comes first decides.
#include "press_model.h"

namespace model {

// "ReleaseGapFirst: a press has ended when no line of its button has come
// for this long while its first repeat has not come yet"; "ReleaseGap:
// the same after a repeat." A repeat is any line of the press after its
// first.
uint64_t PressModel::GapEnd() const {
  const Options &rules = *press_.rules;
  return press_.lastLineAt + (press_.repeated ? rules.gap : rules.gapFirst);
}

// "LongPress.<button>: ... one still held then [at its long-press time]
// posts <button>_LONG at that moment, and nothing more."
bool PressModel::LongMoment(uint64_t *at) const {
  if (!press_.active || press_.longPosted) return false;
  const auto it = press_.rules->longPressOf.find(press_.button);
  if (it == press_.rules->longPressOf.end()) return false;
  *at = press_.firstLineAt + it->second;
  return true;
}

// A line of a taken remote, told to the press: a line of another button,
// or one that is a new press by its count, ends the press under way at its
// time; a line of a button with hold rules begins one when none is under
// way; a line of the press's button is its repeat.
void PressModel::PressLine(const std::string &button, bool newPress,
                           uint64_t now) {
  if (press_.active && (press_.button != button || newPress))
    EndPress(now, now, false);
  if (press_.active) {
    press_.repeated = true;
    press_.lastLineAt = now;
    return;
  }
  if (!HasHoldRules(*options_, button)) return;
  // "A press under way keeps its hold rules until it ends": those in force
  // at its first line.
  press_.active = true;
  press_.button = button;
  press_.firstLineAt = press_.lastLineAt = now;
  press_.repeated = press_.longPosted = press_.taken = false;
  press_.rules = options_;
}

// "A press whose gap ends in the very millisecond of its long-press time
// has ended then: it posts the button's own name." So the long name is
// posted only at a long-press moment strictly before the gap's end.
uint32_t PressModel::Advance(uint64_t now) {
  if (!press_.active) return 0;
  uint32_t decided = 0;
  uint64_t longAt = 0;
  if (LongMoment(&longAt) && longAt < GapEnd() && longAt <= now) {
    press_.longPosted = true;
    const std::string name = press_.button + press_.rules->longSuffix;
    if (Post(name, now, false, true, true, longAt, "")) press_.taken = true;
    ++decided;
  }
  const uint64_t end = GapEnd();
  if (end <= now) {
    EndPress(now, end, true);
    ++decided;
  }
  return decided;
}

// The end of a press at the moment at: "A press shorter than that posts
// the button's own name when it ends (late by the gap)"; "Release: when a
// press of one ends, <button>_UP is posted once, after all that press
// posted ... A press that posted nothing ... has no release." Posted here
// means a post the host's queue took.
void PressModel::EndPress(uint64_t now, uint64_t at, bool timed) {
  const std::shared_ptr<const Options> rules = press_.rules;
  const std::string &button = press_.button;
  if (rules->longPressOf.count(button) != 0 && !press_.longPosted &&
      Post(button, now, true, true, timed, at, ""))
    press_.taken = true;
  if (rules->release.count(button) != 0 && press_.taken)
    Post(button + rules->releaseSuffix, now, false, true, timed, at, button);
  lastPressRules_ = rules;
  press_ = Press();
}

bool PressModel::NextDeadline(uint64_t *at) const {
  if (!press_.active) return false;
  uint64_t longAt = 0;
  const uint64_t end = GapEnd();
  *at = LongMoment(&longAt) && longAt < end ? longAt : end;
  return true;
}

// A repeat at longAt minus ReleaseGap makes the gap end on the long-press
// moment: README's tie.
bool PressModel::LongTie(uint64_t *lastRepeatAt) const {
  uint64_t longAt = 0;
  if (!LongMoment(&longAt) || longAt < press_.rules->gap) return false;
  const uint64_t at = longAt - press_.rules->gap;
  if (at <= press_.lastLineAt || at >= GapEnd()) return false;
  *lastRepeatAt = at;
  return true;
}

namespace {

// The button a generated name is made of, when name ends in suffix.
bool Stem(const std::string &name, const std::string &suffix, std::string *button) {
  if (name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  button->assign(name, 0, name.size() - suffix.size());
  return true;
}

bool GeneratedBy(const Options &o, const std::string &name) {
  std::string button;
  return (Stem(name, o.releaseSuffix, &button) && o.release.count(button) != 0) ||
         (Stem(name, o.longSuffix, &button) && o.longPressOf.count(button) != 0);
}

} // namespace

bool PressModel::IsGenerated(const std::string &name) const {
  return GeneratedBy(*options_, name) ||
         (press_.active && GeneratedBy(*press_.rules, name)) ||
         (lastPressRules_ && GeneratedBy(*lastPressRules_, name));
}

} // namespace model
