// Map: the trace lines written; one post made (the window read afresh, a
// window of another process refused, a dry run); every post of an answer;
// the press room's steps with their answers performed at once.
#include "connection/press_delivery.h"

#include "RcModule.h"

void WriteSaid(Trace *trace, const Said &said) {
  for (uint32_t i = 0; i < said.count; ++i)
    TraceLine(trace, "%s", said.text[i]);
  if (said.lost != 0)
    TraceLine(trace, "%u more lines of the trace were dropped", said.lost);
}

namespace {

// One post: false, with why, when it failed.
bool Deliver(ButtonOutput &output, RcClient &client, const PressPost &post,
             FailedPost *why) {
  // A dry run sends nothing anywhere and counts the post as made.
  if (output.dryRun) return true;
  const PlatWindow window = output.window.load(std::memory_order_relaxed);
  if (window == nullptr) {
    const PlatWindow refused = output.refusedWindow.load();
    if (refused != nullptr) TraceWindowRefused(client, refused);
  } else if (WindowNotTheHosts(window)) {
    // Read afresh for every post: the host's window may have gone and its
    // handle value been given to a window of another process since.
    TraceWindowRefused(client, window);
    *why = FailedPost{post, kPostNotTheHosts, HostWindowGone(client, window)};
    return false;
  }
  if (PlatPostMessage(window, RC_BUTTON_MESSAGE, RC_BUTTON_EVENT,
                      reinterpret_cast<intptr_t>(post.kept)))
    return true;
  *why = FailedPost{post, window == nullptr ? kPostNoWindow : kPostQueueRefused,
                    HostWindowGone(client, window)};
  return false;
}

// The answers of one step, performed: what was said, then the posts, and
// what became of them told to the press room.
bool Perform(ButtonOutput &output, RcClient &client,
             ConnectionPresses &connection, const PressOut &out) {
  WriteSaid(client.trace, out.said);
  Delivery delivery;
  DeliverPosts(output, client, out, &delivery);
  bool hostThere = true;
  for (uint32_t i = 0; i < delivery.failedCount; ++i) {
    const FailedPost &f = delivery.failed[i];
    PostFailed(output, client, f.post, f.failure);
    PressPostFailed(connection, f.post.index);
    hostThere &= !f.hostGone;
  }
  PressPostsSettled(connection);
  return hostThere;
}

// One step of the press room (step(room)) with its answers performed at
// once, over a record of answers as the worker keeps one per input. False
// when a post found the host's window gone.
template <typename Take>
bool Performed(ButtonOutput &output, RcClient &client,
               ConnectionPresses &connection, Take step) {
  PressOut out;
  ResetPressOut(out, client.trace.load() != nullptr);
  PressRoom room = {output, client, out};
  step(room);
  return Perform(output, client, connection, out);
}

} // namespace

void DeliverPosts(ButtonOutput &output, RcClient &client, const PressOut &out,
                  Delivery *delivery) {
  delivery->failedCount = 0;
  bool made[kPostsPerInput];
  for (uint32_t i = 0; i < out.postCount; ++i) {
    const PressPost &post = out.posts[i];
    FailedPost failed;
    // A release whose press's posts are all of this answer follows only
    // one of them that was made.
    bool follows = post.dependsCount == 0;
    for (uint32_t j = 0; !follows && j < post.dependsCount; ++j)
      follows = made[post.dependsFirst + j];
    if (!follows)
      failed = FailedPost{post, kPostNoPress, false};
    made[i] = follows && Deliver(output, client, post, &failed);
    if (!made[i]) delivery->failed[delivery->failedCount++] = failed;
  }
}

Dispatched DeliverButton(ButtonOutput &output, RcClient &client,
                         ConnectionPresses &connection, const EventLine &line,
                         uint32_t now) {
  FilterVerdict verdict = kPassOtherButton;
  const bool hostThere =
      Performed(output, client, connection, [&](PressRoom &room) {
        verdict = TakeButton(room, connection, line, now);
      });
  return Dispatched{verdict, !hostThere};
}

bool DeliverPressTime(ButtonOutput &output, RcClient &client,
                      ConnectionPresses &connection, uint32_t now) {
  return Performed(output, client, connection,
                   [&](PressRoom &room) { PressTime(room, connection, now); });
}

bool DeliverPressesEnd(ButtonOutput &output, RcClient &client,
                       ConnectionPresses &connection, uint32_t now) {
  return Performed(output, client, connection,
                   [&](PressRoom &room) { PressesEnd(room, connection, now); });
}

bool DeliverReaderTake(LineReader &reader, RcClient &client,
                       ButtonOutput &output, int32_t got, uint32_t now) {
  bool hostThere = true;
  for (bool more = true; more; got = 0)
    hostThere &= Performed(output, client, reader.presses,
                           [&](PressRoom &room) {
                             more = ReaderTake(reader, room, got, now);
                           });
  return hostThere;
}
