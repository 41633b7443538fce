// Many start and stop cycles: no handle or socket is leaked, and the host's
// own use of the socket library survives them.
#include <gtest/gtest.h>

#include <string>

#include "RcModule.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

// GetProcessHandleCount returns 0 under Wine, so the handles are counted by
// asking about every possible handle value. Sockets are handles too.
size_t CountHandles() {
  const uintptr_t kLastValue = 0x20000;
  size_t count = 0;
  for (uintptr_t value = 4; value < kLastValue; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// A connected pair of sockets that belongs to the host, not the module.
struct HostSockets {
  SOCKET listener = INVALID_SOCKET, a = INVALID_SOCKET, b = INVALID_SOCKET;
  bool Open() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) ||
        listen(listener, 1) ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length))
      return false;
    a = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(a, reinterpret_cast<sockaddr *>(&address), sizeof address))
      return false;
    b = accept(listener, nullptr, nullptr);
    return b != INVALID_SOCKET;
  }
  bool RoundTrip() {
    char out[] = "still here", in[sizeof out] = {};
    return send(a, out, sizeof out, 0) == sizeof out &&
           recv(b, in, sizeof in, MSG_WAITALL) == sizeof in &&
           memcmp(in, out, sizeof out) == 0;
  }
  ~HostSockets() {
    closesocket(a);
    closesocket(b);
    closesocket(listener);
  }
};

TEST(StartStopCycles, TwoHundredAgainstAStreamingServerAndAgainstNone) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  {
    HostSockets own;
    ASSERT_TRUE(own.Open());
    HostWindow host;
    const std::string ini = TestDirectory("cycles") + "\\host.ini";

    TestServer server;
    ASSERT_NE(server.Start(), 0);
    server.StartStreaming("KEY_DOWN", 1);
    ConfigureModule(host, ini, "127.0.0.1", server.Port());
    // One cycle first, so that what the first start sets up once (the
    // socket library's own state) is not counted as a leak.
    Module().start();
    host.Pump(50);
    Module().stop();
    const size_t before = CountHandles();

    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(Module().start(), 1);
      if (i % 10 == 0) host.Pump(20); // let some cycles connect and read
      Module().stop();
    }
    server.StopStreaming();
    server.StopListening();
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(Module().start(), 1);
      if (i % 10 == 0) host.Pump(20); // some cycles reach the back-off
      Module().stop();
    }
    host.Pump(50);

    // A little slack for handles the system itself may open on the way.
    const size_t after = CountHandles();
    EXPECT_LE(after, before + 4) << "handles leaked over 400 cycles: "
                                 << before << " before, " << after << " after";
    EXPECT_GT(server.Accepted(), 0);
    EXPECT_TRUE(own.RoundTrip()) << "the host's own socket broke";
  }
  WSACleanup();
}

} // namespace
