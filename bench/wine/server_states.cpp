// Map: WaitAccepted (poll the accept count while pumping); UnusedPort (bind
// to port 0, read it, close); the full server (listen with backlog 1, stop
// accepting, fill the queue, probe that one more connect hangs); the plain
// peer (listen; accept after a bounded select).
#include "server_states.h"

#include "test_server.h"

const char kLoopbackHost[] = "127.0.0.1";
const DWORD kAcceptTimeoutMs = 3000;

namespace {

const DWORD kPollMs = 1;
const int kFullBacklog = 1;
// More than the queue of a backlog-1 listener holds (two on Linux), so the
// queue is surely full whatever the kernel's rounding.
const int kFillerCount = 4;
// The fillers' handshakes that can complete do so within this on loopback.
const DWORD kFillSettleMs = 200;
// A connect that has not completed after this is taken as hanging.
const long kProbeMicroseconds = 300 * 1000;
const long kMicrosecondsPerMs = 1000;
const long kMsPerSecond = 1000;

SOCKET StartNonBlockingConnect(uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return s;
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  sockaddr_in a = LoopbackAddress(port);
  connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  return s;
}

} // namespace

bool WaitAccepted(TestServer &server, int before, DWORD timeoutMs,
                  HostWindow &host) {
  const DWORD start = GetTickCount();
  while (server.Accepted() <= before) {
    if (GetTickCount() - start > timeoutMs) return false;
    host.Pump(kPollMs);
  }
  return true;
}

uint16_t UnusedPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = LoopbackAddress(0);
  uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    int length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
    port = ntohs(a.sin_port);
  }
  closesocket(s);
  return port;
}

bool ConnectHangs(uint16_t port) {
  SOCKET probe = StartNonBlockingConnect(port);
  if (probe == INVALID_SOCKET) return false;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(probe, &writable);
  FD_SET(probe, &failed);
  timeval wait = {0, kProbeMicroseconds};
  // Neither connected nor refused within the probe time: it hangs.
  const int ready = select(0, nullptr, &writable, &failed, &wait);
  closesocket(probe);
  return ready == 0;
}

bool StartFullServer(FullServer &full) {
  full.port = full.server.Start(0, kFullBacklog);
  if (full.port == 0) return false;
  full.server.PauseAccepting(true);
  for (int i = 0; i < kFillerCount; ++i) {
    SOCKET s = StartNonBlockingConnect(full.port);
    if (s != INVALID_SOCKET) full.fillers.push_back(s);
  }
  Sleep(kFillSettleMs);
  full.hangVerified = ConnectHangs(full.port);
  return true;
}

void CloseFullServer(FullServer &full) {
  for (SOCKET s : full.fillers) closesocket(s);
  full.fillers.clear();
}

SOCKET ListenOnLoopback(uint16_t &port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a = LoopbackAddress(0);
  int length = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      listen(s, SOMAXCONN) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  port = ntohs(a.sin_port);
  return s;
}

SOCKET AcceptWithin(SOCKET listener, DWORD timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  timeval wait = {static_cast<long>(timeoutMs / kMsPerSecond),
                  static_cast<long>(timeoutMs % kMsPerSecond) *
                      kMicrosecondsPerMs};
  if (select(0, &readable, nullptr, nullptr, &wait) != 1)
    return INVALID_SOCKET;
  return accept(listener, nullptr, nullptr);
}
