// one-button-server: an event server on an address of the test's choosing
// (IPv4, or IPv6 only), where the event server tool listens on 127.0.0.1
// alone. It accepts one client, sends it one event line for the button,
// waits for the client to close (so the line is read before the end) and
// ends; or ends after a time limit, or at SIGINT/SIGTERM.
//
//   one-button-server --listen ADDRESS [--port N] [--button NAME]
//                     [--seconds N]
//
// Map: options; listen; wait for the client; send; wait for its close.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "fault_tool.h"

#include "RcModule.h"
#include "event_format.h"

namespace {

using namespace fault_tool;

const unsigned kDefaultPort = RC_DEFAULT_PORT;
const unsigned kDefaultSeconds = 30;
// The longest run accepted; a test never needs more.
const unsigned kMaxSeconds = 600;
const int kBacklog = 4;
const size_t kReadChunk = 512;
// The longest text of an address with its port, brackets and NUL.
const size_t kEndpointSize = INET6_ADDRSTRLEN + 8;

int Usage() {
  fprintf(stderr,
          "usage: one-button-server --listen ADDRESS [--port N] "
          "[--button NAME] [--seconds N]\n"
          "  --listen ADDRESS  numeric IPv4 or IPv6 address (IPv6 takes "
          "IPv6 clients only)\n"
          "  --port N          TCP port (default %u)\n"
          "  --button NAME     the button sent to the client (default "
          "KEY_OK)\n"
          "  --seconds N       end after N seconds (default %u, at most "
          "%u)\n",
          kDefaultPort, kDefaultSeconds, kMaxSeconds);
  return kExitUsage;
}

// The address to listen on, from its text; false when it is neither family.
bool ParseAddress(const char *text, unsigned port, sockaddr_storage *address,
                  socklen_t *length) {
  *address = {};
  sockaddr_in &v4 = reinterpret_cast<sockaddr_in &>(*address);
  sockaddr_in6 &v6 = reinterpret_cast<sockaddr_in6 &>(*address);
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    *length = sizeof v4;
    return true;
  }
  if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    *length = sizeof v6;
    return true;
  }
  return false;
}

// Waits for fd to be readable until the deadline or a signal.
bool WaitReadable(int fd, double deadline) {
  while (!Stopped() && NowSeconds() < deadline) {
    pollfd waiting = {fd, POLLIN, 0};
    if (poll(&waiting, 1, kPollMs) > 0) return true;
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  const char *listenText = nullptr;
  const char *button = "KEY_OK";
  unsigned port = kDefaultPort;
  unsigned seconds = kDefaultSeconds;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--listen") == 0 && i + 1 < argc) {
      listenText = argv[++i];
    } else if (strcmp(argv[i], "--button") == 0 && i + 1 < argc) {
      button = argv[++i];
    } else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], kMaxPort, &port)) return Usage();
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], kMaxSeconds, &seconds)) return Usage();
    } else {
      return Usage();
    }
  }
  sockaddr_storage address;
  socklen_t length = 0;
  if (listenText == nullptr || !IsPlainWord(button) ||
      !ParseAddress(listenText, port, &address, &length))
    return Usage();
  char endpoint[kEndpointSize];
  snprintf(endpoint, sizeof endpoint,
           address.ss_family == AF_INET6 ? "[%s]:%u" : "%s:%u", listenText,
           port);

  StopOnSignals();
  signal(SIGPIPE, SIG_IGN);
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd >= 0) {
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Only an IPv6 wildcard would take IPv4 clients as well; this keeps
    // any IPv6 address to its own family.
    if (address.ss_family == AF_INET6)
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      listen(fd, kBacklog) != 0) {
    fprintf(stderr, "one-button-server: cannot listen on %s: %s\n", endpoint,
            strerror(errno));
    return kExitFailure;
  }
  printf("listening on %s\n", endpoint);
  fflush(stdout);

  const double deadline = NowSeconds() + seconds;
  if (!WaitReadable(fd, deadline)) {
    printf("no client within %u s\n", seconds);
    close(fd);
    return kExitFailure;
  }
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    fprintf(stderr, "one-button-server: accept failed: %s\n", strerror(errno));
    close(fd);
    return kExitFailure;
  }
  const std::string line = FormatEventLine(button, 0, kDefaultRemote);
  if (send(client, line.data(), line.size(), 0) !=
      static_cast<ssize_t>(line.size())) {
    fprintf(stderr, "one-button-server: send failed: %s\n", strerror(errno));
    close(client);
    close(fd);
    return kExitFailure;
  }
  printf("client connected; sent %s\n", button);
  fflush(stdout);
  // Until the client closes: an early close could reset the connection and
  // lose the line before the client has read it.
  char discard[kReadChunk];
  while (WaitReadable(client, deadline) &&
         recv(client, discard, sizeof discard, 0) > 0) {
  }
  close(client);
  close(fd);
  printf("client gone; ended\n");
  return kExitOk;
}
