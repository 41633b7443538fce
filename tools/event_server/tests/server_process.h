// Test helpers for running the real rc-event-server: the child process
// with its output collected, temporary script files, and plain loopback
// client sockets. Every wait takes a bound; the destructors kill and reap
// a child that is still running, so a failed assertion never leaves one.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log.h"

// Long enough for a loaded machine running sanitizer builds; every wait in
// the tests ends by itself after at most this.
constexpr Millis kTestTimeout{10000};

struct ServerProcess {
  pid_t pid = -1;
  std::thread reader; // collects stdout and stderr until both close
  std::mutex mutex;
  std::condition_variable changed;
  std::string out;
  std::string err;
  bool outputClosed = false;

  ~ServerProcess();
};

// Starts the server with args (the program name is added) and stdin from
// /dev/null. False if it could not be started.
bool StartServer(const std::vector<std::string> &args, ServerProcess *server);

// Waits for the first stdout line; returns the port it names, 0 if none
// came or it was not a listening line.
uint16_t WaitForListening(ServerProcess *server, Millis timeout);

// Waits for the child to exit and its output to close; returns the exit
// status, or -1 after killing it when it did not exit in time or died of
// a signal.
int WaitForExit(ServerProcess *server, Millis timeout);

// Copies of the output so far.
std::string Stdout(ServerProcess *server);
std::string Stderr(ServerProcess *server);

// A script in a temporary file, removed again by the destructor.
struct TempScript {
  std::string path;
  explicit TempScript(const std::string &text);
  ~TempScript();
};

// A client socket, closed by the destructor.
struct TestClient {
  int fd = -1;
  ~TestClient();
};

// Connects to 127.0.0.1:port; false (with errno kept) if refused.
bool Connect(uint16_t port, TestClient *client, int receiveBuffer = 0);

// What a client read: the bytes, when each chunk of them arrived, and
// whether the server closed the connection (end of file or reset).
struct Received {
  std::string bytes;
  std::vector<size_t> chunkEnds;
  std::vector<Clock::time_point> chunkTimes;
  bool closed = false;
};

// Reads until the connection closes or the timeout passes.
Received ReadUntilClosed(int fd, Millis timeout);

// Reads up to and with the first line feed, or what came before the
// connection closed or the timeout passed.
std::string ReadLine(int fd, Millis timeout);

// When the byte at offset arrived.
Clock::time_point ArrivalOf(const Received &received, size_t offset);

// A port on 127.0.0.1 that the returned listening socket occupies.
int OccupyPort(uint16_t *port);
