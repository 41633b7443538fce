// Another program's save of the settings file, made as the worker begins a
// wait once due() says the moment has come (checked at every wait until
// then): the section changes and the watch has news of the file. The moment
// is told by what the client shows, not by how many calls came before.
#pragma once

#include <map>
#include <string>

#include "fake_platform.h"

struct TimedEdit {
  bool (*due)(const TimedEdit &edit);
  std::map<std::string, std::string> keys;
  RcClient *client = nullptr;
  uint32_t startedAt = 0;
  bool done = false;
};

inline void AtEachWait(void *context) {
  TimedEdit &edit = *static_cast<TimedEdit *>(context);
  if (edit.done) return;
  if (fake::WatchSignal() == nullptr || !edit.due(edit)) {
    fake::AtCall(fake::Call::SignalWait, 1, AtEachWait, context);
    return;
  }
  edit.done = true;
  fake::Profiles()["host.ini"]["QuorvelClient"] = edit.keys;
  fake::WatchNews(kWatchFileNews);
}

// Arms the edit for the worker's next waits.
inline void ArmEdit(TimedEdit &edit) {
  fake::AtCall(fake::Call::SignalWait, 1, AtEachWait, &edit);
}

// As soon as the folder is watched.
inline bool WhenWatched(const TimedEdit &) { return true; }
