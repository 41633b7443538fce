// How often the process's threads have woken: under Wine each Win32 thread
// is a Linux thread, and Linux counts, per thread, the times it gave up the
// processor (voluntary_ctxt_switches: it blocked, and woke again) and was
// taken off it (nonvoluntary_ctxt_switches), and the nanoseconds it ran
// (the first field of schedstat). The counts are read from
// /proc/PID/task/*/status and schedstat through Wine's Z: drive, which
// maps "/".
//
// Not /proc/self: wineserver opens every file for its clients, so "self"
// there is wineserver. The process's own Linux id is found instead by a
// marker: a file of a unique name that it maps, which only its own
// /proc/PID/maps lists.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>
#include <vector>

struct ThreadSwitches {
  uint32_t linuxThreadId;
  uint64_t switches; // voluntary + nonvoluntary
  uint64_t cpuNs;    // time on a processor
};

struct SwitchSnapshot {
  std::vector<ThreadSwitches> threads;
  // True when every thread listed was read; otherwise error is the OS error
  // of the call that failed.
  bool ok = false;
  DWORD error = 0;
};

// The Linux process id of this process, or 0 (with the OS error of the
// call that failed, or 0 when no process lists the marker).
uint32_t OwnLinuxProcess(DWORD &error);

// The counts of every thread of Linux process pid.
SwitchSnapshot ReadSwitches(uint32_t pid);

struct SwitchDelta {
  // Switches between the two snapshots, summed over the threads alive at
  // the later one; a thread born between them counts from zero.
  uint64_t total = 0;
  size_t threads = 0;
  size_t bornThreads = 0;
  // Threads of the earlier snapshot gone by the later one; their last
  // switches are lost.
  size_t goneThreads = 0;
  // The part of total of the threads that the reference snapshot does not
  // list (those that a subject added to the process), and their number.
  uint64_t ofUnlisted = 0;
  size_t unlistedThreads = 0;
  // The processor time of those threads.
  uint64_t cpuNsOfUnlisted = 0;
};

// The delta from before to after; reference (when given) names the threads
// that are not the subject's own.
SwitchDelta Between(const SwitchSnapshot &before, const SwitchSnapshot &after,
                    const SwitchSnapshot *reference);
