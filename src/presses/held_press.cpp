// Map: the names kept at start; a press's gap and long-press times; the end
// of a press (the short name of a long-press button, then the release);
// time; a line that continues, ends or begins a press, and a server's name
// that equals a generated one.
#include "presses/held_press.h"

#include <string.h>

#include "client/ticks.h"

namespace {

// A name and a suffix, with room for the longest of both.
const uint32_t kGeneratedSize = kOptionNameSize + kSuffixSize;
// Each name with its stored length and NUL.
static_assert(kNameStoreReservedNames * (kGeneratedSize + 2) <=
                  kNameStoreReservedBytes,
              "the reserve's bytes hold its names at their longest");
static_assert(2 * 2 * (kMaxLongPressButtons + kMaxReleaseButtons) <=
                  kNameStoreReservedNames,
              "the reserve holds two clients' hold names");

const char *KeepWithSuffix(NameStore &store, const OptionName &name,
                           const char *suffix) {
  char text[kGeneratedSize];
  const uint32_t suffixLength = static_cast<uint32_t>(strlen(suffix));
  memcpy(text, name.text, name.length);
  memcpy(text + name.length, suffix, suffixLength);
  return KeepName(store, text, name.length + suffixLength, kGeneratedName);
}

uint32_t EndOfGap(const HeldPress &held) {
  return held.lastLineAt + (held.repeated ? held.gapMs : held.gapFirstMs);
}

bool LongPending(const HeldPress &held) {
  return held.rule.hasLong && !held.decided;
}

uint32_t LongAt(const HeldPress &held) {
  return held.startedAt + held.rule.longMs;
}

// A post the hold rules make; counted ones take the post budget's token.
bool Post(HeldPress &held, ButtonOutput &output, RcClient &client,
          const char *kept, uint32_t now, bool counted) {
  const PostOutcome outcome = PostKept(output, client, kept, now, counted);
  held.posted |= outcome.posted;
  const OptionName &button = held.rule.name;
  if (output.watched.load(std::memory_order_relaxed))
    LiveAddGenerated(client.live, button.text, button.length, kept,
                     outcome.posted ? kLiveGenerated : outcome.why, now);
  return !outcome.hostGone;
}

// The end of the press: a long-press button that was not held long enough
// posts its own name (a post of the press like any other, so it counts),
// then a release button's release follows whatever the press posted. A
// press that posted nothing (all of it over the post rate, or too soon for
// the time rule) has nothing to release.
bool End(HeldPress &held, ButtonOutput &output, RcClient &client,
         uint32_t now) {
  const ButtonRule &rule = held.rule;
  bool hostThere = true;
  if (LongPending(held))
    hostThere &= Post(held, output, client, rule.ownName, now, true);
  if (rule.release && held.posted)
    hostThere &= Post(held, output, client, rule.releaseName, now, false);
  held = HeldPress{};
  return hostThere;
}

// A server's own name that ends in a generated suffix after a hold
// button's name: the host cannot tell the two apart, which the trace says
// once for the client.
void NoteGeneratedClash(RcClient &client, const EventLine &line) {
  const PressOptions &press = client.settings.press;
  const char *const suffixes[] = {press.longSuffix, press.releaseSuffix};
  const uint32_t lengths[] = {press.longSuffixLength, press.releaseSuffixLength};
  for (int i = 0; i < 2; ++i) {
    const uint32_t n = lengths[i];
    // Most names do not end in a suffix's last character: one comparison.
    if (line.buttonLength <= n || n == 0 ||
        line.button[line.buttonLength - 1] != suffixes[i][n - 1] ||
        memcmp(line.button + line.buttonLength - n, suffixes[i], n) != 0)
      continue;
    const ButtonRule *rule =
        FindButtonRule(press, line.button, line.buttonLength - n);
    if (rule == nullptr || !IsHoldRule(*rule)) continue;
    if (client.counters.generatedClashes++ == 0)
      TraceLine(client.trace, "the server sends %.*s, a name the module also "
                "makes for %.*s: the host cannot tell them apart (change "
                "LongSuffix or ReleaseSuffix)",
                static_cast<int>(line.buttonLength), line.button,
                static_cast<int>(rule->name.length), rule->name.text);
    return;
  }
}

} // namespace

uint32_t KeepHoldNames(NameStore &store, PressOptions &press) {
  uint32_t lost = 0;
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    ButtonRule &rule = press.rules[i];
    if (!IsHoldRule(rule)) continue;
    // The button's own name too: a release follows only a press that
    // posted, and a full store must not refuse that press.
    rule.ownName =
        KeepName(store, rule.name.text, rule.name.length, kGeneratedName);
    lost += rule.ownName == nullptr;
    if (rule.hasLong) {
      rule.longName = KeepWithSuffix(store, rule.name, press.longSuffix);
      lost += rule.longName == nullptr;
    }
    if (rule.release) {
      rule.releaseName = KeepWithSuffix(store, rule.name, press.releaseSuffix);
      lost += rule.releaseName == nullptr;
    }
  }
  return lost;
}

void KeepHoldNamesTraced(NameStore *store, PressOptions &press, Trace *trace) {
  const uint32_t lost = store != nullptr ? KeepHoldNames(*store, press) : 0;
  if (lost != 0)
    TraceLine(trace, "the module's name store cannot keep %u of the names "
              "the hold keys make (%s): those are not posted", lost,
              NameRefusalText(store->lastRefusal.load()));
}

bool HoldDeadline(const HeldPress &held, uint32_t *at) {
  if (!held.active) return false;
  *at = EndOfGap(held);
  if (LongPending(held) && Before(LongAt(held), *at))
    *at = LongAt(held);
  return true;
}

bool HoldTime(HeldPress &held, ButtonOutput &output, RcClient &client,
              uint32_t now) {
  bool hostThere = true;
  while (held.active) {
    const uint32_t gapEnd = EndOfGap(held);
    // Held until the long-press time, and still held then (the gap ends
    // later): the long name, at that moment. A gap that ends exactly then
    // ends the press first.
    if (LongPending(held) && Due(LongAt(held), now) &&
        Before(LongAt(held), gapEnd)) {
      held.decided = true;
      hostThere &= Post(held, output, client, held.rule.longName,
                        LongAt(held), false);
      continue;
    }
    if (!Due(gapEnd, now)) break;
    hostThere &= End(held, output, client, now);
  }
  return hostThere;
}

bool HoldEnd(HeldPress &held, ButtonOutput &output, RcClient &client,
             uint32_t now) {
  // What time decided before the end comes first: the worker may learn of
  // the end before it woke for a deadline already past (a loaded machine,
  // or both at once), and a press held past its long-press time posts its
  // long name, not its own.
  const bool hostThere = HoldTime(held, output, client, now);
  return (!held.active || End(held, output, client, now)) && hostThere;
}

HoldStep HoldLine(HeldPress &held, ButtonOutput &output, RcClient &client,
                  const EventLine &line, const ButtonRule *rule, bool newPress,
                  uint32_t now, bool *hostGone) {
  if (held.active) {
    // The same button continues the press under way, by the press's own
    // rule, whatever the settings in force say of it now.
    if (!newPress &&
        SameName(held.rule.name, line.button, line.buttonLength)) {
      held.lastLineAt = now;
      held.repeated = true;
      return held.rule.hasLong ? kHoldConsumed : kHoldJudge;
    }
    *hostGone |= !End(held, output, client, now);
  }
  if (rule == nullptr || !IsHoldRule(*rule)) {
    if (rule == nullptr) NoteGeneratedClash(client, line);
    return kHoldJudge;
  }
  held = HeldPress{};
  held.active = true;
  held.rule = *rule;
  held.gapFirstMs = client.settings.press.releaseGapFirstMs;
  held.gapMs = client.settings.press.releaseGapMs;
  held.startedAt = now;
  held.lastLineAt = now;
  return rule->hasLong ? kHoldConsumed : kHoldJudge;
}
