// Map: Start (listen, start the serving thread); Run (accept, notice closed
// clients); Send and streaming; drop, stop and resume listening.
#include "test_server.h"

#include "event_format.h"

namespace {
const DWORD kPollMs = 5;
// Every button goes out as a first press: the module thins out a held
// button by timing alone, so the tests and benchmarks need no counts.
const uint32_t kFirstPress = 0;
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

TestServer::TestServer() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

TestServer::~TestServer() {
  // Both threads are joined before the sockets are closed, as they use them, and WSACleanup comes
  // last because closing sockets still needs Winsock.
  StopStreaming();
  running_ = false;
  if (thread_.joinable()) thread_.join();
  DropAll();
  StopListening();
  WSACleanup();
}

uint16_t TestServer::Start(uint16_t port, int backlog) {
  backlog_ = backlog;
  port_ = port;
  if (!Listen()) return 0;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  // Listen has replaced a requested port 0 by the real one.
  return port_;
}

bool TestServer::Listen() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  BOOL yes = TRUE;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char *>(&yes),
             sizeof yes);
  sockaddr_in address = LoopbackAddress(port_);
  if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(s, backlog_) != 0) {
    closesocket(s);
    return false;
  }
  int length = sizeof address;
  // With port 0 the system picks a free port at bind, and this reads which one. Keeping it in
  // port_ lets a later Listen come back on the same port.
  getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Listen may be called again while Run is serving, so the new listener is published under the
  // lock.
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = s;
  return true;
}

void TestServer::StopListening() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  listener_ = INVALID_SOCKET;
}

void TestServer::Run() {
  while (running_) {
    fd_set readable;
    FD_ZERO(&readable);
    {
      // The lock covers only the building of the set. The select below runs without it, so senders
      // and DropAll need not wait out the poll time.
      std::lock_guard<std::mutex> lock(mutex_);
      if (listener_ != INVALID_SOCKET && !acceptPaused_)
        FD_SET(listener_, &readable);
      for (SOCKET c : clients_) FD_SET(c, &readable);
    }
    timeval wait = {0, static_cast<long>(kPollMs * 1000)};
    // Winsock's select fails at once when it is given no sockets, so without this sleep the loop
    // would spin.
    if (readable.fd_count == 0) {
      Sleep(kPollMs);
      continue;
    }
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // The listener may have been closed while select ran without the lock, so it is checked again.
    if (listener_ != INVALID_SOCKET && FD_ISSET(listener_, &readable)) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c != INVALID_SOCKET) {
        clients_.push_back(c);
        ++accepted_;
      }
    }
    // A readable client has closed (clients send nothing).
    for (size_t i = 0; i < clients_.size();) {
      char scratch[256];
      // FD_ISSET comes first: recv on a quiet client would block with the lock held.
      if (FD_ISSET(clients_[i], &readable) &&
          recv(clients_[i], scratch, sizeof scratch, 0) <= 0) {
        closesocket(clients_[i]);
        // The next client moves into this place, so i stays: erasing index 1 of three puts the
        // third client at 1.
        clients_.erase(clients_.begin() + i);
      } else {
        ++i;
      }
    }
  }
}

bool TestServer::WaitClients(size_t count, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  // Clients takes and frees the lock on each round, which leaves Run free to accept during the
  // sleep.
  while (Clients() < count) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

size_t TestServer::Clients() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clients_.size();
}

size_t TestServer::Send(const std::string &bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t reached = 0;
  // A client whose send fails is not counted but stays in the list; Run removes it once its socket
  // reads as closed.
  for (SOCKET c : clients_)
    if (send(c, bytes.data(), static_cast<int>(bytes.size()), 0) ==
        static_cast<int>(bytes.size()))
      ++reached;
  return reached;
}

std::string TestServer::ButtonLine(const std::string &name) {
  return FormatEventLine(name, kFirstPress, kTestRemote);
}

std::vector<std::string> TestServer::SendDistinct(const std::string &prefix,
                                                  int count) {
  std::vector<std::string> names;
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    names.push_back(prefix + std::to_string(i));
    bytes += FormatEventLine(names.back(), 0, kTestRemote);
  }
  Send(bytes);
  return names;
}

size_t TestServer::SendButton(const std::string &name) {
  return Send(ButtonLine(name));
}

void TestServer::StartStreaming(const std::string &name, DWORD intervalMs) {
  // An earlier stream must be joined first, since assigning to a std::thread that is still
  // joinable ends the program.
  StopStreaming();
  streaming_ = true;
  // The name is captured by value because the thread outlives this call.
  streamer_ = std::thread([this, name, intervalMs] {
    while (streaming_) {
      SendButton(name);
      Sleep(intervalMs);
    }
  });
}

void TestServer::StopStreaming() {
  // The flag is cleared before the join, or the thread would never end. The join can take a whole
  // interval, and after it no more streamed buttons go out.
  streaming_ = false;
  if (streamer_.joinable()) streamer_.join();
}

// The listener is left alone, so dropped clients can connect again.
void TestServer::DropAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (SOCKET c : clients_) closesocket(c);
  clients_.clear();
}
