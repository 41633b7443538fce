// The options dialog as the exports open it: over one client, with its
// live view following the module's current client, and the view's Test,
// a client of the dialog's own that connects and posts nothing.
#pragma once

#include <atomic>

#include "client/rc_client.h"
#include "connection/name_lookup.h"
#include "platform/platform.h"

// What an options dialog's live view follows, and what its Test needs.
struct DialogSource {
  RcClient *const *current; // the module's current client, read under its lock
  // The dialog shows a temporary client: no client of the host's runs, and
  // none can start while the dialog is open, so a Test may run.
  bool temporary;
  LookupPool *lookups; // the module's lookup slots, for a Test's lookups
  // Raised while the dialog is open: the module's worker then publishes
  // every line's row for it.
  std::atomic<bool> *watched;
};

// The options dialog over client, saving to settingsPath; false when it
// could not be shown. A Test still running when it closes is stopped, with
// the stop's bound, before this returns.
bool ShowOptions(RcClient *client, const PlatWideChar *settingsPath,
                 PlatWindow parent, const DialogSource &source);
