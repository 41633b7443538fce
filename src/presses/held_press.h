// A press as a length, for the buttons with a long press or a release: the
// server never says "released", a press simply stops repeating, so its end
// is told by time (no line of its button for a gap), by a line of another
// button, by a new press of the same button (its repeat count 0, with
// NewPressFromCount) or by the end of the connection. A long-press button
// posts one name a press, its own or the long one; a release button posts
// the release name after all that its press posted.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "presses/button_output.h"
#include "presses/event_line.h"

// The press under way, one at a time (a line of another button ends it).
// All zero is no press.
struct HeldPress {
  bool active;
  // The press's own copy of its rule and gaps, taken when it began: a
  // change of the settings while it is under way applies from its end.
  ButtonRule rule;
  uint32_t gapFirstMs;
  uint32_t gapMs;
  uint32_t startedAt;
  uint32_t lastLineAt;
  bool repeated; // a second line of the press has come
  bool decided;  // a long-press button has posted its one name
  // The press posted something (a post of an earlier answer was made): its
  // release follows. Its posts of the answer under way, not yet known to
  // be made, and how many of them are known to have failed.
  bool posted;
  uint32_t answerFirst;
  uint32_t answerPosts;
  uint32_t answerFailed;
};

// What becomes of a line that the hold rules have seen.
enum HoldStep {
  kHoldJudge,    // judged as any line (a release button's line, or another)
  kHoldConsumed, // a long-press button's line: it posts nothing now
};

// Stores the names that the hold rules post (a hold button's own name, a
// long-press button's long name, a release button's release name) and
// keeps them in the rules, so that no later name can take their room.
// Returns how many could not be kept.
uint32_t KeepHoldNames(NameStore &store, PressOptions &press);

// The press's next deadline (its gap's end, or its long-press time); false
// when no press is under way.
bool HoldDeadline(const HeldPress &held, uint32_t *at);
// Posts what the time until now has decided: a long name whose time has
// come, or the end of a press whose gap is over.
void HoldTime(HeldPress &held, PressRoom &room, uint32_t now);
// Ends the press under way now (the connection ended).
void HoldEnd(HeldPress &held, PressRoom &room, uint32_t now);
// The press has asked for a post (its number in the answer).
void HoldPosted(HeldPress &held, uint32_t post);
// What became of the posts of the last answer: post failed, or (at the
// next input) every other post of that answer was made.
void HoldPostFailed(HeldPress &held, uint32_t post);
void HoldPostsSettled(HeldPress &held);
// A heard line at time now, after HoldTime, with its button's rule (null:
// none): it continues the press, ends it (posting what the end posts) or
// begins a new one. newPress: the line is a new press by its count.
HoldStep HoldLine(HeldPress &held, PressRoom &room, const EventLine &line,
                  const ButtonRule *rule, bool newPress, uint32_t now);
