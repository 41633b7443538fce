// The real-thread seam's world (see thread_world.h): the settings file,
// the trace file, memory, the host's windows and their posts, the server
// and its streams, name lookups, and the options dialog, all under one
// lock.
//
// Map: the world's record; settings profile; files, debug output, time;
// memory; windows and posts; the network (the server, streams that end
// at once or when the server sends); lookups; the dialog.
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "resource_ids.h"
#include "thread_world.h"

// One operation at a time, as on Win32: its signal lowered when it starts
// and raised when it ends, also when it ends at once.
struct PlatStreamRecord {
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

struct World {
  std::mutex mutex;
  bool serverUp = true;
  std::set<PlatStreamRecord *> streams;
  std::map<std::u16string, std::map<std::string, std::string>> profiles;
  std::string files; // every file's bytes, in the order written
  std::set<PlatWindow> windows;
  std::map<PlatWindow, uint32_t> posts;
  std::deque<const char *> queue; // posted names the host has not taken
  std::string delay1 = "900", delay2 = "150";
};

World &W() {
  static World world;
  return world;
}

const char kSection[] = "QuorvelClient";
const uint32_t kRefused = 10061; // WSAECONNREFUSED

void Copy(const std::string &text, char *out, uint32_t outSize) {
  if (outSize == 0) return;
  const size_t n = text.size() < outSize - 1 ? text.size() : outSize - 1;
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Ends the operation in flight; the caller holds the world's lock.
void End(PlatStreamRecord *stream, PlatIoState outcome, int32_t received) {
  stream->pending = false;
  stream->ended = true;
  stream->outcome = outcome;
  stream->received = received;
  PlatSignalRaise(stream->signal);
}

// Bytes waiting go into the receive's buffer; the caller holds the lock.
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
  std::lock_guard<std::mutex> lock(W().mutex);
  if (strcmp(section, kSection) == 0) W().profiles[file][key] = value;
  return true;
}

uint32_t PlatProfileReadSection(const PlatWideChar *file, const char *section,
                                char *out, uint32_t outSize) {
  std::string list;
  {
    std::lock_guard<std::mutex> lock(W().mutex);
    if (strcmp(section, kSection) == 0)
      for (const auto &key : W().profiles[file])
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
    std::lock_guard<std::mutex> lock(W().mutex);
    const auto &keys = W().profiles[file];
    const auto found =
        strcmp(section, kSection) == 0 ? keys.find(key) : keys.end();
    if (found != keys.end()) value = found->second;
  }
  uint32_t i = 0;
  for (; i + 1 < outSize && i < value.size(); ++i)
    out[i] = static_cast<unsigned char>(value[i]);
  if (outSize != 0) out[i] = 0;
}

bool PlatFileAppend(const PlatWideChar *, const char *text, uint32_t length,
                    uint64_t *sizeAfter) {
  std::lock_guard<std::mutex> lock(W().mutex);
  W().files.append(text, length);
  *sizeAfter = W().files.size();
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

// The settings folder's watch: a signal of the thread side that nothing
// in this world raises (its files do not change behind the module's back;
// the dialog's saves reach the worker by its own signal).
PlatSignal PlatWatchOpen(const PlatWideChar *) {
  return PlatSignalCreate(kResetsOnWake);
}
bool PlatWatchNext(PlatSignal) { return true; }
void PlatWatchClose(PlatSignal watch) { PlatSignalClose(watch); }

bool PlatIsWindow(PlatWindow window) {
  std::lock_guard<std::mutex> lock(W().mutex);
  return W().windows.count(window) != 0;
}

// Every window of this world is the host's.
PlatWindowOwner PlatWindowOwnerOf(PlatWindow window) {
  return PlatIsWindow(window) ? kWindowOurs : kWindowNone;
}

// Queued for the host's thread, which reads the name as it takes the
// message (world::TakePosted).
bool PlatPostMessage(PlatWindow window, uint32_t, uintptr_t, intptr_t lParam) {
  std::lock_guard<std::mutex> lock(W().mutex);
  if (W().windows.count(window) == 0) return false;
  ++W().posts[window];
  W().queue.push_back(reinterpret_cast<const char *>(lParam));
  return true;
}

bool PlatNetStartup(void *, size_t) { return true; }
void PlatNetCleanup() {}

PlatStream PlatStreamOpen(uint16_t) {
  PlatStreamRecord *stream = new PlatStreamRecord{};
  stream->signal = PlatSignalCreate(kStaysRaised);
  std::lock_guard<std::mutex> lock(W().mutex);
  W().streams.insert(stream);
  return stream;
}

bool PlatStreamKeepAlive(PlatStream, uint32_t, uint32_t) { return true; }

PlatIoState PlatStreamConnect(PlatStream stream, const PlatAddress *) {
  std::lock_guard<std::mutex> lock(W().mutex);
  world::LowerSignal(stream->signal);
  if (!W().serverUp) {
    world::SetLastError(kRefused);
    return kIoFailed;
  }
  stream->connected = true;
  End(stream, kIoDone, 0);
  return kIoDone;
}

PlatIoState PlatStreamReceive(PlatStream stream, char *buffer, int32_t capacity,
                              int32_t *received) {
  std::lock_guard<std::mutex> lock(W().mutex);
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
  std::lock_guard<std::mutex> lock(W().mutex);
  if (!stream->ended) return kIoPending;
  stream->ended = false;
  *received = stream->received;
  return stream->outcome;
}

PlatSignal PlatStreamSignal(PlatStream stream) { return stream->signal; }

// A receive in flight is cancelled at once: it ends with nothing, as a
// cancelled operation completes.
void PlatStreamCancel(PlatStream stream) {
  std::lock_guard<std::mutex> lock(W().mutex);
  if (stream->pending) End(stream, kIoFailed, 0);
}

bool PlatStreamCollect(PlatStream stream, uint32_t) {
  std::lock_guard<std::mutex> lock(W().mutex);
  return !stream->pending;
}

bool PlatStreamClose(PlatStream stream) {
  {
    std::lock_guard<std::mutex> lock(W().mutex);
    W().streams.erase(stream);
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

// The dialog as a user works it: the fields as shown, new delays typed,
// Apply, then OK, each a command on the calling (host) thread.
void PlatRunDialog(PlatWindow, uint32_t, PlatDialogHandler handler,
                   void *context) {
  handler(reinterpret_cast<PlatDialog>(1), kDialogInit, 0, context);
  handler(reinterpret_cast<PlatDialog>(1), kDialogCommand, IDC_APPLY, context);
  handler(reinterpret_cast<PlatDialog>(1), kDialogCommand, IDOK, context);
}
void PlatDialogSetText(PlatDialog, uint32_t, const char *) {}
void PlatDialogGetText(PlatDialog, uint32_t controlId, char *text,
                       uint32_t maxCount) {
  std::lock_guard<std::mutex> lock(W().mutex);
  const char *value = controlId == IDC_DELAY1   ? W().delay1.c_str()
                      : controlId == IDC_DELAY2 ? W().delay2.c_str()
                      : controlId == IDC_PORT   ? "8765"
                                                : "127.0.0.1";
  Copy(value, text, maxCount);
}
void PlatDialogClose(PlatDialog, uint32_t) {}
void PlatShowMessage(PlatWindow, const char *, const char *) {}
void PlatErrorText(uint32_t, char *out, uint32_t outSize) {
  if (outSize != 0) out[0] = '\0';
}

} // extern "C"

namespace world {

void SetServerUp(bool up) {
  std::lock_guard<std::mutex> lock(W().mutex);
  W().serverUp = up;
}

void Send(const std::string &bytes) {
  std::lock_guard<std::mutex> lock(W().mutex);
  for (PlatStreamRecord *stream : W().streams) {
    if (!stream->connected || stream->closedByPeer) continue;
    stream->inbox += bytes;
    if (stream->pending) End(stream, kIoDone, TakeInbox(stream));
  }
}

void DropAll() {
  std::lock_guard<std::mutex> lock(W().mutex);
  for (PlatStreamRecord *stream : W().streams) {
    if (!stream->connected || stream->closedByPeer) continue;
    stream->closedByPeer = true;
    if (stream->pending) End(stream, kIoDone, TakeInbox(stream));
  }
}

void SetWindow(PlatWindow window, bool alive) {
  std::lock_guard<std::mutex> lock(W().mutex);
  if (alive) W().windows.insert(window);
  else W().windows.erase(window);
}

uint32_t Posts(PlatWindow window) {
  std::lock_guard<std::mutex> lock(W().mutex);
  return W().posts[window];
}

size_t TakePosted() {
  std::deque<const char *> taken;
  {
    std::lock_guard<std::mutex> lock(W().mutex);
    taken.swap(W().queue);
  }
  size_t bytes = 0;
  for (const char *name : taken) bytes += strlen(name);
  return bytes;
}

void SetKey(const std::u16string &file, const std::string &key,
            const std::string &value) {
  std::lock_guard<std::mutex> lock(W().mutex);
  W().profiles[file][key] = value;
}

std::string Key(const std::u16string &file, const std::string &key) {
  std::lock_guard<std::mutex> lock(W().mutex);
  return W().profiles[file][key];
}

void SetDialogDelays(const std::string &delay1, const std::string &delay2) {
  std::lock_guard<std::mutex> lock(W().mutex);
  W().delay1 = delay1;
  W().delay2 = delay2;
}

std::string Files() {
  std::lock_guard<std::mutex> lock(W().mutex);
  return W().files;
}

} // namespace world
