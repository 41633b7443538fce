// Map: start the socket library; resolve the server once; then, until the
// client is stopped: make a fresh socket, hand it to the client, connect,
// read the connection, take the socket back and close it, and pause before
// the next attempt (a short back-off while the server is down).
#include "events/connection_worker.h"

#include "client/rc_client.h"
#include "events/line_reader.h"

namespace {

bool IsStopped(const RcClient *client) {
  return client->runState.load() == Stopped;
}

// The socket has one owner at a time. Whoever takes it out of the client
// closes it: the stop sequence when a stop came, the worker otherwise.
void TakeBackAndClose(RcClient *client, PlatSocket socket) {
  if (client->socket.exchange(kNoSocket) == socket) PlatSocketClose(socket);
}

// Waits before the next attempt; returns false when a stop came meanwhile.
bool Pause(RcClient *client, uint32_t ms) {
  return !PlatSignalWait(client->stopSignal, ms) && !IsStopped(client);
}

// The worker ends early: the client stays Idle until it is stopped. Only a
// Running client becomes Idle, so a stop that came meanwhile is kept.
void GiveUp(RcClient *client) {
  int32_t expected = Running;
  client->runState.compare_exchange_strong(expected, Idle);
}

} // namespace

uint32_t ConnectionWorkerMain(void *context) {
  const WorkerContext *worker = static_cast<const WorkerContext *>(context);
  RcClient *client = worker->client;
  // The port is cut to its low 16 bits; host and port are read once, so a
  // change in the options dialog reaches the connection at the next start.
  const uint16_t port = static_cast<uint16_t>(client->port);

  // The start-up information lands in the receive buffer and is not read.
  if (!PlatNetStartup(client->receiveBuffer, sizeof client->receiveBuffer)) {
    GiveUp(client);
    return 0;
  }
  // From here the stop sequence owes the library exactly one shut-down.
  client->socketLibraryStarted.store(true);

  uint32_t address = 0;
  // An unknown host leaves the client idle until it is stopped.
  if (!PlatResolve(client->host, &address)) {
    GiveUp(client);
    return 0;
  }

  uint32_t retryMs = kFirstRetryMs;
  while (!IsStopped(client)) {
    // A fresh socket for every attempt: a socket that was connected once
    // cannot be connected again.
    const PlatSocket socket = PlatSocketOpen();
    if (socket == kNoSocket) {
      if (!Pause(client, retryMs)) break;
      continue;
    }
    client->socket.store(socket);
    // A stop that came before the socket was handed over could not close
    // it; this check, after the hand-over, catches that stop.
    if (IsStopped(client)) {
      TakeBackAndClose(client, socket);
      break;
    }
    const bool connected = PlatConnect(socket, address, port);
    if (connected) ReceiveEvents(client, worker->output);
    TakeBackAndClose(client, socket);

    // Without a pause a server that is down would keep a core busy: on
    // loopback a refused connect fails at once.
    if (connected) {
      retryMs = kFirstRetryMs;
      if (!Pause(client, kReconnectPauseMs)) break;
    } else {
      if (!Pause(client, retryMs)) break;
      retryMs = retryMs * 2 > kMaxRetryMs ? kMaxRetryMs : retryMs * 2;
    }
  }
  return 0;
}
