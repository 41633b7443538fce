// silent-dns: a name server that never answers. It reads every query sent
// to a UDP port on 127.0.0.1 and drops it, so that a resolver pointed at it
// waits for as long as its own timeouts allow. It ends by itself after a
// time limit (or at SIGINT/SIGTERM) and prints how many queries it got.
//
//   silent-dns [--port N] [--seconds N]
//
// Map: options; bind; read and drop until the deadline or a signal; count.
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

#include "fault_tool.h"

namespace {

using namespace fault_tool;

const unsigned kDefaultPort = 53;
const unsigned kDefaultSeconds = 120;
// The longest run accepted; a test never needs more.
const unsigned kMaxSeconds = 3600;
// A DNS message over UDP is at most this long without extensions; longer
// ones are cut, which does not matter to a server that only counts them.
const size_t kQuerySize = 512;

int Usage() {
  fprintf(stderr, "usage: silent-dns [--port N] [--seconds N]\n"
                  "  --port N     UDP port on 127.0.0.1 (default %u)\n"
                  "  --seconds N  end after N seconds (default %u, at most "
                  "%u)\n",
          kDefaultPort, kDefaultSeconds, kMaxSeconds);
  return kExitUsage;
}

} // namespace

int main(int argc, char **argv) {
  unsigned port = kDefaultPort;
  unsigned seconds = kDefaultSeconds;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], kMaxPort, &port)) return Usage();
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], kMaxSeconds, &seconds)) return Usage();
    } else {
      return Usage();
    }
  }

  StopOnSignals();
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    fprintf(stderr, "silent-dns: cannot listen on 127.0.0.1:%u: %s\n", port,
            strerror(errno));
    return kExitFailure;
  }
  printf("listening on 127.0.0.1:%u\n", port);
  fflush(stdout);

  unsigned long queries = 0;
  const double deadline = NowSeconds() + seconds;
  char query[kQuerySize];
  while (!Stopped() && NowSeconds() < deadline) {
    pollfd waiting = {fd, POLLIN, 0};
    if (poll(&waiting, 1, kPollMs) <= 0) continue;
    if (recv(fd, query, sizeof query, 0) >= 0) {
      ++queries;
      printf("query %lu dropped\n", queries);
      fflush(stdout);
    }
  }
  close(fd);
  printf("%lu queries, none answered\n", queries);
  return kExitOk;
}
