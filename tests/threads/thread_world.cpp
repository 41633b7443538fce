// The real-thread seam's world (see thread_world.h): the settings file and
// its folder's watches, the trace file, memory, the host's windows and its
// queue, the server and its streams, and name lookups; the options dialog
// is thread_dialog.cpp's. Each part has a lock of its own or none: a lock
// over two would order a thread that uses one after a thread that used
// the other, which no machine does.
//
// Map: the settings store; files, debug output, time; memory; windows
// (atomics) and the host's queue; the network (the server, and streams
// each with a lock of its own, that end at once or when the server
// sends); lookups; the test's side of each.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "thread_world.h"

// One operation at a time, as on Win32: its signal lowered when it starts
// and raised when it ends, also when it ends at once. Its fields are the
// stream's lock's: the worker's calls and the server's sends meet there.
struct PlatStreamRecord {
  std::mutex mutex;
  PlatSignal signal;
  bool connected;
  bool pending;   // a receive waits for bytes
  bool ended;     // the operation has ended and not been collected
  PlatIoState outcome;
  int32_t received;
  char *buffer;
  int32_t capacity;
  std::string inbox;
  bool closedByPeer;
};

namespace {

const char kSection[] = "QuorvelClient";
const uint32_t kRefused = 10061;     // WSAECONNREFUSED
const uint32_t kInvalidWindow = 1400; // ERROR_INVALID_WINDOW_HANDLE

// The settings file (its one section) and the watches of its folder.
struct SettingsStore {
  std::mutex mutex;
  std::map<std::u16string, std::map<std::string, std::string>> profiles;
  std::set<PlatSignal> watches;
};
SettingsStore &Settings() {
  static SettingsStore store;
  return store;
}

// A change of a file in the folder, told to every watch; the caller holds
// the store's lock, under which a watch is also closed.
void FolderChanged() {
  for (PlatSignal watch : Settings().watches) PlatSignalRaise(watch);
}

// Every file's bytes, in the order written.
struct FileStore {
  std::mutex mutex;
  std::string bytes;
};
FileStore &Written() {
  static FileStore store;
  return store;
}

// The host's windows, a few slots of atomics that the test fills: whether
// a window exists is read, as on a machine, without any ordering. Posts
// are counted the same way.
const uint32_t kWindowSlots = 16;
struct WindowSlot {
  std::atomic<PlatWindow> window{nullptr};
  std::atomic<bool> alive{false};
  std::atomic<uint32_t> posts{0};
};
WindowSlot gWindows[kWindowSlots];

WindowSlot *Slot(PlatWindow window) {
  if (window == nullptr) return nullptr;
  for (WindowSlot &slot : gWindows)
    if (slot.window.load(std::memory_order_relaxed) == window) return &slot;
  return nullptr;
}

// The host thread's queue: a post comes before the host's taking of it,
// as a posted message does.
struct HostQueue {
  std::mutex mutex;
  std::deque<const char *> names; // posted names the host has not taken
};
HostQueue &Queue() {
  static HostQueue queue;
  return queue;
}

// The server: whether it takes connections (read without ordering), and
// the streams connected to it, which its sends reach.
struct Server {
  std::atomic<bool> up{true};
  std::mutex mutex; // the set of streams; each stream's own lock inside
  std::set<PlatStreamRecord *> streams;
};
Server &TheServer() {
  static Server server;
  return server;
}

// Ends the operation in flight; the caller holds the stream's lock.
void End(PlatStreamRecord *stream, PlatIoState outcome, int32_t received) {
  stream->pending = false;
  stream->ended = true;
  stream->outcome = outcome;
  stream->received = received;
  PlatSignalRaise(stream->signal);
}

// Bytes waiting go into the receive's buffer; the caller holds the
// stream's lock.
int32_t TakeInbox(PlatStreamRecord *stream) {
  const size_t n = stream->inbox.size() < static_cast<size_t>(stream->capacity)
                       ? stream->inbox.size()
                       : static_cast<size_t>(stream->capacity);
  memcpy(stream->buffer, stream->inbox.data(), n);
  stream->inbox.erase(0, n);
  return static_cast<int32_t>(n);
}

} // namespace

extern "C" {

bool PlatProfileWriteText(const PlatWideChar *file, const char *section,
                          const char *key, const char *value) {
  std::lock_guard<std::mutex> lock(Settings().mutex);
  if (strcmp(section, kSection) == 0) Settings().profiles[file][key] = value;
  FolderChanged();
  return true;
}

uint32_t PlatProfileReadSection(const PlatWideChar *file, const char *section,
                                char *out, uint32_t outSize) {
  std::string list;
  {
    std::lock_guard<std::mutex> lock(Settings().mutex);
    if (strcmp(section, kSection) == 0)
      for (const auto &key : Settings().profiles[file])
        list += key.first + "=" + key.second + '\0';
  }
  if (list.size() + 2 > outSize) list.resize(outSize - 2);
  memcpy(out, list.data(), list.size());
  out[list.size()] = out[list.size() + 1] = '\0';
  return static_cast<uint32_t>(list.size());
}

void PlatProfileReadWide(const PlatWideChar *file, const char *section,
                         const char *key, PlatWideChar *out, uint32_t outSize) {
  std::string value;
  {
    std::lock_guard<std::mutex> lock(Settings().mutex);
    const auto &keys = Settings().profiles[file];
    const auto found =
        strcmp(section, kSection) == 0 ? keys.find(key) : keys.end();
    if (found != keys.end()) value = found->second;
  }
  uint32_t i = 0;
  for (; i + 1 < outSize && i < value.size(); ++i)
    out[i] = static_cast<unsigned char>(value[i]);
  if (outSize != 0) out[i] = 0;
}

// The settings file's watch: its signal, raised by every write to the
// store (the module's saves and the test's edits alike), lowered by the
// wait it wakes; each wake is news of the file, and the folder never goes.
PlatWatch PlatWatchOpen(const PlatWideChar *) {
  PlatSignal watch = PlatSignalCreate(kResetsOnWake);
  std::lock_guard<std::mutex> lock(Settings().mutex);
  Settings().watches.insert(watch);
  return reinterpret_cast<PlatWatch>(watch);
}
PlatSignal PlatWatchSignal(PlatWatch watch) {
  return reinterpret_cast<PlatSignal>(watch);
}
PlatWatchNews PlatWatchTake(PlatWatch) { return kWatchFileNews; }
bool PlatWatchArm(PlatWatch) { return true; }
PlatFolderState PlatWatchLook(PlatWatch) { return kFolderSame; }
void PlatWatchClose(PlatWatch watch) {
  const PlatSignal signal = reinterpret_cast<PlatSignal>(watch);
  {
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().watches.erase(signal);
  }
  PlatSignalClose(signal);
}

bool PlatFileAppend(const PlatWideChar *, const char *text, uint32_t length,
                    uint64_t *sizeAfter) {
  std::lock_guard<std::mutex> lock(Written().mutex);
  Written().bytes.append(text, length);
  *sizeAfter = Written().bytes.size();
  return true;
}
bool PlatFileReplace(const PlatWideChar *, const PlatWideChar *) {
  return true;
}
void PlatDebugOutput(const char *) {}
void PlatDebugOutputWide(const PlatWideChar *) {}
void PlatGetLocalTime(PlatLocalTime *out) { *out = {2026, 12, 25, 12, 0, 0, 0}; }

// Never released, as the seam promises; zero when committed.
void *PlatMemoryReserve(uint32_t size) { return calloc(1, size); }
bool PlatMemoryCommit(void *, uint32_t) { return true; }
void *PlatMemoryTake(uint32_t size) { return calloc(1, size); }
void PlatMemoryGive(void *block) { free(block); }

bool PlatIsWindow(PlatWindow window) {
  const WindowSlot *slot = Slot(window);
  return slot != nullptr && slot->alive.load(std::memory_order_relaxed);
}

// Every window of this world is the host's.
PlatWindowOwner PlatWindowOwnerOf(PlatWindow window) {
  return PlatIsWindow(window) ? kWindowOurs : kWindowNone;
}

// The thread that made the host's windows is the test's, which outlives
// every worker: the signal is never raised, and its holder closes it.
PlatSignal PlatWindowThreadSignal(PlatWindow window) {
  if (!PlatIsWindow(window)) {
    world::SetLastError(kInvalidWindow);
    return nullptr;
  }
  return PlatSignalCreate(kStaysRaised);
}

// Queued for the host's thread, which reads the name as it takes the
// message (world::TakePosted).
bool PlatPostMessage(PlatWindow window, uint32_t, uintptr_t, intptr_t lParam) {
  WindowSlot *slot = Slot(window);
  if (slot == nullptr || !slot->alive.load(std::memory_order_relaxed))
    return false;
  slot->posts.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().names.push_back(reinterpret_cast<const char *>(lParam));
  return true;
}

bool PlatNetStartup(void *, size_t) { return true; }
void PlatNetCleanup() {}

PlatStream PlatStreamOpen(uint16_t) {
  PlatStreamRecord *stream = new PlatStreamRecord{};
  stream->signal = PlatSignalCreate(kStaysRaised);
  std::lock_guard<std::mutex> lock(TheServer().mutex);
  TheServer().streams.insert(stream);
  return stream;
}

bool PlatStreamKeepAlive(PlatStream, uint32_t, uint32_t) { return true; }
// A refusal here is final at once anyway.
bool PlatStreamNoConnectRetries(PlatStream) { return true; }

PlatIoState PlatStreamConnect(PlatStream stream, const PlatAddress *) {
  std::lock_guard<std::mutex> lock(stream->mutex);
  world::LowerSignal(stream->signal);
  if (!TheServer().up.load(std::memory_order_relaxed)) {
    world::SetLastError(kRefused);
    return kIoFailed;
  }
  stream->connected = true;
  End(stream, kIoDone, 0);
  return kIoDone;
}

PlatIoState PlatStreamReceive(PlatStream stream, char *buffer, int32_t capacity,
                              int32_t *received) {
  std::lock_guard<std::mutex> lock(stream->mutex);
  world::LowerSignal(stream->signal);
  stream->ended = false;
  stream->buffer = buffer;
  stream->capacity = capacity;
  if (stream->inbox.empty() && !stream->closedByPeer) {
    stream->pending = true;
    return kIoPending;
  }
  *received = TakeInbox(stream);
  End(stream, kIoDone, *received);
  return kIoDone;
}

PlatIoState PlatStreamResult(PlatStream stream, int32_t *received) {
  std::lock_guard<std::mutex> lock(stream->mutex);
  if (!stream->ended) return kIoPending;
  stream->ended = false;
  *received = stream->received;
  return stream->outcome;
}

PlatSignal PlatStreamSignal(PlatStream stream) { return stream->signal; }

// A receive in flight is cancelled at once: it ends with nothing, as a
// cancelled operation completes.
void PlatStreamCancel(PlatStream stream) {
  std::lock_guard<std::mutex> lock(stream->mutex);
  if (stream->pending) End(stream, kIoFailed, 0);
}

bool PlatStreamCollect(PlatStream stream, uint32_t) {
  std::lock_guard<std::mutex> lock(stream->mutex);
  return !stream->pending;
}

// Out of the server's set first: no send reaches the record after that.
bool PlatStreamClose(PlatStream stream) {
  {
    std::lock_guard<std::mutex> lock(TheServer().mutex);
    TheServer().streams.erase(stream);
  }
  PlatSignalClose(stream->signal);
  delete stream;
  return true;
}

bool PlatLookupName(const char *, PlatAddress *out, uint32_t capacity,
                    uint32_t *count) {
  // A resolver that takes a moment, so that stops land during lookups.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *count = 0;
  if (capacity == 0) return false;
  out[0] = PlatAddress{kFamilyIPv4, 0, 0, {127, 0, 0, 1}};
  *count = 1;
  return true;
}

void PlatShowMessage(PlatWindow, const char *, const char *) {}
void PlatErrorText(uint32_t, char *out, uint32_t outSize) {
  if (outSize != 0) out[0] = '\0';
}

} // extern "C"

namespace world {

void SetServerUp(bool up) {
  TheServer().up.store(up, std::memory_order_relaxed);
}

// Under the server's lock, each stream under its own: the bytes reach a
// waiting receive as a completion does.
void Send(const std::string &bytes) {
  std::lock_guard<std::mutex> lock(TheServer().mutex);
  for (PlatStreamRecord *stream : TheServer().streams) {
    std::lock_guard<std::mutex> streamLock(stream->mutex);
    if (!stream->connected || stream->closedByPeer) continue;
    stream->inbox += bytes;
    if (stream->pending) End(stream, kIoDone, TakeInbox(stream));
  }
}

void DropAll() {
  std::lock_guard<std::mutex> lock(TheServer().mutex);
  for (PlatStreamRecord *stream : TheServer().streams) {
    std::lock_guard<std::mutex> streamLock(stream->mutex);
    if (!stream->connected || stream->closedByPeer) continue;
    stream->closedByPeer = true;
    if (stream->pending) End(stream, kIoDone, TakeInbox(stream));
  }
}

// The test's thread alone fills the slots; a window keeps its slot.
void SetWindow(PlatWindow window, bool alive) {
  WindowSlot *slot = Slot(window);
  for (uint32_t i = 0; slot == nullptr && i < kWindowSlots; ++i)
    if (gWindows[i].window.load(std::memory_order_relaxed) == nullptr) {
      slot = &gWindows[i];
      slot->window.store(window, std::memory_order_relaxed);
    }
  if (slot == nullptr) abort(); // more windows than the world has slots
  slot->alive.store(alive, std::memory_order_relaxed);
}

uint32_t Posts(PlatWindow window) {
  const WindowSlot *slot = Slot(window);
  return slot == nullptr ? 0 : slot->posts.load(std::memory_order_relaxed);
}

size_t TakePosted() {
  std::deque<const char *> taken;
  {
    std::lock_guard<std::mutex> lock(Queue().mutex);
    taken.swap(Queue().names);
  }
  size_t bytes = 0;
  for (const char *name : taken) bytes += strlen(name);
  return bytes;
}

void SetKey(const std::u16string &file, const std::string &key,
            const std::string &value) {
  std::lock_guard<std::mutex> lock(Settings().mutex);
  Settings().profiles[file][key] = value;
  FolderChanged();
}

void RemoveKey(const std::u16string &file, const std::string &key) {
  std::lock_guard<std::mutex> lock(Settings().mutex);
  Settings().profiles[file].erase(key);
  FolderChanged();
}

std::string Key(const std::u16string &file, const std::string &key) {
  std::lock_guard<std::mutex> lock(Settings().mutex);
  const auto &keys = Settings().profiles[file];
  const auto found = keys.find(key);
  return found == keys.end() ? std::string() : found->second;
}

std::string Files() {
  std::lock_guard<std::mutex> lock(Written().mutex);
  return Written().bytes;
}

} // namespace world
