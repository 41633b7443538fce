// The attempts of one round: the round's addresses in the order of their
// attempts (the resolver's, the families taking turns, as RFC 8305 has it),
// the next attempt in a free slot, and the order as the trace says it.
#pragma once

#include <stdint.h>

#include "connection/machine_state.h"

bool SameAddress(const PlatAddress &a, const PlatAddress &b);
// Attempts open now.
uint32_t OpenCount(const ConnectionMachine &m);
// The next address's attempt, in a free slot, when there is an address
// left and room for another attempt; the next may begin kNextAttemptMs
// later.
void StartNextAttempt(ConnectionMachine &m, Actions &out, uint32_t now);
// Takes count addresses (at most kLookupAddressesMax) as the round's, in
// the order of their attempts, each with the machine's port.
void OrderAddresses(ConnectionMachine &m, const PlatAddress *addresses,
                    uint32_t count);
// Which address each attempt goes to, when a name gives several: the order
// of the attempts, once for each new answer.
void TraceOrder(ConnectionMachine &m);
