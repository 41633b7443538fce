// The settings file edited by another program while the module runs, at
// any moment (also mid-press and mid-connect): new delays, a bad value, a
// hold key added or taken out, another server, a whole new section, one
// saved in two steps (the section emptied, the whole one a moment later),
// or another section of the file (which changes nothing). Each save raises
// the folder's watch. The model is told of each of the worker's reads of
// its section and why it came; it decides from them, by the documented
// rule, when a change is in force.
//
// Map: the kinds of edit; an edit and its second step; the watches raised;
// a read told to the model; the bytes held until the worker feeds them;
// the connections a change of server ends, and what is checked then; the
// seam's side of the watch.
#include <inttypes.h>

#include <string.h>

#include <string>

#include "sim_world.h"

namespace sim {

namespace {

// A save in two steps writes the rest within this long: less than the
// settling time, so that the emptied section never applies while the
// worker keeps up.
const uint64_t kLongestSecondStepMs = 60;
const char *const kHosts[] = {"127.0.0.1", "::1", "server.sim"};
const char *const kBadValues[] = {"soon", "12x"};

std::string Join(const std::set<std::string> &names) {
  std::string text;
  for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

void NewDelay(World &w, const char *key, int32_t *field, int64_t most) {
  model::Options &o = w.fileOptions;
  if (w.random.Chance(250)) {
    // A bad value: the running client keeps the one in force; a start
    // takes the default.
    const char *bad = kBadValues[w.random.Below(2)];
    PutKey(w, key, bad);
    *field = key[5] == '1' ? model::Options().delay1 : model::Options().delay2;
    o.bad.insert(key);
    Log(w, "another program: %s=%s (bad)", key, bad);
    return;
  }
  *field = static_cast<int32_t>(w.random.Range(0, most));
  o.bad.erase(key);
  PutKey(w, key, std::to_string(*field));
  Log(w, "another program: %s=%d", key, *field);
}

// A hold key added or taken out: a LongPress button, or one of Release.
void NewHoldKey(World &w) {
  model::Options &o = w.fileOptions;
  const std::string b = w.buttons[w.random.Below(w.buttons.size())];
  if (w.random.Chance(500)) {
    if (o.longPressOf.erase(b) == 0)
      o.longPressOf[b] = static_cast<uint32_t>(w.random.Range(o.gapFirst + 1, 3000));
    PutKey(w, "LongPress." + b,
           o.longPressOf.count(b) ? std::to_string(o.longPressOf[b]) : "");
  } else {
    if (o.release.erase(b) == 0) o.release.insert(b);
    PutKey(w, "Release", Join(o.release));
  }
  Log(w, "another program: the hold keys of %s", b.c_str());
}

} // namespace

std::string SectionText(const World &w) {
  std::string text;
  for (const auto &entry : w.profile)
    text += entry.first + "=" + entry.second + '\0';
  return text;
}

void RaiseFolderWatches(World &w) {
  for (const World::FolderWatch &watch : w.folderWatches)
    if (watch.open) RaiseSignal(w, watch.signal);
}

void EditSettings(World &w, uint64_t *stepAt) {
  ++w.stats.edits;
  model::Options &o = w.fileOptions;
  const uint64_t kind = w.random.Below(100);
  if (kind < 15) {
    Log(w, "another program writes another section of the file");
  } else if (kind < 40) {
    if (w.random.Chance(600)) NewDelay(w, "Delay1", &o.delay1, 2000);
    else NewDelay(w, "Delay2", &o.delay2, 500);
  } else if (kind < 60) {
    NewHoldKey(w);
  } else if (kind < 72) {
    w.hostText = kHosts[w.random.Below(3)];
    o.host = w.hostText;
    PutKey(w, "Host", w.hostText);
    Log(w, "another program: Host=%s", w.hostText.c_str());
  } else if (kind < 85) {
    WriteSettings(w, o);
    Log(w, "another program writes a new section");
  } else {
    // The section emptied first (it means the defaults), the rest later.
    w.profile.clear();
    o = model::Options();
    w.hostText = o.host;
    *stepAt = w.now + w.random.Range(1, kLongestSecondStepMs);
    Log(w, "another program saves in two steps: the section emptied");
  }
  RaiseFolderWatches(w);
}

void SecondStep(World &w) {
  WriteSettings(w, w.fileOptions);
  Log(w, "another program saves in two steps: the whole section");
  RaiseFolderWatches(w);
}

void NoteSectionRead(World &w, const std::string &text) {
  model::ReadCause cause = model::ReadCause::kSettle;
  if (w.folderReadDue) cause = model::ReadCause::kFolder;
  else if (w.dialogReadDue) cause = model::ReadCause::kDialog;
  if (cause == model::ReadCause::kFolder) w.folderReadDue = false;
  else if (cause == model::ReadCause::kDialog) w.dialogReadDue = false;
  const std::string host = w.model.options().host;
  if (!w.model.Read(text, w.fileOptions, cause, w.Tick64())) return;
  ++w.stats.changes;
  Log(w, "the model puts the file's change in force");
  if (w.model.options().host == host) return;
  // Another server ends the connection once the bytes the worker took
  // already are fed (under the new settings, which came before them).
  ++w.stats.serverChanges;
  w.serverChangePending = true;
  TellUntold(w);
  FlushHeld(w);
  // What the machine takes of them later (a receive that ends at once
  // while the change waits its turn) is dropped with the connection.
  for (Stream &s : w.streams) s.oldServer = !s.closed;
  Log(w, "the old server's connection ends");
  w.model.ConnectionEnd(w.Tick64());
}

void FlushHeld(World &w) {
  if (w.heldBytes.empty()) return;
  std::string bytes;
  bytes.swap(w.heldBytes);
  w.model.Bytes(bytes.data(), bytes.size(), w.heldAt);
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

// A connect goes to the server in force: a literal host's own address.
void CheckServerReached(World &w, const PlatAddress &address) {
  const std::string &host = w.model.options().host;
  const Address *literal = host == "127.0.0.1" ? &w.literal4
                           : host == "::1"     ? &w.literal6
                                               : nullptr;
  if (!w.running || w.stopping || literal == nullptr) return;
  if (literal->address.family != address.family ||
      memcmp(literal->address.bytes, address.bytes, 16) != 0)
    Violation(w, "a connect to another server than %s, which is in force",
              host.c_str());
}

} // namespace sim

namespace {

// A signal's handle is its index + 1, as the seam's other handles.
uint32_t SignalIndex(PlatSignal signal) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(signal) - 1);
}

} // namespace

extern "C" {

// The settings folder's watch: a signal of the world, raised by every save
// of the file (RaiseFolderWatches). Now and then a folder cannot be watched, or
// its watch cannot go on.
PlatSignal PlatWatchOpen(const PlatWideChar *) {
  sim::World &w = *sim::gWorld;
  const uint32_t kErrorNotSupported = 50;
  if (w.random.Chance(20)) {
    w.lastError = kErrorNotSupported;
    return nullptr;
  }
  const PlatSignal signal = PlatSignalCreate(kResetsOnWake);
  w.folderWatches.push_back(sim::World::FolderWatch{SignalIndex(signal), true});
  return signal;
}
bool PlatWatchNext(PlatSignal watch) {
  sim::World &w = *sim::gWorld;
  const uint32_t kErrorNotifyCleanup = 745;
  bool open = false;
  for (const sim::World::FolderWatch &f : w.folderWatches)
    open |= f.open && f.signal == SignalIndex(watch);
  if (!open) sim::Violation(w, "a folder watch armed that is not open");
  if (!w.random.Chance(5)) return true;
  w.lastError = kErrorNotifyCleanup;
  return false;
}
void PlatWatchClose(PlatSignal watch) {
  sim::World &w = *sim::gWorld;
  bool found = false;
  for (sim::World::FolderWatch &f : w.folderWatches)
    if (f.open && f.signal == SignalIndex(watch)) {
      f.open = false;
      found = true;
    }
  if (!found) sim::Violation(w, "a folder watch closed twice or never opened");
  PlatSignalClose(watch);
}

} // extern "C"
