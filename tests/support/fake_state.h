// The fake platform's state, shared by its files (fake_platform.cpp,
// fake_network.cpp, fake_files.cpp, fake_windows.cpp) and by nothing else:
// tests use fake_platform.h.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace fake {

struct Failure {
  int from = 0; // 0: never
  int count = 0;
  uint32_t error = 0;
};

struct Hook {
  int at = 0; // 0: none
  void (*run)(void *) = nullptr;
  void *context = nullptr;
};

struct State {
  uint32_t now = 0;
  uint32_t asleep = 0;                // of now, the time the machine slept
  PlatSignal resumeSignal = nullptr;  // the open resume watch's signal
  Hook hooks[static_cast<int>(Call::Count)] = {};
  int calls[static_cast<int>(Call::Count)] = {};
  Failure failures[static_cast<int>(Call::Count)] = {};
  uint32_t lastError = 0;
  std::vector<Chunk> chunks;
  size_t next = 0;
  End end = End::Close;
  std::vector<Post> posts;
  std::map<std::string, ProfileFile> profiles;
  std::vector<std::string> writes;
  Net net;
  std::vector<Attempt> attempts;
  size_t nextAttempt = 0;
  void (*atEnd)(void *) = nullptr;
  void *atEndContext = nullptr;
  StreamId nextSocket = 100;
  std::vector<StreamId> open;
  // The operation in flight on each stream: what it is, whether it has
  // ended (its signal is then raised), and when a pending one ends.
  struct Operation {
    bool exists = false;
    bool ended = false;
    bool timed = false; // ends at dueAt; otherwise never by itself
    uint32_t dueAt = 0;
    PlatIoState state = kIoPending;
    int32_t received = 0;
    uint32_t error = 0;
    char *buffer = nullptr;
    int32_t capacity = 0;
  };
  std::map<StreamId, Operation> operations;
  struct Thread {
    PlatThreadProc proc;
    void *parameter;
    std::string name;
    bool pending;
  };
  std::vector<Thread> threads;
  struct Signal {
    PlatSignalMode mode;
    bool raised;
  };
  std::vector<Signal> signals;
  std::map<std::string, std::string> files;
  std::vector<std::string> debugLines;
  std::vector<PlatWindow> notWindows;
  std::vector<PlatWindow> foreignWindows;
  // Every signal opened for a window's thread, by window.
  std::map<PlatWindow, std::vector<PlatSignal>> windowThreads;
  Dialog dialog;
  // The settings file's watch: the signal of the one open, its news still
  // to take, whether a read of records is in flight, the folder at the
  // path, and counts.
  PlatSignal watch = nullptr;
  PlatWatchNews watchNews = kWatchNoNews;
  bool watchRecords = false; // records of any file, to take
  bool watchArmed = false;
  PlatFolderState folder = kFolderSame;
  int watchesOpened = 0;
  int watchesClosed = 0;
  int watchTakes = 0;
  std::vector<std::string> messages;
};

// The one state of the fake, for the test process.
State &S();
// Counts a call, runs its hook, and tells whether it is to fail, keeping
// its error.
bool Fails(Call call);
// Runs every thread not run yet with this name (null: any).
void RunPendingNamed(const char *name);
// The record of a signal that PlatSignalCreate made, or null.
State::Signal *SignalOf(PlatSignal signal);
// A raised signal wakes the wait; a kResetsOnWake one is lowered by it.
bool TakeRaised(PlatSignal signal);
// A wait that nothing ends moves the clock by its time.
void AdvanceFor(uint32_t timeoutMs);
// The signal's state, or null when signal is none of the fake's signals.
State::Signal *SignalOf(PlatSignal signal);

} // namespace fake
