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
void Publish(RcClient &client, const EventLine &line, FilterVerdict verdict,
             LivePost why, bool posted, bool beginsHeld, uint32_t now) {
  const PressOptions &press = client.settings.press;
  const LiveLine live = {line.button,      line.buttonLength,
                         line.remote,      line.remoteLength,
                         line.repeatCount, verdict,
                         why,              posted,
                         verdict == kPassNewPress || beginsHeld,
                         verdict != kDropOtherRemote,
                         press.releaseGapFirstMs, press.releaseGapMs};
  LiveAddLine(client.live, live, now);
}

inline bool Watched(const ButtonOutput &output) {
  return output.watched.load(std::memory_order_relaxed);
}

} // namespace

Dispatched DispatchButton(ButtonOutput &output, RcClient &client,
                          ConnectionPresses &connection, const EventLine &line,
                          uint32_t now) {
  // The verdict and hostGone are kept apart until the return: a record
  // filled field by field in memory and read back whole costs a stalled
  // load on every line.
  const PressOptions &press = client.settings.press;
  FilterVerdict verdict = kPassOtherButton;
  bool hostGone = false;
  HeldPress &held = connection.held;
  const int32_t delay1 = client.settings.delay1;
  const int32_t delay2 = client.settings.delay2;
  // A press under way goes on by its own rule even when a change of the
  // settings has taken every hold rule away since it began.
  if (press.holdCount == 0 && !held.active) {
    verdict =
        JudgeEvent(output.filter, connection, press, line, now, delay1, delay2);
  } else if (press.remoteCount != 0 &&
             !RemoteHeard(press, line.remote, line.remoteLength)) {
    // A line of a remote that is not heard neither starts nor ends a press;
    // it still shows that this server counts, as without the hold keys.
    if (line.repeatCount > 0) connection.countSeen = true;
    verdict = kDropOtherRemote;
  } else {
    if (held.active) hostGone = !PressTime(output, client, connection, now);
    if (line.repeatCount > 0) connection.countSeen = true;
    const bool newPress = press.newPressFromCount && connection.countSeen &&
                          line.repeatCount == 0;
    const ButtonRule *rule =
        FindButtonRule(press, line.button, line.buttonLength);
    bool endGone = false;
    const HoldStep step =
        HoldLine(held, output, client, line, rule, newPress, now, &endGone);
    hostGone |= endGone;
    if (step == kHoldConsumed) {
      NoteButton(output.filter, line.button, line.buttonLength, now);
      ++client.counters.filtered;
      if (Watched(output))
        Publish(client, line, kDropHeldForLength, kLivePosted, false,
                !held.repeated, now);
      return Dispatched{kDropHeldForLength, hostGone};
    }
    verdict = JudgeHeardEvent(output.filter, connection, press, line, rule,
                              now, delay1, delay2);
  }
  if (!IsPass(verdict)) {
    ++client.counters.filtered;
    if (Watched(output))
      Publish(client, line, verdict, kLivePosted, false, false, now);
    return Dispatched{verdict, hostGone};
  }
  const PostOutcome outcome =
      PostName(output, client, line.button, line.buttonLength, now);
  if (Watched(output))
    Publish(client, line, verdict, outcome.why, outcome.posted, false, now);
  // What a release follows: the press of this very line posted (a line
  // that passes here and has a press under way began or continued it).
  if (outcome.posted && held.active) held.posted = true;
  return Dispatched{verdict, hostGone || outcome.hostGone};
}

bool PressDeadline(const ConnectionPresses &connection, uint32_t *at) {
  return HoldDeadline(connection.held, at);
}

bool PressTime(ButtonOutput &output, RcClient &client,
               ConnectionPresses &connection, uint32_t now) {
  return HoldTime(connection.held, output, client, now);
}

bool PressesEnd(ButtonOutput &output, RcClient &client,
                ConnectionPresses &connection, uint32_t now) {
  const bool hostThere = HoldEnd(connection.held, output, client, now);
  if (Watched(output)) LiveEndPress(client.live, kEndConnection);
  return hostThere;
}
