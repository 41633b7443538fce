// The settings while the client runs: the section as last put in force,
// the file's watch (by its folder's change records, which name the file),
// the read that waits to settle, and the change put in force at a line
// boundary (the worker calls these between its inputs). The host's thread
// asks for a read after the options dialog saved (RequestSettingsRead).
//
// When the file is read: only after the watch told of the file itself
// (written, made, removed, renamed onto) and kSettleMs have passed since
// the last such news: once an edit, holding the file open for the read
// alone. A change of another file of the folder costs
// no read and moves no deadline. The folder itself removed, renamed or
// made again is found by looking at it (the records never tell of it),
// after the file's news and now and then besides (kFolderRideMs,
// kFolderCheckMs): said once in the trace, looked for every kFolderLookMs
// while it is gone, watched again and the file read once it is back.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "settings/section_reader.h"
#include "presses/name_store.h"
#include "settings/settings_store.h"

// The file is read once it has not changed for this long: an editor's
// save in two steps (the file emptied, then written) is one burst, and
// half a file never applies.
static const uint32_t kSettleMs = 100;
// A busy folder costs at most one wake of the watch per kWatchPaceMs: the
// next read of its records starts no sooner after the one before.
static const uint32_t kWatchPaceMs = 20;
// While the folder is gone (or the file in it), it is looked for this
// often; the file missing is looked at kFileLooksMax times (a folder
// removed whole loses its files first).
static const uint32_t kFolderLookMs = 500;
static const uint32_t kFileLooksMax = 8;
// The folder renamed away (and another made at its path) leaves the watch
// on the renamed one, with no record of it: while the file is there, the
// folder at the path is looked at on a wake the worker has anyway (a line,
// an attempt, the connection's quiet look) once the last look is
// kFolderRideMs old, and on a wake of its own once it is kFolderCheckMs
// old: a quiet minute costs at most one wake for it.
static const uint32_t kFolderRideMs = 2000;
static const uint32_t kFolderCheckMs = 60000;

struct SettingsInForce {
  PlatWideChar path[kSettingsPathSize]; // as it was at the start
  SettingsSection inForceText;          // the section last put in force
  SettingsSection fresh;                // the latest read
  Settings loaded;                      // a change, as read
  PlatWatch watch;                      // the file's watch, or null
  bool armed;          // a read of the records is in flight
  uint32_t armAt;      // when the next may start (armed false)
  uint32_t armedAt;    // when the last started
  bool settling;       // news of the file: a read is due at settleAt
  uint32_t settleAt;
  bool looking;        // the folder is to be looked at, at lookAt
  bool lost;           // the folder is gone: looked for at lookAt
  uint32_t lookAt;
  uint32_t fileLooks;  // looks that found the file missing
  uint32_t lookedAt;   // the last look at the folder (or its watch opened)
};

// Keeps the names the hold rules post (KeepHoldNames) in store (null:
// none, nothing kept), before any line can take their room, and traces how
// many could not be kept and why.
void KeepHoldNamesTraced(NameStore *store, PressOptions &press, Trace *trace);

// Made at the start, with the section read once (into inForceText); null
// when there is no memory for it (then the file is read at the next start
// only).
SettingsInForce *OpenSettingsInForce(const PlatWideChar *path);
// Lets go of it, and ends its watch; after a worker was ended by force the
// watch is left as it is (its read may be in flight), never closed here.
void CloseSettingsInForce(SettingsInForce *live, bool leaveWatch = false);

// The host's thread, after the options dialog saved: the worker reads the
// file and puts what changed in force before it takes the next line.
void RequestSettingsRead(RcClient &client);

// The worker's part. BeginWatch starts watching the file (said once in the
// trace when it cannot); EndWatch stops. SettingsWatchSignal is the watch's
// signal for the one wait while a read of its records is in flight (null
// otherwise); OnWatchWake takes that read: no news, or news of the file,
// which starts the wait to settle. SettingsWaitMs is the time to the
// earliest of the settings' timers (the watch's next read, a look at the
// folder, the folder's check, the settle read; kWaitForever: none).
// ServeSettingsInForce does what is due (the dialog's read, then those
// timers) and puts a change in force, replacing client.settings whole and
// publishing it; true when the server chosen changed, which the machine
// must be told before any other input.
void BeginWatch(SettingsInForce &live, RcClient &client, uint32_t now);
void EndWatch(SettingsInForce &live);
PlatSignal SettingsWatchSignal(const SettingsInForce &live);
void OnWatchWake(SettingsInForce &live, RcClient &client, uint32_t now);
uint32_t SettingsWaitMs(const SettingsInForce &live, uint32_t now);
bool ServeSettingsInForce(SettingsInForce &live, RcClient &client, NameStore *names,
                       uint32_t now);
