// Map: the counts of names not posted; a post decided of a name kept (the
// post rate's bound, a name that could not be kept); a line's name, stored
// once it has its token; a post the worker could not make.
#include "presses/button_output.h"

namespace {

// The counts of names not posted, for an open options dialog's status.
void NoteNotPosted(RcClient &client) {
  const ClientCounters &c = client.counters;
  StatusSetNotPosted(client.live, c.overRate, c.namesNotKept, c.postsFailed);
}

PostDecision OverRate(RcClient &client) {
  ++client.counters.overRate;
  NoteNotPosted(client);
  return PostDecision{false, kStatusOverRate, 0};
}

// Asks the worker for the post, unless a name could not be kept: never a
// pointer to text that may change.
PostDecision Decide(PressRoom &room, const char *kept, uint32_t now) {
  RcClient &client = room.client;
  ClientCounters &counters = client.counters;
  if (kept == nullptr) {
    if (counters.namesNotKept++ == 0) {
      const NameRefusal why = room.output.names->lastRefusal.load();
      if (why == kRefusedFull)
        Say(room.out.said, now, "the module keeps %u distinct names of "
            "servers (%u KiB) per load and has no room for more: new names "
            "are not posted", kNameStoreNames - kNameStoreReservedNames,
            (kNameStoreBytes - kNameStoreReservedBytes) / 1024);
      else
        Say(room.out.said, now, "a name could not be kept (%s): names that "
            "cannot be kept are not posted", NameRefusalText(why));
    }
    NoteNotPosted(client);
    return PostDecision{false, kStatusNoRoom, 0};
  }
  PressOut &out = room.out;
  const uint32_t post = out.postCount++;
  out.posts[post] = PressPost{kept, kStatusNoRow, post, 0, 0};
  ++counters.posted;
  return PostDecision{true, kStatusPosted, post};
}

} // namespace

PostDecision PostKept(PressRoom &room, const char *kept, uint32_t now,
                      bool counted) {
  if (counted && !TakePost(room.output.budget, now)) return OverRate(room.client);
  return Decide(room, kept, now);
}

PostDecision PostName(PressRoom &room, const char *name, uint32_t length,
                      uint32_t now) {
  if (!TakePost(room.output.budget, now)) return OverRate(room.client);
  return Decide(room, KeepName(*room.output.names, name, length), now);
}

void PostFailed(ButtonOutput &, RcClient &client, const PressPost &post,
                PostFailure failure) {
  ClientCounters &counters = client.counters;
  --counters.posted;
  if (failure == kPostNoPress) {
    StatusAmendPost(client.live, post.row, kStatusNoPress);
    return;
  }
  if (failure == kPostNotTheHosts) {
    ++counters.notTheHosts;
  } else {
    ++counters.postsFailed;
    // With no window given, no queue refused anything.
    if (failure == kPostNoWindow) ++counters.postsNoWindow;
  }
  StatusAmendPost(client.live, post.row,
                failure == kPostNoWindow ? kStatusNoWindow : kStatusRefused);
  NoteNotPosted(client);
}
