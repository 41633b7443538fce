// The gaps of a recording, per button and over all buttons: a press's
// length, the gap from its first line to its first repeat, and the gaps
// between its repeats, with their median and maximum, beside the gaps that
// are in force. A press's first repeat often comes later than the next
// ones, which is why the two gaps are kept apart.
//
// Map: a connection's lines cut into presses; the figures; a line, the
// connection's end; the table.
#include <algorithm>

#include "presses/press_rules.h"
#include "presses/repeat_filter.h"
#include "replay.h"

namespace {

const uint32_t kMsPerSecond = 1000;

// The connection's lines, cut into presses, into the table.
void TakeConnection(GapTable &table) {
  const std::vector<GapLineSeen> &lines = table.connection;
  for (size_t first = 0; first < lines.size();) {
    ButtonGaps &gaps = table.buttons[lines[first].button];
    size_t last = first;
    while (last + 1 < lines.size()) {
      const GapLineSeen &next = lines[last + 1];
      const uint32_t gap = next.time - lines[last].time;
      if (next.button != lines[first].button || gap >= kRearmGapMs ||
          (table.countSeen && next.newByCount))
        break;
      (last == first ? gaps.firstRepeat : gaps.repeat).push_back(gap);
      ++last;
    }
    gaps.lengths.push_back(lines[last].time - lines[first].time);
    first = last + 1;
  }
  table.connection.clear();
  table.countSeen = false;
}

// "median/max", or "-" for none.
std::string MedianMax(std::vector<uint32_t> values) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  // The lower middle of an even count: a gap that was in the recording.
  return std::to_string(values[(values.size() - 1) / 2]) + "/" +
         std::to_string(values.back());
}

std::string Counted(const std::vector<uint32_t> &values) {
  return MedianMax(values) + " (" + std::to_string(values.size()) + ")";
}

uint32_t Above(const std::vector<uint32_t> &values, uint32_t bound) {
  uint32_t n = 0;
  for (uint32_t v : values) n += v >= bound ? 1 : 0;
  return n;
}

void Append(std::vector<uint32_t> &to, const std::vector<uint32_t> &from) {
  to.insert(to.end(), from.begin(), from.end());
}

void PrintRow(const std::string &name, const ButtonGaps &gaps) {
  printf("  %-16s %7zu  %-13s %-17s %s\n", name.c_str(), gaps.lengths.size(),
         MedianMax(gaps.lengths).c_str(), Counted(gaps.firstRepeat).c_str(),
         Counted(gaps.repeat).c_str());
}

} // namespace

void GapLine(GapTable &table, const PressOptions &press, const EventLine &line,
             uint32_t time) {
  // Any line shows that the server counts, whichever remote it is from.
  if (line.repeatCount > 0) table.countSeen = true;
  if (press.remoteCount != 0 &&
      !RemoteHeard(press, line.remote, line.remoteLength))
    return;
  table.connection.push_back({std::string(line.button, line.buttonLength),
                              time, line.repeatCount == 0});
}

void GapConnectionEnd(GapTable &table) { TakeConnection(table); }

void PrintGaps(GapTable &table, const PressOptions &press) {
  TakeConnection(table);
  printf("gaps, ms (a press: one button's lines until another button's, a "
         "repeat count 0 when the server counts, or %u s without a line):\n",
         kRearmGapMs / kMsPerSecond);
  printf("  %-16s %7s  %-13s %-17s %s\n", "button", "presses", "length",
         "to first repeat", "repeat to repeat");
  printf("  %-16s %7s  %-13s %-17s %s\n", "", "", "median/max",
         "median/max (n)", "median/max (n)");
  ButtonGaps all;
  for (const auto &entry : table.buttons) {
    PrintRow(entry.first, entry.second);
    Append(all.lengths, entry.second.lengths);
    Append(all.firstRepeat, entry.second.firstRepeat);
    Append(all.repeat, entry.second.repeat);
  }
  if (table.buttons.size() > 1) PrintRow("all buttons", all);
  // A gap as long as the one in force ends the press there, and the next
  // line begins another.
  printf("  with ReleaseGapFirst %u ms and ReleaseGap %u ms, %u first repeats "
         "and %u repeats come as late or later: each would end its press\n",
         press.releaseGapFirstMs, press.releaseGapMs,
         Above(all.firstRepeat, press.releaseGapFirstMs),
         Above(all.repeat, press.releaseGapMs));
  for (uint32_t i = 0; i < press.ruleCount; ++i) {
    const ButtonRule &rule = press.rules[i];
    if (!rule.hasLong) continue;
    const std::string name(rule.name.text, rule.name.length);
    const auto found = table.buttons.find(name);
    const std::vector<uint32_t> none;
    const std::vector<uint32_t> &lengths =
        found != table.buttons.end() ? found->second.lengths : none;
    printf("  LongPress.%s=%u: %u of %zu presses have lines for that long "
           "or longer\n", name.c_str(), rule.longMs,
           Above(lengths, rule.longMs), lengths.size());
  }
}
