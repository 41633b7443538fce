// The fake side of the platform seam. Single-threaded: the tests that use it
// drive the reader and the filter from the test's own thread. Here: the
// tests' controls (fake_platform.h), the clock, threads, signals and
// watches, and memory. The network calls are in fake_network.cpp, the
// profile and files in fake_files.cpp, the windows and dialogs in
// fake_windows.cpp, all over the same state (fake_state.h).
#include "fake_platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "fake_state.h"

namespace fake {

State &S() {
  static State state;
  return state;
}


void Reset() { S() = State(); }

void FailCall(Call call, uint32_t error, int nth, int count) {
  const int kind = static_cast<int>(call);
  S().failures[kind] = {S().calls[kind] + nth, count, error};
}

int Calls(Call call) { return S().calls[static_cast<int>(call)]; }

void AtCall(Call call, int nth, void (*hook)(void *), void *context) {
  const int kind = static_cast<int>(call);
  S().hooks[kind] = {S().calls[kind] + nth, hook, context};
}

// Counts a call, runs its hook, and tells whether it is to fail, keeping
// its error.
bool Fails(Call call) {
  State &s = S();
  const int kind = static_cast<int>(call);
  const int ordinal = ++s.calls[kind];
  Hook &hook = s.hooks[kind];
  if (hook.at == ordinal) {
    hook.at = 0;
    hook.run(hook.context);
  }
  const Failure &f = s.failures[kind];
  if (f.from == 0 || ordinal < f.from) return false;
  if (f.count != 0 && ordinal >= f.from + f.count) return false;
  s.lastError = f.error;
  return true;
}
void SetTime(uint32_t ms) { S().now = ms; }

void SleepMachine(uint32_t ms, bool notify) {
  S().now += ms;
  S().asleep += ms;
  if (notify && S().resumeSignal != nullptr) PlatSignalRaise(S().resumeSignal);
}

void ScriptReceives(std::vector<Chunk> chunks, End end) {
  S().chunks = std::move(chunks);
  S().next = 0;
  S().end = end;
}

int ReceiveCalls() { return Calls(Call::Receive); }
const std::vector<Post> &Posts() { return S().posts; }

std::vector<std::string> PostedNames() {
  std::vector<std::string> names;
  for (const Post &post : S().posts) names.push_back(post.text);
  return names;
}

std::string Utf8(const PlatWideChar *path) {
  std::string text;
  for (; *path != 0; ++path) {
    const uint32_t unit = *path;
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text += static_cast<char>(0xC0 | (unit >> 6));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      // Surrogates are written one by one: paths in tests need no more.
      text += static_cast<char>(0xE0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return text;
}

std::u16string Utf16(const std::string &text) {
  std::u16string wide;
  for (size_t at = 0; at < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    const size_t count = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t code = count == 1 ? lead : lead & (0x3F >> (count - 1));
    for (size_t i = 1; i < count && at + i < text.size(); ++i)
      code = (code << 6) | (static_cast<uint8_t>(text[at + i]) & 0x3F);
    at += count;
    if (code < 0x10000) {
      wide += static_cast<char16_t>(code);
    } else {
      code -= 0x10000;
      wide += static_cast<char16_t>(0xD800 | (code >> 10));
      wide += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
  }
  return wide;
}

std::map<std::string, ProfileFile> &Profiles() { return S().profiles; }
std::vector<std::string> ProfileWrites() { return S().writes; }

Net &Network() { return S().net; }
Dialog &Dialogs() { return S().dialog; }

void ScriptAttempts(std::vector<Attempt> attempts, void (*atEnd)(void *),
                    void *context) {
  S().attempts = std::move(attempts);
  S().nextAttempt = 0;
  S().atEnd = atEnd;
  S().atEndContext = context;
}

// Runs thread number index (0-based) if it has not run yet.
void RunThreadAt(size_t index) {
  if (index >= S().threads.size() || !S().threads[index].pending) return;
  S().threads[index].pending = false;
  // Copied first: the procedure may start threads, which moves the list.
  const State::Thread thread = S().threads[index];
  thread.proc(thread.parameter);
}

void RunPendingNamed(const char *name) {
  for (size_t i = 0; i < S().threads.size(); ++i)
    if (name == nullptr || S().threads[i].name == name) RunThreadAt(i);
}

State::Signal *SignalOf(PlatSignal signal) {
  const size_t index = reinterpret_cast<uintptr_t>(signal) - 1;
  return index < S().signals.size() ? &S().signals[index] : nullptr;
}

// A raised signal wakes the wait; a kResetsOnWake one is lowered by it.
bool TakeRaised(PlatSignal signal) {
  State::Signal *state = SignalOf(signal);
  if (state == nullptr || !state->raised) return false;
  if (state->mode == kResetsOnWake) state->raised = false;
  return true;
}

void AdvanceFor(uint32_t timeoutMs) {
  if (timeoutMs != kWaitForever) S().now += timeoutMs;
}

void RunThread() {
  for (size_t i = S().threads.size(); i-- > 0;) {
    if (S().threads[i].name == "worker") {
      RunThreadAt(i);
      return;
    }
  }
}

void RunPendingThreads() { RunPendingNamed(nullptr); }

int PendingThreads(const std::string &name) {
  int count = 0;
  for (const State::Thread &thread : S().threads)
    count += thread.pending && thread.name == name;
  return count;
}

std::map<std::string, std::string> &Files() { return S().files; }
const std::vector<std::string> &DebugLines() { return S().debugLines; }
PlatSignal WatchSignal() { return S().watch; }
void WatchNews(PlatWatchNews news) {
  if (news > S().watchNews) S().watchNews = news;
  S().watchRecords = true;
  if (S().watch != nullptr && S().watchArmed) PlatSignalRaise(S().watch);
}
void SetFolder(PlatFolderState folder) { S().folder = folder; }
int WatchesOpened() { return S().watchesOpened; }
int WatchesClosed() { return S().watchesClosed; }
int WatchTakes() { return S().watchTakes; }
const std::vector<std::string> &Messages() { return S().messages; }
void MarkNotAWindow(PlatWindow window) { S().notWindows.push_back(window); }
void MarkForeignWindow(PlatWindow window) {
  S().foreignWindows.push_back(window);
}

void EndWindowThread(PlatWindow window) {
  MarkNotAWindow(window);
  for (PlatSignal signal : S().windowThreads[window]) PlatSignalRaise(signal);
}

} // namespace fake

using fake::Call;
using fake::Fails;
using fake::S;

uint32_t PlatLastError() { return S().lastError; }

uint32_t PlatTickCount() { return S().now; }
uint32_t PlatAwakeMs() { return S().now - S().asleep; }

// Thread handles and signals are their 1-based numbers in the lists.
PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter,
                           const char *name) {
  if (Fails(Call::ThreadStart)) return nullptr;
  S().threads.push_back({proc, parameter, name, true});
  ++S().net.threadsStarted;
  return reinterpret_cast<PlatThread>(S().threads.size());
}
// A thread that has not run yet runs to its end while it is waited for,
// unless the wait is to time out: then it is left as it is.
bool PlatThreadWait(PlatThread thread, uint32_t timeoutMs) {
  if (Fails(Call::ThreadWait)) {
    fake::AdvanceFor(timeoutMs);
    return false;
  }
  fake::RunThreadAt(reinterpret_cast<uintptr_t>(thread) - 1);
  return true;
}
// A killed thread never runs (on): a later wait sees it ended.
void PlatThreadKill(PlatThread thread) {
  ++S().net.threadsKilled;
  const size_t index = reinterpret_cast<uintptr_t>(thread) - 1;
  if (index < S().threads.size()) S().threads[index].pending = false;
}
void PlatThreadDropKilled(PlatThread) { ++S().net.killedDropped; }
void PlatThreadClose(PlatThread) { ++S().net.threadsClosed; }

PlatSignal PlatSignalCreate(PlatSignalMode mode) {
  if (Fails(Call::SignalCreate)) return nullptr;
  ++S().net.signalsMade;
  S().signals.push_back({mode, false});
  return reinterpret_cast<PlatSignal>(S().signals.size());
}
void PlatSignalRaise(PlatSignal signal) {
  if (fake::State::Signal *state = fake::SignalOf(signal)) state->raised = true;
}
bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs) {
  Fails(Call::SignalWait); // for its hook: a wait does not fail
  S().net.pauses.push_back(timeoutMs);
  if (fake::TakeRaised(signal)) return true;
  fake::AdvanceFor(timeoutMs);
  return false;
}
void PlatSignalClose(PlatSignal) { ++S().net.signalsClosed; }

// One watch at a time, as one client has; its handle is a number of the
// fake's own.
PlatResumeWatch PlatResumeWatchOpen(PlatSignal signal, bool *neverComes) {
  *neverComes = false;
  if (Fails(Call::ResumeWatch)) return nullptr;
  *neverComes = S().net.resumeNeverComes;
  if (!*neverComes) S().resumeSignal = signal;
  ++S().net.resumeWatchesOpened;
  return reinterpret_cast<PlatResumeWatch>(uintptr_t{0x5ee9});
}
void PlatResumeWatchClose(PlatResumeWatch watch) {
  if (watch == nullptr) return;
  S().resumeSignal = nullptr;
  ++S().net.resumeWatchesClosed;
}

// A watch is a signal of its own (not counted among the signals), raised
// by the test's news as another program's save would raise it; its handle
// is that signal. Opening it fails as the system would while the folder is
// gone.
PlatWatch PlatWatchOpen(const PlatWideChar *) {
  if (Fails(Call::WatchOpen)) return nullptr;
  if (S().folder == kFolderGone) {
    const uint32_t kPathNotFound = 3;
    S().lastError = kPathNotFound;
    return nullptr;
  }
  S().folder = kFolderSame;
  ++S().watchesOpened;
  S().signals.push_back({kResetsOnWake, false});
  S().watch = reinterpret_cast<PlatSignal>(S().signals.size());
  S().watchArmed = true;
  S().watchNews = kWatchNoNews;
  S().watchRecords = false;
  return reinterpret_cast<PlatWatch>(S().watch);
}
PlatSignal PlatWatchSignal(PlatWatch watch) {
  return reinterpret_cast<PlatSignal>(watch);
}
PlatWatchNews PlatWatchTake(PlatWatch watch) {
  if (reinterpret_cast<PlatSignal>(watch) != S().watch || !S().watchArmed) {
    fprintf(stderr, "fake platform: a watch taken that is not open, or not "
            "armed\n");
    abort();
  }
  ++S().watchTakes;
  S().watchArmed = false;
  const PlatWatchNews news = S().watchNews;
  S().watchNews = kWatchNoNews;
  S().watchRecords = false;
  return news;
}
bool PlatWatchArm(PlatWatch watch) {
  if (reinterpret_cast<PlatSignal>(watch) != S().watch) {
    fprintf(stderr, "fake platform: a watch armed that is not open\n");
    abort();
  }
  if (Fails(Call::WatchArm)) return false;
  S().watchArmed = true;
  if (S().watchRecords) PlatSignalRaise(S().watch);
  return true;
}
PlatFolderState PlatWatchLook(PlatWatch) {
  Fails(Call::WatchLook); // for its hook and count: a look does not fail
  return S().folder;
}
void PlatWatchClose(PlatWatch watch) {
  Fails(Call::WatchClose); // for its hook: a close does not fail
  ++S().watchesClosed;
  if (S().watch == reinterpret_cast<PlatSignal>(watch)) {
    S().watch = nullptr;
    S().watchArmed = false;
  }
}

// Reserved without access and committed by mprotect, page by page, like
// VirtualAlloc; never unmapped, as the real blocks are never released (and
// fake::Reset leaves them, as an unload of the module leaves the real ones).
namespace {
uint64_t gCommitted = 0;
const uintptr_t kFakePage = 4096;
} // namespace
uint64_t fake::CommittedBytes() { return gCommitted; }
void *PlatMemoryReserve(uint32_t size) {
  if (Fails(Call::MemoryReserve)) return nullptr;
  void *block = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}
bool PlatMemoryCommit(void *at, uint32_t size) {
  if (Fails(Call::MemoryCommit)) return false;
  const uintptr_t from = reinterpret_cast<uintptr_t>(at) & ~(kFakePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(at) + size + kFakePage - 1) &
                       ~(kFakePage - 1);
  if (mprotect(reinterpret_cast<void *>(from), to - from,
               PROT_READ | PROT_WRITE) != 0)
    return false;
  gCommitted += to - from;
  return true;
}

// From the C heap, so that the sanitizers see a block never given back.
void *PlatMemoryTake(uint32_t size) { return calloc(1, size); }
void PlatMemoryGive(void *block) { free(block); }

// The tests drive the exports from one thread; the lock only has to be
// balanced, which the count shows.
void PlatModuleLock() { ++S().net.lockDepth; }
void PlatModuleUnlock() { --S().net.lockDepth; }
bool PlatModuleTryLock() {
  if (S().dialog.lockBusy) return false;
  ++S().net.lockDepth;
  return true;
}
