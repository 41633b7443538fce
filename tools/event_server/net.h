// The few socket calls the tools make (the event server, the replay tool's
// live source), over POSIX sockets or Winsock. Each build links one side,
// net_posix.cpp or net_win32.cpp, so the tools' own code has no #ifdef for
// the platform. A call that fails keeps the OS error (errno, or
// WSAGetLastError) in the NetFailure it is given or for NetLastError, so
// the message can say why.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// A socket: a file descriptor on POSIX, a SOCKET on Windows (whose
// INVALID_SOCKET is kNoSocket). On POSIX NetWait also takes any other
// descriptor, such as a terminal or a pipe.
using NetSocket = intptr_t;
constexpr NetSocket kNoSocket = -1;

// The call that failed, and the OS error it left.
enum class NetCall {
  kNone,
  kStartup,
  kSocket,
  kBind,
  kListen,
  kLookup,
  kConnect,
};
struct NetFailure {
  NetCall call = NetCall::kNone;
  int error = 0;
};

// Starts the socket library and, on Windows, asks for 1 ms timer
// resolution, so that waits end when they should (the default there is
// 15.6 ms); nothing to do on POSIX. Once, before any other call.
bool NetStartup(NetFailure *failure);

// The OS error of this thread's last failed call, and an error's text
// ("Connection refused (error 111)").
int NetLastError();
std::string NetErrorText(int error);
bool NetIsAddressInUse(int error);
// True for the error of a wait or call that a signal cut short.
bool NetIsInterrupted(int error);

// A non-blocking socket listening on 127.0.0.1:port (0: a free one) that a
// restart may bind again while old connections linger in TIME_WAIT.
// *boundPort gets the port it listens on.
NetSocket NetListenLoopback(uint16_t port, int backlog, uint16_t *boundPort,
                            NetFailure *failure);

// The next pending connection, non-blocking and with Nagle's delay off
// (each line is a button press and must go out at once). kNoSocket when
// none is pending or the accept failed in a way the next round may not.
NetSocket NetAccept(NetSocket listener);

// A blocking IPv4 connection to host (a name or an address) and port.
NetSocket NetConnect(const char *host, const char *port, NetFailure *failure);

enum class NetIo {
  kDone,       // some bytes went or came (*count of them)
  kWouldBlock, // nothing now; wait and try again
  kClosed,     // receive: the other end closed the connection
  kFailed,     // the connection failed; NetLastError says why
};

// Sends what the socket takes of data[0, size). Never raises SIGPIPE.
NetIo NetSend(NetSocket socket, const char *data, size_t size, size_t *count);
NetIo NetReceive(NetSocket socket, char *data, size_t size, size_t *count);
void NetClose(NetSocket socket);

// One entry of a wait. An entry whose socket is kNoSocket is skipped.
struct NetWaitItem {
  NetSocket socket = kNoSocket;
  bool wantRead = false;
  bool wantWrite = false;
  // Out: readable also when the peer closed or the connection failed (the
  // next receive tells which); writable when a send would take bytes.
  bool readable = false;
  bool writable = false;
};

// Waits until one of the items is ready or timeoutMs (-1: no limit) has
// passed. Returns the number of ready items, 0 on the time-out, -1 when
// the wait was interrupted (a signal) or failed (NetLastError says which).
int NetWait(NetWaitItem *items, size_t count, int timeoutMs);
