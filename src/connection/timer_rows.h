// A table of timers: rows in the order they are served, each with its
// name, when it is due given the record it reads (or that it is not
// armed), and what it does when due. The connection's machine keeps one
// (machine_timers) and the settings in force another (settings_in_force);
// the worker's one wait is the sooner of the two tables' earliest, and
// nothing else computes a deadline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/ticks.h"
#include "platform/platform.h"

// When a timer is due; a timer not armed is due at no time.
struct TimerDue {
  bool armed;
  uint32_t at;
};

static const TimerDue kNotArmed = {false, 0};

inline TimerDue DueAt(uint32_t at) { return TimerDue{true, at}; }

// The one of two timers that comes first: an armed one before one that is
// not, and of two armed the earlier on the wrapping tick count.
inline TimerDue Sooner(TimerDue a, TimerDue b) {
  if (!a.armed) return b;
  if (!b.armed) return a;
  return Before(b.at, a.at) ? b : a;
}

// A row of a table over Record. Serve is what the table's rows do when
// due, with whatever that table's serving needs beside the record; when
// is given the time too, for a timer that is looked at again a while
// after each wait.
template <typename Record, typename Serve>
struct TimerRow {
  const char *name;
  TimerDue (*when)(const Record &record, uint32_t now);
  Serve serve;
};

template <typename Record, typename Serve>
inline bool RowDue(const TimerRow<Record, Serve> &row, const Record &record,
                   uint32_t now) {
  const TimerDue due = row.when(record, now);
  return due.armed && Due(due.at, now);
}

// The ms from now to the earliest armed row of table (0 once one is due),
// or kWaitForever when none is armed.
template <typename Record, typename Serve, size_t N>
uint32_t Earliest(const TimerRow<Record, Serve> (&table)[N],
                  const Record &record, uint32_t now) {
  uint32_t wait = kWaitForever;
  for (const TimerRow<Record, Serve> &row : table) {
    const TimerDue due = row.when(record, now);
    if (due.armed && Until(due.at, now) < wait) wait = Until(due.at, now);
  }
  return wait;
}
