/*
 * Decides whether one parsed event line passes. JudgeEvent notes the line, drops an unheard
 * remote, then finds the button's rule for JudgeHeardEvent, which settles no-repeat and delays
 * before FilterButton. Only that last step uses the filter state, so earlier drops leave it
 * unchanged.
 */
#include "presses/press_rules.h"

bool RemoteHeard(const PressOptions &options, const char *remote,
                 uint32_t length) {
  // A server that ends its lines with CR LF leaves the CR on the remote
  // name, the last field; it is part of the line's end, not of the name.
  if (length > 0 && remote[length - 1] == '\r') --length;
  // Taken after the CR is cut, so the ends belong to the name compared below.
  uint64_t head, tail;
  NameEnds(remote, length, &head, &tail);
  for (uint32_t i = 0; i < options.remoteCount; ++i)
    if (SameNameWithEnds(options.remotes[i], remote, length, head, tail))
      return true;
  return false;
}

LineFacts NoteLine(ConnectionPresses &connection, const PressOptions &options,
                   const EventLine &line) {
  if (line.repeatCount > 0) connection.countSeen = true;
  LineFacts facts;
  // An empty list hears every remote; RemoteHeard alone would return false for it.
  facts.heard = options.remoteCount == 0 ||
                RemoteHeard(options, line.remote, line.remoteLength);
  // With the option on, counts 0, 1, 0 on a fresh connection make only the last line a new press.
  facts.newPress = options.newPressFromCount && connection.countSeen &&
                   line.repeatCount == 0;
  return facts;
}

FilterVerdict JudgeEvent(RepeatFilterState &state,
                         ConnectionPresses &connection,
                         const PressOptions &options, const EventLine &line,
                         uint32_t now, int32_t delay1, int32_t delay2) {
  const LineFacts facts = NoteLine(connection, options, line);
  if (!facts.heard) return kDropOtherRemote;
  const ButtonRule *rule =
      options.ruleCount != 0
          ? FindButtonRule(options, line.button, line.buttonLength)
          : nullptr;
  return JudgeHeardEvent(state, line, rule, facts.newPress, now, delay1,
                         delay2);
}

FilterVerdict JudgeHeardEvent(RepeatFilterState &state, const EventLine &line,
                              const ButtonRule *rule, bool newPress,
                              uint32_t now, int32_t delay1, int32_t delay2) {
  if (rule != nullptr) {
    if (rule->noRepeat && line.repeatCount > 0) return kDropNoRepeat;
    // Each delay is replaced on its own: a rule with only delay1 keeps the caller's delay2.
    if (rule->hasDelay1) delay1 = rule->delay1;
    if (rule->hasDelay2) delay2 = rule->delay2;
  }
  return FilterButton(state, line.button, line.buttonLength, now, delay1,
                      delay2, newPress);
}
