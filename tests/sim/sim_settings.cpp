// The settings a simulated user writes into the host's file before a
// start: every press key, from the world's buttons and remotes, now and
// then a bad value, and in the section's own syntax as users' files have
// it. The model gets them as the user meant them; the module reads the
// file.
#include <ctype.h>
#include <strings.h>

#include <algorithm>

#include "sim_world.h"

namespace sim {

namespace {

// The longest a worker may wait: the lookup's patience, unless a press
// time is longer.
const uint64_t kLookupPatienceMs = 30000;
// A quiet connection's look at the host's window grows to every 5 minutes.
const uint64_t kLongestLookMs = 300000;

std::string Join(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// One to most names of the pool, each once.
std::vector<std::string> Some(World &w, const std::vector<std::string> &pool,
                              uint64_t most) {
  std::vector<std::string> out;
  const uint64_t n = w.settings.Range(1, most);
  for (uint64_t i = 0; i < n; ++i) {
    const std::string name = pool[w.settings.Below(pool.size())];
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

// A key as users write it: now and then in another letter case (a
// per-button key's prefix only: its button is a name, exact).
std::string AnyCase(World &w, const std::string &key) {
  if (!w.settings.Chance(150)) return key;
  std::string out = key;
  const size_t dot = key.find('.');
  for (size_t i = 0; i < key.size() && i < dot; ++i)
    if (w.settings.Chance(500)) out[i] ^= 0x20 * (isalpha(static_cast<unsigned char>(out[i])) != 0);
  return out;
}

// A delay as users write it: mostly from lo to hi, now and then a
// negative one (its repeats never pass) or, where asked, a bad one (at a
// start it means the default, in a live change the value in force stays:
// *value keeps what it had).
std::string AnyDelay(World &w, int32_t *value, int64_t lo, int64_t hi,
                     bool mayBeBad) {
  const uint64_t roll = w.settings.Below(100);
  if (roll < 4 && mayBeBad) return roll < 2 ? "soon" : "4294967296";
  if (roll < 8) *value = -static_cast<int32_t>(w.settings.Range(1, 1000));
  else *value = static_cast<int32_t>(w.settings.Range(lo, hi));
  return std::to_string(*value);
}

// A line of the section as the file holds it.
std::string LineText(const std::pair<std::string, std::string> &entry) {
  return entry.second == kWholeLine ? entry.first : entry.first + "=" + entry.second;
}

// The blanks README says are dropped around "=" and the value.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string &text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// A few blanks, or none, as users leave them around names and values.
std::string SomeBlanks(World &w) {
  const char *const blanks[] = {"", " ", "  ", "\t", " \t"};
  return blanks[w.settings.Below(sizeof blanks / sizeof blanks[0])];
}

// The lines users add that say nothing to the module: comments (";", also
// a key commented out; "#" is no comment, but as a key it names none of
// the module's), blank lines, a key and value written without "=", and
// now and then a very long line.
std::string SomeLineThatSaysNothing(World &w) {
  const char *const lines[] = {"; the remote in the living room",
                               ";Delay1=5",
                               "  ; Port=1",
                               "# Delay2=3",
                               "#Port=1",
                               "",
                               "   ",
                               "\t",
                               "Delay1 5",
                               "ReleaseGap 1"};
  const size_t count = sizeof lines / sizeof lines[0];
  if (w.settings.Chance(30))
    return (w.settings.Chance(500) ? "; " : "Note=") +
           std::string(w.settings.Range(1000, 9000), 'x');
  return lines[w.settings.Below(count)];
}

// The section as users' files have it: the keys' lines dressed in blanks
// and quotes, lines that say nothing put between them, and now and then a
// key's name alone after its line (the first line counts). The lines'
// meaning stays what the model was given.
void DressSection(World &w) {
  std::vector<std::pair<std::string, std::string>> dressed;
  const bool dress = w.settings.Chance(300);
  for (const auto &entry : w.profile) {
    if (dress && w.settings.Chance(100))
      dressed.push_back({SomeLineThatSaysNothing(w), kWholeLine});
    std::string key = entry.first, value = entry.second;
    // A long value stays without quotes: where a value is read only in
    // part, its closing quote may fall past the cut, which has rules of its
    // own.
    if (dress && w.settings.Chance(200) && value.size() < 100) {
      const std::string quote = w.settings.Chance(500) ? "\"" : "'";
      value = quote + value + quote;
    }
    if (dress && w.settings.Chance(300)) {
      key = SomeBlanks(w) + key + SomeBlanks(w);
      value = SomeBlanks(w) + value;
    }
    if (dress && w.settings.Chance(300)) value += SomeBlanks(w);
    dressed.push_back({key, value});
    if (dress && w.settings.Chance(30)) dressed.push_back({entry.first, kWholeLine});
  }
  if (dress && w.settings.Chance(300))
    dressed.push_back({SomeLineThatSaysNothing(w), kWholeLine});
  w.profile.swap(dressed);
}

} // namespace

const std::string kWholeLine(1, '\0');

bool LineOf(const std::pair<std::string, std::string> &entry, std::string *key,
            std::string *value, bool *hasValue) {
  const std::string text = Trimmed(LineText(entry));
  if (text.empty() || text[0] == ';') return false;
  const size_t equals = text.find('=');
  *hasValue = equals != std::string::npos;
  *key = Trimmed(text.substr(0, equals));
  *value = *hasValue ? Trimmed(text.substr(equals + 1)) : std::string();
  const char quote = value->empty() ? '\0' : (*value)[0];
  if (value->size() >= 2 && (quote == '"' || quote == '\'') &&
      value->back() == quote)
    *value = value->substr(1, value->size() - 2);
  return true;
}

bool ProfileValueOf(const World &w, const char *key, std::string *value) {
  std::string name;
  bool hasValue = false;
  for (const auto &entry : w.profile)
    if (LineOf(entry, &name, value, &hasValue) &&
        strcasecmp(name.c_str(), key) == 0)
      return hasValue;
  return false;
}

std::string SectionText(const World &w) {
  std::string text;
  for (const auto &entry : w.profile)
    text += LineText(entry) + '\0';
  return text;
}

// The forms of Host users write for a world of one server: literals of
// both families, in more than one spelling, and a name in any letter case
// (which is the same server). With more servers, lists (sim_servers.cpp).
const char *const kHostForms[] = {"127.0.0.1", "127.1", "::1", "[::1]",
                                  "server.sim", "Server.SIM"};
const size_t kHostFormCount = sizeof kHostForms / sizeof kHostForms[0];

// The servers a Host and Port choose, whatever the spelling: their
// entries in order, as the module tells them apart.
std::string ServerOf(const model::Options &o) {
  std::string key;
  for (const EntryKey &e : EntriesOf(o))
    key += std::to_string(e.form) + ":" + std::to_string(e.server) + ":" +
           std::to_string(e.port) + ",";
  return key;
}

void WriteSettings(World &w, model::Options &o) {
  o = model::Options();
  w.profile.clear();
  auto put = [&](const std::string &key, const std::string &value) {
    w.profile.push_back({AnyCase(w, key), value});
  };
  bool failBack = true;
  w.hostText = AnyHost(w, &failBack);
  if (!w.settings.Chance(100)) put("Host", w.hostText);
  else w.hostText = "127.0.0.1";
  // FailBack counts from the next start.
  if (!failBack) put("FailBack", "0");
  w.fileFailBack = failBack;
  // The port: mostly the default, written or not; another one; or one out
  // of range or not a number, which means the default at a start.
  const uint64_t port = w.settings.Below(100);
  if (port < 60) put("Port", "8765");
  else if (port < 80) put("Port", std::to_string(o.port = 9000));
  else if (port < 88) put("Port", port < 84 ? "0" : "12ab"), o.bad.insert("Port");
  for (const char *key : {"Delay1", "Delay2"}) {
    if (!w.settings.Chance(500)) continue;
    int32_t *field = key[5] == '1' ? &o.delay1 : &o.delay2;
    const int32_t before = *field;
    const std::string text = AnyDelay(w, field, 0, key[5] == '1' ? 2000 : 500, true);
    put(key, text);
    if (*field == before && text != std::to_string(before)) o.bad.insert(key);
  }
  if (w.settings.Chance(400)) {
    o.newPressFromCount = w.settings.Chance(700);
    put("NewPressFromCount", o.newPressFromCount ? "1" : "0");
  }
  if (w.settings.Chance(300)) {
    o.remotes = Some(w, std::vector<std::string>(w.remotes.begin(), w.remotes.begin() + 3), 2);
    put("Remotes", Join(o.remotes));
  }
  if (w.settings.Chance(300)) {
    for (const std::string &b : Some(w, w.buttons, 3)) o.noRepeat.insert(b);
    put("NoRepeat", Join(std::vector<std::string>(o.noRepeat.begin(), o.noRepeat.end())));
  }
  if (w.settings.Chance(300))
    for (const std::string &b : Some(w, w.buttons, 3)) {
      if (w.settings.Chance(500)) {
        int32_t delay = 0;
        const std::string text = AnyDelay(w, &delay, 0, 1500, false);
        put("Delay1." + b, text);
        o.delay1Of[b] = delay;
      } else {
        int32_t delay = 0;
        const std::string text = AnyDelay(w, &delay, 0, 400, false);
        put("Delay2." + b, text);
        o.delay2Of[b] = delay;
      }
    }
  if (w.settings.Chance(600)) {
    if (w.settings.Chance(300)) {
      o.gapFirst = static_cast<uint32_t>(w.settings.Range(150, 900));
      put("ReleaseGapFirst", std::to_string(o.gapFirst));
    }
    if (w.settings.Chance(300)) {
      o.gap = static_cast<uint32_t>(w.settings.Range(150, 600));
      put("ReleaseGap", std::to_string(o.gap));
    }
    if (w.settings.Chance(200)) {
      o.longSuffix = "-HELD";
      put("LongSuffix", o.longSuffix);
    }
    if (w.settings.Chance(200)) {
      o.releaseSuffix = ".up";
      put("ReleaseSuffix", o.releaseSuffix);
    }
    if (w.settings.Chance(700))
      for (const std::string &b : Some(w, w.buttons, 2)) {
        o.longPressOf[b] = static_cast<uint32_t>(w.settings.Range(o.gapFirst + 1, 3000));
        put("LongPress." + b, std::to_string(o.longPressOf[b]));
      }
    if (w.settings.Chance(700)) {
      for (const std::string &b : Some(w, w.buttons, 3)) o.release.insert(b);
      put("Release", Join(std::vector<std::string>(o.release.begin(), o.release.end())));
    }
    // Now and then a hold button's Delay2 equal to the gap: a repeat at its
    // delay's end comes in the very millisecond its press's gap ends.
    std::vector<std::string> held(o.release.begin(), o.release.end());
    for (const auto &entry : o.longPressOf) held.push_back(entry.first);
    if (w.settings.Chance(300) && !held.empty()) {
      const std::string &b = held[w.settings.Below(held.size())];
      o.delay2Of[b] = static_cast<int32_t>(o.gap);
      PutKey(w, "Delay2." + b, std::to_string(o.gap));
    }
  }
  // Now and then a global key twice: the first one counts.
  if (w.settings.Chance(50) && !w.profile.empty()) {
    const char *const twice[] = {"Delay1", "Delay2", "ReleaseGap", "Port"};
    const char *key = twice[w.settings.Below(4)];
    for (const auto &entry : w.profile)
      if (strcasecmp(entry.first.c_str(), key) == 0) {
        w.profile.push_back({key, "7"});
        break;
      }
  }
  DressSection(w);
  o.host = w.hostText;
  w.longestTimerMs = std::max(kLookupPatienceMs, kLongestLookMs);
  for (const auto &entry : o.longPressOf)
    w.longestTimerMs = std::max<uint64_t>(w.longestTimerMs, entry.second);
  std::string text;
  for (const auto &entry : w.profile) {
    const std::string line = LineText(entry);
    text += " [" + (line.size() > 80 ? std::to_string(line.size()) + " bytes" : line) + "]";
  }
  Log(w, "settings:%s", text.c_str());
}

// One key set (an empty value takes it out, and a second line of it too),
// in its place when it is there; its lines without "=" go.
void PutKey(World &w, const std::string &key, const std::string &value) {
  std::string name, text;
  bool hasValue = false;
  for (size_t i = 0; i < w.profile.size(); ++i) {
    if (!LineOf(w.profile[i], &name, &text, &hasValue) ||
        strcasecmp(name.c_str(), key.c_str()) != 0)
      continue;
    if (hasValue && !value.empty()) {
      w.profile[i].second = value;
      return;
    }
    w.profile.erase(w.profile.begin() + static_cast<ptrdiff_t>(i--));
  }
  if (!value.empty()) w.profile.push_back({key, value});
}

// The profile API writes over the key's first line, or adds one; an empty
// value stays a line of its own ("Key=").
void WriteKey(World &w, const std::string &key, const std::string &value) {
  std::string name, text;
  bool hasValue = false;
  for (auto &entry : w.profile)
    if (LineOf(entry, &name, &text, &hasValue) &&
        strcasecmp(name.c_str(), key.c_str()) == 0) {
      entry = {key, value};
      return;
    }
  w.profile.push_back({key, value});
}

} // namespace sim
