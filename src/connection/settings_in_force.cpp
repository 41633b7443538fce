// Map: the change put in force, with its one trace line; the record made
// and let go; the file watched (its records at a bounded pace, the folder
// looked at after the file's news and now and then, a lost watch made
// again); the settings' timers (the watch's next read, the folder's look,
// the folder's check, the settle read, which puts a change in force or
// nothing), their earliest and their serving.
#include "connection/settings_in_force.h"

#include <new>
#include <string.h>

#include "client/ticks.h"
#include "connection/timer_rows.h"
#include "presses/held_press.h"
#include "settings/settings_change.h"

namespace {

// The notes of a change that the settings in force did not have already:
// a bad value is traced when it comes, not again at every later change.
void TraceNewNotes(const Settings &inForce, const Settings &loaded,
                   Trace *trace) {
  const SettingsNotes &now = loaded.notes;
  const SettingsNotes &before = inForce.notes;
  for (uint32_t i = 0; i < now.count; ++i) {
    bool known = false;
    for (uint32_t j = 0; j < before.count && !known; ++j)
      known = strcmp(now.text[i], before.text[j]) == 0;
    if (!known) TraceLine(trace, "settings: %s", now.text[i]);
  }
}

// Puts the section just read (live.fresh) in force; true when the server
// changed, which the caller tells the machine.
bool PutInForce(SettingsInForce &live, RcClient &client, NameStore *names) {
  Settings &inForce = client.settings;
  Settings &loaded = live.loaded;
  LoadChangedSettings(&loaded, live.fresh, inForce);
  SettingsChange change;
  CompareSettings(inForce, loaded, live.inForceText, live.fresh, &change);
  memcpy(&live.inForceText, &live.fresh, sizeof live.fresh);
  live.settling = false;
  TraceNewNotes(inForce, loaded, client.trace);
  if (change.count == 0) {
    // Nothing in force changes; the notes are kept, so that a bad value
    // is traced once.
    inForce.notes = loaded.notes;
    return false;
  }
  TraceLine(client.trace, "settings changed: %s", change.text);
  if (change.press) {
    // The names a new hold rule posts are kept now, before any line can
    // take their room in the store.
    KeepHoldNamesTraced(names, loaded.press, client.trace);
  } else {
    // The same rules, whose names the store already keeps.
    loaded.press = inForce.press;
  }
  inForce = loaded;
  PublishSettings(client.published, inForce);
  return change.server;
}

} // namespace

void KeepHoldNamesTraced(NameStore *store, PressOptions &press, Trace *trace) {
  const uint32_t lost = store != nullptr ? KeepHoldNames(*store, press) : 0;
  if (lost != 0)
    TraceLine(trace, "the module's name store cannot keep %u of the names "
              "the hold keys make (%s): those are not posted", lost,
              NameRefusalText(store->lastRefusal.load()));
}

SettingsInForce *OpenSettingsInForce(const PlatWideChar *path) {
  // A few hundred KiB, given back whole at the stop: from the system
  // rather than the heap, which would keep them after every start.
  void *memory = PlatMemoryTake(sizeof(SettingsInForce));
  if (memory == nullptr) return nullptr;
  // Zero memory is an empty record: no text, no rule, null pointers.
  SettingsInForce *live = new (memory) SettingsInForce;
  // The path as it was at the start (the host may name another later,
  // which counts from the next start); the host's copy is NUL-terminated.
  uint32_t n = 0;
  while (n + 1 < kSettingsPathSize && path[n] != 0) ++n;
  memcpy(live->path, path, n * sizeof *path);
  live->path[n] = 0;
  ReadSettingsSection(live->path, &live->inForceText);
  return live;
}

void CloseSettingsInForce(SettingsInForce *live, bool leaveWatch) {
  if (live == nullptr) return;
  if (!leaveWatch) EndWatch(*live);
  live->~SettingsInForce();
  PlatMemoryGive(live);
}

void RequestSettingsRead(RcClient &client) {
  client.settingsReadWanted.store(true);
  if (client.settingsSignal != nullptr) PlatSignalRaise(client.settingsSignal);
}

namespace {

bool FolderMissing(uint32_t error) {
  const uint32_t kFileNotFound = 2;
  const uint32_t kPathNotFound = 3;
  return error == kFileNotFound || error == kPathNotFound;
}

// The slot is emptied before its watch is closed: a stop that ends the
// worker by force finds either the watch (and closes it) or nothing.
void DropWatch(SettingsInForce &live) {
  const PlatWatch watch = live.watch;
  live.watch = nullptr;
  live.armed = false;
  if (watch != nullptr) PlatWatchClose(watch);
}

// News of the file: read once it has been quiet for kSettleMs, and look
// at its folder then.
void FileNews(SettingsInForce &live, uint32_t now) {
  live.settling = true;
  live.settleAt = now + kSettleMs;
  live.looking = true;
  live.lookAt = live.settleAt;
}

void Lost(SettingsInForce &live, RcClient &client, uint32_t now,
          const char *why, uint32_t error) {
  DropWatch(live);
  TraceLine(client.trace, "the settings file is no longer watched (%s, "
            "error %u): looking for its folder every %u ms", why, error,
            kFolderLookMs);
  live.lost = true;
  live.looking = true;
  live.lookAt = now + kFolderLookMs;
  client.settingsUnwatched.store(true);
}

// Opens the watch; false when it cannot be had, with the OS error kept.
// A watch just opened is of the folder at the path now: its next check
// counts from here.
bool OpenWatch(SettingsInForce &live, uint32_t now) {
  live.watch = PlatWatchOpen(live.path);
  if (live.watch == nullptr) return false;
  live.armed = true;
  live.armedAt = now;
  live.lookedAt = now;
  return true;
}

void StartRead(SettingsInForce &live, RcClient &client, uint32_t now) {
  if (PlatWatchArm(live.watch)) {
    live.armed = true;
    live.armedAt = now;
  } else {
    Lost(live, client, now, "its records cannot be read", PlatLastError());
  }
}

// The folder looked for while it is gone: watched again once it is back,
// and the file read then, as after an edit.
void LookForFolder(SettingsInForce &live, RcClient &client, uint32_t now) {
  if (!OpenWatch(live, now)) {
    live.lookAt = now + kFolderLookMs;
    return;
  }
  TraceLine(client.trace, "the settings file's folder is back: watched again");
  live.lost = false;
  live.looking = false;
  live.fileLooks = 0;
  client.settingsUnwatched.store(false);
  FileNews(live, now);
}

// The watched folder beside the one at the path: after news of the file
// (afterNews), or as a check now and then.
void LookAtFolder(SettingsInForce &live, RcClient &client, uint32_t now,
                  bool afterNews) {
  live.looking = false;
  live.lookedAt = now;
  switch (PlatWatchLook(live.watch)) {
  case kFolderSame:
    live.fileLooks = 0;
    return;
  case kFolderFileBack:
    // Made again while the watch had let go of the folder, unseen by the
    // records: read as after an edit. The folder was looked at just now.
    live.fileLooks = 0;
    live.settling = true;
    live.settleAt = now + kSettleMs;
    return;
  case kFolderNoFile:
    // Missing at a check: the file was not there when the watch began (a
    // removal is news, with looks of its own). A look without the file
    // lets go of the folder's handle, which costs the host a stall under
    // Wine, so the file's next news decides the next look.
    if (!afterNews) {
      live.fileLooks = kFileLooksMax;
      return;
    }
    // A folder removed whole loses its files first: it is looked at a few
    // times more.
    if (++live.fileLooks < kFileLooksMax) {
      live.looking = true;
      live.lookAt = now + kFolderLookMs;
    }
    return;
  case kFolderGone:
    Lost(live, client, now, "its folder is gone", 0);
    return;
  case kFolderReplaced:
    // Renamed away, or removed and made again: the watch is of a folder
    // that is no longer the file's.
    DropWatch(live);
    TraceLine(client.trace, "the settings file's folder was renamed or made "
              "again: the folder now at its path is watched");
    if (!OpenWatch(live, now)) {
      Lost(live, client, now, "its folder cannot be watched",
           PlatLastError());
      return;
    }
    FileNews(live, now);
    return;
  }
}

} // namespace

void BeginWatch(SettingsInForce &live, RcClient &client, uint32_t now) {
  if (OpenWatch(live, now)) return;
  const uint32_t error = PlatLastError();
  if (FolderMissing(error)) {
    Lost(live, client, now, "its folder is not there", error);
    return;
  }
  TraceLine(client.trace, "the settings file's folder cannot be watched "
            "(error %u): a change to the file applies at the next start",
            error);
  client.settingsUnwatched.store(true);
}

void EndWatch(SettingsInForce &live) { DropWatch(live); }

PlatSignal SettingsWatchSignal(const SettingsInForce &live) {
  return live.watch != nullptr && live.armed ? PlatWatchSignal(live.watch)
                                             : nullptr;
}

void OnWatchWake(SettingsInForce &live, RcClient &client, uint32_t now) {
  const PlatWatchNews news = PlatWatchTake(live.watch);
  if (news == kWatchEnded) {
    Lost(live, client, now, "its records cannot be read", PlatLastError());
    return;
  }
  live.armed = false;
  // The next read no sooner than kWatchPaceMs after the last began: a
  // folder written as fast as a program can costs a bounded number of
  // wakes, whatever its traffic.
  live.armAt = Due(live.armedAt + kWatchPaceMs, now) ? now
                                                     : live.armedAt + kWatchPaceMs;
  if (live.armAt == now) StartRead(live, client, now);
  if (news == kWatchFileNews) FileNews(live, now);
}

namespace {

// The settings' timers, each true when the server chosen changed.
using SettingsTimer =
    TimerRow<SettingsInForce,
             bool (*)(SettingsInForce &, RcClient &, NameStore *, uint32_t)>;

TimerDue NextReadDue(const SettingsInForce &live, uint32_t) {
  return live.watch != nullptr && !live.armed ? DueAt(live.armAt) : kNotArmed;
}

bool NextRead(SettingsInForce &live, RcClient &client, NameStore *,
              uint32_t now) {
  StartRead(live, client, now);
  return false;
}

TimerDue FolderLookDue(const SettingsInForce &live, uint32_t) {
  return live.looking ? DueAt(live.lookAt) : kNotArmed;
}

bool FolderLook(SettingsInForce &live, RcClient &client, NameStore *,
                uint32_t now) {
  if (live.lost) LookForFolder(live, client, now);
  else if (live.watch != nullptr) LookAtFolder(live, client, now, true);
  else live.looking = false;
  return false;
}

// Armed while the folder is watched with the file in it and no other look
// is due. A wake that comes once the last look is kFolderRideMs old takes
// the check along; a quiet worker wakes for it when the last look is
// kFolderCheckMs old.
TimerDue FolderCheckDue(const SettingsInForce &live, uint32_t now) {
  if (live.watch == nullptr || live.looking || live.fileLooks != 0)
    return kNotArmed;
  const uint32_t rideAt = live.lookedAt + kFolderRideMs;
  return DueAt(Due(rideAt, now) ? rideAt : live.lookedAt + kFolderCheckMs);
}

bool FolderCheck(SettingsInForce &live, RcClient &client, NameStore *,
                 uint32_t now) {
  LookAtFolder(live, client, now, false);
  return false;
}

TimerDue SettleDue(const SettingsInForce &live, uint32_t) {
  return live.settling ? DueAt(live.settleAt) : kNotArmed;
}

// The file quiet for kSettleMs since its last change: one read, put in
// force when it differs. An editor's save in two steps (the file emptied,
// then written) is one burst, so half a file never applies.
bool SettleRead(SettingsInForce &live, RcClient &client, NameStore *names,
                uint32_t) {
  ReadSettingsSection(live.path, &live.fresh);
  live.settling = false;
  return !SameSectionText(live.fresh, live.inForceText) &&
         PutInForce(live, client, names);
}

// In the order they are served: a look at the folder that finds it back
// begins the settle, which is then no sooner than kSettleMs away.
const SettingsTimer kSettingsTimers[] = {
    {"the watch's next read", NextReadDue, NextRead},
    {"the folder's look", FolderLookDue, FolderLook},
    {"the folder's check", FolderCheckDue, FolderCheck},
    {"the settle read", SettleDue, SettleRead},
};

} // namespace

uint32_t SettingsWaitMs(const SettingsInForce &live, uint32_t now) {
  return Earliest(kSettingsTimers, live, now);
}

bool ServeSettingsInForce(SettingsInForce &live, RcClient &client, NameStore *names,
                       uint32_t now) {
  bool serverChanged = false;
  // The options dialog has saved: its keys and the file's others are read
  // and put in force at once, as the dialog wrote them whole.
  if (client.settingsReadWanted.exchange(false)) {
    ReadSettingsSection(live.path, &live.fresh);
    if (!SameSectionText(live.fresh, live.inForceText))
      serverChanged |= PutInForce(live, client, names);
  }
  for (const SettingsTimer &timer : kSettingsTimers)
    if (RowDue(timer, live, now))
      serverChanged |= timer.serve(live, client, names, now);
  return serverChanged;
}
