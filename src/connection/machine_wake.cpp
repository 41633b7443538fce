// Map: how a wake was seen, as the trace says it; the wake in each phase;
// the probe's end (its time over, the connection lost to it).
//
// A wait's time-out does not count time asleep on Windows 8 and later, so
// a connection that died while the machine slept would be noticed only by
// the normal keep-alive, about 20 s after the wake, and the first presses
// after waking would go nowhere. At a wake the machine checks at once.
#include "connection/machine_wake.h"

#include <stdio.h>

#include "connection/machine_steps.h"
#include "connection/machine_time.h"

namespace {

// "after 3600 s asleep", with its NUL.
const uint32_t kHowTextSize = 48;

void HowSeen(const MachineInput &in, char (&text)[kHowTextSize]) {
  if (in.count > 0)
    snprintf(text, sizeof text, "after %u s asleep",
             static_cast<uint32_t>(in.count) / 1000);
  else
    snprintf(text, sizeof text, "as the system tells");
}

void EndProbe(ConnectionMachine &m, Actions &out, const char *why) {
  m.probing = false;
  Add(out, kActProbeEnd, m.connected);
  char where[kAddressTextSize];
  FormatAddress(m.attempts[m.connected].address, where);
  MachineSay(m, "the connection to %s %s: keep-alive back to "
            "%u s", where, why, kKeepAliveIdleMs / 1000);
}

} // namespace

void MachineWoke(ConnectionMachine &m, const MachineInput &in, Actions &out,
                 uint32_t now) {
  if (m.woke && Before(now, m.wokeAt + kWakeMergeMs)) return;
  m.woke = true;
  m.wokeAt = now;
  char how[kHowTextSize];
  HowSeen(in, how);
  switch (m.phase) {
  case kPhaseConnected: {
    char where[kAddressTextSize];
    FormatAddress(m.attempts[m.connected].address, where);
    m.probing = true;
    m.probeUntil = now + kWakeProbeMs;
    Add(out, kActProbe, m.connected);
    MachineSay(m, "the machine woke %s: probing the connection to %s "
              "(keep-alive after %u ms of quiet, then every %u ms)", how,
              where, kWakeProbeIdleMs, kWakeProbeIntervalMs);
    return;
  }
  case kPhaseConnecting:
    // Attempts begun before the sleep went out on a network that may be
    // gone; the round begins afresh (a name looked up again) at once.
    for (uint32_t i = 0; i < kAttemptsMax; ++i) CloseAttempt(m, i, out);
    AbandonTheLookup(m, out);
    m.retry.backoffMs = kFirstRetryMs;
    m.quickRetry = false; // a drop before the sleep says nothing now
    PauseFor(m, 0, now);
    MachineSay(m, "the machine woke %s: the attempts begin afresh", how);
    return;
  case kPhasePausing:
    // The pause was for a server that could not be reached before the
    // sleep; after it, the next attempt now and a fresh back-off.
    m.retry.backoffMs = kFirstRetryMs;
    m.quickRetry = false;
    m.pauseUntil = now;
    MachineSay(m, "the machine woke %s: the next attempt now", how);
    return;
  case kPhaseLookingUp:
    MachineSay(m, "the machine woke %s: the lookup of %s goes on, within "
              "its limit", how, ServerHost(m.server, m.entry));
    return;
  case kPhaseNew:
  case kPhaseLibrary:
  case kPhaseEnded:
    return;
  }
}

void ProbeTime(ConnectionMachine &m, Actions &out, uint32_t) {
  EndProbe(m, out, "outlived the sleep");
}

void ProbeEnded(ConnectionMachine &m, uint32_t now) {
  if (!m.probing) return;
  m.probing = false;
  MachineSay(m, "the probe found the connection gone %u ms "
            "after the wake", now - m.wokeAt);
}
