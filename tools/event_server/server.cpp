// Socket handling: listening (Listen, StopListening), accepting and
// reading (AcceptAll, ReadAndDiscard), writing with a bounded queue per
// client (SendOrQueue, Broadcast), and the poll round tying them together
// (Serve).
#include "server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "stop_signal.h"

namespace {

constexpr size_t kReadChunk = 4096;
constexpr int kMicrosPerMilli = 1000;
// A wait for "forever" still wakes once a minute; it costs nothing and
// keeps the poll timeout far from the range of an int.
constexpr int64_t kLongestPollMillis = 60 * 1000;

// Whatever the client sent is read before closing: closing a socket with
// unread input makes the kernel reset the connection, and a reset can
// destroy lines the client has not read yet.
void CloseClient(Client *client) {
  char discard[kReadChunk];
  while (recv(client->fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
  close(client->fd);
  client->fd = -1;
}

// Removes the clients whose fd has been closed.
void Compact(Server *server) {
  std::vector<Client> &clients = server->clients;
  size_t kept = 0;
  for (size_t i = 0; i < clients.size(); ++i) {
    if (clients[i].fd < 0) continue;
    // A string moved onto itself may come out empty: move only real gaps.
    if (kept != i) clients[kept] = std::move(clients[i]);
    ++kept;
  }
  clients.resize(kept);
}

void Disconnect(Server *server, Client *client) {
  CloseClient(client);
  size_t left = 0;
  for (const Client &other : server->clients)
    if (other.fd >= 0) ++left;
  Log("client disconnected (%zu now)", left);
}

// Writes as much of client->unsent as the socket takes. False when the
// connection has failed.
bool FlushClient(Client *client) {
  while (!client->unsent.empty()) {
    const ssize_t sent = send(client->fd, client->unsent.data(),
                              client->unsent.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    client->unsent.erase(0, static_cast<size_t>(sent));
  }
  return true;
}

// False when the client is gone: it failed, or its queue overflowed.
bool SendOrQueue(Server *server, Client *client, const std::string &bytes) {
  client->unsent += bytes;
  if (!FlushClient(client)) {
    Disconnect(server, client);
    return false;
  }
  if (client->unsent.size() > kMaxUnsentBytes) {
    const size_t unsent = client->unsent.size();
    CloseClient(client);
    size_t left = 0;
    for (const Client &other : server->clients)
      if (other.fd >= 0) ++left;
    Log("dropped a slow client with %zu bytes unsent (%zu now)", unsent, left);
    return false;
  }
  return true;
}

void AcceptAll(Server *server) {
  for (;;) {
    const int fd =
        accept4(server->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return; // EAGAIN, or a shortage the next round may not have
    }
    // Each line is a button press: it must go out now, not wait for more.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Client client;
    client.fd = fd;
    server->clients.push_back(client);
    Log("client connected (%zu now)", server->clients.size());
  }
}

// False when the client has closed its end or the connection failed.
bool ReadAndDiscard(Client *client) {
  char discard[kReadChunk];
  for (;;) {
    const ssize_t got = recv(client->fd, discard, sizeof discard, 0);
    if (got > 0) continue;
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

int TimeoutMillis(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Rounded up, so a wait never ends a fraction of a millisecond early and
  // comes back for a poll of 0 ms.
  const int64_t millis = (left.count() + kMicrosPerMilli - 1) / kMicrosPerMilli;
  return static_cast<int>(millis < kLongestPollMillis ? millis
                                                      : kLongestPollMillis);
}

} // namespace

bool Listen(Server *server, std::string *error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("cannot make a socket: ") + strerror(errno);
    return false;
  }
  // A restart rebinds the port while old connections sit in TIME_WAIT.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server->port);
  const int backlog = server->accepting ? kAcceptBacklog : kNoAcceptBacklog;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0) {
    const int fault = errno;
    close(fd);
    const std::string port = std::to_string(server->port);
    if (fault == EADDRINUSE)
      *error = "port " + port + " is busy (address already in use)";
    else
      *error = "cannot listen on 127.0.0.1:" + port + ": " + strerror(fault);
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  server->port = ntohs(address.sin_port);
  server->listenFd = fd;
  return true;
}

void StopListening(Server *server) {
  if (server->listenFd < 0) return;
  close(server->listenFd);
  server->listenFd = -1;
}

size_t DropClients(Server *server) {
  const size_t count = server->clients.size();
  for (Client &client : server->clients) CloseClient(&client);
  server->clients.clear();
  return count;
}

size_t Broadcast(Server *server, const std::string &bytes) {
  size_t reached = 0;
  for (Client &client : server->clients)
    if (SendOrQueue(server, &client, bytes)) ++reached;
  Compact(server);
  return reached;
}

ServeResult Serve(Server *server, Clock::time_point deadline, int inputFd) {
  if (StopRequested()) return ServeResult::kStop;
  // The fixed entries come first, the clients after them in their order.
  std::vector<pollfd> fds;
  fds.push_back({StopSignalFd(), POLLIN, 0});
  fds.push_back({inputFd, POLLIN, 0}); // poll skips a negative fd
  const bool accepting = server->accepting && server->listenFd >= 0;
  fds.push_back({accepting ? server->listenFd : -1, POLLIN, 0});
  constexpr size_t kFirstClient = 3;
  for (const Client &client : server->clients) {
    const short events = client.unsent.empty() ? POLLIN : POLLIN | POLLOUT;
    fds.push_back({client.fd, events, 0});
  }

  const int ready = poll(fds.data(), fds.size(), TimeoutMillis(deadline));
  if (ready < 0) return ServeResult::kActivity; // EINTR: look again
  if (StopRequested() || fds[0].revents != 0) return ServeResult::kStop;

  for (size_t i = 0; i < server->clients.size(); ++i) {
    Client &client = server->clients[i];
    const short revents = fds[kFirstClient + i].revents;
    if (revents == 0) continue;
    bool alive = true;
    if (revents & (POLLIN | POLLHUP | POLLERR)) alive = ReadAndDiscard(&client);
    if (alive && (revents & POLLOUT)) alive = FlushClient(&client);
    if (!alive) Disconnect(server, &client);
  }
  Compact(server);
  if (fds[2].revents != 0) AcceptAll(server);

  if (fds[1].revents != 0) return ServeResult::kInput;
  if (Clock::now() >= deadline) return ServeResult::kDeadline;
  return ServeResult::kActivity;
}

bool ServeUntil(Server *server, Clock::time_point deadline) {
  for (;;) {
    const ServeResult result = Serve(server, deadline, -1);
    if (result == ServeResult::kStop) return false;
    if (result == ServeResult::kDeadline) return true;
  }
}

void FlushUnsent(Server *server, Clock::time_point deadline) {
  auto anyUnsent = [server] {
    for (const Client &client : server->clients)
      if (!client.unsent.empty()) return true;
    return false;
  };
  while (anyUnsent()) {
    const ServeResult result = Serve(server, deadline, -1);
    if (result == ServeResult::kStop || result == ServeResult::kDeadline) return;
  }
}
