/*
 * Runs a child process and talks to it over loopback sockets. StartServer spawns it and gives the
 * read ends of two pipes to a thread running CollectOutput, which appends to the shared strings
 * under the mutex and signals each change; WaitForListening sleeps on that signal until it can
 * parse a port for Connect. The thread normally ends when both pipes close, so the child is reaped
 * before the thread is joined. The socket readers turn a timeout into one deadline, so a trickle
 * of bytes can't stretch the wait.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

namespace {

constexpr Millis kExitPollInterval{10};
constexpr size_t kChunk = 65536;

// Clamped at 0 because poll takes a negative timeout as "wait forever": a deadline 5 ms past gives
// 0, not -5.
int RemainingMillis(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void CollectOutput(ServerProcess *server, int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string *targets[2] = {&server->out, &server->err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed writer may show as POLLHUP alone, and
      // the read then finds the end of file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other stream is still collected; the loop ends
        // once both are -1.
        fds[i].fd = -1;
        continue;
      }
      std::lock_guard<std::mutex> lock(server->mutex);
      targets[i]->append(chunk, static_cast<size_t>(got));
      server->changed.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(server->mutex);
  // Wakes WaitForListening early when the child ends without printing a line.
  server->outputClosed = true;
  server->changed.notify_all();
}

} // namespace

ServerProcess::~ServerProcess() {
  // WaitForExit leaves -1 here, and kill(-1) would signal every process the user may signal.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  if (reader.joinable()) reader.join();
}

bool StartServer(const std::vector<std::string> &args, ServerProcess *server) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; the dup2 copies below lose the
  // flag and become its stdout and stderr.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(errPipe, O_CLOEXEC) != 0) return false;
  std::vector<std::string> words = {RC_EVENT_SERVER_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // These pointers reach into words, which must not change until the spawn is done.
  for (std::string &word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  const int failed = posix_spawn(&server->pid, argv[0], &actions, nullptr,
                                 argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, the reader would never see end of file and joining it would
  // hang.
  close(outPipe[1]);
  close(errPipe[1]);
  if (failed != 0) {
    server->pid = -1;
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  // The thread now owns both read ends and keeps the server pointer, so the object must outlive
  // it.
  server->reader =
      std::thread(CollectOutput, server, outPipe[0], errPipe[0]);
  return true;
}

uint16_t WaitForListening(ServerProcess *server, Millis timeout) {
  std::unique_lock<std::mutex> lock(server->mutex);
  server->changed.wait_for(lock, timeout, [server] {
    return server->out.find('\n') != std::string::npos || server->outputClosed;
  });
  // Searched again whatever ended the wait, so a line printed just before the output closed still
  // counts.
  const size_t end = server->out.find('\n');
  if (end == std::string::npos) return 0;
  const std::string line = server->out.substr(0, end);
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.compare(0, prefix.size(), prefix) != 0) return 0;
  return static_cast<uint16_t>(atoi(line.c_str() + prefix.size()));
}

int WaitForExit(ServerProcess *server, Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  pid_t done = 0;
  // waitpid has no timeout, hence the polling; it runs before the clock check, so even a zero
  // timeout notices a child that has already exited.
  while ((done = waitpid(server->pid, &status, WNOHANG)) == 0 &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(kExitPollInterval);
  if (done != server->pid) {
    kill(server->pid, SIGKILL);
    waitpid(server->pid, nullptr, 0);
    status = -1;
  }
  // Cleared so the destructor can't signal a reaped pid that the system may have reused.
  server->pid = -1;
  if (server->reader.joinable()) server->reader.join();
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Stdout(ServerProcess *server) {
  std::lock_guard<std::mutex> lock(server->mutex);
  return server->out;
}

std::string Stderr(ServerProcess *server) {
  std::lock_guard<std::mutex> lock(server->mutex);
  return server->err;
}

TempScript::TempScript(const std::string &text) {
  std::string pattern = testing::TempDir() + "event_server_XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  // path stays empty on failure, so the destructor removes nothing.
  if (fd < 0) return;
  path = pattern;
  const ssize_t written = write(fd, text.data(), text.size());
  EXPECT_EQ(written, static_cast<ssize_t>(text.size()));
  close(fd);
}

TempScript::~TempScript() {
  if (!path.empty()) unlink(path.c_str());
}

TestClient::~TestClient() {
  if (fd >= 0) close(fd);
}

bool Connect(uint16_t port, TestClient *client, int receiveBuffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A small receive buffer must be set before connecting to take effect.
  if (receiveBuffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) !=
      0) {
    // close may overwrite errno, which the caller is to see as connect left it.
    const int fault = errno;
    close(fd);
    errno = fault;
    return false;
  }
  client->fd = fd;
  return true;
}

Received ReadUntilClosed(int fd, Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  Received received;
  std::vector<char> chunk(kChunk);
  for (;;) {
    const int left = RemainingMillis(deadline);
    if (left == 0) return received;
    pollfd entry = {fd, POLLIN, 0};
    const int ready = poll(&entry, 1, left);
    if (ready < 0 && errno != EINTR) return received;
    // A timeout or an interrupted poll goes round again, where the remaining time is recomputed.
    if (ready <= 0) continue;
    const ssize_t got = recv(fd, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      received.closed = true;
      return received;
    }
    received.bytes.append(chunk.data(), static_cast<size_t>(got));
    // Ends are running totals: chunks of 5 and 3 bytes store 5 and 8, so ArrivalOf puts offset 4
    // in the first, offset 5 in the second, and gives max() for 8.
    received.chunkEnds.push_back(received.bytes.size());
    received.chunkTimes.push_back(Clock::now());
  }
}

std::string ReadLine(int fd, Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string line;
  while (line.empty() || line.back() != '\n') {
    pollfd entry = {fd, POLLIN, 0};
    const int ready = poll(&entry, 1, RemainingMillis(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char byte;
    // One byte at a time, so whatever follows the line feed stays in the socket for the next
    // reader.
    if (recv(fd, &byte, 1, 0) != 1) break;
    line += byte;
  }
  return line;
}

Clock::time_point ArrivalOf(const Received &received, size_t offset) {
  for (size_t i = 0; i < received.chunkEnds.size(); ++i)
    if (offset < received.chunkEnds[i]) return received.chunkTimes[i];
  return Clock::time_point::max();
}

int OccupyPort(uint16_t *port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname reads back; the caller must close
  // the returned descriptor.
  address.sin_port = 0;
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0)
    return -1;
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}
