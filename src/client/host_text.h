// The settings key Host as the settings and the connection read it, and
// addresses as the trace writes them. A literal address is never looked
// up; a name always is, afresh for every round of attempts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/settings_value.h"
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
// One host, whichever way it is spelt: addresses by their bytes (127.1 is
// 127.0.0.1), names without case, as the name system takes them.
bool SameHost(const char *a, const char *b);

// One entry of a Host list: a name, an IPv4 or an IPv6 literal, perhaps
// with a port of its own (name:9000, 192.0.2.7:9000, [::1]:9000). An entry
// without brackets and with two colons or more is an IPv6 address whole
// (fe80::1:8766 is no port), as the usual text forms have it.
enum EntryFault : uint32_t {
  kEntryOk,
  kEntryBadHost, // no address and no name ([server], 1::2::3, :9000)
  kEntryBadPort, // its port is no number of 1 to 65535
};
struct HostEntry {
  EntryFault fault;
  const char *host; // within the text read, hostLength characters
  uint32_t hostLength;
  uint16_t port; // 0: none of its own
};
HostEntry ParseHostEntry(const char *text, uint32_t length);
// The words of a fault, for the trace.
const char *EntryFaultWords(EntryFault fault);

// "127.0.0.1:8765", "[::1]:8765" or "[fe80::1%3]:8765", with its NUL.
static const uint32_t kAddressTextSize = 64;
void FormatAddress(const PlatAddress &address, char (&text)[kAddressTextSize]);
// An entry of the servers as the trace and the status line name it:
// 127.0.0.1:8765, [::1]:8765, or a name with its port (a long name cut).
void FormatServerEntry(const ServerSpec &server, uint32_t entry,
                       char (&text)[kAddressTextSize]);
// Every entry so, comma-separated, as far as size bytes hold (a list cut
// ends in "...").
void FormatServers(const ServerSpec &server, char *out, size_t size);

// True for an address of this machine's loopback: 127.0.0.0/8, ::1, and
// 127.0.0.0/8 mapped into IPv6 (::ffff:127.x.y.z). Nothing on the way to
// one is ever lost, so a connect to it needs no retry of its own.
bool IsLoopback(const PlatAddress &address);
