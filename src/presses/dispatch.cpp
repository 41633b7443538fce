// Map: judge the line (press rules, then the time rule); for a pass, the
// post rate's bound, the name's stored copy and the post.
#include "presses/dispatch.h"

#include "RcModule.h"
#include "presses/event_line.h"

Dispatched DispatchButton(ButtonOutput &output, RcClient &client,
                          ConnectionPresses &connection, const EventLine &line,
                          uint32_t now) {
  ClientCounters &counters = client.counters;
  Dispatched result = {
      JudgeEvent(output.filter, connection, client.press, line, now,
                 client.delay1.load(std::memory_order_relaxed),
                 client.delay2.load(std::memory_order_relaxed)),
      false};
  if (!IsPass(result.verdict)) {
    ++counters.filtered;
    return result;
  }
  if (!TakePost(output.budget, now)) {
    ++counters.overRate;
    return result;
  }
  // Never a pointer to text that may change: a name that cannot be kept
  // is not posted at all.
  const char *kept = KeepName(*output.names, line.button, line.buttonLength);
  if (kept == nullptr) {
    if (counters.namesNotKept++ == 0)
      TraceLine(client.trace, "the module keeps %u distinct names (%u KiB) "
                "and has no room for more: new names are not posted",
                kNameStoreNames, kNameStoreBytes / 1024);
    return result;
  }
  const PlatWindow window = output.window.load(std::memory_order_relaxed);
  if (!PlatPostMessage(window, RC_BUTTON_MESSAGE, RC_BUTTON_EVENT,
                       reinterpret_cast<intptr_t>(kept))) {
    ++counters.postsFailed;
    result.hostGone = HostWindowGone(client, window);
    return result;
  }
  ++counters.posted;
  return result;
}
