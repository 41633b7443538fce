// Socket handling: listening (Listen, StopListening), accepting and
// reading (AcceptAll, ReadAndDiscard), writing with a bounded queue per
// client (SendOrQueue, Broadcast), and the wait round tying them together
// (Serve). The sockets themselves are net.h's, on POSIX or Winsock.
#include "server.h"

#include "stop_signal.h"

namespace {

constexpr size_t kReadChunk = 4096;
constexpr int kMicrosPerMilli = 1000;
// A wait for "forever" still wakes once a minute; it costs nothing and
// keeps the wait's timeout far from the range of an int.
constexpr int64_t kLongestPollMillis = 60 * 1000;

// Whatever the client sent is read before closing: closing a socket with
// unread input makes the kernel reset the connection, and a reset can
// destroy lines the client has not read yet.
void CloseClient(Client *client) {
  char discard[kReadChunk];
  size_t got = 0;
  while (NetReceive(client->socket, discard, sizeof discard, &got) ==
         NetIo::kDone) {
  }
  NetClose(client->socket);
  client->socket = kNoSocket;
}

// Removes the clients whose socket has been closed.
void Compact(Server *server) {
  std::vector<Client> &clients = server->clients;
  size_t kept = 0;
  for (size_t i = 0; i < clients.size(); ++i) {
    if (clients[i].socket == kNoSocket) continue;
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
    if (other.socket != kNoSocket) ++left;
  Log("client disconnected (%zu now)", left);
}

// Writes as much of client->unsent as the socket takes. False when the
// connection has failed.
bool FlushClient(Client *client) {
  while (!client->unsent.empty()) {
    size_t sent = 0;
    const NetIo io = NetSend(client->socket, client->unsent.data(),
                             client->unsent.size(), &sent);
    if (io != NetIo::kDone) return io == NetIo::kWouldBlock;
    client->unsent.erase(0, sent);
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
      if (other.socket != kNoSocket) ++left;
    Log("dropped a slow client with %zu bytes unsent (%zu now)", unsent, left);
    return false;
  }
  return true;
}

void AcceptAll(Server *server) {
  for (;;) {
    // Non-blocking, and without Nagle's delay: each line is a button press
    // and must go out now, not wait for more.
    const NetSocket socket = NetAccept(server->listener);
    if (socket == kNoSocket) return;
    Client client;
    client.socket = socket;
    server->clients.push_back(client);
    Log("client connected (%zu now)", server->clients.size());
  }
}

// False when the client has closed its end or the connection failed.
bool ReadAndDiscard(Client *client) {
  char discard[kReadChunk];
  for (;;) {
    size_t got = 0;
    const NetIo io = NetReceive(client->socket, discard, sizeof discard, &got);
    if (io == NetIo::kDone) continue;
    return io == NetIo::kWouldBlock;
  }
}

int TimeoutMillis(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Rounded up, so a wait never ends a fraction of a millisecond early and
  // comes back for a wait of 0 ms.
  const int64_t millis = (left.count() + kMicrosPerMilli - 1) / kMicrosPerMilli;
  return static_cast<int>(millis < kLongestPollMillis ? millis
                                                      : kLongestPollMillis);
}

// A wait entry that waits for reading; for kNoSocket, one that is skipped.
NetWaitItem ReadItem(NetSocket socket) {
  NetWaitItem item;
  item.socket = socket;
  item.wantRead = true;
  return item;
}

} // namespace

bool Listen(Server *server, std::string *error) {
  const int backlog = server->accepting ? kAcceptBacklog : kNoAcceptBacklog;
  NetFailure failure;
  uint16_t bound = 0;
  const NetSocket listener =
      NetListenLoopback(server->port, backlog, &bound, &failure);
  if (listener == kNoSocket) {
    const std::string port = std::to_string(server->port);
    if (failure.call == NetCall::kSocket)
      *error = "cannot make a socket: " + NetErrorText(failure.error);
    else if (NetIsAddressInUse(failure.error))
      *error = "port " + port + " is busy (address already in use)";
    else
      *error = "cannot listen on 127.0.0.1:" + port + ": " +
               NetErrorText(failure.error);
    return false;
  }
  server->port = bound;
  server->listener = listener;
  return true;
}

void StopListening(Server *server) {
  if (server->listener == kNoSocket) return;
  NetClose(server->listener);
  server->listener = kNoSocket;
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

ServeResult Serve(Server *server, Clock::time_point deadline, NetSocket input) {
  if (StopRequested()) return ServeResult::kStop;
  // The fixed entries come first, the clients after them in their order.
  enum : size_t { kStopItem, kInputItem, kListenItem, kFirstClient };
  std::vector<NetWaitItem> items;
  items.push_back(ReadItem(StopSignalSocket()));
  items.push_back(ReadItem(input));
  const bool accepting = server->accepting && server->listener != kNoSocket;
  items.push_back(ReadItem(accepting ? server->listener : kNoSocket));
  for (const Client &client : server->clients) {
    NetWaitItem item = ReadItem(client.socket);
    item.wantWrite = !client.unsent.empty();
    items.push_back(item);
  }

  const int ready =
      NetWait(items.data(), items.size(), TimeoutMillis(deadline));
  if (ready < 0) return ServeResult::kActivity; // interrupted: look again
  if (StopRequested() || items[kStopItem].readable) return ServeResult::kStop;

  for (size_t i = 0; i < server->clients.size(); ++i) {
    Client &client = server->clients[i];
    const NetWaitItem &item = items[kFirstClient + i];
    bool alive = true;
    if (item.readable) alive = ReadAndDiscard(&client);
    if (alive && item.writable) alive = FlushClient(&client);
    if (!alive) Disconnect(server, &client);
  }
  Compact(server);
  if (items[kListenItem].readable) AcceptAll(server);

  if (items[kInputItem].readable) return ServeResult::kInput;
  if (Clock::now() >= deadline) return ServeResult::kDeadline;
  return ServeResult::kActivity;
}

bool ServeUntil(Server *server, Clock::time_point deadline) {
  for (;;) {
    const ServeResult result = Serve(server, deadline, kNoSocket);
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
    const ServeResult result = Serve(server, deadline, kNoSocket);
    if (result == ServeResult::kStop || result == ServeResult::kDeadline) return;
  }
}
