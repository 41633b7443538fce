// The records of the connection's state machine (connection_machine.h):
// its inputs, its actions and its state. Apart from its functions, so that
// the machine's parts (attempt_schedule, machine_time, machine_*) can use
// them.
//
// The connection as a state machine that does no I/O of its own: it is fed
// what happened (the socket library started, the lookup answered, an
// attempt connected or failed, bytes arrived, the connection ended, a
// deadline was reached, the host's window is gone, stop, the machine woke
// from sleep) with the time it happened, and answers with what to do next
// (start the library, look the name up, open or close an attempt,
// receive, look at the host's window, probe the connection, end) and its
// next deadline. The loop that performs the actions and owns
// the one wait is the connection worker; received bytes go to the press
// room's reader from here. Time always comes from the caller.
#pragma once

#include <stdint.h>

#include "client/host_text.h"
#include "client/settings_value.h"
#include "client/rc_client.h"
#include "connection/connection_limits.h"
#include "connection/name_lookup.h"
#include "presses/dispatch.h"
#include "presses/line_reader.h"
#include "presses/press_out.h"

enum InputKind : uint32_t {
  kInStart,           // the worker begins: seed, for the spread of the
                      // fail-back's tries
  kInLibrary,         // the socket library's start-up: ok, or error
  kInLookup,          // the lookup's outcome (found: address), naming
                      // the generation its kActLookUp gave it
  kInConnected,       // attempt connected
  kInSocketFailed,    // attempt could not make its socket: error
  kInConnectFailed,   // attempt's connect failed: error
  kInKeepAliveFailed, // attempt's keep-alive could not be set: error
  kInNoRetriesFailed, // attempt (to loopback) keeps the system's SYN
                      // retries: error
  kInBytes,           // the connected attempt's receive brought count bytes
  kInEnded,           // the connected attempt's connection ended: closed by
                      // the server (error 0) or lost (error)
  kInTime,            // the wait ended on its deadline
  kInWindowLooked,     // ok: the host's window (read afresh) is a window
  kInWaitFailed,      // the one wait could not be made: error
  kInServerChanged,   // the settings chose another server (server):
                      // reconnect to it now
  kInStop,            // the host stops the client
  kInWoke,            // the machine woke from sleep: count ms asleep by the
                      // clocks (0: told by the system's notification alone)
  kInPostFailed,      // a post the press room decided failed: post, failure,
                      // ok false when the host's window is gone
  kInTakeMore,        // take the lines the connected attempt's reader left
};

// An input that names an attempt names it by its slot and by the
// generation its open gave it: a completion of an attempt closed since
// (whose slot a later attempt may hold) is recognised and dropped. A
// lookup's answer names the lookup's generation in the same way: one let
// go since (a change of server begins another round) is never taken as
// the answer of the lookup that followed it.
struct MachineInput {
  InputKind kind;
  uint32_t attempt;
  uint32_t generation;
  uint32_t error;
  int32_t count;
  bool ok;
  LookupOutcome lookup;
  // A lookup's addresses, in the system's order (the machine copies them).
  const PlatAddress *addresses;
  uint32_t addressCount;
  // kInServerChanged: the new server (the machine copies it).
  const ServerSpec *server;
  // kInPostFailed: the post and why.
  PressPost post;
  PostFailure failure;
  // kInConnected: the buffer the connection receives into
  // (kReceiveBufferSize bytes), the worker's to give.
  char *buffer;
  // kInStart: the seed of the machine's draws (the machine reads no clock
  // and draws nothing of its own).
  uint32_t seed;
};

enum ActionKind : uint32_t {
  kActStartLibrary,   // start the socket library, tell kInLibrary
  kActLookUp,         // look name up, tell kInLookup
  kActAbandonLookup,  // walk away from the lookup in flight
  kActOpen,           // attempt: a socket with keep-alive, connect to the
                      // address (with its port); tell what became of it,
                      // naming generation
  kActReceive,        // attempt: receive into the reader's space
  kActClose,          // attempt: close its socket (nothing when it has none)
  kActLookAtWindow,      // tell kInWindowLooked
  kActEndWithoutHost, // let go of the library and the trace: the host went
  kActProbe,          // attempt: the wake's short keep-alive values
  kActProbeEnd,       // attempt: the normal keep-alive values again
  kActTakeMore,       // feed kInTakeMore at once: the reader has lines left
};

struct Action {
  ActionKind kind;
  uint32_t attempt;
  PlatAddress address;
  uint32_t generation; // kActOpen, kActLookUp: what the inputs about the
                       // attempt, or the lookup's answer, name
  const char *name;    // kActLookUp: the machine's own copy of the name
};

// The most actions one input can ask for: a close for every attempt, the
// lookup abandoned, the host looked at and one more.
static const uint32_t kActionsMax = kAttemptsMax + 3;
// What one input is answered with: the actions in order, and before them
// the press room's posts and what the machine and the press room said for
// the trace (ResetActions empties it for the next input).
struct Actions {
  uint32_t count;
  Action list[kActionsMax];
  PressOut press;
};

inline void ResetActions(Actions &out, bool tracing) {
  out.count = 0;
  ResetPressOut(out.press, tracing);
}

enum MachinePhase : uint32_t {
  kPhaseNew,        // not begun
  kPhaseLibrary,    // the socket library is starting
  kPhaseLookingUp,  // the name is being looked up, no attempt is open
  kPhaseConnecting, // attempts are open, none connected yet (perhaps with
                    // the next entry's name being looked up)
  kPhaseConnected,  // one attempt is connected and read
  kPhasePausing,    // between attempts, or before the library again
  kPhaseEnded,      // stopped, or ended by itself: nothing more to do
};

struct AttemptState {
  bool open;
  PlatAddress address;
  uint32_t deadline; // the end of its connect limit
  uint32_t generation;
  uint32_t entry; // the entry of the servers it is for
};

// A run of the same failure is traced once; the back-off the next failure
// waits.
struct Retry {
  uint32_t backoffMs;
  uint32_t lastStep; // the step of the failure traced last
  uint32_t lastError;
  uint32_t lastEntry;
  PlatAddress lastAddress; // for a connect's failure
  uint32_t repeats;  // failures since the last connection
  // The entries whose move to the next was traced since the last
  // connection (bit per entry): each move is said once, not every round.
  uint32_t movesSaid;
};

struct ConnectionMachine {
  RcClient *client;
  ButtonOutput *output;
  MachinePhase phase;
  bool libraryStarted;
  // The servers, the machine's own copy, and the entry whose round runs
  // (the one begun last): its literal address is never looked up.
  ServerSpec server;
  uint32_t entry;
  // When the next entry's round may begin while this one's attempts or
  // lookup are pending (with a next entry only).
  uint32_t nextEntryAt;
  // A lookup is in flight, for the entry: alone (kPhaseLookingUp) or
  // while attempts of earlier entries go on (kPhaseConnecting).
  bool lookingUp;
  uint32_t lookups; // lookups ever asked for: the one in flight's generation
  bool literal;
  PlatAddress literalAddress;
  uint16_t port;
  // This round's addresses in the order of their attempts, the next to
  // try, the attempt begun last and when the next may begin.
  PlatAddress addresses[kLookupAddressesMax];
  uint32_t addressCount;
  // The order last traced, so that a name whose answer does not change is
  // traced once, not every round.
  PlatAddress tracedOrder[kLookupAddressesMax];
  uint32_t tracedCount;
  uint32_t nextAddress;
  uint32_t latestAttempt;
  uint32_t generations; // attempts ever opened
  uint32_t nextAttemptAt;
  Retry retry;
  // The quick attempts after a drop, until quickRetryUntil.
  bool quickRetry;
  uint32_t quickRetryUntil;
  bool quickSinceStart; // the quick attempts of a start, not of a drop
  bool noRetriesTraced; // the refusal of the SYN option said once
  uint32_t pauseUntil;
  uint32_t lookupUntil;
  uint32_t windowLookAt;
  uint32_t lookEveryMs; // the wait from the last look to the next
  // The host's window was found not a window at hostMissingSince; unless it
  // is one again kWindowGraceMs later, the host has gone.
  bool hostMissing;
  uint32_t hostMissingSince;
  uint32_t postsFailedBefore; // the client's count when it went missing
  uint32_t connected; // the connected attempt, while kPhaseConnected
  uint32_t connectedEntry; // and the entry of the servers it is for
  // The last wake from sleep, and the probe of the connection it began,
  // until probeUntil.
  bool woke;
  uint32_t wokeAt;
  bool probing;
  uint32_t probeUntil;
  // Back to the first: connected to a later entry, the earlier ones are
  // tried at failBackAt, one by one (backEntry), while the connection
  // stays; one that accepts is the candidate, whose bytes are dropped
  // until it is taken (at a moment no press is under way). failBackShift
  // doubles the interval after an entry taken back dropped soon.
  uint32_t random;
  bool failBackArmed;
  uint32_t failBackAt;
  uint32_t failBackShift;
  bool tryingBack;
  uint32_t backEntry;
  bool candidateUp;
  uint32_t candidate;
  char *candidateBuffer;
  bool takenBack;
  uint32_t takenAt;
  uint32_t lastBytesAt;
  AttemptState attempts[kAttemptsMax];
  LineReader reader;
  // Where the input being fed is answered, and its time (MachineFeed sets
  // them for its run alone): what the machine says goes there.
  Actions *answer;
  uint32_t now;
};

inline bool MachineEnded(const ConnectionMachine &machine) {
  return machine.phase == kPhaseEnded;
}
