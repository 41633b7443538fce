// The connection worker's own record (the machine, the lookup in flight,
// what each attempt is doing, the inputs still to feed) and the inbox of
// inputs, shared by the worker's files (connection_worker.cpp, the loop;
// worker_actions.cpp, performing the actions; worker_wait.cpp, the one
// wait) and by nothing else: connection_worker.h is the entry.
#pragma once

#include <stdint.h>

#include "connection/connection_machine.h"
#include "connection/settings_in_force.h"
#include "connection/name_lookup.h"
#include "connection/press_delivery.h"

// Receives that complete at once are taken one after the other, up to this
// many per wake, before the worker waits again (with the stop first in the
// wait): a flood costs no extra waits, and a stop still gets through.
static const uint32_t kReceivesPerWake = 16;

// Inputs that performed actions gave at once, fed in order before the next
// wait. Each action gives at most three (a keep-alive warning, one about
// the SYN retries, then its outcome), each fed input asks for at most
// kActionsMax actions (a post that failed is fed at once, not queued).
static const uint32_t kInboxSize = 3 * kActionsMax * 2;

struct Worker {
  RcClient *client;
  ButtonOutput *output;
  LookupPool *lookups;
  SettingsInForce *live; // null: the settings change at the next start only
  ConnectionMachine machine;
  LookupSlot *lookup; // the lookup in flight, or null
  uint32_t lookupGeneration; // the one its answer names, given by the machine
  // The last lookup's answer, which its input points at until it is fed.
  PlatAddress found[kLookupAddressesMax];
  uint32_t foundCount;
  bool receiving[kAttemptsMax]; // the attempt's operation is a receive
  // The generation of the attempt each slot's stream belongs to, which
  // every input about it names.
  uint32_t generation[kAttemptsMax];
  // The receive buffer each slot's connection receives into (-1: none yet,
  // a connect under way), and the buffers a stream holds (a connection's,
  // or a closed one's whose receive has not completed).
  int32_t bufferOf[kAttemptsMax];
  bool bufferHeld[kReceiveBuffers];
  // Streams the actions of one input closed, with their buffers, cancelled
  // together once they all have been performed (EndClosed).
  PlatStream closed[kAttemptsMax];
  int32_t closedBuffers[kAttemptsMax];
  uint32_t closedCount;
  // The window whose thread's signal the client holds (or tried to).
  PlatWindow hostThreadOf;
  uint32_t receivesThisWake;
  // Both clocks at the last wake: the tick count goes on while the machine
  // sleeps and the awake time does not.
  uint32_t lastTick;
  uint32_t lastAwake;
  MachineInput inbox[kInboxSize];
  uint32_t inboxHead;
  uint32_t inboxCount;
};

inline bool IsStopped(const RcClient *client) {
  return client->runState.load() == Stopped;
}

inline MachineInput Input(InputKind kind, uint32_t attempt = 0,
                          uint32_t error = 0, int32_t count = 0) {
  MachineInput in = {};
  in.kind = kind;
  in.attempt = attempt;
  in.error = error;
  in.count = count;
  return in;
}

inline void Tell(Worker &w, const MachineInput &in) {
  if (w.inboxCount == kInboxSize) return; // cannot happen: see kInboxSize
  w.inbox[(w.inboxHead + w.inboxCount++) % kInboxSize] = in;
}

// An input about attempt names the generation of the stream its slot holds.
inline void Tell(Worker &w, InputKind kind, uint32_t attempt = 0,
                 uint32_t error = 0, int32_t count = 0) {
  MachineInput in = Input(kind, attempt, error, count);
  if (attempt < kAttemptsMax) in.generation = w.generation[attempt];
  Tell(w, in);
}

inline MachineInput LookupInput(const Worker &w, LookupOutcome outcome,
                                uint32_t error) {
  MachineInput in = Input(kInLookup, 0, error);
  in.generation = w.lookupGeneration;
  in.lookup = outcome;
  in.addresses = w.found;
  in.addressCount = outcome == kLookupFound ? w.foundCount : 0;
  return in;
}
