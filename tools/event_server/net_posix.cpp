// The socket layer over POSIX sockets (Linux): see net.h.
#include "net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Undoes the widening to intptr_t. kNoSocket becomes descriptor -1, which NetWait depends on.
int Fd(NetSocket socket) { return static_cast<int>(socket); }

// Returns kNoSocket so that a caller can record the failure and leave in one statement. The error
// is passed in rather than read from errno here, because cleanup may have changed errno by then.
NetSocket Fail(NetFailure *failure, NetCall call, int error) {
  failure->call = call;
  failure->error = error;
  return kNoSocket;
}

// POSIX lets the two codes differ, so both are tested; on Linux they are the same number.
bool IsRetry(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

} // namespace

bool NetStartup(NetFailure *) { return true; }

// Valid only until the next call that sets errno, so read it straight after the failure.
int NetLastError() { return errno; }

std::string NetErrorText(int error) {
  return std::string(strerror(error)) + " (error " + std::to_string(error) +
         ")";
}

bool NetIsAddressInUse(int error) { return error == EADDRINUSE; }

bool NetIsInterrupted(int error) { return error == EINTR; }

NetSocket NetListenLoopback(uint16_t port, int backlog, uint16_t *boundPort,
                            NetFailure *failure) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(failure, NetCall::kSocket, errno);
  // A restart rebinds the port while old connections sit in TIME_WAIT.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  NetCall failed = NetCall::kNone;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    failed = NetCall::kBind;
  else if (listen(fd, backlog) != 0)
    failed = NetCall::kListen;
  if (failed != NetCall::kNone) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    return Fail(failure, failed, error);
  }
  socklen_t length = sizeof address;
  // Asks the kernel for the address actually bound: with port 0, address still holds 0 until this
  // call fills in the port that was picked.
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  *boundPort = ntohs(address.sin_port);
  return fd;
}

NetSocket NetAccept(NetSocket listener) {
  for (;;) {
    // The flags are given here because on Linux an accepted socket doesn't inherit non-blocking
    // mode from its listener.
    const int fd =
        accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // A signal, or a peer that gave up before being accepted, says nothing about the next
      // connection in the queue, so the loop tries again at once.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return kNoSocket; // EAGAIN, or a shortage the next round may not have
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
  }
}

NetSocket NetConnect(const char *host, const char *port, NetFailure *failure) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int lookup = getaddrinfo(host, port, &hints, &found);
  // getaddrinfo has its own error codes, which are not errno values. Only EAI_SYSTEM leaves a
  // cause in errno; any other lookup failure is recorded as error 0, with kLookup to tell what
  // failed.
  if (lookup != 0)
    return Fail(failure, NetCall::kLookup, lookup == EAI_SYSTEM ? errno : 0);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    freeaddrinfo(found);
    return Fail(failure, NetCall::kSocket, error);
  }
  // Only the first address found is tried.
  const bool connected = connect(fd, found->ai_addr, found->ai_addrlen) == 0;
  // Read before freeaddrinfo and close can change it; it means something only when connected is
  // false.
  const int error = errno;
  freeaddrinfo(found);
  if (!connected) {
    close(fd);
    return Fail(failure, NetCall::kConnect, error);
  }
  return fd;
}

NetIo NetSend(NetSocket socket, const char *data, size_t size, size_t *count) {
  for (;;) {
    // May take fewer than size bytes, so the caller has to keep the rest, data + *count onwards,
    // for a later call. *count is set only with kDone. MSG_NOSIGNAL turns a write to a closed
    // connection into an EPIPE error instead of a signal.
    const ssize_t sent = send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (sent >= 0) {
      *count = static_cast<size_t>(sent);
      return NetIo::kDone;
    }
    if (errno == EINTR) continue;
    return IsRetry(errno) ? NetIo::kWouldBlock : NetIo::kFailed;
  }
}

NetIo NetReceive(NetSocket socket, char *data, size_t size, size_t *count) {
  for (;;) {
    // size must be above 0: a receive into an empty buffer also returns 0 and would be taken for a
    // closed connection.
    const ssize_t got = recv(Fd(socket), data, size, 0);
    if (got > 0) {
      *count = static_cast<size_t>(got);
      return NetIo::kDone;
    }
    if (got == 0) return NetIo::kClosed;
    if (errno == EINTR) continue;
    return IsRetry(errno) ? NetIo::kWouldBlock : NetIo::kFailed;
  }
}

void NetClose(NetSocket socket) { close(Fd(socket)); }

int NetWait(NetWaitItem *items, size_t count, int timeoutMs) {
  // poll skips a negative descriptor, so the items map one to one.
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) {
    short events = 0;
    if (items[i].wantRead) events |= POLLIN;
    if (items[i].wantWrite) events |= POLLOUT;
    fds[i] = {Fd(items[i].socket), events, 0};
  }
  // Not retried on EINTR, unlike send and recv above: the caller gets -1 and can look at what the
  // signal asked for.
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  for (size_t i = 0; i < count; ++i) {
    // After a time-out or an error the flags are cleared for every item, so no result of an
    // earlier wait survives.
    const short revents = ready > 0 ? fds[i].revents : 0;
    // poll reports POLLHUP and POLLERR even when they were not asked for, so an item with neither
    // want flag can still come back readable.
    items[i].readable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    items[i].writable = (revents & POLLOUT) != 0;
  }
  return ready;
}
