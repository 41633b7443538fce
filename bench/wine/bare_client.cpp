// Map: StartBareClient (event, thread); the worker (socket, hand-over,
// connect, read lines, close, pause); a line's button name posted from a
// ring of slots, within the post rate when bounded; StopBareClient (event,
// close, wait, forced end last).
#include "bare_client.h"

#include "test_server.h"

#include <string.h>

#include "RcModule.h"
#include "lifecycle/stop_bounds.h"
#include "presses/post_budget.h"

namespace {

// The same wait before the last resort as the module's stop sequence.
const DWORD kBareStopWaitMs = kStopWaitMs;
// These bound the worker's loops; a run of the bench stays far below them.
const int kMaxAttempts = 100000;
const int kMaxReceives = 10000000;
// The button is the third space-separated field of a line.
const int kButtonField = 2;
// The module's post rate and burst; the bucket counts in thousandths of a
// post.
const uint32_t kBarePostsPerSecond = kPostsPerSecond;
const uint32_t kBarePostBurst = kPostBurst;
const uint32_t kMilli = 1000;

// The socket has one owner at a time: whoever takes it out closes it.
void TakeBackAndClose(BareClient &client, SOCKET s) {
  SOCKET expected = s;
  if (client.socket.compare_exchange_strong(expected, INVALID_SOCKET))
    closesocket(s);
}

// The module's token bucket: a post takes a token, tokens come back at the
// rate up to the burst.
bool TakeBarePost(BareClient &client) {
  const DWORD now = GetTickCount();
  const uint64_t back =
      static_cast<uint64_t>(now - client.postLastTick) * kBarePostsPerSecond;
  client.postLastTick = now;
  client.postTakenMilli =
      back >= client.postTakenMilli
          ? 0
          : client.postTakenMilli - static_cast<uint32_t>(back);
  if (client.postTakenMilli + kMilli > kBarePostBurst * kMilli) return false;
  client.postTakenMilli += kMilli;
  return true;
}

void PostButton(BareClient &client, const char *line, size_t length) {
  size_t start = 0;
  for (int field = 0; field < kButtonField; ++field) {
    const char *space =
        static_cast<const char *>(memchr(line + start, ' ', length - start));
    if (space == nullptr) return;
    start = static_cast<size_t>(space - line) + 1;
  }
  const char *end =
      static_cast<const char *>(memchr(line + start, ' ', length - start));
  const size_t nameLength =
      (end == nullptr ? length : static_cast<size_t>(end - line)) - start;
  if (nameLength == 0 || nameLength >= kBareNameSize) return;
  if (client.boundPosts && !TakeBarePost(client)) return;
  char *slot = client.names[client.nextSlot];
  client.nextSlot = (client.nextSlot + 1) % kBareNameSlots;
  memcpy(slot, line + start, nameLength);
  slot[nameLength] = '\0';
  PostMessageA(client.notifyWindow, RC_BUTTON_MESSAGE, RC_BUTTON_EVENT,
               reinterpret_cast<LPARAM>(slot));
}

void ReadLines(BareClient &client) {
  int held = 0;
  for (int i = 0; i < kMaxReceives; ++i) {
    // The stop takes the socket out before closing it; reading it afresh
    // keeps this thread off a closed handle.
    const SOCKET s = client.socket.load();
    if (s == INVALID_SOCKET) return;
    const int got = recv(s, client.buffer + held, kBareBufferSize - held, 0);
    if (got <= 0) return;
    held += got;
    int start = 0;
    for (;;) {
      const char *feed = static_cast<const char *>(
          memchr(client.buffer + start, '\n', held - start));
      if (feed == nullptr) break;
      const int end = static_cast<int>(feed - client.buffer);
      ++client.lines;
      if (client.notifyWindow != nullptr)
        PostButton(client, client.buffer + start, end - start);
      start = end + 1;
    }
    held -= start;
    if (held > 0 && start > 0) memmove(client.buffer, client.buffer + start, held);
    // A line longer than the buffer is not part of the bench's traffic.
    if (held == kBareBufferSize) held = 0;
  }
}

DWORD WINAPI BareWorker(LPVOID parameter) {
  BareClient &client = *static_cast<BareClient *>(parameter);
  const sockaddr_in server = LoopbackAddress(client.port);
  for (int attempt = 0; attempt < kMaxAttempts && !client.stopped; ++attempt) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) break;
    client.socket.store(s);
    // A stop before the hand-over could not close this socket.
    if (client.stopped) {
      TakeBackAndClose(client, s);
      break;
    }
    if (connect(s, reinterpret_cast<const sockaddr *>(&server), sizeof server) ==
        0)
      ReadLines(client);
    TakeBackAndClose(client, s);
    if (WaitForSingleObject(client.stopEvent, client.retryMs) == WAIT_OBJECT_0)
      break;
  }
  return 0;
}

} // namespace

bool StartBareClient(BareClient &client, uint16_t port, DWORD retryMs,
                     HWND notifyWindow, bool boundPosts) {
  client.port = port;
  client.retryMs = retryMs;
  client.notifyWindow = notifyWindow;
  client.boundPosts = boundPosts;
  client.lines = 0;
  client.postTakenMilli = 0;
  client.postLastTick = GetTickCount();
  client.stopped = false;
  client.socket = INVALID_SOCKET;
  client.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (client.stopEvent == nullptr) return false;
  client.thread = CreateThread(nullptr, 0, BareWorker, &client, 0, nullptr);
  if (client.thread == nullptr) {
    CloseHandle(client.stopEvent);
    client.stopEvent = nullptr;
    return false;
  }
  return true;
}

bool StopBareClient(BareClient &client) {
  if (client.thread == nullptr) return false;
  client.stopped = true;
  SetEvent(client.stopEvent);
  const SOCKET s = client.socket.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closesocket(s);
  bool forced = false;
  if (WaitForSingleObject(client.thread, kBareStopWaitMs) != WAIT_OBJECT_0) {
    TerminateThread(client.thread, 0);
    forced = true;
  }
  CloseHandle(client.thread);
  CloseHandle(client.stopEvent);
  client.thread = nullptr;
  client.stopEvent = nullptr;
  return forced;
}
