// rc-replay: shows, line by line, what the module would make of a remote's
// events with given settings: pass or drop, and why. With hold keys it
// also shows the names that presses post at their deadlines and ends, and
// a line for each press of a hold button. It reads a recording, the event
// server tool's log, or a live server connection, and ends with a summary,
// among it the presses that the time rule swallowed and the repeat count
// rule (NewPressFromCount=1) passes, and the gaps of the recording.
//
// Map: options; the settings, loaded as the module loads them; the judge,
// which runs the settings as given beside two shadows (the count rule off
// and on); the printout per line; the items in time order, the press
// deadlines met between them; the summary.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "presses/event_line.h"
#include "presses/held_press.h"
#include "presses/press_rules.h"
#include "presses/dispatch.h"
#include "replay.h"
#include "settings/global_settings.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace {

// Room for one key's value in words (a list of buttons at the most).
const size_t kPrintedValueSize = 1024;

const char kUsage[] =
    "usage: rc-replay [--delay1 MS] [--delay2 MS] [--ini FILE] [--set KEY=VALUE]...\n"
    "                 [--remote NAME] [--gaps] [FILE | --connect HOST:PORT [--seconds N]]\n"
    "  FILE (stdin without it) holds lines of \"<ms> <code> <repeat> <button>\n"
    "  <remote>\" ('#' starts a comment), or the event server tool's output.\n"
    "  --ini FILE        take the [QuorvelClient] section of FILE\n"
    "  --set KEY=VALUE   a settings key, as in the INI file (NewPressFromCount,\n"
    "                    Remotes, NoRepeat, Delay1.<button>, LongPress.<button>,\n"
    "                    Release, ReleaseGapFirst, ...); repeatable\n"
    "  --gaps            the recording's gaps in the summary (with hold keys\n"
    "                    always)\n"
    "  --remote NAME     the remote of the server's log lines (QuorvelRemote)\n"
    "  --connect H:P     read a live server; --seconds N ends it after N s\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

bool ParseCount(const char *text, uint32_t *value) {
  char *end = nullptr;
  const unsigned long v = strtoul(text, &end, 10);
  if (end == text || *end != '\0') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// The module's path as given, and two shadows that differ from it only in
// NewPressFromCount, for the summary.
struct Judge {
  RcClient *client;
  ButtonOutput *output;
  NameStore names;
  ConnectionPresses connection;
  PressOptions timeOnly, countRule;
  RepeatFilterState timeState, countState;
  ConnectionPresses timeConnection, countConnection;
  uint32_t lastPassAt;
  bool anyPassed;
  PressWatch watch;
  GapTable gaps;
};

struct Totals {
  uint32_t events, passed, skipped, swallowedPresses;
  uint32_t byVerdict[kVerdictCount];
};

// A connection that ends, or gives way to a new one, ends its press; the
// next one starts with nothing seen.
void EndConnection(Judge &judge, uint32_t time) {
  WatchConnectionEnd(judge.watch, time);
  GapConnectionEnd(judge.gaps);
  judge.connection = ConnectionPresses();
  judge.timeConnection = ConnectionPresses();
  judge.countConnection = ConnectionPresses();
}

void JudgeLine(Judge &judge, Totals &totals, const Item &item) {
  EventLine line;
  if (!ParseEventLine(item.line.data(), static_cast<uint32_t>(item.line.size()),
                      &line)) {
    ++totals.skipped;
    printf("%8u ms  (not an event line, skipped)\n", item.time);
    return;
  }
  ++totals.events;
  SetReplayNow(item.time);
  GapLine(judge.gaps, judge.client->settings.press, line, item.time);
  const FilterVerdict verdict =
      WatchDispatch(judge.watch, line, PlatTickCount()).verdict;
  if (verdict == kDropHeldForLength) {
    // The module's time rule never sees a long-press button's line, so
    // neither do the shadows; its repeat count still shows that the server
    // counts.
    if (line.repeatCount > 0)
      judge.timeConnection.countSeen = judge.countConnection.countSeen = true;
  } else {
    const int32_t delay1 = judge.client->settings.delay1;
    const int32_t delay2 = judge.client->settings.delay2;
    const FilterVerdict byTime =
        JudgeEvent(judge.timeState, judge.timeConnection, judge.timeOnly, line,
                   item.time, delay1, delay2);
    const FilterVerdict byCount =
        JudgeEvent(judge.countState, judge.countConnection, judge.countRule,
                   line, item.time, delay1, delay2);
    if (line.repeatCount == 0 && !IsPass(byTime) && IsPass(byCount))
      ++totals.swallowedPresses;
  }
  ++totals.byVerdict[verdict];
  // The remote without the CR of a CR LF line, so the columns stay.
  int remoteLength = static_cast<int>(line.remoteLength);
  if (remoteLength > 0 && line.remote[remoteLength - 1] == '\r') --remoteLength;
  printf("%8u ms  %-16.*s %02x %-12.*s ", item.time,
         static_cast<int>(line.buttonLength), line.button, line.repeatCount,
         remoteLength, line.remote);
  if (IsPass(verdict)) {
    ++totals.passed;
    if (judge.anyPassed)
      printf("pass  %s (+%u ms)\n", VerdictText(verdict),
             item.time - judge.lastPassAt);
    else
      printf("pass  %s\n", VerdictText(verdict));
    judge.lastPassAt = item.time;
    judge.anyPassed = true;
  } else {
    printf("drop  %s\n", VerdictText(verdict));
  }
}

// The settings judged with, from the table of keys: the time rule's two
// delays always, every other key where it is not at its default.
void PrintSettings(const RcClient *client) {
  static Settings defaults;
  SetDefaultSettings(&defaults);
  for (uint32_t i = 0; i < kSettingsKeyCount; ++i) {
    const SettingsKey &row = kSettingsKeys[i];
    char now[kPrintedValueSize], before[kPrintedValueSize];
    row.show(client->settings, now, sizeof now);
    row.show(defaults, before, sizeof before);
    if (row.takes != kTakesNextEvent && strcmp(now, before) == 0) continue;
    printf("%s%s: %s\n", row.name, row.perButton ? "<button>" : "", now);
  }
  const SettingsNotes &notes = client->settings.notes;
  for (uint32_t i = 0; i < notes.count; ++i)
    printf("ignored: %s\n", notes.text[i]);
  if (notes.lost != 0) printf("ignored: %u more values\n", notes.lost);
}

// "1 line", "2 lines": a count with its noun.
std::string Count(uint32_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void PrintSummary(Judge &judge, const Totals &t, bool gaps) {
  const PressOptions &press = judge.client->settings.press;
  const PressWatch &watch = judge.watch;
  printf("%s, %u passed to the host, %u dropped, %s skipped\n",
         Count(t.events, "event", "events").c_str(), t.passed,
         t.events - t.passed, Count(t.skipped, "line", "lines").c_str());
  if (press.holdCount != 0)
    printf("%s of hold buttons, which posted %u names beside the "
           "passes: %u short, %u long, %u releases\n",
           Count(watch.presses, "press", "presses").c_str(),
           watch.shorts + watch.longs + watch.releases, watch.shorts,
           watch.longs, watch.releases);
  for (uint32_t v = kDropTooSoonAfterPress; v < kVerdictCount; ++v)
    if (t.byVerdict[v] != 0)
      printf("  dropped: %u %s\n", t.byVerdict[v],
             VerdictText(static_cast<FilterVerdict>(v)));
  if (press.newPressFromCount)
    printf("%s (repeat count 0) dropped by the time rule %s "
           "(NewPressFromCount is on)\n",
           Count(t.swallowedPresses, "press", "presses").c_str(),
           t.swallowedPresses == 1 ? "was passed as a new press"
                                   : "were passed as new presses");
  else
    printf("%s (repeat count 0) dropped by the time rule would pass "
           "with NewPressFromCount=1\n",
           Count(t.swallowedPresses, "press", "presses").c_str());
  if (gaps || press.holdCount != 0) PrintGaps(judge.gaps, press);
}

} // namespace

int main(int argc, char **argv) {
  const char *path = nullptr, *connectTo = nullptr;
  std::string remote = "QuorvelRemote";
  uint32_t seconds = 0;
  bool gaps = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((option == "--delay1" || option == "--delay2") && hasValue) {
      SetReplayKey(option == "--delay1" ? "Delay1" : "Delay2", argv[++i]);
    } else if (option == "--set" && hasValue) {
      const std::string pair = argv[++i];
      const size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) return Usage();
      SetReplayKey(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (option == "--ini" && hasValue) {
      if (!ReadReplayIni(argv[++i])) {
        fprintf(stderr, "rc-replay: cannot read %s\n", argv[i]);
        return 1;
      }
    } else if (option == "--gaps") {
      gaps = true;
    } else if (option == "--remote" && hasValue) {
      remote = argv[++i];
    } else if (option == "--connect" && hasValue) {
      connectTo = argv[++i];
    } else if (option == "--seconds" && hasValue) {
      if (!ParseCount(argv[++i], &seconds)) return Usage();
    } else if (option[0] == '-' && option.size() > 1) {
      return Usage();
    } else if (path == nullptr && connectTo == nullptr) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path != nullptr && connectTo != nullptr) return Usage();

  static Judge judge; // large: kept off the stack
  judge.client = CreateClient();
  judge.output = new ButtonOutput(); // as in a newly loaded module
  static char nameText[kNameStoreBytes];
  NameStoreOver(judge.names, nameText);
  judge.output->names = &judge.names;
  LoadSettings(&judge.client->settings, u"rc-replay");
  // The servers as a start chooses them, for the print of Host.
  ChooseServer(&judge.client->settings);
  // As a start does: the names the hold rules post are kept first.
  const uint32_t lost = KeepHoldNames(judge.names, judge.client->settings.press);
  if (lost != 0) printf("no room for %u names of the hold keys\n", lost);
  judge.watch.output = judge.output;
  judge.watch.client = judge.client;
  judge.watch.connection = &judge.connection;
  judge.timeOnly = judge.client->settings.press;
  judge.timeOnly.newPressFromCount = false;
  judge.countRule = judge.client->settings.press;
  judge.countRule.newPressFromCount = true;
  PrintSettings(judge.client);

  FILE *in = stdin;
  StatusSource live;
  if (connectTo != nullptr) {
    if (!live.Open(connectTo, seconds)) return 1;
  } else if (path != nullptr && (in = fopen(path, "r")) == nullptr) {
    fprintf(stderr, "rc-replay: cannot open %s\n", path);
    return 1;
  }
  TextSource text(in, remote);
  Totals totals = {};
  for (;;) {
    const Item item = connectTo != nullptr ? live.Next() : text.Next();
    // Time passes up to the item: the presses' deadlines before it first.
    MeetDeadlines(judge.watch, item.time, item.kind == kItemEnd);
    if (item.kind == kItemEnd) break;
    if (item.kind == kItemEvent) JudgeLine(judge, totals, item);
    else EndConnection(judge, item.time);
    fflush(stdout);
  }
  PrintSummary(judge, totals, gaps);
  if (in != stdin) fclose(in);
  DestroyClient(judge.client);
  delete judge.output;
  return text.badLines == 0 ? 0 : 1;
}
