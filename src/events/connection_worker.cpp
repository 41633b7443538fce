// Map: start the socket library; then, until the client is stopped: find
// the server's address (a dotted address as it is, a name looked up afresh
// for every attempt), make a fresh socket with keep-alive, hand it to the
// client, connect, read the connection, take the socket back and close it,
// and pause before the next attempt. Every failure is retried with the same
// back-off, so a started client is never idle; each change is traced.
#include "events/connection_worker.h"

#include <stdio.h>

#include "events/line_reader.h"

namespace {

// Keep-alive on every connection: a server that vanished without closing
// (power, network or standby gone, a firewall dropping the connection) is
// noticed after the idle time and the system's probes, about 20 s, instead
// of never.
const uint32_t kKeepAliveIdleMs = 10000;
const uint32_t kKeepAliveIntervalMs = 1000;
// Dotted-quad text of an IPv4 address with its NUL.
const uint32_t kAddressTextSize = 16;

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

void FormatAddress(uint32_t address, char (&text)[kAddressTextSize]) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&address);
  snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2],
           bytes[3]);
}

// What went wrong last, so that a run of the same failure is traced once,
// and the back-off that the next failure waits.
struct Retry {
  uint32_t backoffMs;
  uint32_t lastStep; // the Step of the failure traced last, or kNoStep
  uint32_t lastError;
  uint32_t repeats;  // failures since the last trace line
};

enum Step : uint32_t { kNoStep, kStartup, kLookup, kSocket, kConnect };

// True when this failure is not the one traced last (and so is traced).
bool IsNews(Retry &retry, Step step, uint32_t error) {
  ++retry.repeats;
  if (retry.lastStep == step && retry.lastError == error) return false;
  retry.lastStep = step;
  retry.lastError = error;
  return true;
}

// The pause after a failure; the back-off doubles up to its longest.
bool PauseAfterFailure(RcClient *client, Retry &retry) {
  const uint32_t ms = retry.backoffMs;
  retry.backoffMs = ms * 2 > kMaxRetryMs ? kMaxRetryMs : ms * 2;
  return Pause(client, ms);
}

// Finds the server's address; false when it cannot be had now (traced).
bool FindAddress(const WorkerContext &worker, Retry &retry, uint32_t *address) {
  RcClient *client = worker.client;
  if (PlatParseAddress(client->serverHost, address)) return true;
  ++client->counters.lookups;
  uint32_t error = 0;
  const LookupOutcome outcome = LookUpName(
      *worker.lookups, client->serverHost, client->stopSignal, address, &error);
  if (outcome == kLookupFound) return true;
  if (outcome == kLookupStopped) return false;
  // A failed lookup is told apart by its error; the other outcomes have
  // none, so they stand for themselves, above every error number.
  const uint32_t kOutcomeMark = 0x80000000u;
  if (IsNews(retry, kLookup,
             outcome == kLookupFailed ? error : kOutcomeMark | outcome)) {
    if (outcome == kLookupFailed)
      TraceLine(client->trace, "lookup of %s failed (error %u); retry in %u ms",
                client->serverHost, error, retry.backoffMs);
    else if (outcome == kLookupTimedOut)
      TraceLine(client->trace,
                "lookup of %s gave no answer in %u s; retry in %u ms",
                client->serverHost, kLookupWaitMs / 1000, retry.backoffMs);
    else
      TraceLine(client->trace,
                "lookup of %s waits: %u earlier lookups have not ended; "
                "retry in %u ms",
                client->serverHost, kLookupSlots, retry.backoffMs);
  }
  return false;
}

// One connection: made, read to its end, closed. False when the attempt
// failed before it was connected (traced).
bool RunConnection(const WorkerContext &worker, Retry &retry, uint32_t address,
                   uint16_t port) {
  RcClient *client = worker.client;
  char where[kAddressTextSize];
  FormatAddress(address, where);
  // A fresh socket for every attempt: a socket that was connected once
  // cannot be connected again.
  const PlatSocket socket = PlatSocketOpen();
  if (socket == kNoSocket) {
    if (IsNews(retry, kSocket, PlatLastError()))
      TraceLine(client->trace, "no socket (error %u); retry in %u ms",
                retry.lastError, retry.backoffMs);
    return false;
  }
  if (!PlatSocketKeepAlive(socket, kKeepAliveIdleMs, kKeepAliveIntervalMs))
    TraceLine(client->trace,
              "keep-alive could not be set (error %u): a vanished server "
              "may go unnoticed",
              PlatLastError());
  client->socket.store(socket);
  // A stop that came before the socket was handed over could not close
  // it; this check, after the hand-over, catches that stop.
  if (IsStopped(client)) {
    TakeBackAndClose(client, socket);
    return true;
  }
  if (!PlatConnect(socket, address, port)) {
    const uint32_t error = PlatLastError();
    TakeBackAndClose(client, socket);
    if (!IsStopped(client) && IsNews(retry, kConnect, error))
      TraceLine(client->trace, "connect to %s:%u failed (error %u); retry in "
                "%u ms", where, port, error, retry.backoffMs);
    return false;
  }
  ++client->counters.connects;
  if (retry.repeats > 1)
    TraceLine(client->trace, "connected to %s:%u after %u failed attempts",
              where, port, retry.repeats);
  else
    TraceLine(client->trace, "connected to %s:%u", where, port);
  retry = Retry{kFirstRetryMs, kNoStep, 0, 0};

  uint32_t error = 0;
  const ConnectionEnd end = ReceiveEvents(client, worker.output, &error);
  TakeBackAndClose(client, socket);
  if (end == kClosedByServer)
    TraceLine(client->trace, "connection to %s:%u closed by the server; "
              "reconnect in %u ms", where, port, kReconnectPauseMs);
  else if (end == kConnectionFailed && !IsStopped(client))
    TraceLine(client->trace, "connection to %s:%u lost (error %u); "
              "reconnect in %u ms", where, port, error, kReconnectPauseMs);
  return true;
}

// The worker ends early: the client stays Idle until it is stopped. Only a
// Running client becomes Idle, so a stop that came meanwhile is kept.
void GiveUp(RcClient *client) {
  int32_t expected = Running;
  client->runState.compare_exchange_strong(expected, Idle);
}

// The host went without RcStop: no stop may ever come, so the worker lets
// go of what would keep the module loaded or leak (the socket library's
// start-up, the trace and its writer thread) and ends. A stop that still
// comes finds nothing left to release but the client itself.
void EndWithoutHost(RcClient *client) {
  TraceLine(client->trace, "the host's window is gone without RcStop: the "
            "worker ends by itself");
  GiveUp(client);
  if (client->socketLibraryStarted.exchange(false)) PlatNetCleanup();
  CloseTrace(client->trace, kWaitForever);
  client->trace = nullptr;
}

} // namespace

uint32_t ConnectionWorkerMain(void *context) {
  const WorkerContext &worker = *static_cast<const WorkerContext *>(context);
  RcClient *client = worker.client;
  // Host and port are chosen once at start, so a change in the options
  // dialog reaches the connection at the next start.
  const uint16_t port = client->serverPort;
  Retry retry = {kFirstRetryMs, kNoStep, 0, 0};

  // The start-up information lands in the receive buffer and is not read.
  while (!PlatNetStartup(client->receiveBuffer, sizeof client->receiveBuffer)) {
    if (IsNews(retry, kStartup, PlatLastError()))
      TraceLine(client->trace, "socket library did not start (error %u); "
                "retry in %u ms", retry.lastError, retry.backoffMs);
    if (!PauseAfterFailure(client, retry)) return 0;
  }
  // From here the stop sequence owes the library exactly one shut-down.
  client->socketLibraryStarted.store(true);

  while (!IsStopped(client)) {
    uint32_t address = 0;
    bool connected = FindAddress(worker, retry, &address) &&
                     RunConnection(worker, retry, address, port);
    if (IsStopped(client)) break;
    if (HostWindowGone(*client, worker.output->window.load())) {
      EndWithoutHost(client);
      break;
    }
    // Without a pause a server that is down would keep a core busy: on
    // loopback a refused connect fails at once.
    if (connected ? !Pause(client, kReconnectPauseMs)
                  : !PauseAfterFailure(client, retry))
      break;
  }
  return 0;
}
