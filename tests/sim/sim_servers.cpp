// The world's servers: one in most seeds, in the others 2 to 8, each with
// a lifetime of its own (it listens; nothing listens, so connects are
// refused; its machine is off, so the SYNs are dropped; a restart), each
// reached by its literal addresses (127.0.0.<n>, ::<n>) or its name, whose
// lookups now and then hang for a while or answer late, with one address,
// many or none. A Host names them as users write a list: literals of both
// families, names in any letter case, entries with their own ports,
// blanks around the commas, now and then an entry that cannot be read.
//
// Map: addresses and names; the entries a Host means; where an address
// leads; the servers made and their lifetimes; a lookup's answer put off;
// a Host as users write one.
#include <ctype.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

#include "connection/name_lookup.h"
#include "sim_world.h"

namespace sim {

namespace {

// The most servers of a world, and of a Host list.
const size_t kMostServers = 8;
// An entry's own port: the server listens on any port asked for, so the
// check that a connect goes to the entry's port is what tells them apart.
const uint16_t kOwnPortBase = 8766;
// The most a port may be.
const long kLargestPort = 65535;
// A server's lifetime: between two changes, and how long it stays away.
const uint64_t kLifeMinMs = 60000, kLifeMaxMs = 1800000;
const uint64_t kAwayMinMs = 1000, kAwayMaxMs = 300000;
// The entries users write that cannot be read: a name in brackets, an
// address that is none, a port out of range.
const char *const kUnreadable[] = {"[server.sim]", "1::2::3", "server.sim:0",
                                   "127.0.0.9:70000"};

// The first byte of a name's addresses: 10.<server>.0.<n>, fd<server>::<n>.
const uint8_t kNamedV4 = 10, kNamedV6 = 0xfd;

PlatAddress NamedAddress(uint16_t family, int32_t server, uint8_t last) {
  PlatAddress a = {};
  a.family = family;
  a.bytes[0] = family == kFamilyIPv4 ? kNamedV4 : kNamedV6;
  a.bytes[1] = static_cast<uint8_t>(server);
  a.bytes[family == kFamilyIPv4 ? 3 : 15] = last;
  return a;
}

std::string NameOf(int32_t server) {
  return server == 0 ? "server.sim" : "server" + std::to_string(server) + ".sim";
}

std::string Trim(const std::string &text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

// "127.0.0.<n>" or "127.<n>", "::<n>": the server n - 1 (or -1).
int32_t LiteralServer(const std::string &text, bool v6) {
  const char *rest = nullptr;
  if (v6 && text.compare(0, 2, "::") == 0) rest = text.c_str() + 2;
  else if (!v6 && text.compare(0, 8, "127.0.0.") == 0) rest = text.c_str() + 8;
  else if (!v6 && text.compare(0, 4, "127.") == 0) rest = text.c_str() + 4;
  if (rest == nullptr || *rest == '\0') return -1;
  for (const char *c = rest; *c != '\0'; ++c)
    if (!isdigit(static_cast<unsigned char>(*c))) return -1;
  const long n = strtol(rest, nullptr, 10);
  return n >= 1 && n <= static_cast<long>(kMostServers) ? static_cast<int32_t>(n - 1) : -1;
}

// One entry as written; false when it cannot be read.
bool ReadEntry(const std::string &text, uint16_t port, EntryKey *key) {
  std::string host = text, portText;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    const std::string after = text.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    if (!after.empty()) portText = after.substr(1);
    if (LiteralServer(host, true) < 0) return false;
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    host = text.substr(0, text.find(':'));
    portText = text.substr(text.find(':') + 1);
  }
  if (!portText.empty() || (!text.empty() && text.back() == ':')) {
    for (char c : portText)
      if (!isdigit(static_cast<unsigned char>(c))) return false;
    const long p = portText.empty() ? 0 : strtol(portText.c_str(), nullptr, 10);
    if (p < 1 || p > kLargestPort || portText.size() > 5) return false;
    port = static_cast<uint16_t>(p);
  }
  key->port = port;
  if ((key->server = LiteralServer(host, false)) >= 0) {
    key->form = EntryKey::kIPv4;
    return true;
  }
  if ((key->server = LiteralServer(host, true)) >= 0) {
    key->form = EntryKey::kIPv6;
    return true;
  }
  key->form = EntryKey::kName;
  for (int32_t i = 0; i < static_cast<int32_t>(kMostServers); ++i)
    if (strcasecmp(host.c_str(), NameOf(i).c_str()) == 0) {
      key->server = i;
      return true;
    }
  return false;
}

} // namespace

std::vector<EntryKey> EntriesOf(const model::Options &o) {
  std::vector<EntryKey> entries;
  size_t at = 0;
  while (at <= o.host.size()) {
    size_t comma = o.host.find(',', at);
    if (comma == std::string::npos) comma = o.host.size();
    EntryKey key;
    if (ReadEntry(Trim(o.host.substr(at, comma - at)), o.port, &key) &&
        entries.size() < kMostServers)
      entries.push_back(key);
    at = comma + 1;
  }
  if (entries.empty()) entries.push_back(EntryKey{EntryKey::kIPv4, 0, o.port});
  return entries;
}

int32_t PlaceOf(const std::vector<EntryKey> &entries, const EntryKey &key) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == key) return static_cast<int32_t>(i);
  return -1;
}

int32_t Destination(const World &w, const PlatAddress &address, Route *route,
                    EntryKey *key) {
  *route = Route::kRefuses;
  key->port = address.port;
  const uint8_t *b = address.bytes;
  int32_t server = -1;
  const bool v4 = address.family == kFamilyIPv4;
  const Address &literal = v4 ? w.literal4 : w.literal6;
  const size_t last = v4 ? 3 : 15;
  if (memcmp(b, literal.address.bytes, last) == 0 &&
      b[last] > literal.address.bytes[last] - 1 &&
      b[last] - literal.address.bytes[last] < static_cast<int>(w.servers.size())) {
    server = b[last] - literal.address.bytes[last];
    key->form = v4 ? EntryKey::kIPv4 : EntryKey::kIPv6;
    *route = Route::kServer;
  } else if (b[0] == (v4 ? kNamedV4 : kNamedV6) &&
             b[1] < w.servers.size()) {
    // An address of an earlier answer leads where it led, or nowhere.
    server = b[1];
    key->form = EntryKey::kName;
    for (const Address &a : w.servers[server].named)
      if (a.address.family == address.family && memcmp(a.address.bytes, b, 16) == 0)
        *route = a.route;
  }
  key->server = server;
  if (server < 0) return -1;
  const Server &s = w.servers[server];
  if (s.state == Server::kRefuses && *route != Route::kDrops) *route = Route::kRefuses;
  if (s.state == Server::kDrops) *route = Route::kDrops;
  return server;
}

bool ServerAccepts(const World &w, int32_t server) {
  return server >= 0 && static_cast<size_t>(server) < w.servers.size() &&
         w.servers[server].state == Server::kUp;
}

int32_t ServerNamed(const World &w, const char *name) {
  for (size_t i = 0; i < w.servers.size(); ++i)
    if (strcasecmp(name, NameOf(static_cast<int32_t>(i)).c_str()) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

// What one name's lookup answers: 1 to 16 addresses of both families, many
// of which only the last ones lead to the server, or none for a while.
void NewNames(World &w, int32_t id) {
  if (w.servers.empty()) {
    // The run's servers: one in most seeds, 2 to 8 in the others, each
    // with its own decisions; with more than one, each has a lifetime.
    const size_t count = w.server.Chance(600) ? 1 : w.server.Range(2, kMostServers);
    w.servers.resize(count);
    for (size_t i = 0; i < count; ++i) {
      Server &s = w.servers[i];
      s.random = Random(Random::Key(w.seed, World::kServer, 1 + i));
      if (i > 0) NewNames(w, static_cast<int32_t>(i));
      if (count > 1)
        w.Schedule(w.now + s.random.Range(kLifeMinMs, kLifeMaxMs),
                   EventKind::kServerLife, static_cast<int32_t>(i), s.lifeGeneration);
    }
    Log(w, "%zu server%s", count, count > 1 ? "s, each with its own lifetime" : "");
    w.stats.listSeeds += count > 1;
  }
  // The first server's name draws from the server component, as it
  // always has; the others' from their own.
  Random &r = id == 0 ? w.server : w.servers[id].random;
  std::vector<Address> &named = w.servers[id].named;
  named.clear();
  const uint64_t count = r.Chance(300) ? 1 : r.Range(1, 16);
  for (uint64_t i = 0; i < count; ++i) {
    const uint16_t family = r.Chance(500) ? kFamilyIPv4 : kFamilyIPv6;
    Address a = {NamedAddress(family, id, static_cast<uint8_t>(i + 1)), Route::kServer};
    const uint64_t roll = r.Below(100);
    a.route = roll < 40 ? Route::kServer
              : roll < 70 ? Route::kRefuses
              : roll < 90 ? Route::kDrops
                          : Route::kSlow;
    named.push_back(a);
  }
  // Most names lead to the server by at least one address.
  if (r.Chance(900)) named[r.Below(count)].route = Route::kServer;
  const uint64_t shape = r.Below(100);
  if (shape < 12) {
    // Many addresses, of which only the last ones lead to the server: the
    // attempts fill every slot before one connects.
    named.clear();
    const uint64_t many = r.Range(8, 16);
    const uint64_t first = r.Range(7, many - 1);
    for (uint64_t i = 0; i < many; ++i) {
      const uint16_t family = r.Chance(500) ? kFamilyIPv4 : kFamilyIPv6;
      const Route route = i >= first      ? Route::kServer
                          : r.Chance(700) ? Route::kDrops
                                          : Route::kSlow;
      named.push_back({NamedAddress(family, id, static_cast<uint8_t>(i + 1)), route});
    }
  } else if (shape < 14) {
    // Found, with no address at all, for a while.
    named.clear();
    w.Schedule(w.now + r.Range(5000, 60000), EventKind::kNewNames, id);
  }
}

// A server's lifetime moves on: one that listens goes (nothing listens,
// or its machine is off), one away listens again. Now and then its name's
// lookups begin to hang for a while, or to answer late.
void ServerLife(World &w, int32_t id, uint64_t generation) {
  Server &s = w.servers[id];
  if (generation != s.lifeGeneration) return;
  ++w.stats.serverLives;
  Random &r = s.random;
  if (s.state == Server::kUp) {
    s.state = r.Chance(600) ? Server::kRefuses : Server::kDrops;
    Log(w, "server %d goes: %s", id,
        s.state == Server::kRefuses ? "nothing listens" : "its machine is off");
    w.Schedule(w.now + r.Skewed(kAwayMinMs, kAwayMaxMs), EventKind::kServerLife, id, s.lifeGeneration);
  } else {
    s.wasOff = s.state == Server::kDrops;
    s.state = Server::kUp;
    s.upSince = w.now;
    Log(w, "server %d listens again", id);
    if (w.servers.size() > 1)
      w.Schedule(w.now + r.Range(kLifeMinMs, kLifeMaxMs), EventKind::kServerLife, id, s.lifeGeneration);
  }
  if (r.Chance(150)) {
    s.lookupsHangUntil = w.now + r.Range(2000, 120000);
    Log(w, "the lookups of %s hang for %" PRIu64 " ms", NameOf(id).c_str(),
        s.lookupsHangUntil - w.now);
  }
  s.lookupsLateMs = r.Chance(150) ? r.Range(200, 5000) : 0;
  if (r.Chance(100)) NewNames(w, id);
}

// A lookup thread whose name's lookups hang now, or come late: its answer
// comes later (true), as the name service gives it then.
bool LookupPutOff(World &w, int32_t thread) {
  const LookupSlot *slot = static_cast<const LookupSlot *>(w.threads[thread].parameter);
  const int32_t id = ServerNamed(w, slot->name);
  if (id < 0) return false;
  const Server &s = w.servers[id];
  if (w.lookupDeferred.size() <= static_cast<size_t>(thread))
    w.lookupDeferred.resize(thread + 1, false);
  uint64_t at = kNever;
  if (s.lookupsHangUntil > w.now) at = s.lookupsHangUntil;
  else if (s.lookupsLateMs > 0 && !w.lookupDeferred[thread]) at = w.now + s.lookupsLateMs;
  if (at == kNever) return false;
  w.lookupDeferred[thread] = true;
  w.Schedule(at, EventKind::kLookupAnswer, thread);
  return true;
}

// A Host as users write it: with one server, one of the forms of it; with
// more, a list of 1 to 8 of them in any order, each a literal of either
// family or the name, now and then with its own port, blanks around the
// commas, now and then an entry that cannot be read. *failBack: now and
// then a user who wants the connection to stay where it is.
std::string AnyHost(World &w, bool *failBack) {
  Random &r = w.settings;
  if (failBack != nullptr) *failBack = true;
  if (w.servers.size() < 2) return kHostForms[r.Below(kHostFormCount)];
  std::vector<int32_t> order;
  for (size_t i = 0; i < w.servers.size(); ++i) order.push_back(static_cast<int32_t>(i));
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[r.Below(i)]);
  const size_t count = r.Range(1, order.size());
  const char *const blanks[] = {"", " ", "  ", "\t"};
  std::string text;
  const size_t unreadableAt = r.Chance(150) ? r.Below(count + 1) : kNever;
  // An entry that cannot be read comes among readable ones (a live edit
  // of a Host with none would keep the one in force, a start take the
  // default: the world writes none such).
  auto add = [&](const std::string &entry) {
    text += (text.empty() ? "" : ",") + std::string(blanks[r.Below(4)]) + entry +
            blanks[r.Below(4)];
  };
  for (size_t i = 0; i <= count; ++i) {
    if (i == unreadableAt)
      add(kUnreadable[r.Below(sizeof kUnreadable / sizeof kUnreadable[0])]);
    if (i == count) break;
    const int32_t s = order[i];
    const bool ownPort = r.Chance(200);
    const std::string port = ":" + std::to_string(kOwnPortBase + s);
    const uint64_t form = r.Below(100);
    std::string entry;
    if (form < 35) {
      entry = (r.Chance(300) ? "127." : "127.0.0.") + std::to_string(s + 1);
      if (ownPort) entry += port;
    } else if (form < 60) {
      const std::string v6 = "::" + std::to_string(s + 1);
      entry = ownPort ? "[" + v6 + "]" + port : r.Chance(500) ? "[" + v6 + "]" : v6;
    } else {
      entry = NameOf(s);
      if (r.Chance(200)) entry[0] = static_cast<char>(toupper(entry[0]));
      if (ownPort) entry += port;
    }
    add(entry);
  }
  if (failBack != nullptr && count > 1) *failBack = !r.Chance(150);
  return text;
}

} // namespace sim
