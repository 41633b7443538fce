// The settings key Host as the settings and the connection read it, and
// addresses as the trace writes them. A literal address is never looked
// up; a name always is, afresh for every round of attempts.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

enum HostKind : uint32_t {
  kHostIPv4,     // every form inet_addr takes: 127.0.0.1, 127.1, 0x7f.1, ...
  kHostIPv6,     // ::1, fe80::1%3, or either in brackets: [::1]
  kHostName,     // anything else (255.255.255.255 too, as inet_addr has it)
  kHostWithPort, // host:9000 or [::1]:9000: the port belongs in Port
  kHostBad,      // brackets around no IPv6 address, or colons that make none
};

struct ParsedHost {
  HostKind kind;
  PlatAddress address; // for kHostIPv4 and kHostIPv6, port 0
};

ParsedHost ParseHost(const char *text);

// "127.0.0.1:8765", "[::1]:8765" or "[fe80::1%3]:8765", with its NUL.
static const uint32_t kAddressTextSize = 64;
void FormatAddress(const PlatAddress &address, char (&text)[kAddressTextSize]);

// True for an address of this machine's loopback: 127.0.0.0/8, ::1, and
// 127.0.0.0/8 mapped into IPv6 (::ffff:127.x.y.z). Nothing on the way to
// one is ever lost, so a connect to it needs no retry of its own.
bool IsLoopback(const PlatAddress &address);
