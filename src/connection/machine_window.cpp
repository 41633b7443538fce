// Map: the looks at a quiet connection (the first, then each twice as far
// off); the grace's last look; the host gone; the host's window read
// afresh, and its grace.
#include "connection/machine_window.h"

#include "connection/machine_steps.h"
#include "connection/machine_time.h"

void LookAfterQuiet(ConnectionMachine &m, uint32_t now) {
  m.lookEveryMs = kFirstLookMs;
  m.windowLookAt = now + kFirstLookMs;
}

void QuietLookTime(ConnectionMachine &m, Actions &out, uint32_t now) {
  // A quiet connection is looked at now and then, ever less often: a
  // host that went without RcStop must not keep this worker reading for
  // ever, and a host that is there must not pay for the looks.
  m.lookEveryMs = m.lookEveryMs * 2 > kLongestLookMs ? kLongestLookMs
                                                     : m.lookEveryMs * 2;
  m.windowLookAt = now + m.lookEveryMs;
  if (!m.hostMissing) Add(out, kActLookAtWindow);
}

uint32_t WindowGraceEnd(const ConnectionMachine &m) {
  return m.hostMissingSince + kWindowGraceMs;
}

void GraceTime(ConnectionMachine &, Actions &out, uint32_t) {
  Add(out, kActLookAtWindow);
}

namespace {

// The host went without RcStop: no stop may ever come, so the worker lets
// go of what would keep the module loaded or leak and ends. A stop that
// still comes finds nothing left to release but the client itself.
void OnHostGone(ConnectionMachine &m, Actions &out) {
  MachineSay(m, "the host's window is gone without RcStop: the "
            "worker ends by itself");
  CloseEverything(m, out);
  GiveUp(*m.client);
  Add(out, kActEndWithoutHost);
  PublishPhase(m, kStatusEnded, kWhyHostGone);
}

} // namespace

void OnWindowLooked(ConnectionMachine &m, bool there, Actions &out,
                   uint32_t now) {
  RcClient &client = *m.client;
  if (there) {
    if (!m.hostMissing) return;
    m.hostMissing = false;
    StatusSetHostMissing(client.live, false);
    MachineSay(m, "the host's window is a window again after %u ms "
              "(%u posts failed meanwhile)", now - m.hostMissingSince,
              client.counters.postsFailed - m.postsFailedBefore);
    return;
  }
  if (!m.hostMissing) {
    m.hostMissing = true;
    m.hostMissingSince = now;
    StatusSetHostMissing(client.live, true);
    m.postsFailedBefore = client.counters.postsFailed;
    MachineSay(m, "the host's window is not a window: the worker "
              "ends unless it is one again within %u ms", kWindowGraceMs);
    return;
  }
  if (Due(WindowGraceEnd(m), now)) OnHostGone(m, out);
}
