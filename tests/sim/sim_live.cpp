// The settings file edited by another program while the module runs, at
// any moment (also mid-press and mid-connect): new delays, a bad value, a
// hold key added or taken out, another server, a whole new section, one
// saved in two steps (the section emptied, the whole one a moment later),
// or another section of the file (which changes nothing). Another server
// is also written at a moment of the worker's own, so that the edit
// settles in the very wake where something else falls due for the
// worker: in the millisecond the server closes (the reconnect pause, as
// long as the settling time, ends with it), a settling time before the
// end of a wait of a worker that is not connected (the pause's end, the
// next attempt's), or a settling time before a pending connect ends. Each
// save raises the folder's watch. The model is told of each of the
// worker's reads of its section and why it came; it decides from them, by
// the documented rule, when a change is in force.
//
// Map: the kinds of edit; an edit and its second step; the change of
// server timed to the worker; the watches raised; a read told to the
// model; the bytes held until the worker feeds them; the connections a
// change of server ends, and what is checked then; the seam's side of the
// watch.
#include <inttypes.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "sim_world.h"

namespace sim {

namespace {

// A save in two steps writes the rest within this long: less than the
// settling time, so that the emptied section never applies while the
// worker keeps up.
const uint64_t kLongestSecondStepMs = 60;
const char *const kBadValues[] = {"soon", "12x"};
// The kinds of edit, as shares of 100: each kind's upper bound. A change
// of server timed to the worker is written later, at the worker's moment.
const uint64_t kOtherSection = 15, kDelay = 40, kHoldKey = 60, kHost = 66,
               kTimedHost = 76, kNewSection = 85; // the rest: in two steps

std::string Join(const std::set<std::string> &names) {
  std::string text;
  for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

void NewDelay(World &w, const char *key, int32_t *field, int64_t most) {
  model::Options &o = w.fileOptions;
  if (w.settings.Chance(250)) {
    // A bad value: the running client keeps the one in force; a start
    // takes the default.
    const char *bad = kBadValues[w.settings.Below(2)];
    PutKey(w, key, bad);
    *field = key[5] == '1' ? model::Options().delay1 : model::Options().delay2;
    o.bad.insert(key);
    Log(w, "another program: %s=%s (bad)", key, bad);
    return;
  }
  *field = static_cast<int32_t>(w.settings.Range(0, most));
  o.bad.erase(key);
  PutKey(w, key, std::to_string(*field));
  Log(w, "another program: %s=%d", key, *field);
}

// A hold key added or taken out: a LongPress button, or one of Release.
void NewHoldKey(World &w) {
  model::Options &o = w.fileOptions;
  const std::string b = w.buttons[w.settings.Below(w.buttons.size())];
  if (w.settings.Chance(500)) {
    if (o.longPressOf.erase(b) == 0)
      o.longPressOf[b] = static_cast<uint32_t>(w.settings.Range(o.gapFirst + 1, 3000));
    PutKey(w, "LongPress." + b,
           o.longPressOf.count(b) ? std::to_string(o.longPressOf[b]) : "");
  } else {
    if (o.release.erase(b) == 0) o.release.insert(b);
    PutKey(w, "Release", Join(o.release));
  }
  Log(w, "another program: the hold keys of %s", b.c_str());
}

} // namespace

void RaiseFolderWatches(World &w) {
  w.fileChangedAt = w.now;
  w.fileChangedTick = w.Tick64();
  ++w.saves;
  for (const World::FolderWatch &watch : w.folderWatches) {
    if (watch.open) RaiseSignal(w, watch.signal);
    if (watch.open && watch.armed) w.fileNewsTick = w.Tick64();
  }
}

void EditSettings(World &w, uint64_t *stepAt) {
  model::Options &o = w.fileOptions;
  const uint64_t kind = w.settings.Below(100);
  if (kind >= kHost && kind < kTimedHost) {
    // Written later, at the worker's moment (WriteTimedEdit).
    const uint64_t when = w.settings.Below(10);
    w.timedEdit = when < 4   ? World::TimedEdit::kAtClose
                  : when < 7 ? World::TimedEdit::kBeforeWaitEnd
                             : World::TimedEdit::kAtConnectEnd;
    Log(w, "another program will write another Host %s",
        when < 4   ? "when the server closes"
        : when < 7 ? "a settling time before a wait's end"
                   : "a settling time before a connect's end");
    return;
  }
  ++w.stats.edits;
  if (kind < kOtherSection) {
    Log(w, "another program writes another section of the file");
  } else if (kind < kDelay) {
    if (w.settings.Chance(600)) NewDelay(w, "Delay1", &o.delay1, 2000);
    else NewDelay(w, "Delay2", &o.delay2, 500);
  } else if (kind < kHoldKey) {
    NewHoldKey(w);
  } else if (kind < kHost && w.settings.Chance(300)) {
    // Another port, or one out of range or not a number (bad: the port in
    // force stays).
    const char *const ports[] = {"8765", "9000", "70000", "-1"};
    const char *port = ports[w.settings.Below(4)];
    PutKey(w, "Port", port);
    const bool bad = port[0] == '7' || port[0] == '-';
    // The field holds what a start makes of it (a bad one: the default).
    o.port = bad ? model::Options().port : static_cast<uint16_t>(atoi(port));
    if (bad) o.bad.insert("Port");
    else o.bad.erase("Port");
    Log(w, "another program: Port=%s%s", port, bad ? " (bad)" : "");
  } else if (kind < kHost) {
    w.hostText = AnyHost(w, nullptr);
    o.host = w.hostText;
    PutKey(w, "Host", w.hostText);
    Log(w, "another program: Host=%s", w.hostText.c_str());
  } else if (kind < kNewSection) {
    WriteSettings(w, o);
    Log(w, "another program writes a new section");
  } else {
    // The section emptied first (it means the defaults), the rest later.
    w.profile.clear();
    o = model::Options();
    w.hostText = o.host;
    // A start in the moment between the two steps takes FailBack's
    // default too.
    w.fileFailBack = true;
    *stepAt = w.now + w.settings.Range(1, kLongestSecondStepMs);
    Log(w, "another program saves in two steps: the section emptied");
  }
  RaiseFolderWatches(w);
}

// In the millisecond the server closes (or resets, or restarts): the
// worker learns of the end and of the edit in the same moment.
void TimedEditAtClose(World &w) {
  if (w.timedEdit != World::TimedEdit::kAtClose || !w.running || w.stopping)
    return;
  w.timedEdit = World::TimedEdit::kNone;
  WriteTimedEdit(w);
}

// At a real wait of a worker that is not connected (its reconnect pause,
// a connecting round, a lookup), one in two: the edit written a settling
// time before the wait's end, so that it settles in the wake where the
// machine's deadline falls due.
void TimedEditAtWait(World &w, uint32_t timeoutMs) {
  if (w.timedEdit != World::TimedEdit::kBeforeWaitEnd || !w.running ||
      w.stopping || timeoutMs == kWaitForever || timeoutMs < model::kSettleMs)
    return;
  for (const Stream &s : w.streams)
    if (s.reading && !s.closed) return;
  if (!w.settings.Chance(500)) return;
  w.timedEdit = World::TimedEdit::kNone;
  w.Schedule(w.now + timeoutMs - model::kSettleMs, EventKind::kTimedEdit, 0);
}

// At a connect whose outcome comes a settling time or more later: the edit
// written so that it settles in the wake where that outcome comes.
void TimedEditAtConnect(World &w, uint64_t endsInMs) {
  if (w.timedEdit != World::TimedEdit::kAtConnectEnd || !w.running ||
      w.stopping || endsInMs < model::kSettleMs || endsInMs == kNever)
    return;
  w.timedEdit = World::TimedEdit::kNone;
  w.Schedule(w.now + endsInMs - model::kSettleMs, EventKind::kTimedEdit, 0);
}

// Another server than the file's and the one in force: a change of server
// for the worker to put in force.
void WriteTimedEdit(World &w) {
  ++w.stats.edits;
  ++w.stats.timedEdits;
  model::Options o = w.fileOptions;
  const std::string file = ServerOf(o), inForce = ServerOf(w.model.options());
  if (w.servers.size() < 2) {
    const char *choices[kHostFormCount];
    size_t count = 0;
    for (int pass = 0; pass < 2 && count == 0; ++pass)
      for (size_t i = 0; i < kHostFormCount; ++i) {
        o.host = kHostForms[i];
        if (ServerOf(o) != file && (pass == 1 || ServerOf(o) != inForce))
          choices[count++] = kHostForms[i];
      }
    w.hostText = choices[w.settings.Below(count)];
  } else {
    // A list of other servers than the file's (a few tries: a list of
    // one server may draw the same again).
    for (int tries = 0; tries < 8; ++tries) {
      o.host = w.hostText = AnyHost(w, nullptr);
      if (ServerOf(o) != file && ServerOf(o) != inForce) break;
    }
  }
  w.fileOptions.host = w.hostText;
  PutKey(w, "Host", w.hostText);
  Log(w, "another program: Host=%s, timed to the worker", w.hostText.c_str());
  RaiseFolderWatches(w);
}

void SecondStep(World &w) {
  WriteSettings(w, w.fileOptions);
  Log(w, "another program saves in two steps: the whole section");
  RaiseFolderWatches(w);
}

void NoteSectionRead(World &w, const std::string &text) {
  // The dialog's read comes first: a wake that served its save and the
  // watch's news reads for the dialog, at once.
  model::ReadCause cause = model::ReadCause::kSettle;
  if (w.dialogReadDue) cause = model::ReadCause::kDialog;
  else if (w.folderReadDue) cause = model::ReadCause::kFolder;
  if (cause == model::ReadCause::kFolder) w.folderReadDue = false;
  else if (cause == model::ReadCause::kDialog) w.dialogReadDue = false;
  // A change is read for good only once the file has been quiet for the
  // settling time, by the tick count (a sleep meanwhile counts as quiet),
  // since the last save the watch could tell of: one made while its read
  // was not armed (the 20 ms between two reads of its records) is not
  // counted, as the worker reads at the quiet time's end without arming
  // again first.
  if (cause == model::ReadCause::kFolder && w.running && !w.stopping &&
      text != w.model.inForceText() &&
      w.Tick64() - w.fileNewsTick < model::kSettleMs)
    Violation(w, "an edit read for good %" PRIu64 " ms after the file's last "
              "save, before it was quiet for %" PRIu64 " ms",
              w.Tick64() - w.fileNewsTick, model::kSettleMs);
  const std::string server = ServerOf(w.model.options());
  if (!w.model.Read(text, w.fileOptions, cause, w.Tick64())) return;
  ++w.stats.changes;
  Log(w, "the model puts the file's change in force");
  CheckEditInForce(w, true);
  // Inside a stop the change keeps its hold names, and nothing more runs.
  if (w.stopping) return;
  if (ServerOf(w.model.options()) == server) return;
  // Another list of servers ends the connection once the bytes the
  // worker took already are fed (under the new settings, which came
  // before them), unless the new list still holds the entry connected.
  ++w.stats.serverChanges;
  w.reachExcused = true;
  w.serverChangePending = true;
  TellUntold(w);
  FlushHeld(w);
  const int32_t main = w.mainStream;
  const bool kept = main >= 0 && !w.streams[main].closed &&
                    PlaceOf(EntriesOf(w.model.options()), w.streams[main].entry) >= 0;
  // What the machine takes of them later (a receive that ends at once
  // while the change waits its turn) is dropped with the connection; the
  // fail-back's attempts and candidate end too.
  for (size_t i = 0; i < w.streams.size(); ++i)
    w.streams[i].oldServer = !w.streams[i].closed && !(kept && static_cast<int32_t>(i) == main);
  ListChanged(w, kept);
  if (kept) {
    Log(w, "the connection stays: the new list holds its entry");
    return;
  }
  Log(w, "the old server's connection ends");
  w.model.ConnectionEnd(w.Tick64());
}

void FlushHeld(World &w) {
  if (w.heldBytes.empty() || w.heldUnsure) return;
  std::string bytes;
  bytes.swap(w.heldBytes);
  FeedModel(w, bytes.data(), bytes.size(), w.heldAt);
}

// At the wait after a change of server: every stream of the old server is
// let go (cancelled or closed), and the new server is the one reached.
void CheckServerChange(World &w) {
  if (!w.serverChangePending) return;
  w.serverChangePending = false;
  for (size_t i = 0; i < w.streams.size(); ++i) {
    const Stream &s = w.streams[i];
    if (s.oldServer && !s.closed && !s.cancelled)
      Violation(w, "stream %zu of the old server still in use after a change "
                "of server", i);
  }
}

// A connect goes to an entry of the list in force, on that entry's port:
// a literal entry's own address, a name's one of its name service's.
void CheckServerReached(World &w, const PlatAddress &address) {
  if (!w.running || w.stopping) return;
  Route route;
  EntryKey key;
  Destination(w, address, &route, &key);
  if (PlaceOf(EntriesOf(w.model.options()), key) < 0)
    Violation(w, "a connect to server %d (form %d, port %u), none of those "
              "of Host=%s (port %u) in force", key.server, key.form, key.port,
              w.model.options().host.c_str(), w.model.options().port);
}

} // namespace sim

namespace {

// A signal's handle is its index + 1, as the seam's other handles.
uint32_t SignalIndex(PlatSignal signal) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(signal) - 1);
}

} // namespace

extern "C" {

// The settings file's watch: a signal of the world, raised by every save
// of the file (RaiseFolderWatches), each such wake news of the file. Now
// and then a folder cannot be watched, or its watch cannot go on (it is
// then looked for, and found at once).
PlatWatch PlatWatchOpen(const PlatWideChar *) {
  sim::World &w = *sim::gWorld;
  const uint32_t kErrorNotSupported = 50;
  if (w.settings.Chance(20)) {
    w.lastError = kErrorNotSupported;
    return nullptr;
  }
  const PlatSignal signal = PlatSignalCreate(kResetsOnWake);
  w.folderWatches.push_back(
      sim::World::FolderWatch{SignalIndex(signal), true, true, w.saves});
  return reinterpret_cast<PlatWatch>(signal);
}
PlatSignal PlatWatchSignal(PlatWatch watch) {
  return reinterpret_cast<PlatSignal>(watch);
}
namespace {
sim::World::FolderWatch *OpenWatch(sim::World &w, PlatWatch watch,
                                   const char *what) {
  for (sim::World::FolderWatch &f : w.folderWatches)
    if (f.open && f.signal == SignalIndex(PlatWatchSignal(watch))) return &f;
  sim::Violation(w, "a folder watch %s that is not open", what);
  return nullptr;
}
} // namespace
// A wake's records: news of the file, which the worker's next read of the
// section is for.
PlatWatchNews PlatWatchTake(PlatWatch watch) {
  sim::World &w = *sim::gWorld;
  sim::World::FolderWatch *f = OpenWatch(w, watch, "taken");
  if (f == nullptr) return kWatchNoNews;
  if (!f->armed) sim::Violation(w, "a folder watch taken twice");
  // The news is something for this wake to do.
  sim::NoteAction(w);
  f->armed = false;
  w.folderReadDue = true;
  // News of the file is work for this wake: the settle time begins.
  w.wakeIdle = false;
  return kWatchFileNews;
}
bool PlatWatchArm(PlatWatch watch) {
  sim::World &w = *sim::gWorld;
  const uint32_t kErrorNotifyCleanup = 745;
  sim::World::FolderWatch *f = OpenWatch(w, watch, "armed");
  if (f == nullptr) return false;
  if (w.settings.Chance(5)) {
    w.watchLostAt = w.now;
    w.lastError = kErrorNotifyCleanup;
    return false;
  }
  f->armed = true;
  return true;
}
PlatFolderState PlatWatchLook(PlatWatch watch) {
  OpenWatch(*sim::gWorld, watch, "looked at");
  return kFolderSame;
}
void PlatWatchClose(PlatWatch watch) {
  sim::World &w = *sim::gWorld;
  bool found = false;
  for (sim::World::FolderWatch &f : w.folderWatches)
    if (f.open && f.signal == SignalIndex(PlatWatchSignal(watch))) {
      f.open = false;
      found = true;
    }
  if (!found) sim::Violation(w, "a folder watch closed twice or never opened");
  w.watchLostAt = w.now;
  PlatSignalClose(PlatWatchSignal(watch));
}

} // extern "C"
