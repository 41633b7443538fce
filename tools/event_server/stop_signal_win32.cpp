// The stop request on Windows: the console's control handler (Ctrl-C,
// Ctrl-Break, the console closing) sends a byte over a loopback connection
// of the process's own, whose receiving end the server's waits include
// (WSAPoll waits for sockets only; see stop_signal.h).
#include "stop_signal.h"

#include <windows.h>

#include <atomic>

namespace {

// How long the two ends of the connection take to meet, at most.
constexpr int kPairTimeoutMs = 5000;
constexpr int kPairBacklog = 1;

NetSocket gReceiving = kNoSocket;
NetSocket gSending = kNoSocket;
std::atomic<bool> gStopRequested{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
  case CTRL_SHUTDOWN_EVENT: {
    gStopRequested = true;
    const char byte = 's';
    size_t sent = 0;
    NetSend(gSending, &byte, 1, &sent);
    return TRUE;
  }
  default:
    return FALSE;
  }
}

std::string Describe(const char *what, int error) {
  return std::string("the loopback connection's ") + what + ": " +
         NetErrorText(error);
}

// The two ends: a listener on a free loopback port, a connection to it,
// and the accepted end; the listener is closed again.
bool MakePair(std::string *error) {
  NetFailure failure;
  uint16_t port = 0;
  const NetSocket listener =
      NetListenLoopback(0, kPairBacklog, &port, &failure);
  if (listener == kNoSocket) {
    *error = Describe("listen", failure.error);
    return false;
  }
  gSending = NetConnect("127.0.0.1", std::to_string(port).c_str(), &failure);
  if (gSending == kNoSocket) {
    *error = Describe("connect", failure.error);
    NetClose(listener);
    return false;
  }
  NetWaitItem pending;
  pending.socket = listener;
  pending.wantRead = true;
  if (NetWait(&pending, 1, kPairTimeoutMs) > 0)
    gReceiving = NetAccept(listener);
  const int acceptError = NetLastError();
  NetClose(listener);
  if (gReceiving == kNoSocket) {
    *error = Describe("accept", acceptError);
    return false;
  }
  return true;
}

} // namespace

bool InstallStopSignals(std::string *error) {
  if (!MakePair(error)) return false;
  if (!SetConsoleCtrlHandler(OnControl, TRUE)) {
    *error = "the console's control handler: " +
             NetErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

NetSocket StopSignalSocket() { return gReceiving; }

bool StopRequested() { return gStopRequested; }
