// The connection's timings (its back-off, its attempts' pacing and limit,
// the host's window's grace, the keep-alive) and the bound on the name
// lookups alive at once. Apart from the records that use them, so that the
// programs that check the module from a host's side (its Wine tests,
// benches and fault tests) take these values instead of copies.
#pragma once

#include <stdint.h>

// Pacing of the attempts while the server cannot be reached: the first
// back-off, doubling up to the longest.
static const uint32_t kFirstRetryMs = 100;
static const uint32_t kMaxRetryMs = 1000;
// The pause after a connection has ended, before the next attempt.
static const uint32_t kReconnectPauseMs = 100;
// A server that dropped a connection that was up is most likely
// restarting, and one not reached at a start is most likely starting with
// the host: for a minute after the drop or the start, a failed attempt is
// followed by the next one this soon (at most 5 a second), so the server
// is reached soon after it listens; after that minute, the longest
// back-off.
static const uint32_t kQuickRetryMs = 200;
static const uint32_t kQuickRetryForMs = 60000;
// With a list of servers, an entry whose attempts (or lookup) have been
// pending this long lets the next entry's round begin, its own attempts
// still allowed to win: a server whose machine is off drops the SYNs, and
// its attempts would otherwise hold the next server back for the whole
// connect limit.
static const uint32_t kNextServerMs = 1000;
// Connected to a later entry of the list, the earlier ones are tried again
// every 20 to 30 s, at random, so that several modules do not come at
// once; an entry taken back that drops within kShortLivedMs makes the
// interval twice as long, up to the longest.
static const uint32_t kFailBackMinMs = 20000;
static const uint32_t kFailBackSpreadMs = 10000;
static const uint32_t kFailBackLongestMs = 300000;
static const uint32_t kShortLivedMs = 10000;
// No press is under way when no press with hold rules is open and no bytes
// have come for this long (more than ReleaseGapFirst's default, and more
// than the gap between a held button's repeats).
static const uint32_t kNoPressGapMs = 600;
// The longest one connect attempt may take. Windows sends a lost SYN again
// after 3 s, so a shorter limit would end attempts about to succeed.
static const uint32_t kConnectLimitMs = 5000;
// While an attempt still tries, the next address's attempt starts this long
// after it, as modern clients do (RFC 8305), or at once when it failed.
static const uint32_t kNextAttemptMs = 250;
// A quiet connection is looked at now and then, for a host whose window
// went while the thread that made it lives on (the end of that thread
// wakes the worker at once, and so does a post that fails): first this
// long after its last line, then ever less often, twice as long each time,
// up to the longest. Each look costs a wake (two wineserver requests under
// Wine), so a quiet minute costs one and a quiet hour fourteen.
static const uint32_t kFirstLookMs = 30000;
static const uint32_t kLongestLookMs = 300000;
// How long the host's window may be no window before the host counts as
// gone: a host that rebuilds its main window destroys the old one and hands
// the new one over a moment later.
static const uint32_t kWindowGraceMs = 2000;

// TCP keep-alive on every connection: a server that vanished without
// closing (power, network or standby gone, a firewall dropping the
// connection) is noticed after the idle time and the system's probes
// (kKeepAliveProbes unanswered; Linux, and so Wine, gives up after 9),
// about 20 s, instead of never.
static const uint32_t kKeepAliveIdleMs = 10000;
static const uint32_t kKeepAliveIntervalMs = 1000;
static const uint32_t kKeepAliveProbes = 10;
// After the machine woke from sleep the connection is probed at once with
// short values, so that one that did not outlive the sleep (the server's
// machine rebooted, a router forgot it) is lost within about 3 s of the
// wake on Windows and replaced. Once every probe has had its time, the
// normal values again: that time also covers a system whose keep-alive
// counts whole seconds (Linux, and so Wine, makes the interval 1 s), as
// setting the normal values in the middle would begin the probes again.
static const uint32_t kWakeProbeIdleMs = 1000;
static const uint32_t kWakeProbeIntervalMs = 200;
static const uint32_t kWholeSecondMs = 1000;
static const uint32_t kWakeProbeMs =
    kWakeProbeIdleMs + kKeepAliveProbes * kWholeSecondMs + kWholeSecondMs;
// The two signs of one wake (the system's notification and the gap between
// the clocks) may come a moment apart: a wake this soon after the one
// before is the same wake.
static const uint32_t kWakeMergeMs = 5000;

// Lookups alive at once, however often the host starts and stops while a
// name server hangs. A worker that finds them all taken waits and tries
// again, as after a failed lookup.
static const uint32_t kLookupSlots = 4;
