// The Host text: which forms are literal addresses (never looked up), which
// are names, and which are bad; and addresses as the trace writes them.
#include <gtest/gtest.h>

#include <string>

#include "client/host_text.h"

namespace {

const char *KindText(HostKind kind) {
  switch (kind) {
  case kHostIPv4: return "ipv4";
  case kHostIPv6: return "ipv6";
  case kHostName: return "name";
  case kHostWithPort: return "with port";
  case kHostBad: return "bad";
  }
  return "?";
}

TEST(HostText, EveryFormOfHost) {
  struct Case {
    const char *text;
    HostKind kind;
    const char *shown; // the literal as FormatAddress writes it (port 8765)
  } cases[] = {
      // IPv4, every form inet_addr takes.
      {"127.0.0.1", kHostIPv4, "127.0.0.1:8765"},
      {"127.1", kHostIPv4, "127.0.0.1:8765"},
      {"10.1.2", kHostIPv4, "10.1.0.2:8765"},
      {"2130706433", kHostIPv4, "127.0.0.1:8765"},
      {"0x7f.1", kHostIPv4, "127.0.0.1:8765"},
      {"0177.0.0.01", kHostIPv4, "127.0.0.1:8765"},
      {"0", kHostIPv4, "0.0.0.0:8765"},
      {"192.168.1.256", kHostName, nullptr}, // a byte too big: a name
      {"1.2.3.4.5", kHostName, nullptr},
      {"1..2", kHostName, nullptr},
      {"08.1.1.1", kHostName, nullptr},       // 8 is no octal digit
      {"255.255.255.255", kHostName, nullptr}, // inet_addr's error value
      // IPv6, bare and in brackets, with a scope.
      {"::1", kHostIPv6, "[::1]:8765"},
      {"[::1]", kHostIPv6, "[::1]:8765"},
      {"::", kHostIPv6, "[::]:8765"},
      {"fe80::1%3", kHostIPv6, "[fe80::1%3]:8765"},
      {"[fe80::1%3]", kHostIPv6, "[fe80::1%3]:8765"},
      {"2001:DB8:0:0:1:0:0:1", kHostIPv6, "[2001:db8::1:0:0:1]:8765"},
      {"1:2:3:4:5:6:7:8", kHostIPv6, "[1:2:3:4:5:6:7:8]:8765"},
      {"::ffff:192.0.2.1", kHostIPv6, "[::ffff:c000:201]:8765"},
      {"1::", kHostIPv6, "[1::]:8765"},
      // A port inside Host: the port is Port's.
      {"[::1]:9000", kHostWithPort, nullptr},
      {"server.lan:9000", kHostWithPort, nullptr},
      {"127.0.0.1:9000", kHostWithPort, nullptr},
      // Bad text.
      {"[::1", kHostBad, nullptr},
      {"[server.lan]", kHostBad, nullptr},
      {"[::1]x", kHostBad, nullptr},
      {"[::1]:", kHostBad, nullptr},
      {"host:", kHostBad, nullptr},
      {":9000", kHostBad, nullptr},
      {"1::2::3", kHostBad, nullptr},
      {"1:2:3:4:5:6:7:8:9", kHostBad, nullptr},
      {"12345::1", kHostBad, nullptr},
      {"fe80::1%", kHostBad, nullptr},
      {"fe80::1%eth0", kHostBad, nullptr},
      {":1:2", kHostBad, nullptr},
      {"1:2:", kHostBad, nullptr},
      // Names.
      {"localhost", kHostName, nullptr},
      {"server.lan", kHostName, nullptr},
  };
  for (const Case &c : cases) {
    const ParsedHost parsed = ParseHost(c.text);
    EXPECT_STREQ(KindText(parsed.kind), KindText(c.kind)) << c.text;
    if (c.shown == nullptr || parsed.kind != c.kind) continue;
    PlatAddress address = parsed.address;
    address.port = 8765;
    char text[kAddressTextSize];
    FormatAddress(address, text);
    EXPECT_STREQ(text, c.shown) << c.text;
  }
}

// Loopback addresses, whose connects are made to fail at their first
// refusal; every other address keeps the system's retries.
TEST(HostText, LoopbackAddresses) {
  const struct {
    const char *text;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},         {"127.1", true},
      {"127.255.0.9", true},       {"::1", true},
      {"[::1]", true},             {"::ffff:127.0.0.1", true},
      {"128.0.0.1", false},        {"10.0.0.1", false},
      {"0", false},                {"::", false},
      {"::2", false},              {"::1:0:0:1", false},
      {"::ffff:10.0.0.1", false},  {"fe80::1%3", false},
      {"::127.0.0.1", false}, // the old compatible form is not loopback
  };
  for (const auto &c : cases) {
    const ParsedHost parsed = ParseHost(c.text);
    ASSERT_TRUE(parsed.kind == kHostIPv4 || parsed.kind == kHostIPv6) << c.text;
    EXPECT_EQ(IsLoopback(parsed.address), c.loopback) << c.text;
  }
}

} // namespace
