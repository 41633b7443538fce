// An event server inside the test program: listens on 127.0.0.1, accepts
// any number of clients on its own thread, and sends what the test says.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The remote name in the lines SendButton sends.
constexpr const char *kTestRemote = "TV";

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(uint16_t port);

class TestServer {
public:
  TestServer();
  ~TestServer();

  // Listens on port (0: any free port) and returns the port, or 0.
  uint16_t Start(uint16_t port = 0, int backlog = SOMAXCONN);
  uint16_t Port() const { return port_; }

  // Waits until at least count clients are connected.
  bool WaitClients(size_t count, DWORD timeoutMs);
  size_t Clients();
  // Connections accepted since Start.
  int Accepted() const { return accepted_.load(); }

  // Sends bytes to every connected client; returns the clients reached.
  size_t Send(const std::string &bytes);
  // The event line of a first press of name from the remote kTestRemote.
  static std::string ButtonLine(const std::string &name);
  // Sends ButtonLine(name).
  size_t SendButton(const std::string &name);
  // Sends count distinct first presses, prefix0 to prefix<count-1>, in one
  // write (as fast as a server can) and returns their names.
  std::vector<std::string> SendDistinct(const std::string &prefix, int count);

  // Sends name to every client every intervalMs until StopStreaming.
  void StartStreaming(const std::string &name, DWORD intervalMs);
  void StopStreaming();

  void DropAll();
  void StopListening();
  // Listens again on the same port.
  bool Listen();
  // Listens but never accepts: once the accept queue is full, connects hang.
  void PauseAccepting(bool paused) { acceptPaused_ = paused; }

private:
  void Run();

  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  int backlog_ = SOMAXCONN;
  std::mutex mutex_;
  std::vector<SOCKET> clients_;
  std::atomic<bool> running_{false};
  std::atomic<bool> acceptPaused_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::atomic<bool> streaming_{false};
  std::thread streamer_;
};
