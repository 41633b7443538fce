// The settings a simulated user writes into the host's file before a
// start: every press key, valid values only (the module's reading of bad
// values has tests of its own), from the world's buttons and remotes. The
// model gets them as the user meant them; the module reads the file.
#include <algorithm>
#include <strings.h>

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
  const uint64_t n = w.random.Range(1, most);
  for (uint64_t i = 0; i < n; ++i) {
    const std::string name = pool[w.random.Below(pool.size())];
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

} // namespace

void WriteSettings(World &w, model::Options &o) {
  o = model::Options();
  w.profile.clear();
  auto put = [&](const std::string &key, const std::string &value) {
    w.profile.push_back({key, value});
  };
  const uint64_t host = w.random.Below(10);
  w.hostText = host < 3 ? "127.0.0.1" : host < 5 ? "::1" : "server.sim";
  if (!w.random.Chance(100)) put("Host", w.hostText);
  else w.hostText = "127.0.0.1";
  put("Port", "8765");
  if (w.random.Chance(500)) {
    o.delay1 = static_cast<int32_t>(w.random.Range(0, 2000));
    put("Delay1", std::to_string(o.delay1));
  }
  if (w.random.Chance(500)) {
    o.delay2 = static_cast<int32_t>(w.random.Range(0, 500));
    put("Delay2", std::to_string(o.delay2));
  }
  if (w.random.Chance(400)) {
    o.newPressFromCount = w.random.Chance(700);
    put("NewPressFromCount", o.newPressFromCount ? "1" : "0");
  }
  if (w.random.Chance(300)) {
    o.remotes = Some(w, std::vector<std::string>(w.remotes.begin(), w.remotes.begin() + 3), 2);
    put("Remotes", Join(o.remotes));
  }
  if (w.random.Chance(300)) {
    for (const std::string &b : Some(w, w.buttons, 3)) o.noRepeat.insert(b);
    put("NoRepeat", Join(std::vector<std::string>(o.noRepeat.begin(), o.noRepeat.end())));
  }
  if (w.random.Chance(300))
    for (const std::string &b : Some(w, w.buttons, 3)) {
      if (w.random.Chance(500)) {
        o.delay1Of[b] = static_cast<int32_t>(w.random.Range(0, 1500));
        put("Delay1." + b, std::to_string(o.delay1Of[b]));
      } else {
        o.delay2Of[b] = static_cast<int32_t>(w.random.Range(0, 400));
        put("Delay2." + b, std::to_string(o.delay2Of[b]));
      }
    }
  if (w.random.Chance(600)) {
    if (w.random.Chance(300)) {
      o.gapFirst = static_cast<uint32_t>(w.random.Range(150, 900));
      put("ReleaseGapFirst", std::to_string(o.gapFirst));
    }
    if (w.random.Chance(300)) {
      o.gap = static_cast<uint32_t>(w.random.Range(150, 600));
      put("ReleaseGap", std::to_string(o.gap));
    }
    if (w.random.Chance(200)) {
      o.longSuffix = "-HELD";
      put("LongSuffix", o.longSuffix);
    }
    if (w.random.Chance(200)) {
      o.releaseSuffix = ".up";
      put("ReleaseSuffix", o.releaseSuffix);
    }
    if (w.random.Chance(700))
      for (const std::string &b : Some(w, w.buttons, 2)) {
        o.longPressOf[b] = static_cast<uint32_t>(w.random.Range(o.gapFirst + 1, 3000));
        put("LongPress." + b, std::to_string(o.longPressOf[b]));
      }
    if (w.random.Chance(700)) {
      for (const std::string &b : Some(w, w.buttons, 3)) o.release.insert(b);
      put("Release", Join(std::vector<std::string>(o.release.begin(), o.release.end())));
    }
  }
  o.host = w.hostText;
  w.longestTimerMs = std::max(kLookupPatienceMs, kLongestLookMs);
  for (const auto &entry : o.longPressOf)
    w.longestTimerMs = std::max<uint64_t>(w.longestTimerMs, entry.second);
  std::string text;
  for (const auto &entry : w.profile) text += " " + entry.first + "=" + entry.second;
  Log(w, "settings:%s", text.c_str());
}

// One key set (an empty value takes it out), in its place when it is there.
void PutKey(World &w, const std::string &key, const std::string &value) {
  for (auto at = w.profile.begin(); at != w.profile.end(); ++at)
    if (strcasecmp(at->first.c_str(), key.c_str()) == 0) {
      if (value.empty()) w.profile.erase(at);
      else at->second = value;
      return;
    }
  if (!value.empty()) w.profile.push_back({key, value});
}

} // namespace sim
