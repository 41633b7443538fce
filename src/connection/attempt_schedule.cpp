// Map: addresses compared; the attempts open; the next attempt; the order
// of a round's addresses; the order in the trace.
#include "connection/attempt_schedule.h"

#include <stdio.h>
#include <string.h>

#include "connection/machine_steps.h"
#include "connection/machine_time.h"

bool SameAddress(const PlatAddress &a, const PlatAddress &b) {
  return a.family == b.family && a.port == b.port && a.scope == b.scope &&
         memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

uint32_t OpenCount(const ConnectionMachine &m) {
  uint32_t open = 0;
  for (const AttemptState &attempt : m.attempts) open += attempt.open ? 1 : 0;
  return open;
}

void StartNextAttempt(ConnectionMachine &m, Actions &out, uint32_t now) {
  if (m.nextAddress == m.addressCount) return;
  for (uint32_t slot = 0; slot < kAttemptsMax; ++slot) {
    if (m.attempts[slot].open) continue;
    const PlatAddress &address = m.addresses[m.nextAddress++];
    m.attempts[slot] = {true, address, now + kConnectLimitMs, ++m.generations,
                        m.entry};
    m.latestAttempt = slot;
    m.nextAttemptAt = now + kNextAttemptMs;
    Add(out, kActOpen, slot, address, m.attempts[slot].generation);
    return;
  }
}

// The system's order, with the families taking turns, beginning with the
// family of the first.
void OrderAddresses(ConnectionMachine &m, const PlatAddress *addresses,
                    uint32_t count) {
  if (count > kLookupAddressesMax) count = kLookupAddressesMax;
  uint32_t firsts[kLookupAddressesMax], others[kLookupAddressesMax];
  uint32_t firstCount = 0, otherCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (addresses[i].family == addresses[0].family)
      firsts[firstCount++] = i;
    else
      others[otherCount++] = i;
  }
  // A family that runs out leaves the rest of the turns to the other.
  m.addressCount = 0;
  for (uint32_t turn = 0; m.addressCount < count; ++turn) {
    if (turn < firstCount) m.addresses[m.addressCount++] = addresses[firsts[turn]];
    if (turn < otherCount) m.addresses[m.addressCount++] = addresses[others[turn]];
  }
  for (uint32_t i = 0; i < m.addressCount; ++i) m.addresses[i].port = m.port;
  m.nextAddress = 0;
}

void TraceOrder(ConnectionMachine &m) {
  if (m.addressCount < 2) return;
  bool same = m.tracedCount == m.addressCount;
  for (uint32_t i = 0; same && i < m.addressCount; ++i)
    same = SameAddress(m.tracedOrder[i], m.addresses[i]);
  if (same) return;
  m.tracedCount = m.addressCount;
  memcpy(m.tracedOrder, m.addresses, sizeof m.addresses);
  // Up to 16 addresses of up to 63 characters: the trace cuts a long line,
  // so the list says how many there are first.
  char list[kTraceLineSize];
  size_t at = 0;
  for (uint32_t i = 0; i < m.addressCount && at + 2 < sizeof list; ++i) {
    char text[kAddressTextSize];
    FormatAddress(m.addresses[i], text);
    const int n = snprintf(list + at, sizeof list - at, "%s%s", i ? ", " : "",
                           text);
    if (n < 0) break;
    at += static_cast<size_t>(n);
  }
  MachineSay(m, "%s gives %u addresses, tried in this order: %s",
            ServerHost(m.server, m.entry), m.addressCount, list);
}
