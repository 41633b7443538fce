// The repeat filter: decides by time alone which events of a held button
// reach the host, and posts every accepted name to the host's window.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"

static const uint32_t kButtonNameSize = 4096;
// A posted name must stay readable while the host is slow to handle its
// message, so names go round a ring: a slot is rewritten only after 15
// further buttons have been passed on.
static const uint32_t kNameRingSlots = 16;
// After a gap this long, the next repeat waits the first delay again.
static const uint32_t kRearmGapMs = 10000;

// The posted names. Kept apart from the rest of the state, which starts
// with a true flag, so that the 64 KiB start as zero pages rather than as
// data inside the DLL file.
struct NameRing {
  char names[kNameRingSlots][kButtonNameSize];
};

// Module-wide; touched by the worker thread alone and kept across clients
// and connections.
struct RepeatFilterState {
  uint32_t lastSlot = 0;       // ring.names[lastSlot] is lastButton
  uint32_t lastLength = 0;     // strlen(lastButton), to skip most comparisons
  uint32_t lastButtonTime = 0; // tick count when lastButton was passed on
  bool firstDelayPending = true; // the next repeat waits delay1, not delay2
};

extern RepeatFilterState gRepeatFilter;
extern NameRing gNameRing;

inline const char *LastButton(const RepeatFilterState &state,
                              const NameRing &ring) {
  return ring.names[state.lastSlot];
}

// The rule itself, with the time and the delays given. Returns the slot the
// name was copied into when it passes, or null when it is dropped (a drop
// changes nothing).
const char *FilterButton(RepeatFilterState &state, NameRing &ring,
                         const char *name,
                         uint32_t length, uint32_t now, int32_t delay1,
                         int32_t delay2);

// Reads the tick count and the client's delays, filters, and posts
// RC_BUTTON_EVENT with the name's slot to the host's window.
void DispatchButton(RcClient *client, const char *name, uint32_t length);

// Back to the state of a newly loaded module.
void ResetRepeatFilter();
