// Map: the post rate's bound; a name that could not be kept; the post; a
// line's name, stored once it has its token.
#include "presses/button_output.h"

#include "RcModule.h"

namespace {

// The counts of names not posted, for an open options dialog's status.
void NoteNotPosted(RcClient &client) {
  const ClientCounters &c = client.counters;
  LiveSetNotPosted(client.live, c.overRate, c.namesNotKept, c.postsFailed);
}

} // namespace

PostOutcome PostKept(ButtonOutput &output, RcClient &client, const char *kept,
                     uint32_t now, bool counted) {
  ClientCounters &counters = client.counters;
  PostOutcome outcome = {false, false, kLivePosted};
  if (counted && !TakePost(output.budget, now)) {
    ++counters.overRate;
    outcome.why = kLiveOverRate;
    NoteNotPosted(client);
    return outcome;
  }
  // Never a pointer to text that may change: a name that cannot be kept
  // is not posted at all.
  if (kept == nullptr) {
    if (counters.namesNotKept++ == 0) {
      const NameRefusal why = output.names->lastRefusal.load();
      if (why == kRefusedFull)
        TraceLine(client.trace, "the module keeps %u distinct names of "
                  "servers (%u KiB) per load and has no room for more: new "
                  "names are not posted",
                  kNameStoreNames - kNameStoreReservedNames,
                  (kNameStoreBytes - kNameStoreReservedBytes) / 1024);
      else
        TraceLine(client.trace, "a name could not be kept (%s): names that "
                  "cannot be kept are not posted", NameRefusalText(why));
    }
    outcome.why = kLiveNoRoom;
    NoteNotPosted(client);
    return outcome;
  }
  // A dry run sends nothing anywhere and counts the post as made.
  if (output.dryRun) {
    ++counters.posted;
    outcome.posted = true;
    return outcome;
  }
  const PlatWindow window = output.window.load(std::memory_order_relaxed);
  if (window == nullptr) {
    const PlatWindow refused = output.refusedWindow.load();
    if (refused != nullptr) TraceWindowRefused(client, refused);
  } else if (WindowNotTheHosts(window)) {
    // Read afresh for every post: the host's window may have gone and its
    // handle value been given to a window of another process since.
    ++counters.notTheHosts;
    TraceWindowRefused(client, window);
    outcome.hostGone = HostWindowGone(client, window);
    outcome.why = kLiveRefused;
    NoteNotPosted(client);
    return outcome;
  }
  if (!PlatPostMessage(window, RC_BUTTON_MESSAGE, RC_BUTTON_EVENT,
                       reinterpret_cast<intptr_t>(kept))) {
    ++counters.postsFailed;
    outcome.hostGone = HostWindowGone(client, window);
    // With no window given, no queue refused anything.
    if (window == nullptr) ++counters.postsNoWindow;
    outcome.why = window == nullptr ? kLiveNoWindow : kLiveRefused;
    NoteNotPosted(client);
    return outcome;
  }
  ++counters.posted;
  outcome.posted = true;
  return outcome;
}

PostOutcome PostName(ButtonOutput &output, RcClient &client, const char *name,
                     uint32_t length, uint32_t now) {
  if (!TakePost(output.budget, now)) {
    ++client.counters.overRate;
    NoteNotPosted(client);
    return PostOutcome{false, false, kLiveOverRate};
  }
  return PostKept(output, client, KeepName(*output.names, name, length), now,
                  false);
}
