// The fake side of the platform seam. Single-threaded: the tests that use it
// drive the reader and the filter from the test's own thread.
#include "fake_platform.h"

#include "client/host_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace fake {
namespace {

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
  Dialog dialog;
};

State &S() {
  static State state;
  return state;
}

} // namespace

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

namespace {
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
} // namespace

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
void MarkNotAWindow(PlatWindow window) { S().notWindows.push_back(window); }

} // namespace fake

using fake::Call;
using fake::Fails;
using fake::S;

uint32_t PlatLastError() { return S().lastError; }

uint32_t PlatTickCount() { return S().now; }

bool PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  if (Fails(Call::PostMessage)) return false;
  S().posts.push_back({window, message, wParam, lParam,
                       reinterpret_cast<const char *>(lParam), S().now});
  return true;
}

void PlatProfileReadText(const PlatWideChar *file, const char *section,
                         const char *key, const char *fallback, char *out,
                         uint32_t outSize) {
  const std::string *value = nullptr;
  auto f = S().profiles.find(fake::Utf8(file));
  if (f != S().profiles.end()) {
    auto sec = f->second.find(section);
    if (sec != f->second.end()) {
      auto k = sec->second.find(key);
      if (k != sec->second.end()) value = &k->second;
    }
  }
  // Like the Windows reader: the text is cut to outSize - 1 characters.
  const char *text = value ? value->c_str() : fallback;
  if (outSize == 0) return;
  size_t n = strlen(text);
  if (n > outSize - 1) n = outSize - 1;
  memmove(out, text, n);
  out[n] = '\0';
}

int32_t PlatProfileReadInt(const PlatWideChar *file, const char *section,
                           const char *key, int32_t fallback) {
  char text[64];
  PlatProfileReadText(file, section, key, "", text, sizeof text);
  if (text[0] == '\0') return fallback;
  return static_cast<int32_t>(atoi(text));
}

// Like the Windows reader: names in the store's order, and when they do not
// fit, cut with two NULs at the end of the buffer.
uint32_t PlatProfileListKeys(const PlatWideChar *file, const char *section, char *out,
                             uint32_t outSize) {
  std::string list;
  auto f = S().profiles.find(fake::Utf8(file));
  if (f != S().profiles.end()) {
    auto sec = f->second.find(section);
    if (sec != f->second.end())
      for (const auto &key : sec->second) list += key.first + '\0';
  }
  if (outSize < 2) return 0;
  if (list.size() + 1 > outSize) {
    memcpy(out, list.data(), outSize - 2);
    out[outSize - 2] = out[outSize - 1] = '\0';
    return outSize - 2;
  }
  memcpy(out, list.data(), list.size());
  out[list.size()] = '\0';
  if (list.empty() && outSize >= 2) out[1] = '\0';
  return static_cast<uint32_t>(list.size());
}

void PlatProfileWriteText(const PlatWideChar *file, const char *section,
                          const char *key, const char *value) {
  S().profiles[fake::Utf8(file)][section][key] = value;
  S().writes.push_back(std::string(key) + "=" + value);
}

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
bool PlatThreadWait(PlatThread thread, uint32_t) {
  if (Fails(Call::ThreadWait)) return false;
  fake::RunThreadAt(reinterpret_cast<uintptr_t>(thread) - 1);
  return true;
}
void PlatThreadKill(PlatThread) { ++S().net.threadsKilled; }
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

bool PlatFileAppend(const char *path, const char *text, uint32_t length,
                    uint64_t *sizeAfter) {
  if (Fails(Call::FileAppend)) return false;
  std::string &file = S().files[path];
  file.append(text, length);
  *sizeAfter = file.size();
  return true;
}
bool PlatFileReplace(const char *from, const char *to) {
  auto found = S().files.find(from);
  if (found == S().files.end()) return false;
  S().files[to] = found->second;
  S().files.erase(from);
  return true;
}
void PlatDebugOutput(const char *text) { S().debugLines.push_back(text); }
void PlatGetLocalTime(PlatLocalTime *out) {
  const uint32_t now = S().now;
  *out = {2026, 12, 23, 10, static_cast<uint16_t>(now / 60000 % 60),
          static_cast<uint16_t>(now / 1000 % 60),
          static_cast<uint16_t>(now % 1000)};
}
// Blocks live as long as the test process: fake::Reset leaves them, as an
// unload of the module leaves the real ones.
void *PlatProcessBlock(const char *name, uint32_t size) {
  static std::map<std::string, std::vector<char>> blocks;
  std::vector<char> &block = blocks[std::string(name) + "." + std::to_string(size)];
  if (block.empty()) block.assign(size, 0);
  return block.data();
}

bool PlatIsWindow(PlatWindow window) {
  for (PlatWindow gone : S().notWindows)
    if (gone == window) return false;
  return window != nullptr;
}

bool PlatNetStartup(void *, size_t) {
  if (Fails(Call::NetStartup)) return false;
  ++S().net.startups;
  return true;
}
void PlatNetCleanup() { ++S().net.cleanups; }

bool PlatLookupName(const char *name, PlatAddress *out, uint32_t capacity,
                    uint32_t *count) {
  const uint32_t kHostNotFound = 11001; // WSAHOST_NOT_FOUND
  S().net.lookedUp.push_back(name);
  *count = 0;
  if (Fails(Call::Lookup)) return false;
  std::vector<PlatAddress> list;
  auto many = S().net.addresses.find(name);
  auto one = S().net.names.find(name);
  if (many != S().net.addresses.end()) {
    list = many->second;
  } else if (one != S().net.names.end()) {
    PlatAddress address = {};
    address.family = kFamilyIPv4;
    memcpy(address.bytes, &one->second, 4);
    list.push_back(address);
  }
  if (list.empty()) {
    S().lastError = kHostNotFound;
    return false;
  }
  for (const PlatAddress &address : list)
    if (*count < capacity) out[(*count)++] = address;
  return true;
}

namespace {
const uint32_t kNotSocket = 10038;    // WSAENOTSOCK
const uint32_t kRefused = 10061;      // WSAECONNREFUSED
const uint32_t kReset = 10054;        // WSAECONNRESET
const uintptr_t kStreamSignalTag = 0x100000; // stream signals, apart from others

fake::StreamId IdOf(PlatStream stream) {
  return reinterpret_cast<fake::StreamId>(stream);
}

bool IsOpen(fake::StreamId id) {
  for (fake::StreamId open : S().open)
    if (open == id) return true;
  return false;
}

// An operation's outcome: kept for PlatStreamResult, its error for
// PlatLastError.
PlatIoState End(fake::State::Operation &op, PlatIoState state, int32_t received,
                uint32_t error) {
  op.ended = true;
  op.state = state;
  op.received = received;
  op.error = error;
  if (state == kIoFailed) S().lastError = error;
  return state;
}

// The next scripted piece of the connection, for a receive whose bytes are
// due now.
PlatIoState Deliver(fake::State::Operation &op) {
  fake::State &s = S();
  if (s.next >= s.chunks.size()) {
    if (s.end == fake::End::Close) return End(op, kIoDone, 0, 0);
    return End(op, kIoFailed, 0, kReset);
  }
  fake::Chunk &chunk = s.chunks[s.next];
  chunk.advanceMs = 0;
  const size_t n = chunk.bytes.size() < static_cast<size_t>(op.capacity)
                       ? chunk.bytes.size()
                       : static_cast<size_t>(op.capacity);
  memcpy(op.buffer, chunk.bytes.data(), n);
  chunk.bytes.erase(0, n);
  if (chunk.bytes.empty()) ++s.next;
  return End(op, kIoDone, static_cast<int32_t>(n), 0);
}

// The stream whose signal this is, or 0.
fake::StreamId StreamOfSignal(PlatSignal signal) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(signal);
  return value > kStreamSignalTag ? value - kStreamSignalTag : 0;
}
} // namespace

PlatStream PlatStreamOpen(uint16_t) {
  if (Fails(Call::SocketOpen)) return nullptr;
  const fake::StreamId id = S().nextSocket++;
  S().open.push_back(id);
  S().net.opened.push_back(id);
  S().operations[id] = {};
  return reinterpret_cast<PlatStream>(id);
}

bool PlatStreamKeepAlive(PlatStream, uint32_t idleMs, uint32_t intervalMs) {
  if (Fails(Call::KeepAlive)) return false;
  S().net.keepAlives.push_back({idleMs, intervalMs});
  return true;
}

// Beyond its script (or when made to fail), a connect is refused at once.
PlatIoState PlatStreamConnect(PlatStream stream, const PlatAddress *address) {
  fake::State &s = S();
  if (address->family == kFamilyIPv4) {
    uint32_t ipv4 = 0;
    memcpy(&ipv4, address->bytes, 4);
    s.net.connectAddresses.push_back(ipv4);
  }
  char text[kAddressTextSize];
  FormatAddress(*address, text);
  s.net.connectTexts.push_back(text);
  fake::State::Operation &op = s.operations[IdOf(stream)];
  op = {};
  op.exists = true;
  if (Fails(Call::Connect)) return End(op, kIoFailed, 0, s.lastError);
  if (!IsOpen(IdOf(stream))) return End(op, kIoFailed, 0, kNotSocket);
  if (s.nextAttempt >= s.attempts.size()) {
    if (s.atEnd != nullptr) {
      void (*atEnd)(void *) = s.atEnd;
      s.atEnd = nullptr;
      atEnd(s.atEndContext);
    }
    return End(op, kIoFailed, 0, kRefused);
  }
  fake::Attempt &attempt = s.attempts[s.nextAttempt++];
  if (attempt.hangs) return kIoPending;
  if (!attempt.accepted) return End(op, kIoFailed, 0, kRefused);
  fake::ScriptReceives(attempt.chunks, attempt.end);
  return End(op, kIoDone, 0, 0);
}

PlatIoState PlatStreamReceive(PlatStream stream, char *buffer, int32_t capacity,
                              int32_t *received) {
  fake::State &s = S();
  fake::State::Operation &op = s.operations[IdOf(stream)];
  op = {};
  op.exists = true;
  op.buffer = buffer;
  op.capacity = capacity;
  if (Fails(Call::Receive)) return End(op, kIoFailed, 0, s.lastError);
  if (!IsOpen(IdOf(stream))) return End(op, kIoFailed, 0, kNotSocket);
  if (s.next < s.chunks.size() && s.chunks[s.next].advanceMs != 0) {
    op.timed = true;
    op.dueAt = s.now + s.chunks[s.next].advanceMs;
    return kIoPending;
  }
  const PlatIoState state = Deliver(op);
  *received = op.received;
  return state;
}

PlatIoState PlatStreamResult(PlatStream stream, int32_t *received) {
  fake::State::Operation &op = S().operations[IdOf(stream)];
  if (!op.exists || !op.ended) return kIoPending;
  *received = op.received;
  if (op.state == kIoFailed) S().lastError = op.error;
  return op.state;
}

PlatSignal PlatStreamSignal(PlatStream stream) {
  return reinterpret_cast<PlatSignal>(kStreamSignalTag + IdOf(stream));
}

void PlatStreamClose(PlatStream stream) {
  fake::State &s = S();
  const fake::StreamId id = IdOf(stream);
  s.net.closed.push_back(id);
  s.operations.erase(id);
  for (size_t i = 0; i < s.open.size(); ++i) {
    if (s.open[i] == id) {
      s.open.erase(s.open.begin() + i);
      return;
    }
  }
  ++s.net.badCloses;
}

// The answer a worker waits for comes from a lookup thread, which runs here
// unless lookups hang. Nothing else happens by itself: time moves by the
// timeout, or up to the first pending receive that is due within it.
int32_t PlatWaitAny(const PlatSignal *signals, uint32_t count,
                    uint32_t timeoutMs) {
  fake::State &s = S();
  Fails(Call::SignalWait); // for its hook: a wait does not fail
  s.net.waits.push_back(timeoutMs);
  if (count == 1) s.net.pauses.push_back(timeoutMs);
  if (!s.net.lookupHangs) fake::RunPendingNamed("lookup");
  for (uint32_t i = 0; i < count; ++i) {
    const fake::StreamId id = StreamOfSignal(signals[i]);
    if (id == 0 ? fake::TakeRaised(signals[i])
                : s.operations[id].exists && s.operations[id].ended)
      return static_cast<int32_t>(i);
  }
  int32_t first = kWaitTimedOut;
  uint32_t soonest = timeoutMs;
  for (uint32_t i = 0; i < count; ++i) {
    const fake::StreamId id = StreamOfSignal(signals[i]);
    if (id == 0) continue;
    const fake::State::Operation &op = s.operations[id];
    if (!op.exists || !op.timed) continue;
    const uint32_t in = op.dueAt - s.now;
    if (in <= soonest) {
      soonest = in;
      first = static_cast<int32_t>(i);
    }
  }
  if (first == kWaitTimedOut) {
    // Nothing could ever wake a wait without a time: a test would hang.
    if (timeoutMs == kWaitForever) {
      s.lastError = 6; // ERROR_INVALID_HANDLE
      return kWaitFailed;
    }
    s.now += timeoutMs;
    return kWaitTimedOut;
  }
  s.now += soonest;
  Deliver(s.operations[StreamOfSignal(signals[first])]);
  return first;
}

void PlatRunDialog(PlatWindow, uint32_t templateId, PlatDialogHandler handler,
                   void *context) {
  fake::Dialog &d = S().dialog;
  PlatDialog token = reinterpret_cast<PlatDialog>(0x7003);
  d.templateId = templateId;
  ++d.runs;
  if (d.cannotShow) return;
  d.open = true;
  handler(token, kDialogInit, 0, context);
  d.atInit = d.fields;
  if (d.whileOpen != nullptr) d.whileOpen();
  for (const fake::DialogStep &step : d.steps) {
    if (!d.open) break;
    if (step.command == 0)
      d.fields[step.controlId] = step.text;
    else
      handler(token, kDialogCommand, step.command, context);
  }
  d.open = false;
}

void PlatDialogSetText(PlatDialog, uint32_t controlId, const char *text) {
  S().dialog.fields[controlId] = text;
}

// Like GetDlgItemText: at most maxCount - 1 characters and the NUL.
void PlatDialogGetText(PlatDialog, uint32_t controlId, char *text,
                       uint32_t maxCount) {
  if (maxCount == 0) return;
  const std::string &value = S().dialog.fields[controlId];
  const size_t n = value.size() < maxCount - 1 ? value.size() : maxCount - 1;
  memcpy(text, value.data(), n);
  text[n] = '\0';
}

void PlatDialogClose(PlatDialog, uint32_t result) {
  S().dialog.open = false;
  S().dialog.result = result;
}

// The tests drive the exports from one thread; the lock only has to be
// balanced, which the count shows.
void PlatModuleLock() { ++S().net.lockDepth; }
void PlatModuleUnlock() { --S().net.lockDepth; }
