// The settings while the client runs: the section as last put in force,
// the folder's change notification, the read that waits to settle, and
// the change put in force at a line boundary (the worker calls these
// between its inputs). The host's thread asks for a read after the
// options dialog saved (RequestSettingsRead).
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "settings/section_reader.h"
#include "presses/name_store.h"
#include "settings/settings_store.h"

// A read of the file that differs from what is in force is read again this
// long after: two reads that agree apply, so an editor's save in two steps
// (the file emptied, then written) never applies half a file.
static const uint32_t kSettleMs = 100;

struct LiveSettings {
  PlatWideChar path[kSettingsPathSize]; // as it was at the start
  SettingsSection inForceText;          // the section last put in force
  SettingsSection pending;              // a read waiting to settle
  SettingsSection fresh;                // the latest read
  Settings loaded;                      // a change, as read
  PlatSignal watch;                     // the folder's notification, or null
  bool settling;
  uint32_t settleAt;
};

// Keeps the names the hold rules post (KeepHoldNames) in store (null:
// none, nothing kept), before any line can take their room, and traces how
// many could not be kept and why.
void KeepHoldNamesTraced(NameStore *store, PressOptions &press, Trace *trace);

// Made at the start, with the section read once (into inForceText); null
// when there is no memory for it (then the file is read at the next start
// only).
LiveSettings *OpenLiveSettings(const PlatWideChar *path);
// Lets go of it, the watch too (a worker ended by force leaves it open).
void CloseLiveSettings(LiveSettings *live);

// The host's thread, after the options dialog saved: the worker reads the
// file and puts what changed in force before it takes the next line.
void RequestSettingsRead(RcClient &client);

// The worker's part. BeginWatch starts watching the file's folder (said
// once in the trace when it cannot); EndWatch stops. OnFolderChanged is
// the watch's wake: one read and a comparison, and a wait to settle when
// the section differs from what is in force. LiveWaitMs is the time to the
// settle read (kWaitForever: none). ServeLiveSettings does what is due (the
// dialog's read, the settle read) and puts a change in force, replacing
// client.settings whole and publishing it; true when the server chosen
// changed, which the machine must be told before any other input.
void BeginWatch(LiveSettings &live, RcClient &client);
void EndWatch(LiveSettings &live);
void OnFolderChanged(LiveSettings &live, RcClient &client, uint32_t now);
uint32_t LiveWaitMs(const LiveSettings &live, uint32_t now);
bool ServeLiveSettings(LiveSettings &live, RcClient &client, NameStore *names,
                       uint32_t now);
