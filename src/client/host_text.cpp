// Map: a number of inet_addr's forms; a dotted IPv4 address in any of its
// forms; an IPv6 address with its scope; what a Host text is; an address as
// text (IPv6 with its longest run of zero groups left out); an entry of a
// Host list and its port; an entry as text; loopback addresses.
#include "client/host_text.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "client/fold_case.h"

namespace {

const uint32_t kIPv6Groups = 8;
const uint32_t kIPv4Bytes = 4;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of a dotted address as inet_addr reads it: decimal, octal after
// a leading 0, hexadecimal after 0x; at least one digit, within 32 bits.
bool ParsePart(const char *&at, uint32_t *value) {
  uint32_t base = 10;
  if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
    base = 16;
    at += 2;
  } else if (at[0] == '0') {
    base = 8;
  }
  uint64_t total = 0;
  const char *digits = at;
  for (;; ++at) {
    const int digit = HexValue(*at);
    if (digit < 0 || static_cast<uint32_t>(digit) >= base) break;
    total = total * base + static_cast<uint32_t>(digit);
    if (total > 0xFFFFFFFFull) return false;
  }
  // "0x" alone has no digit; "0" alone is the octal zero.
  if (at == digits && !(base == 8 && digits[0] == '0')) return false;
  *value = static_cast<uint32_t>(total);
  return true;
}

// a, a.b, a.b.c or a.b.c.d, the last part filling the bytes left, as
// inet_addr has them.
bool ParseIPv4(const char *text, uint8_t (&bytes)[kIPv4Bytes]) {
  uint32_t parts[kIPv4Bytes];
  uint32_t count = 0;
  const char *at = text;
  for (;;) {
    if (count == kIPv4Bytes || !ParsePart(at, &parts[count])) return false;
    ++count;
    if (*at == '\0') break;
    if (*at != '.') return false;
    ++at;
  }
  // Each part but the last is one byte; the last fills the rest.
  uint32_t address = 0;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return false;
    address |= parts[i] << (24 - 8 * i);
  }
  const uint32_t restBits = 8 * (kIPv4Bytes - (count - 1));
  const uint32_t last = parts[count - 1];
  if (restBits < 32 && last >> restBits != 0) return false;
  address |= last;
  for (uint32_t i = 0; i < kIPv4Bytes; ++i)
    bytes[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
  return true;
}

// Strict dotted quad of decimal bytes, as an IPv6 address may end in.
bool ParseQuad(const char *text, const char *end, uint8_t *out) {
  uint32_t count = 0;
  const char *at = text;
  while (count < kIPv4Bytes) {
    uint32_t value = 0;
    const char *digits = at;
    while (at < end && *at >= '0' && *at <= '9' && at - digits < 3)
      value = value * 10 + static_cast<uint32_t>(*at++ - '0');
    if (at == digits || value > 0xFF) return false;
    out[count++] = static_cast<uint8_t>(value);
    if (count < kIPv4Bytes) {
      if (at == end || *at != '.') return false;
      ++at;
    }
  }
  return at == end;
}

// Groups of one to four hex digits, at most one "::", perhaps a dotted
// quad at the end, then perhaps %scope (decimal).
bool ParseIPv6(const char *text, const char *end, PlatAddress *address) {
  const char *percent = static_cast<const char *>(memchr(text, '%', end - text));
  uint32_t scope = 0;
  if (percent != nullptr) {
    const char *at = percent + 1;
    if (at == end) return false;
    for (; at < end; ++at) {
      if (*at < '0' || *at > '9') return false;
      scope = scope * 10 + static_cast<uint32_t>(*at - '0');
      if (scope > 0x7FFFFFFFu) return false;
    }
    end = percent;
  }
  uint16_t groups[kIPv6Groups] = {};
  uint32_t count = 0;
  int32_t gap = -1; // where "::" stands, in groups
  const char *at = text;
  if (end - at >= 2 && at[0] == ':' && at[1] == ':') {
    gap = 0;
    at += 2;
  } else if (at < end && at[0] == ':') {
    return false;
  }
  while (at < end) {
    // A dotted quad takes the last two groups.
    const char *next = static_cast<const char *>(memchr(at, ':', end - at));
    const char *partEnd = next != nullptr ? next : end;
    if (next == nullptr && memchr(at, '.', partEnd - at) != nullptr) {
      uint8_t quad[kIPv4Bytes];
      if (count + 2 > kIPv6Groups || !ParseQuad(at, partEnd, quad)) return false;
      groups[count++] = static_cast<uint16_t>(quad[0] << 8 | quad[1]);
      groups[count++] = static_cast<uint16_t>(quad[2] << 8 | quad[3]);
      at = partEnd;
      break;
    }
    if (partEnd == at || partEnd - at > 4 || count == kIPv6Groups) return false;
    uint32_t value = 0;
    for (const char *c = at; c < partEnd; ++c) {
      const int digit = HexValue(*c);
      if (digit < 0) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    groups[count++] = static_cast<uint16_t>(value);
    at = partEnd;
    if (at == end) break;
    ++at; // the colon
    if (at < end && *at == ':') {
      if (gap >= 0) return false; // a second "::"
      gap = static_cast<int32_t>(count);
      ++at;
    } else if (at == end) {
      return false; // a single colon at the end
    }
  }
  if (gap < 0 ? count != kIPv6Groups : count >= kIPv6Groups) return false;
  PlatAddress result = {};
  result.family = kFamilyIPv6;
  result.scope = scope;
  // The groups after the gap go to the end.
  uint16_t full[kIPv6Groups] = {};
  const uint32_t before = gap < 0 ? count : static_cast<uint32_t>(gap);
  for (uint32_t i = 0; i < before; ++i) full[i] = groups[i];
  for (uint32_t i = before; i < count; ++i)
    full[kIPv6Groups - (count - i)] = groups[i];
  for (uint32_t i = 0; i < kIPv6Groups; ++i) {
    result.bytes[2 * i] = static_cast<uint8_t>(full[i] >> 8);
    result.bytes[2 * i + 1] = static_cast<uint8_t>(full[i]);
  }
  *address = result;
  return true;
}

bool AllDigits(const char *at) {
  if (*at == '\0') return false;
  for (; *at != '\0'; ++at)
    if (*at < '0' || *at > '9') return false;
  return true;
}

} // namespace

ParsedHost ParseHost(const char *text) {
  ParsedHost parsed = {};
  const size_t length = strlen(text);
  if (text[0] == '[') {
    const char *close = strchr(text, ']');
    if (close == nullptr || !ParseIPv6(text + 1, close, &parsed.address)) {
      parsed.kind = kHostBad;
      return parsed;
    }
    if (close[1] == '\0') {
      parsed.kind = kHostIPv6;
    } else {
      parsed.kind = close[1] == ':' && AllDigits(close + 2) ? kHostWithPort
                                                             : kHostBad;
      parsed.address = PlatAddress{};
    }
    return parsed;
  }
  const char *colon = strchr(text, ':');
  if (colon != nullptr) {
    // One colon: a host and a port. More: an IPv6 address or nothing.
    if (strchr(colon + 1, ':') == nullptr) {
      parsed.kind = AllDigits(colon + 1) && colon != text ? kHostWithPort
                                                          : kHostBad;
      return parsed;
    }
    parsed.kind = ParseIPv6(text, text + length, &parsed.address) ? kHostIPv6
                                                                  : kHostBad;
    return parsed;
  }
  uint8_t bytes[kIPv4Bytes];
  // 255.255.255.255 is inet_addr's error value, so a program that reads
  // addresses with inet_addr takes it for a name; it is looked up as a
  // name here too, so that a Host means the same server to both.
  if (ParseIPv4(text, bytes) &&
      !(bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF &&
        bytes[3] == 0xFF)) {
    parsed.kind = kHostIPv4;
    parsed.address.family = kFamilyIPv4;
    memcpy(parsed.address.bytes, bytes, kIPv4Bytes);
    return parsed;
  }
  parsed.kind = kHostName;
  return parsed;
}

bool SameHost(const char *a, const char *b) {
  const ParsedHost x = ParseHost(a);
  const ParsedHost y = ParseHost(b);
  if (x.kind != y.kind) return false;
  if (x.kind == kHostIPv4 || x.kind == kHostIPv6)
    return x.address.family == y.address.family &&
           x.address.scope == y.address.scope &&
           memcmp(x.address.bytes, y.address.bytes, sizeof x.address.bytes) == 0;
  const size_t length = strlen(a);
  return length == strlen(b) &&
         SameWithoutCase(a, b, static_cast<uint32_t>(length));
}

namespace {

// A port of an entry: one to five digits, 1 to 65535.
bool ParseEntryPort(const char *at, const char *end, uint16_t *port) {
  const uint32_t kPortDigitsMax = 5;
  const uint32_t kPortMax = 65535;
  if (at == end || end - at > static_cast<ptrdiff_t>(kPortDigitsMax))
    return false;
  uint32_t value = 0;
  for (; at < end; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*at - '0');
  }
  if (value == 0 || value > kPortMax) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

} // namespace

HostEntry ParseHostEntry(const char *text, uint32_t length) {
  HostEntry entry = {kEntryBadHost, text, length, 0};
  const char *end = text + length;
  const char *portAt = nullptr; // after the colon of a port of its own
  if (length > 0 && text[0] == '[') {
    const char *close = static_cast<const char *>(memchr(text, ']', length));
    if (close == nullptr) return entry;
    entry.hostLength = static_cast<uint32_t>(close + 1 - text);
    if (close + 1 < end) {
      if (close[1] != ':') return entry;
      portAt = close + 2;
    }
  } else {
    const char *colon = static_cast<const char *>(memchr(text, ':', length));
    if (colon != nullptr &&
        memchr(colon + 1, ':', static_cast<size_t>(end - colon - 1)) == nullptr) {
      entry.hostLength = static_cast<uint32_t>(colon - text);
      portAt = colon + 1;
    }
  }
  if (entry.hostLength == 0 || entry.hostLength >= kHostSize) return entry;
  char host[kHostSize];
  memcpy(host, text, entry.hostLength);
  host[entry.hostLength] = '\0';
  const HostKind kind = ParseHost(host).kind;
  if (kind != kHostIPv4 && kind != kHostIPv6 && kind != kHostName) return entry;
  if (portAt != nullptr && !ParseEntryPort(portAt, end, &entry.port)) {
    entry.fault = kEntryBadPort;
    return entry;
  }
  entry.fault = kEntryOk;
  return entry;
}

const char *EntryFaultWords(EntryFault fault) {
  switch (fault) {
  case kEntryOk:
    return "ok";
  case kEntryBadHost:
    return "no address and no name";
  case kEntryBadPort:
    return "its port is not 1 to 65535";
  }
  return "unreadable";
}

void FormatServerEntry(const ServerSpec &server, uint32_t entry,
                       char (&text)[kAddressTextSize]) {
  const char *host = ServerHost(server, entry);
  const uint16_t port = ServerPort(server, entry);
  const ParsedHost parsed = ParseHost(host);
  if (parsed.kind == kHostIPv4 || parsed.kind == kHostIPv6) {
    PlatAddress address = parsed.address;
    address.port = port;
    FormatAddress(address, text);
    return;
  }
  // Room for the colon, five digits and the NUL.
  const int kPortRoom = 7;
  snprintf(text, sizeof text, "%.*s:%u",
           static_cast<int>(sizeof text) - kPortRoom, host, port);
}

void FormatServers(const ServerSpec &server, char *out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  size_t used = 0;
  const char kCut[] = "...";
  for (uint32_t i = 0; i < ServerCount(server); ++i) {
    char entry[kAddressTextSize];
    FormatServerEntry(server, i, entry);
    const size_t length = strlen(entry) + (i > 0 ? 2 : 0);
    if (used + length + sizeof kCut > size) {
      if (used + sizeof kCut <= size) memcpy(out + used, kCut, sizeof kCut);
      return;
    }
    used += static_cast<size_t>(
        snprintf(out + used, size - used, "%s%s", i > 0 ? ", " : "", entry));
  }
}

void FormatAddress(const PlatAddress &address, char (&text)[kAddressTextSize]) {
  const uint8_t *b = address.bytes;
  if (address.family != kFamilyIPv6) {
    snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3],
             address.port);
    return;
  }
  uint16_t groups[kIPv6Groups];
  for (uint32_t i = 0; i < kIPv6Groups; ++i)
    groups[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  // The longest run of two or more zero groups becomes "::" (the first of
  // equal runs), as the usual text form has it.
  int32_t bestAt = -1, bestLength = 1;
  for (uint32_t i = 0; i < kIPv6Groups;) {
    uint32_t j = i;
    while (j < kIPv6Groups && groups[j] == 0) ++j;
    if (static_cast<int32_t>(j - i) > bestLength) {
      bestAt = static_cast<int32_t>(i);
      bestLength = static_cast<int32_t>(j - i);
    }
    i = j == i ? i + 1 : j;
  }
  char body[kAddressTextSize] = "";
  size_t at = 0;
  for (uint32_t i = 0; i < kIPv6Groups; ++i) {
    if (static_cast<int32_t>(i) == bestAt) {
      at += static_cast<size_t>(snprintf(body + at, sizeof body - at, "::"));
      i += static_cast<uint32_t>(bestLength) - 1;
      continue;
    }
    const bool afterGap =
        bestAt >= 0 && static_cast<int32_t>(i) == bestAt + bestLength;
    at += static_cast<size_t>(snprintf(body + at, sizeof body - at, "%s%x",
                                       i == 0 || afterGap ? "" : ":",
                                       groups[i]));
  }
  if (address.scope != 0)
    snprintf(text, sizeof text, "[%s%%%u]:%u", body, address.scope,
             address.port);
  else
    snprintf(text, sizeof text, "[%s]:%u", body, address.port);
}

bool IsLoopback(const PlatAddress &address) {
  const uint8_t kLoopbackNet = 127;
  if (address.family == kFamilyIPv4) return address.bytes[0] == kLoopbackNet;
  if (address.family != kFamilyIPv6) return false;
  // ::1, or ::ffff:a.b.c.d with a.b.c.d loopback.
  const uint32_t kMappedAt = 10;
  const uint32_t kV6Last = 15;
  for (uint32_t i = 0; i < kMappedAt; ++i)
    if (address.bytes[i] != 0) return false;
  const bool mapped = address.bytes[kMappedAt] == 0xFF &&
                      address.bytes[kMappedAt + 1] == 0xFF;
  if (mapped) return address.bytes[kMappedAt + 2] == kLoopbackNet;
  for (uint32_t i = kMappedAt; i < kV6Last; ++i)
    if (address.bytes[i] != 0) return false;
  return address.bytes[kV6Last] == 1;
}
