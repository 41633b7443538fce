// The repeat filter: decides by time alone which events of a held button
// reach the host, and posts every accepted name to the host's window.
#pragma once

#include <atomic>
#include <stdint.h>

#include "client/rc_client.h"

static const uint32_t kButtonNameSize = 4096;
// A posted name must stay readable while the host is slow to handle its
// message, so names go round a ring: a slot is rewritten only after 15
// further buttons have been passed on.
static const uint32_t kNameRingSlots = 16;
// After a gap this long, the next repeat waits the first delay again.
static const uint32_t kRearmGapMs = 10000;

struct NameRing {
  char names[kNameRingSlots][kButtonNameSize];
};

// Kept across clients and connections. All zero is the state of a newly
// loaded module: no button passed on yet (lastLength 0 matches no name, and
// a name that differs from the last one re-arms the first delay anyway).
struct RepeatFilterState {
  uint32_t lastSlot;       // names.names[lastSlot] is lastButton
  uint32_t lastLength;     // strlen(lastButton), to skip most comparisons
  uint32_t lastButtonTime; // tick count when lastButton was passed on
  bool firstDelayPending;  // the next repeat waits delay1, not delay2
};

// Where accepted buttons go, and the filter state that decides it: one per
// loaded module, owned by the module record and handed down to each worker.
// Touched by the worker alone, except the window, which RcGetInfo may
// change at any time. All zero is a valid start, so that the record's
// 64 KiB of names start as zero pages rather than as data in the DLL file.
struct ButtonOutput {
  std::atomic<PlatWindow> window;
  RepeatFilterState filter;
  NameRing names;
};

inline const char *LastButton(const RepeatFilterState &state,
                              const NameRing &ring) {
  return ring.names[state.lastSlot];
}

// The rule itself, with the time and the delays given. Returns the slot the
// name was copied into when it passes, or null when it is dropped (a drop
// changes nothing).
const char *FilterButton(RepeatFilterState &state, NameRing &ring,
                         const char *name, uint32_t length, uint32_t now,
                         int32_t delay1, int32_t delay2);

// Reads the tick count and the client's delays, filters, and posts
// RC_BUTTON_EVENT with the name's slot to the output's window. Returns
// true when the button passed the filter.
bool DispatchButton(ButtonOutput &output, const RcClient &client,
                    const char *name, uint32_t length);
