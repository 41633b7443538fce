// Map: feeding one input and performing what it asks for; the settings
// put in force between inputs; feeding the inputs that actions gave at
// once, the stop checked between; the thread's body (the actions are
// performed in worker_actions, the one wait is worker_wait, and the
// worker's record is worker_record.h).
//
// Every socket, and the lookup, belongs to this thread alone: a stop only
// raises the stop signal, which is the first thing the wait waits for, and
// this thread then closes what it holds. Nothing is ever closed under a
// call still using it.
#include "connection/connection_worker.h"

#include "connection/worker_actions.h"
#include "connection/worker_closes.h"
#include "connection/worker_record.h"
#include "connection/worker_wait.h"

namespace {

// Feeds one input and performs what it is answered with: the lines said
// are written, the posts made (each that failed is fed back at once, before
// any other input, which the press room counts on), then the actions. The
// streams it closed are closed or kept in the wait; those of the input that
// ended the machine (every open one, at a stop) are left to the worker's
// end, which collects everything it holds within one bound.
//
// The lines one receive brought are all taken before anything else: an
// answer whose posts ran short asks to take the rest (kActTakeMore), and
// is fed that at once, so that no change of the settings, no other input,
// comes between two lines of one receive.
void Feed(Worker &w, const MachineInput &first) {
  MachineInput in = first;
  for (;;) {
    Actions actions;
    ResetActions(actions, w.client->trace.load() != nullptr);
    MachineFeed(w.machine, in, PlatTickCount(), actions);
    WriteSaid(w.client->trace, actions.press.said);
    if (actions.press.postCount != 0) {
      Delivery delivery;
      DeliverPosts(*w.output, *w.client, actions.press, &delivery);
      for (uint32_t i = 0; i < delivery.failedCount; ++i) {
        MachineInput failed = Input(kInPostFailed);
        failed.post = delivery.failed[i].post;
        failed.failure = delivery.failed[i].failure;
        failed.ok = !delivery.failed[i].hostGone;
        Feed(w, failed);
      }
    }
    const Action *more = nullptr;
    for (uint32_t i = 0; i < actions.count; ++i) {
      if (actions.list[i].kind == kActTakeMore) more = &actions.list[i];
      else Perform(w, actions.list[i]);
    }
    EndClosed(w);
    // A stop waits for the rest of the receive's lines (a few KiB at most),
    // as it would for one line: what was received is taken whole.
    if (more == nullptr) return;
    in = Input(kInTakeMore, more->attempt);
    in.generation = w.generation[more->attempt];
  }
}

// Another server: the bytes the connection has already brought are taken
// first (by the settings now in force), so that no line that came before
// the change is lost with the old connection; then the change, ahead of
// every other input still waiting, none of which may start or finish an
// attempt to the old server (those about its attempts are stale by then,
// and the machine drops them, as it drops a lookup's answer by its number
// once the change has begun a lookup of its own).
void ChangeServer(Worker &w) {
  MachineInput waiting[kInboxSize];
  uint32_t count = 0;
  while (w.inboxCount > 0) {
    waiting[count++] = w.inbox[w.inboxHead];
    w.inboxHead = (w.inboxHead + 1) % kInboxSize;
    --w.inboxCount;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (waiting[i].kind == kInBytes) Feed(w, waiting[i]);
  MachineInput change = Input(kInServerChanged);
  change.server = &w.client->settings.server;
  Feed(w, change);
  for (uint32_t i = 0; i < count; ++i)
    if (waiting[i].kind != kInBytes) Tell(w, waiting[i]);
}

// A change of the settings that is due (the options dialog saved, or an
// edit of the file has settled) is put in force here, between two inputs:
// at a line boundary, and before the next line that comes. A stopping
// worker puts nothing in force: the file may already hold what the host
// wrote for the next client, and another server in it would end the
// connection by the change, releasing the press under way, where a stop
// posts nothing more.
void ServeSettings(Worker &w) {
  if (w.live == nullptr || MachineEnded(w.machine) || IsStopped(w.client))
    return;
  if (ServeSettingsInForce(*w.live, *w.client, w.output->names, PlatTickCount()))
    ChangeServer(w);
}

// Feeds every input waiting, and those their actions give, in order. A
// stop that came meanwhile goes first: what was waiting no longer matters.
void Drain(Worker &w) {
  ServeSettings(w);
  while (w.inboxCount > 0 && !MachineEnded(w.machine)) {
    ServeSettings(w);
    if (IsStopped(w.client)) {
      w.inboxCount = 0;
      Feed(w, Input(kInStop));
      return;
    }
    const MachineInput in = w.inbox[w.inboxHead];
    w.inboxHead = (w.inboxHead + 1) % kInboxSize;
    --w.inboxCount;
    Feed(w, in);
  }
}

} // namespace

uint32_t ConnectionWorkerMain(void *context) {
  const WorkerContext &worker = *static_cast<const WorkerContext *>(context);
  // Plain storage of the thread's own; a record of a few KiB, zeroed.
  static_assert(sizeof(Worker) < 16 * 1024, "the worker's record fits a stack");
  Worker w = {};
  w.client = worker.client;
  w.output = worker.output;
  w.lookups = worker.lookups;
  w.lastTick = PlatTickCount();
  w.lastAwake = PlatAwakeMs();
  w.live = w.client->settingsInForce;
  for (int32_t &buffer : w.bufferOf) buffer = -1;
  MachineInit(w.machine, w.client, w.output, w.client->settings.server);
  // The seed of the fail-back's spread: the start's tick and the client's
  // address differ from one module, and one start, to the next.
  MachineInput start = Input(kInStart);
  start.seed = w.lastTick ^ static_cast<uint32_t>(
                                reinterpret_cast<uintptr_t>(w.client) >> 4);
  Tell(w, start);
  bool watching = false;
  for (;;) {
    WatchHostThread(w);
    Drain(w);
    if (MachineEnded(w.machine)) break;
    // The watch is this thread's, as its sockets are: opened and closed
    // here, once the first attempt is on its way, so that it does not
    // delay the first button.
    if (!watching && w.live != nullptr)
      BeginWatch(*w.live, *w.client, PlatTickCount());
    watching = true;
    WaitOnce(w);
  }
  // The stop's bound covers what is still closing.
  EndEveryStream(w);
  DropHostThread(w);
  if (w.live != nullptr) EndWatch(*w.live);
  return 0;
}
