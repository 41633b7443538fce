// Map: the record made and let go; the start's settings kept; the folder
// watched; a read and what it starts (nothing, a wait to settle, a change
// put in force); the change put in force, with its one trace line.
#include "connection/live_settings.h"

#include <new>
#include <string.h>

#include "client/ticks.h"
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
bool PutInForce(LiveSettings &live, RcClient &client, NameStore *names) {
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

LiveSettings *OpenLiveSettings(const PlatWideChar *path) {
  // A few hundred KiB, given back whole at the stop: from the system
  // rather than the heap, which would keep them after every start.
  void *memory = PlatMemoryTake(sizeof(LiveSettings));
  if (memory == nullptr) return nullptr;
  // Zero memory is an empty record: no text, no rule, null pointers.
  LiveSettings *live = new (memory) LiveSettings;
  // The path as it was at the start (the host may name another later,
  // which counts from the next start); the host's copy is NUL-terminated.
  uint32_t n = 0;
  while (n + 1 < kSettingsPathSize && path[n] != 0) ++n;
  memcpy(live->path, path, n * sizeof *path);
  live->path[n] = 0;
  ReadSettingsSection(live->path, &live->inForceText);
  return live;
}

void CloseLiveSettings(LiveSettings *live) {
  if (live == nullptr) return;
  EndWatch(*live);
  live->~LiveSettings();
  PlatMemoryGive(live);
}

void RequestSettingsRead(RcClient &client) {
  client.settingsReadWanted.store(true);
  if (client.settingsSignal != nullptr) PlatSignalRaise(client.settingsSignal);
}

void BeginWatch(LiveSettings &live, RcClient &client) {
  live.watch = PlatWatchOpen(live.path);
  if (live.watch == nullptr)
    TraceLine(client.trace, "the settings file's folder cannot be watched "
              "(error %u): a change to the file applies at the next start",
              PlatLastError());
}

void EndWatch(LiveSettings &live) {
  if (live.watch != nullptr) PlatWatchClose(live.watch);
  live.watch = nullptr;
}

void OnFolderChanged(LiveSettings &live, RcClient &client, uint32_t now) {
  if (!PlatWatchNext(live.watch)) {
    TraceLine(client.trace, "the settings file's folder is no longer watched "
              "(error %u): a change to the file applies at the next start",
              PlatLastError());
    PlatWatchClose(live.watch);
    live.watch = nullptr;
  }
  // One read and one comparison: a change elsewhere in the folder, or in
  // another section of the file, costs nothing more.
  ReadSettingsSection(live.path, &live.fresh);
  if (SameSectionText(live.fresh, live.inForceText)) {
    live.settling = false;
    return;
  }
  memcpy(&live.pending, &live.fresh, sizeof live.fresh);
  live.settling = true;
  live.settleAt = now + kSettleMs;
}

uint32_t LiveWaitMs(const LiveSettings &live, uint32_t now) {
  return live.settling ? Until(live.settleAt, now) : kWaitForever;
}

bool ServeLiveSettings(LiveSettings &live, RcClient &client, NameStore *names,
                       uint32_t now) {
  bool serverChanged = false;
  // The options dialog has saved: its keys and the file's others are read
  // and put in force at once, as the dialog wrote them whole.
  if (client.settingsReadWanted.exchange(false)) {
    ReadSettingsSection(live.path, &live.fresh);
    if (!SameSectionText(live.fresh, live.inForceText))
      serverChanged |= PutInForce(live, client, names);
  }
  if (!live.settling || !Due(live.settleAt, now)) return serverChanged;
  // Two reads a short time apart that agree: the edit has settled.
  ReadSettingsSection(live.path, &live.fresh);
  if (SameSectionText(live.fresh, live.inForceText)) {
    live.settling = false;
  } else if (SameSectionText(live.fresh, live.pending)) {
    serverChanged |= PutInForce(live, client, names);
  } else {
    memcpy(&live.pending, &live.fresh, sizeof live.fresh);
    live.settleAt = now + kSettleMs;
  }
  return serverChanged;
}
