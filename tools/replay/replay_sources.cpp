// Where the replay tool's event lines come from: a recording or the event
// server tool's log on a file or stdin, or a live connection to a server.
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "RcModule.h"
#include "net.h"
#include "replay.h"

namespace {

const char kSentPrefix[] = "sent ";
const char kRemotePrefix[] = "remote is now ";
const char kConnectedPrefix[] = "client connected";
// The server's lines after which no client is left: ours has gone too.
const char kDisconnectedPrefix[] = "client disconnected";
const char kDroppedSlowPrefix[] = "dropped a slow client";
const char kNoneLeft[] = "(0 now)";
// The most one receive of a live connection takes.
const size_t kReceiveChunk = 4096;

bool StartsWith(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool EndsWith(const char *text, const char *suffix) {
  const size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

// A line of the server's log that ends every connection it has: the last
// client gone, or the server's drop and stop of all (at least one).
bool AllConnectionsEnded(const char *rest) {
  if (StartsWith(rest, kDisconnectedPrefix) ||
      StartsWith(rest, kDroppedSlowPrefix))
    return EndsWith(rest, kNoneLeft);
  unsigned long count = 0;
  char word[32];
  if (sscanf(rest, "dropped %lu %31s", &count, word) == 2 ||
      sscanf(rest, "closed %lu %31s", &count, word) == 2)
    return count > 0 && StartsWith(word, "connection");
  return false;
}

uint64_t MonotonicMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

} // namespace

Item TextSource::Next() {
  char buffer[8192];
  while (fgets(buffer, sizeof buffer, in_) != nullptr) {
    ++lineNumber_;
    std::string text = buffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    // The demo prefixes the server's log with "server | ".
    const size_t bar = text.find("| ");
    if (text.compare(0, 6, "server") == 0 && bar != std::string::npos)
      text.erase(0, bar + 2);
    const char *at = text.c_str();
    while (*at == ' ' || *at == '\t') ++at;
    if (*at == '#' || *at == '\0') continue;
    char *rest = nullptr;
    const unsigned long ms = strtoul(at, &rest, 10);
    if (rest != at && (*rest == ' ' || *rest == '\t')) {
      while (*rest == ' ' || *rest == '\t') ++rest;
      if (!StartsWith(rest, "ms ")) // a recording: the event line follows
        return {kItemEvent, static_cast<uint32_t>(ms), rest};
      rest += 3;
      while (*rest == ' ') ++rest;
      if (StartsWith(rest, kSentPrefix)) {
        char button[4096], repeat[64];
        if (sscanf(rest, "sent %4095s repeat %63s to", button, repeat) == 2 &&
            strcmp(button, "raw") != 0)
          return {kItemEvent, static_cast<uint32_t>(ms),
                  std::string("0 ") + repeat + " " + button + " " + remote_};
        continue; // raw bytes sent: not one event
      }
      if (StartsWith(rest, kRemotePrefix)) {
        remote_ = rest + strlen(kRemotePrefix);
        continue;
      }
      if (StartsWith(rest, kConnectedPrefix))
        return {kItemNewConnection, static_cast<uint32_t>(ms), ""};
      if (AllConnectionsEnded(rest))
        return {kItemConnectionEnd, static_cast<uint32_t>(ms), ""};
      continue; // the rest of the server's log says nothing of events
    }
    if (StartsWith(at, "listening on ")) continue;
    fprintf(stderr, "rc-replay: line %d: expected \"<ms> <event line>\" or "
                    "a line of the event server's log\n",
            lineNumber_);
    ++badLines;
  }
  return {kItemEnd, 0, ""};
}

bool StatusSource::Open(const char *hostPort, uint32_t seconds) {
  std::string host = hostPort, port = std::to_string(RC_DEFAULT_PORT);
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.erase(colon);
  }
  // The socket layer of the event server tool (net.h), on POSIX or Winsock.
  NetFailure failure;
  NetSocket socket = kNoSocket;
  if (NetStartup(&failure))
    socket = NetConnect(host.c_str(), port.c_str(), &failure);
  if (socket == kNoSocket && failure.call == NetCall::kLookup) {
    fprintf(stderr, "rc-replay: cannot find %s\n", hostPort);
    return false;
  }
  if (socket == kNoSocket) {
    fprintf(stderr, "rc-replay: cannot connect to %s: %s\n", hostPort,
            NetErrorText(failure.error).c_str());
    return false;
  }
  // A descriptor, or a SOCKET of the 32-bit Windows build: either fits.
  fd_ = static_cast<int>(socket);
  startMs_ = MonotonicMs();
  endMs_ = seconds != 0 ? startMs_ + seconds * 1000ull : 0;
  return true;
}

Item StatusSource::Next() {
  if (first_) {
    first_ = false;
    return {kItemNewConnection, 0, ""};
  }
  if (closed_) return {kItemEnd, 0, ""};
  for (;;) {
    const size_t feed = pending_.find('\n');
    if (feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      return {kItemEvent, static_cast<uint32_t>(MonotonicMs() - startMs_),
              line};
    }
    int waitMs = -1;
    if (endMs_ != 0) {
      const uint64_t now = MonotonicMs();
      if (now >= endMs_) break;
      waitMs = static_cast<int>(endMs_ - now);
    }
    NetWaitItem wait;
    wait.socket = fd_;
    wait.wantRead = true;
    const int ready = NetWait(&wait, 1, waitMs);
    if (ready == 0) break; // the seconds are over: the recording's end
    if (ready < 0 && NetIsInterrupted(NetLastError())) continue;
    NetIo io = NetIo::kFailed;
    if (ready > 0) {
      char chunk[kReceiveChunk];
      size_t got = 0;
      io = NetReceive(fd_, chunk, sizeof chunk, &got);
      if (io == NetIo::kDone) pending_.append(chunk, got);
    }
    if (io == NetIo::kClosed || io == NetIo::kFailed) {
      // The server closed, or the connection failed: a line cut short by
      // it is lost, as the module loses it.
      if (io == NetIo::kFailed)
        fprintf(stderr, "rc-replay: connection: %s\n",
                NetErrorText(NetLastError()).c_str());
      closed_ = true;
      return {kItemConnectionEnd,
              static_cast<uint32_t>(MonotonicMs() - startMs_), ""};
    }
  }
  return {kItemEnd, 0, ""};
}

StatusSource::~StatusSource() {
  if (fd_ >= 0) NetClose(fd_);
}
