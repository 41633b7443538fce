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
// Returns its number in the answer, or kNoPost.
const uint32_t kNoPost = 0xFFFFFFFFu;
uint32_t Post(HeldPress &held, PressRoom &room, const char *kept,
              uint32_t now, bool counted) {
  const PostDecision decision = PostKept(room, kept, now, counted);
  if (decision.posted) HoldPosted(held, decision.post);
  const OptionName &button = held.rule.name;
  if (room.output.watched.load(std::memory_order_relaxed)) {
    const uint32_t row =
        StatusAddGenerated(room.client.live, button.text, button.length, kept,
                         decision.posted ? kStatusGenerated : decision.why, now);
    if (decision.posted) room.out.posts[decision.post].row = row;
  }
  return decision.posted ? decision.post : kNoPost;
}

// The end of the press: a long-press button that was not held long enough
// posts its own name (a post of the press like any other, so it counts),
// then a release button's release follows whatever the press posted. A
// press that posted nothing (all of it over the post rate, or too soon for
// the time rule) has nothing to release.
void End(HeldPress &held, PressRoom &room, uint32_t now) {
  const ButtonRule &rule = held.rule;
  if (LongPending(held)) Post(held, room, rule.ownName, now, true);
  if (rule.release && (held.posted || held.answerPosts > held.answerFailed)) {
    // Posts of this answer alone: made only when one of them was.
    const bool known = held.posted;
    const uint32_t first = held.answerFirst, count = held.answerPosts;
    const uint32_t release = Post(held, room, rule.releaseName, now, false);
    if (release != kNoPost && !known) {
      room.out.posts[release].dependsFirst = first;
      room.out.posts[release].dependsCount = count;
    }
  }
  held = HeldPress{};
}

// A server's own name that ends in a generated suffix after a hold
// button's name: the host cannot tell the two apart, which the trace says
// once for the client.
void NoteGeneratedClash(PressRoom &room, const EventLine &line,
                        uint32_t now) {
  RcClient &client = room.client;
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
      Say(room.out.said, now, "the server sends %.*s, a name the module also "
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

void HoldPosted(HeldPress &held, uint32_t post) {
  if (held.answerPosts == 0) held.answerFirst = post;
  ++held.answerPosts;
}

void HoldPostFailed(HeldPress &held, uint32_t post) {
  if (held.active && post >= held.answerFirst &&
      post - held.answerFirst < held.answerPosts)
    ++held.answerFailed;
}

void HoldPostsSettled(HeldPress &held) {
  if (held.answerPosts > held.answerFailed) held.posted = true;
  held.answerPosts = 0;
  held.answerFailed = 0;
}

bool HoldDeadline(const HeldPress &held, uint32_t *at) {
  if (!held.active) return false;
  *at = EndOfGap(held);
  if (LongPending(held) && Before(LongAt(held), *at))
    *at = LongAt(held);
  return true;
}

void HoldTime(HeldPress &held, PressRoom &room, uint32_t now) {
  while (held.active) {
    const uint32_t gapEnd = EndOfGap(held);
    // Held until the long-press time, and still held then (the gap ends
    // later): the long name, at that moment. A gap that ends exactly then
    // ends the press first.
    if (LongPending(held) && Due(LongAt(held), now) &&
        Before(LongAt(held), gapEnd)) {
      held.decided = true;
      Post(held, room, held.rule.longName, LongAt(held), false);
      continue;
    }
    if (!Due(gapEnd, now)) break;
    End(held, room, now);
  }
}

void HoldEnd(HeldPress &held, PressRoom &room, uint32_t now) {
  // What time decided before the end comes first: the worker may learn of
  // the end before it woke for a deadline already past (a loaded machine,
  // or both at once), and a press held past its long-press time posts its
  // long name, not its own.
  HoldTime(held, room, now);
  if (held.active) End(held, room, now);
}

HoldStep HoldLine(HeldPress &held, PressRoom &room, const EventLine &line,
                  const ButtonRule *rule, bool newPress, uint32_t now) {
  if (held.active) {
    // The same button continues the press under way, by the press's own
    // rule, whatever the settings in force say of it now.
    if (!newPress &&
        SameName(held.rule.name, line.button, line.buttonLength)) {
      held.lastLineAt = now;
      held.repeated = true;
      return held.rule.hasLong ? kHoldConsumed : kHoldJudge;
    }
    End(held, room, now);
  }
  if (rule == nullptr || !IsHoldRule(*rule)) {
    if (rule == nullptr) NoteGeneratedClash(room, line, now);
    return kHoldJudge;
  }
  held = HeldPress{};
  held.active = true;
  held.rule = *rule;
  held.gapFirstMs = room.client.settings.press.releaseGapFirstMs;
  held.gapMs = room.client.settings.press.releaseGapMs;
  held.startedAt = now;
  held.lastLineAt = now;
  return rule->hasLong ? kHoldConsumed : kHoldJudge;
}
