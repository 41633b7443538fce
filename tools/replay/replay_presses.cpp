// The watch on presses of buttons with hold rules. Each call into the
// module is made here with the module's press record copied before it, so
// that the record's change tells whether a press went on, ended or began;
// the posts the call made are then printed with their reason, and an ended
// press gets its line.
//
// Map: the post lines of a press; the press line at its end; the calls
// (deadlines, a line, the connection's end).
#include <string.h>

#include <string>

#include "client/ticks.h"
#include "presses/press_rules.h"
#include "replay.h"

namespace {

// The watch's count of the press under way, all zero for the next one.
void ForgetPress(PressWatch &watch) {
  watch.lines = 0;
  watch.linePosts = 0;
  watch.shortPosted = watch.longPosted = watch.releasePosted = false;
}

void PrintOtherPost(const ReplayPost &post) {
  printf("  -> posted %s at %u ms\n", post.name, post.time);
}

// The posts that the press itself makes, from posts[from] on: its long
// name, its short press's own name, its release. Returns where the rest
// begins.
uint32_t ShowPressPosts(PressWatch &watch, const HeldPress &press,
                        const ReplayPosts &posts, uint32_t from) {
  const ButtonRule &rule = press.rule;
  uint32_t i = from;
  for (; i < posts.count; ++i) {
    const ReplayPost &post = posts.post[i];
    if (rule.hasLong && post.name == rule.longName && !watch.longPosted) {
      printf("  -> posted %s at %u ms (held %u ms: long press)\n", post.name,
             post.time, rule.longMs);
      watch.longPosted = true;
      ++watch.longs;
    } else if (rule.hasLong && post.name == rule.ownName && !press.decided &&
               !watch.shortPosted) {
      printf("  -> posted %s at %u ms (its press ended after %u ms, under "
             "%u ms: short press)\n", post.name, post.time,
             post.time - press.startedAt, rule.longMs);
      watch.shortPosted = true;
      ++watch.shorts;
    } else if (rule.release && post.name == rule.releaseName &&
               !watch.releasePosted) {
      printf("  -> posted %s at %u ms (its press ended: release)\n",
             post.name, post.time);
      watch.releasePosted = true;
      ++watch.releases;
    } else {
      break;
    }
  }
  return i;
}

void AddPart(std::string &list, const std::string &part) {
  if (!list.empty()) list += ", ";
  list += part;
}

// The ended press's line: its lines and their span, its end and length,
// why it ended, and what it posted.
void PrintPressEnd(PressWatch &watch, const HeldPress &press, uint32_t endAt,
                   const std::string &cause) {
  const ButtonRule &rule = press.rule;
  const std::string name(rule.name.text, rule.name.length);
  printf("  press %s: ", name.c_str());
  if (watch.lines <= 1)
    printf("1 line at %u ms", press.startedAt);
  else
    printf("%u lines %u-%u ms (%u ms)", watch.lines, press.startedAt,
           press.lastLineAt, press.lastLineAt - press.startedAt);
  printf(", ended at %u ms (%u ms) by %s; posted ", endAt,
         endAt - press.startedAt, cause.c_str());
  std::string posted;
  if (watch.linePosts == 1) AddPart(posted, name + " (its line)");
  if (watch.linePosts > 1)
    AddPart(posted, name + " " + std::to_string(watch.linePosts) +
                        " times (its lines)");
  if (watch.shortPosted) AddPart(posted, name + " (short)");
  if (watch.longPosted) AddPart(posted, std::string(rule.longName) + " (long)");
  if (watch.releasePosted)
    AddPart(posted, std::string(rule.releaseName) + " (release)");
  if (posted.empty()) posted = rule.release ? "nothing, so no release" : "nothing";
  printf("%s\n", posted.c_str());
  ++watch.presses;
  ForgetPress(watch);
}

std::string GapCause(const PressWatch &watch, const HeldPress &press,
                     bool recordingOver) {
  const PressOptions &options = watch.client->settings.press;
  std::string cause =
      press.repeated
          ? "the gap after a repeat (" + std::to_string(options.releaseGapMs) +
                " ms)"
          : "the gap before the first repeat (" +
                std::to_string(options.releaseGapFirstMs) + " ms)";
  if (recordingOver) cause += ", after the recording's end";
  return cause;
}

bool SamePress(const HeldPress &a, const HeldPress &b) {
  return a.active == b.active &&
         SameName(a.rule.name, b.rule.name.text, b.rule.name.length) &&
         a.startedAt == b.startedAt && a.lastLineAt == b.lastLineAt &&
         a.repeated == b.repeated && a.decided == b.decided &&
         a.posted == b.posted;
}

// What a call of time or of the connection's end did to the press it
// found: its own posts, then its end.
void ShowTimeCall(PressWatch &watch, const HeldPress &before, uint32_t now,
                  const std::string &cause) {
  ReplayPosts posts;
  TakeReplayPosts(&posts);
  uint32_t i = before.active ? ShowPressPosts(watch, before, posts, 0) : 0;
  for (; i < posts.count; ++i) PrintOtherPost(posts.post[i]);
  if (before.active && !watch.connection->held.active)
    PrintPressEnd(watch, before, now, cause);
}

} // namespace

void MeetDeadlines(PressWatch &watch, uint32_t until, bool recordingOver) {
  uint32_t at = 0;
  while (PressDeadline(*watch.connection, &at) &&
         (recordingOver || Due(at, until))) {
    const HeldPress before = watch.connection->held;
    SetReplayNow(at);
    DeliverPressTime(*watch.output, *watch.client, *watch.connection, at);
    ShowTimeCall(watch, before, at, GapCause(watch, before, recordingOver));
    // A deadline met changes the press; one that did not would come back
    // for ever.
    if (SamePress(before, watch.connection->held)) {
      fprintf(stderr, "rc-replay: the press deadline at %u ms changed "
                      "nothing\n", at);
      break;
    }
  }
}

Dispatched WatchDispatch(PressWatch &watch, const EventLine &line,
                         uint32_t now) {
  const PressOptions &options = watch.client->settings.press;
  const HeldPress before = watch.connection->held;
  const Dispatched result =
      DeliverButton(*watch.output, *watch.client, *watch.connection, line, now);
  const HeldPress &after = watch.connection->held;
  ReplayPosts posts;
  TakeReplayPosts(&posts);
  // The line's part in a press, as the module decides it: a line the hold
  // rules hear continues the press of its button, unless it is a new press
  // by its count; any other ends it.
  const bool heard =
      options.holdCount != 0 &&
      (options.remoteCount == 0 ||
       RemoteHeard(options, line.remote, line.remoteLength));
  const bool newPress = options.newPressFromCount &&
                        watch.connection->countSeen && line.repeatCount == 0;
  const bool sameButton =
      before.active &&
      SameName(before.rule.name, line.button, line.buttonLength);
  const bool continued = heard && sameButton && !newPress;
  const bool ended = heard && before.active && !continued;
  uint32_t i = 0;
  if (ended) {
    i = ShowPressPosts(watch, before, posts, 0);
    PrintPressEnd(watch, before, now,
                  sameButton ? std::string("a new press (repeat count 0)")
                             : "another button (" +
                                   std::string(line.button, line.buttonLength) +
                                   ")");
  }
  if (heard && !continued && after.active) {
    ForgetPress(watch);
    watch.lines = 1;
  } else if (continued) {
    ++watch.lines;
  }
  const char *ownName = after.active &&
                                SameName(after.rule.name, line.button,
                                         line.buttonLength)
                            ? after.rule.ownName
                            : nullptr;
  for (; i < posts.count; ++i) {
    const ReplayPost &post = posts.post[i];
    // The line's own name: its pass line shows it.
    if (ownName != nullptr && post.name == ownName) {
      ++watch.linePosts;
      continue;
    }
    if (strlen(post.name) == line.buttonLength &&
        memcmp(post.name, line.button, line.buttonLength) == 0)
      continue;
    PrintOtherPost(post);
  }
  if (posts.lost != 0) printf("  (%u more posts not shown)\n", posts.lost);
  return result;
}

void WatchConnectionEnd(PressWatch &watch, uint32_t now) {
  const HeldPress before = watch.connection->held;
  SetReplayNow(now);
  DeliverPressesEnd(*watch.output, *watch.client, *watch.connection, now);
  ShowTimeCall(watch, before, now, "the connection's end");
}
