// Win32 side of the seam: Windows Sockets 2, IPv4 TCP, blocking calls.
//
// A blocked connect or recv is woken by closing its socket from the stop
// sequence's thread: closesocket makes the call fail at once. Winsock keeps
// its error per thread where GetLastError reads it, so a failed call here
// leaves its error for PlatLastError without more work; WSAStartup is the
// exception, as it returns its error instead.
#include <winsock2.h>
#include <mstcpip.h>

#include "platform/platform.h"

static_assert(sizeof(SOCKET) == sizeof(PlatSocket), "SOCKET fits PlatSocket");
static_assert(INVALID_SOCKET == kNoSocket, "the same invalid value");

bool PlatNetStartup(void *scratch, size_t scratchSize) {
  if (scratchSize < sizeof(WSADATA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  const int error = WSAStartup(MAKEWORD(2, 2), static_cast<WSADATA *>(scratch));
  if (error != 0) SetLastError(static_cast<DWORD>(error));
  return error == 0;
}

void PlatNetCleanup() { WSACleanup(); }

PlatSocket PlatSocketOpen() { return socket(AF_INET, SOCK_STREAM, 0); }

bool PlatSocketKeepAlive(PlatSocket socket, uint32_t idleMs,
                         uint32_t intervalMs) {
  // Per socket, unlike SO_KEEPALIVE alone, which would wait for the
  // system's default of two hours before the first probe. The number of
  // probes is the system's (10 on Windows).
  tcp_keepalive values = {};
  values.onoff = 1;
  values.keepalivetime = idleMs;
  values.keepaliveinterval = intervalMs;
  DWORD returned = 0;
  return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr,
                  0, &returned, nullptr, nullptr) == 0;
}

bool PlatParseAddress(const char *text, uint32_t *addressOut) {
  const unsigned long address = inet_addr(text);
  // 255.255.255.255 converts to INADDR_NONE as well, and is then looked up
  // by name like any text that is not a dotted address.
  if (address == INADDR_NONE) {
    SetLastError(WSAEINVAL);
    return false;
  }
  *addressOut = address;
  return true;
}

bool PlatLookupName(const char *name, uint32_t *addressOut) {
  const hostent *entry = gethostbyname(name);
  if (entry == nullptr) return false;
  if (entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
    // A name that has no IPv4 address is a name not found, for this client.
    SetLastError(WSANO_DATA);
    return false;
  }
  *addressOut = *reinterpret_cast<const uint32_t *>(entry->h_addr_list[0]);
  return true;
}

bool PlatConnect(PlatSocket socket, uint32_t address, uint16_t port) {
  sockaddr_in server = {};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = address;
  return connect(socket, reinterpret_cast<const sockaddr *>(&server),
                 sizeof server) == 0;
}

int PlatSocketWaitReadable(PlatSocket socket, uint32_t timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval limit;
  limit.tv_sec = static_cast<long>(timeoutMs / 1000);
  limit.tv_usec = static_cast<long>(timeoutMs % 1000 * 1000);
  const int ready = select(0, &readable, nullptr, nullptr, &limit);
  return ready == SOCKET_ERROR ? -1 : ready > 0 ? 1 : 0;
}

int32_t PlatReceive(PlatSocket socket, char *buffer, int32_t capacity) {
  const int got = recv(socket, buffer, capacity, 0);
  if (got == SOCKET_ERROR) return -1;
  if (got == 0) {
    // An end is a close by the peer only when the socket holds no error:
    // after select, Wine reports a connection that keep-alive found dead
    // as an end of data, and its error (WSAETIMEDOUT) only here.
    int error = 0;
    int size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                   &size) == 0 &&
        error != 0) {
      SetLastError(static_cast<DWORD>(error));
      return -1;
    }
  }
  return got;
}

void PlatSocketClose(PlatSocket socket) { closesocket(socket); }
