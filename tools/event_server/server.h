// The listening socket and the connected clients, served from one thread
// with non-blocking sockets and one wait (NetWait, net.h). Every wait of
// the script runner and of interactive mode goes through Serve, so clients
// are accepted, read from and written to whatever the server is waiting
// for.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "log.h"
#include "net.h"

// A client that cannot keep up gets its lines queued, up to this many
// bytes; past that it is dropped, so one stalled client never holds back
// the others and never makes the server's memory grow without bound.
constexpr size_t kMaxUnsentBytes = 256 * 1024;

constexpr uint16_t kDefaultPort = RC_DEFAULT_PORT;
constexpr int kAcceptBacklog = 16;
// With --no-accept a single pending connection fills the queue, so the
// next connect hangs, which is what a benchmark of connect timeouts needs.
constexpr int kNoAcceptBacklog = 1;

struct Client {
  NetSocket socket = kNoSocket;
  std::string unsent; // bytes the socket has not taken yet
};

struct Server {
  uint16_t port = 0;      // asked for; the real one once listening
  bool accepting = true;  // false with --no-accept
  NetSocket listener = kNoSocket; // kNoSocket while not listening
  std::vector<Client> clients;
};

// Listens on 127.0.0.1 at server->port, and sets port to the real one (it
// differs for port 0). On failure *error holds the message.
bool Listen(Server *server, std::string *error);
void StopListening(Server *server);

// Closes every client connection; returns how many there were.
size_t DropClients(Server *server);

// Sends bytes to every client (queuing what a socket does not take at
// once); returns how many clients still had the bytes after it.
size_t Broadcast(Server *server, const std::string &bytes);

enum class ServeResult {
  kActivity, // something happened, or nothing yet: look again
  kDeadline, // the deadline has passed
  kInput,    // input is readable
  kStop,     // a stop request arrived (stop_signal.h)
};

// One round of serving: waits until the deadline for anything to happen
// on the sockets, the stop signal or input (kNoSocket for none; on POSIX
// any descriptor, such as the terminal), handles it and returns.
ServeResult Serve(Server *server, Clock::time_point deadline, NetSocket input);

// Serves until the deadline; false if a stop signal ended it early.
bool ServeUntil(Server *server, Clock::time_point deadline);

// Gives queued bytes until the deadline to reach the clients, so the last
// lines of a script are not lost when the server closes right after them.
void FlushUnsent(Server *server, Clock::time_point deadline);
