// The event server as the world plays it: per connection, a user pressing
// the buttons of several remotes (taps, double taps, holds that repeat,
// long holds), a server that counts repeats or always sends 0, lines too
// long or not text, floods, silences; and the connection's fault (closed,
// reset, the peer gone without a word, the server restarted).
//
// Map: a line and its bytes; the faults; the script's steps.
#include <inttypes.h>
#include <ctype.h>
#include <stdio.h>

#include "sim_world.h"

namespace sim {

namespace {

// A human remote repeats about every 110 ms once it has waited a moment
// before its first repeat.
const uint64_t kRepeatMinMs = 90, kRepeatMaxMs = 130;
const uint64_t kFirstRepeatMinMs = 150, kFirstRepeatMaxMs = 600;

// A gap of this long since a button's last pass asks for Delay1 again.
const uint64_t kRearmMs = 10000;

// The world's time of a tick the model gives.
uint64_t WorldTime(const World &w, uint64_t tick) {
  return tick - w.tickStart - w.jumped;
}

void Append(World &w, Connection &c, const std::string &text) {
  // Now and then the server writes a line in two parts, a moment apart.
  if (text.size() > 2 && c.tail.empty() && c.random.Chance(60)) {
    const size_t cut = 1 + c.random.Below(text.size() - 1);
    c.bytes.append(text, 0, cut);
    c.tail = text.substr(cut);
    w.Schedule(w.now + c.random.Range(1, 30), EventKind::kServerTail,
               static_cast<int32_t>(&c - w.connections.data()));
  } else if (!c.tail.empty()) {
    c.tail += text; // in order, behind the part still to come
    return;
  } else {
    c.bytes += text;
  }
  if (c.unreadSince == kNever) c.unreadSince = w.now;
  c.lastTraffic = w.now;
  TryComplete(w, c.stream);
}

// A name as a server may spell it: now and then (perMille) in another
// letter case, which is another name (remotes and buttons are exact).
std::string AnyCase(Random &r, const std::string &name, uint32_t perMille) {
  if (!r.Chance(perMille)) return name;
  std::string out = name;
  for (char &c : out)
    if (isalpha(static_cast<unsigned char>(c)) && r.Chance(500)) c ^= 0x20;
  return out;
}

std::string Line(Random &r, const Script &s, const std::string &button,
                 uint32_t count, const std::string &remote) {
  char text[256];
  const uint64_t code = 0x1000 + r.Below(0x100);
  // Servers differ in case, spacing and line ends.
  const char *format = r.Chance(100) ? "%016" PRIX64 "\t%x  %s %s%s\n"
                                            : "%016" PRIx64 " %02x %s %s%s\n";
  snprintf(text, sizeof text, format, code, count, button.c_str(),
           remote.c_str(), s.crlf ? "\r" : "");
  return text;
}

// Bytes that are no event line, or lines that test the reader's edges.
std::string Junk(Random &r) {
  switch (r.Below(5)) {
  case 0: // too long for the buffer
    return std::string(r.Range(4096, 6000), 'A') + "\n";
  case 1: { // not text at all
    std::string bytes;
    const uint64_t n = r.Range(1, 200);
    for (uint64_t i = 0; i < n; ++i) {
      char b = static_cast<char>(r.Below(256));
      bytes += b == '\n' ? '\x7f' : b;
    }
    return bytes + "\n";
  }
  case 2: { // fields of an event line, some left out, blanks of any kind
    const char *const fields[] = {"00000000000010ab", "0", "KEY_OK", "TV"};
    const char *const blanks[] = {" ", "\t", "  ", " \t "};
    std::string line;
    for (const char *field : fields)
      if (!r.Chance(300))
        line += std::string(line.empty() ? "" : blanks[r.Below(4)]) + field;
    return line + (r.Chance(200) ? "\r\n" : "\n");
  }
  case 3: // the longest line that is still taken, or one byte more
    return "0 0 KEY_UP " + std::string(4095 - 11 + r.Below(2), 'R') + "\n";
  default: // a name that is not ASCII
    return "0 0 KEY_\xe9\xff TV\n";
  }
}

} // namespace

void Fault(World &w, int32_t id) {
  Connection &c = w.connections[id];
  ++w.stats.faults;
  const uint64_t roll = c.random.Below(100);
  if (roll < 35) {
    c.end = PeerEnd::kClosed;
    Log(w, "connection %d: the server closes it", id);
  } else if (roll < 60) {
    c.end = PeerEnd::kReset;
    Log(w, "connection %d: reset", id);
  } else if (roll < 80) {
    c.end = PeerEnd::kVanished;
    Log(w, "connection %d: the server vanishes without a word", id);
    w.Schedule(w.now + 1, EventKind::kKeepAliveEnd, id);
  } else {
    c.end = PeerEnd::kClosed;
    const int32_t server = w.streams[c.stream].server;
    Server &s = w.servers[server];
    s.state = Server::kRefuses;
    // Now and then it stays away past the minute of quick attempts.
    const uint64_t down = c.random.Chance(30) ? c.random.Range(61000, 90000)
                                              : c.random.Skewed(200, 8000);
    Log(w, "server %d restarts: away for %" PRIu64 " ms", server, down);
    // Its lifetime goes on from its return.
    w.Schedule(w.now + down, EventKind::kServerLife, server, ++s.lifeGeneration);
    if (c.random.Chance(300)) NewNames(w, server);
  }
  if (c.end != PeerEnd::kVanished && c.unreadSince == kNever)
    c.unreadSince = w.now;
  if (c.end != PeerEnd::kVanished) TimedEditAtClose(w);
  TryComplete(w, c.stream);
}

void BeginScript(World &w, int32_t id) {
  Connection &c = w.connections[id];
  c.random = Random(Random::Key(w.seed, World::kConnections, static_cast<uint64_t>(id)));
  Script &s = c.script;
  s.counts = c.random.Chance(700);
  s.crlf = c.random.Chance(100);
  s.faultAt = w.now + c.random.Range(10000, 170000);
  c.lastTraffic = w.now;
  w.Schedule(w.now + c.random.Range(0, 500), EventKind::kServerStep, id);
}

void ServerStep(World &w, int32_t id) {
  Connection &c = w.connections[id];
  if (!c.live || c.end != PeerEnd::kNone) return;
  Script &s = c.script;
  if (w.now >= s.faultAt) {
    Fault(w, id);
    return;
  }
  // Now and then the fault lands on a press's deadline, or just before it:
  // where the order of two things that happen at once is decided.
  // (The draws come first, whatever the model says: the same world for
  // builds whose posts differ.)
  uint64_t deadline = 0;
  const bool onDeadline = c.random.Chance(15);
  const uint64_t early = c.random.Below(4);
  if (onDeadline && w.model.NextDeadline(&deadline)) {
    const uint64_t at = WorldTime(w, deadline);
    if (at > w.now + early && at - w.now < 5000) {
      w.Schedule(at - early, EventKind::kServerFault, id);
      s.faultAt = kNever;
    }
  }
  if (s.kind == Script::kHold && w.now < s.holdUntil) {
    // Some servers start counting afresh within a hold, or wrap at 256.
    s.count = c.random.Chance(20) ? 0 : (s.count + 1) % 256;
    Append(w, c, Line(c.random, s, s.button, s.counts ? s.count : 0, s.remote));
    uint64_t next = w.now + c.random.Range(kRepeatMinMs, kRepeatMaxMs);
    // Now and then the next repeat comes just on a press's deadline (its
    // gap's end, its long-press time), or a millisecond to either side; or
    // in the millisecond its delay ends, or the one before; or it is the
    // last, so that the press's gap ends on its long-press time.
    uint64_t deadline = 0;
    const uint64_t roll = c.random.Below(1000);
    const uint64_t nudge = c.random.Below(3);
    // A button whose Delay2 is as long as the gap: when this repeat
    // passes, half the time the next one comes as both its delay and its
    // press's gap end.
    const model::Options &o = w.model.options();
    const auto own = o.delay2Of.find(s.button);
    uint64_t delayEnd = 0;
    const bool delayOnGap = own != o.delay2Of.end() &&
                            own->second == static_cast<int32_t>(o.gap) &&
                            w.model.DelayEdge(s.button, &delayEnd) &&
                            WorldTime(w, delayEnd) <= w.now;
    if (delayOnGap && roll < 500) {
      next = w.now + o.gap - nudge % 2;
    } else if (roll < 40 && w.model.NextDeadline(&deadline)) {
      const uint64_t at = WorldTime(w, deadline);
      if (at + 1 > w.now && at - w.now < 2000)
        next = at + 1 - nudge;
    } else if (roll < 90 && w.model.DelayEdge(s.button, &deadline)) {
      const uint64_t at = WorldTime(w, deadline);
      if (at > w.now && at - w.now < 2000) next = at - nudge % 2;
    } else if (roll < 150 && w.model.LongTie(&deadline)) {
      const uint64_t at = WorldTime(w, deadline);
      if (at > w.now && at - w.now < 2000) {
        next = at;
        s.holdUntil = at + 1;
      }
    }
    w.Schedule(next, EventKind::kServerStep, id);
    return;
  }
  if (s.kind == Script::kTrickle && w.now < s.holdUntil) {
    // Distinct names within the post rate: the name store fills.
    char name[32];
    snprintf(name, sizeof name, "NAME_%" PRIu64 "_%" PRIu64, w.seed % 1000,
             s.trickled++);
    Append(w, c, Line(c.random, s, name, 0, s.remote));
    w.Schedule(w.now + c.random.Range(11, 16), EventKind::kServerStep, id);
    return;
  }
  const bool rearm = !s.rearm.empty();
  s.kind = Script::kPause;
  s.button = AnyCase(c.random, w.buttons[c.random.Below(w.buttons.size())], 10);
  s.remote = AnyCase(c.random, w.remotes[c.random.Skewed(0, w.remotes.size() - 1)], 30);
  if (rearm) {
    s.button.swap(s.rearm);
    s.rearm.clear();
    if (!w.model.options().remotes.empty()) s.remote = w.model.options().remotes[0];
  }
  uint64_t pause = c.random.Skewed(30, 1800);
  const uint64_t roll = rearm ? 600 : c.random.Below(1000);
  const uint64_t before = c.random.Below(2);
  std::string last;
  uint64_t lastAt = 0;
  if (!rearm && roll < 6 && w.model.LastPass(&last, &lastAt) &&
      WorldTime(w, lastAt + kRearmMs) > w.now + 1) {
    // The button last passed, held again 10 s after it passed (or a
    // millisecond before): whether its repeats wait Delay1 again.
    s.rearm = last;
    pause = WorldTime(w, lastAt + kRearmMs) - w.now - before;
  } else if (roll < 600) {
    // A tap, now and then a second one soon after (a double tap).
    ++w.stats.presses;
    Append(w, c, Line(c.random, s, s.button, 0, s.remote));
    if (c.random.Chance(250)) pause = c.random.Range(80, 400);
  } else if (roll < 900) {
    // A hold, short or long.
    ++w.stats.presses;
    s.kind = Script::kHold;
    s.count = 0;
    const uint64_t length = c.random.Chance(250) ? c.random.Range(1000, 6000)
                                                 : c.random.Range(150, 1500);
    s.holdUntil = w.now + length;
    Append(w, c, Line(c.random, s, s.button, 0, s.remote));
    pause = c.random.Range(kFirstRepeatMinMs, kFirstRepeatMaxMs);
  } else if (roll < 950) {
    Append(w, c, Junk(c.random));
  } else if (roll < 952) {
    // A flood of equal or of distinct names, at once.
    ++w.stats.floods;
    const bool distinct = c.random.Chance(500);
    const uint64_t n = c.random.Range(300, 3000);
    std::string bytes;
    char name[32];
    for (uint64_t i = 0; i < n; ++i) {
      snprintf(name, sizeof name, "FLOOD_%" PRIu64,
               distinct ? w.stats.floods * 4000 + i : 0);
      bytes += Line(c.random, s, name, 0, s.remote);
    }
    Log(w, "connection %d: a flood of %" PRIu64 " %s names", id, n,
        distinct ? "distinct" : "equal");
    Append(w, c, bytes);
  } else if (roll < 954) {
    ++w.stats.floods;
    s.kind = Script::kTrickle;
    s.holdUntil = w.now + c.random.Range(10000, 40000);
    Log(w, "connection %d: a trickle of distinct names", id);
  } else if (roll < 965) {
    pause = c.random.Range(5000, 30000); // silence
  } else {
    ++w.stats.presses; // a tap of another remote
    Append(w, c, Line(c.random, s, s.button, 0, w.remotes[c.random.Below(w.remotes.size())]));
  }
  w.Schedule(w.now + pause, EventKind::kServerStep, id);
}

} // namespace sim
