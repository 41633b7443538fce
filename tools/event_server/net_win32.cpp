// The socket layer over Winsock 2 (Windows, and Wine): see net.h. Waits
// go through WSAPoll, which takes sockets only, so a tool that waits for
// something else (a stop request) makes it a socket first.
#include "net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <mmsystem.h>

#include <vector>

namespace {

// The Winsock version the tools ask for: 2.2, the one every Windows has.
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);
// The timer resolution asked for, in ms.
constexpr UINT kTimerResolutionMs = 1;
// Room for an error's text from the system.
constexpr DWORD kErrorTextChars = 256;

SOCKET Handle(NetSocket socket) { return static_cast<SOCKET>(socket); }

NetSocket Fail(NetFailure *failure, NetCall call, int error) {
  failure->call = call;
  failure->error = error;
  return kNoSocket;
}

bool SetNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

} // namespace

bool NetStartup(NetFailure *failure) {
  WSADATA data;
  const int started = WSAStartup(kWinsockVersion, &data);
  if (started != 0) {
    Fail(failure, NetCall::kStartup, started);
    return false;
  }
  timeBeginPeriod(kTimerResolutionMs);
  return true;
}

int NetLastError() { return WSAGetLastError(); }

std::string NetErrorText(int error) {
  char text[kErrorTextChars] = "";
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      text, kErrorTextChars, nullptr);
  // The system's text ends in a line break and often a full stop.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' '))
    text[--length] = '\0';
  const std::string number = "error " + std::to_string(error);
  return length > 0 ? std::string(text) + " (" + number + ")" : number;
}

bool NetIsAddressInUse(int error) { return error == WSAEADDRINUSE; }

bool NetIsInterrupted(int error) { return error == WSAEINTR; }

NetSocket NetListenLoopback(uint16_t port, int backlog, uint16_t *boundPort,
                            NetFailure *failure) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return Fail(failure, NetCall::kSocket, WSAGetLastError());
  // No SO_REUSEADDR: on Windows it would let a second server take a port
  // that one already listens on. Connections in TIME_WAIT do not keep a
  // listening socket from binding there, so a restart needs nothing.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  NetCall failed = NetCall::kNone;
  if (!SetNonBlocking(s))
    failed = NetCall::kSocket;
  else if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    failed = NetCall::kBind;
  else if (listen(s, backlog) != 0)
    failed = NetCall::kListen;
  if (failed != NetCall::kNone) {
    const int error = WSAGetLastError();
    closesocket(s);
    return Fail(failure, failed, error);
  }
  int length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
  *boundPort = ntohs(address.sin_port);
  return static_cast<NetSocket>(s);
}

NetSocket NetAccept(NetSocket listener) {
  for (;;) {
    const SOCKET s = accept(Handle(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
      if (WSAGetLastError() == WSAECONNRESET) continue; // gone before taken
      return kNoSocket; // WSAEWOULDBLOCK, or a shortage
    }
    SetNonBlocking(s);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
               sizeof on);
    return static_cast<NetSocket>(s);
  }
}

NetSocket NetConnect(const char *host, const char *port, NetFailure *failure) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int lookup = getaddrinfo(host, port, &hints, &found);
  if (lookup != 0) return Fail(failure, NetCall::kLookup, lookup);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    const int error = WSAGetLastError();
    freeaddrinfo(found);
    return Fail(failure, NetCall::kSocket, error);
  }
  const bool connected =
      connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  const int error = WSAGetLastError();
  freeaddrinfo(found);
  if (!connected) {
    closesocket(s);
    return Fail(failure, NetCall::kConnect, error);
  }
  return static_cast<NetSocket>(s);
}

// A send or receive takes at most this much at once (its length is an int).
constexpr size_t kLargestIo = 1 << 30;

NetIo NetSend(NetSocket socket, const char *data, size_t size, size_t *count) {
  const int length = static_cast<int>(size < kLargestIo ? size : kLargestIo);
  const int sent = send(Handle(socket), data, length, 0);
  if (sent != SOCKET_ERROR) {
    *count = static_cast<size_t>(sent);
    return NetIo::kDone;
  }
  return WSAGetLastError() == WSAEWOULDBLOCK ? NetIo::kWouldBlock
                                             : NetIo::kFailed;
}

NetIo NetReceive(NetSocket socket, char *data, size_t size, size_t *count) {
  const int length = static_cast<int>(size < kLargestIo ? size : kLargestIo);
  const int got = recv(Handle(socket), data, length, 0);
  if (got > 0) {
    *count = static_cast<size_t>(got);
    return NetIo::kDone;
  }
  if (got == 0) return NetIo::kClosed;
  return WSAGetLastError() == WSAEWOULDBLOCK ? NetIo::kWouldBlock
                                             : NetIo::kFailed;
}

void NetClose(NetSocket socket) { closesocket(Handle(socket)); }

int NetWait(NetWaitItem *items, size_t count, int timeoutMs) {
  // WSAPoll gets the items that have a socket, in their order.
  std::vector<WSAPOLLFD> fds;
  std::vector<size_t> itemOf;
  for (size_t i = 0; i < count; ++i) {
    items[i].readable = items[i].writable = false;
    if (items[i].socket == kNoSocket) continue;
    SHORT events = 0;
    if (items[i].wantRead) events |= POLLRDNORM;
    if (items[i].wantWrite) events |= POLLWRNORM;
    fds.push_back({Handle(items[i].socket), events, 0});
    itemOf.push_back(i);
  }
  if (fds.empty()) {
    Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int ready =
      WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (ready == SOCKET_ERROR) return -1;
  for (size_t k = 0; k < fds.size(); ++k) {
    NetWaitItem &item = items[itemOf[k]];
    const SHORT revents = fds[k].revents;
    item.readable = (revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
    item.writable = (revents & POLLWRNORM) != 0;
  }
  return ready;
}
