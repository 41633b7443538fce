// Map: the hold rules first, when there are any (what time decided before
// this line, then the line's part in a press); then the press rules and the
// time rule; for a pass, the post; time and the connection's end.
#include "presses/dispatch.h"

#include "presses/event_line.h"

namespace {

// The line's row for an open options dialog, and its place in the picture
// of the last press: a line of another button, a new press by its count,
// or the first line of a long-press button's press begins a press there.
// A line of a remote not heard takes no part in any press. The caller has
// seen that a dialog looks (output.watched).
uint32_t Publish(RcClient &client, const EventLine &line,
                 FilterVerdict verdict, StatusPost why, bool posted,
                 bool beginsHeld, uint32_t now) {
  const PressOptions &press = client.settings.press;
  const StatusLine live = {line.button,      line.buttonLength,
                         line.remote,      line.remoteLength,
                         line.repeatCount, verdict,
                         why,              posted,
                         verdict == kPassNewPress || beginsHeld,
                         verdict != kDropOtherRemote,
                         press.releaseGapFirstMs, press.releaseGapMs};
  return StatusAddLine(client.live, live, now);
}

inline bool Watched(const ButtonOutput &output) {
  return output.watched.load(std::memory_order_relaxed);
}

} // namespace

FilterVerdict TakeButton(PressRoom &room, ConnectionPresses &connection,
                         const EventLine &line, uint32_t now) {
  ButtonOutput &output = room.output;
  RcClient &client = room.client;
  const PressOptions &press = client.settings.press;
  FilterVerdict verdict = kPassOtherButton;
  HeldPress &held = connection.held;
  const int32_t delay1 = client.settings.delay1;
  const int32_t delay2 = client.settings.delay2;
  // A press under way goes on by its own rule even when a change of the
  // settings has taken every hold rule away since it began.
  if (press.holdCount == 0 && !held.active) {
    verdict =
        JudgeEvent(output.filter, connection, press, line, now, delay1, delay2);
  } else if (const LineFacts facts = NoteLine(connection, press, line);
             !facts.heard) {
    // A line of a remote that is not heard neither starts nor ends a press;
    // it still shows that this server counts, as without the hold keys.
    verdict = kDropOtherRemote;
  } else {
    if (held.active) PressTime(room, connection, now);
    const ButtonRule *rule =
        FindButtonRule(press, line.button, line.buttonLength);
    const HoldStep step =
        HoldLine(held, room, line, rule, facts.newPress, now);
    if (step == kHoldConsumed) {
      NoteButton(output.filter, line.button, line.buttonLength, now);
      ++client.counters.filtered;
      if (Watched(output))
        Publish(client, line, kDropHeldForLength, kStatusPosted, false,
                !held.repeated, now);
      return kDropHeldForLength;
    }
    verdict = JudgeHeardEvent(output.filter, line, rule, facts.newPress, now,
                              delay1, delay2);
  }
  if (!IsPass(verdict)) {
    ++client.counters.filtered;
    if (Watched(output))
      Publish(client, line, verdict, kStatusPosted, false, false, now);
    return verdict;
  }
  const PostDecision decision =
      PostName(room, line.button, line.buttonLength, now);
  if (Watched(output)) {
    const uint32_t row = Publish(client, line, verdict, decision.why,
                                 decision.posted, false, now);
    if (decision.posted) room.out.posts[decision.post].row = row;
  }
  // What a release follows: the press of this very line posted (a line
  // that passes here and has a press under way began or continued it).
  if (decision.posted && held.active) HoldPosted(held, decision.post);
  return verdict;
}

bool PressDeadline(const ConnectionPresses &connection, uint32_t *at) {
  return HoldDeadline(connection.held, at);
}

void PressTime(PressRoom &room, ConnectionPresses &connection, uint32_t now) {
  HoldTime(connection.held, room, now);
}

void PressesEnd(PressRoom &room, ConnectionPresses &connection, uint32_t now) {
  HoldEnd(connection.held, room, now);
  if (Watched(room.output)) StatusEndPress(room.client.live, kEndConnection);
}

void PressPostFailed(ConnectionPresses &connection, uint32_t post) {
  HoldPostFailed(connection.held, post);
}

void PressPostsSettled(ConnectionPresses &connection) {
  HoldPostsSettled(connection.held);
}
