// The server states the benchmark puts a client in: waiting for a client's
// connection to be accepted, a port nobody listens on, a server whose
// accept queue is full so that a connect hangs in the handshake, and a
// plain peer with no thread of its own (a listener the bench accepts on
// itself), for the parts that must not count a serving thread's work.
#pragma once

#include "host_window.h"
#include "test_server.h"

#include <vector>

extern const char kLoopbackHost[];
// How long any wait for a connection lasts at most.
extern const DWORD kAcceptTimeoutMs;

// Pumps host's messages until server has accepted more than before
// connections, or timeoutMs; true when it has.
bool WaitAccepted(TestServer &server, int before, DWORD timeoutMs,
                  HostWindow &host);

// A loopback port that was free a moment ago and has no listener.
uint16_t UnusedPort();

// A listener with a backlog of one that never accepts, its queue filled by
// the bench's own non-blocking connects.
struct FullServer {
  TestServer server;
  std::vector<SOCKET> fillers;
  uint16_t port = 0;
  // True when a further connect of the bench's own did not complete within
  // a probe time: the handshake of the next client hangs.
  bool hangVerified = false;
};

bool StartFullServer(FullServer &full);
// Probes once more whether a new connect still hangs.
bool ConnectHangs(uint16_t port);
void CloseFullServer(FullServer &full);

// A listener on a free loopback port (written to port); INVALID_SOCKET when
// there is none.
SOCKET ListenOnLoopback(uint16_t &port);
// The next connection on listener, waited for at most timeoutMs on the
// calling thread; INVALID_SOCKET when none came.
SOCKET AcceptWithin(SOCKET listener, DWORD timeoutMs);
