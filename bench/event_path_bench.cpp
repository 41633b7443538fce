// Lines per second through the reader and the repeat filter, beside a bare
// line split over the same receives in the same run. Prints the ratio of
// the two costs; the goal is under 3x. The same path with every press
// option on is held to within 10 % of the path without them.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "event_format.h"
#include "client/client_sizes.h"
#include "connection/press_delivery.h"
#include "presses/line_reader.h"
#include "settings/hold_settings.h"
#include "platform/platform.h"

namespace {

const int kLinesPerStream = 20000;
std::string gStream;
size_t gAt = 0;
uint32_t gNow = 0;
uint64_t gPosts = 0;

// A held volume button interleaved with taps, as a server would send it.
void MakeStream() {
  const char *names[] = {"KEY_VOLUMEUP", "KEY_VOLUMEUP", "KEY_VOLUMEUP",
                         "KEY_OK", "KEY_VOLUMEUP", "KEY_DOWN"};
  for (int i = 0; i < kLinesPerStream; ++i)
    gStream += FormatEventLine(names[i % 6], i % 7, "lirc-remote");
}

// Hands out the stream in receives of up to 1400 bytes (a loopback TCP
// segment's worth), then reports the connection closed.
int32_t Receive(char *buffer, int32_t capacity) {
  const size_t left = gStream.size() - gAt;
  size_t n = left < 1400 ? left : 1400;
  if (n > static_cast<size_t>(capacity)) n = capacity;
  memcpy(buffer, gStream.data() + gAt, n);
  gAt += n;
  return static_cast<int32_t>(n);
}

// The baseline: the same receives into a buffer of the module's size and
// the same cutting at line feeds, with the partial line kept at the start
// of the buffer; nothing else per line.
void BareSplit(char *buffer) {
  int32_t held = 0;
  for (;;) {
    const int32_t got = Receive(buffer + held, kReceiveBufferSize - held);
    if (got <= 0) break;
    held += got;
    int32_t start = 0;
    for (;;) {
      const char *feed =
          static_cast<const char *>(memchr(buffer + start, '\n', held - start));
      if (feed == nullptr) break;
      benchmark::DoNotOptimize(feed);
      start = static_cast<int32_t>(feed - buffer) + 1;
    }
    held -= start;
    memmove(buffer, buffer + start, held);
  }
}

void BM_BareLineSplit(benchmark::State &state) {
  static char buffer[kReceiveBufferSize];
  for (auto _ : state) {
    gAt = 0;
    BareSplit(buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerStream);
}

// The whole stream through the module's reader and filter, once per
// iteration, as one connection: the same receives, each handed to the
// reader as the worker hands them.
void ReadStreams(benchmark::State &state, RcClient *client,
                 ButtonOutput *output) {
  LineReader reader;
  for (auto _ : state) {
    gAt = 0;
    ReaderBegin(reader, client->receiveBuffers[0]);
    for (;;) {
      int32_t capacity = 0;
      char *space = ReaderSpace(reader, &capacity);
      const int32_t got = Receive(space, capacity);
      if (got <= 0) break;
      DeliverReaderTake(reader, *client, *output, got, PlatTickCount());
    }
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerStream);
}

void BM_ReaderAndFilter(benchmark::State &state) {
  RcClient *client = CreateClient();
  ButtonOutput *output = new ButtonOutput();
  static NameStore names; // large: kept off the stack
  static char nameText[kNameStoreBytes];
  NameStoreOver(names, nameText);
  output->names = &names;
  client->settings.delay1 = 1000;
  client->settings.delay2 = 200;
  ReadStreams(state, client, output);
  state.counters["posts/line"] =
      static_cast<double>(gPosts) / (state.iterations() * kLinesPerStream);
  DestroyClient(client);
  delete output;
}

// The same stream with every press option on: the count rule, a remote
// list that holds the stream's remote last, no-repeat buttons, delays of
// their own for the held button among others, a long press and a release.
// A few buttons of the stream pass the remote and no-repeat checks as they
// would for a user.
void BM_ReaderAndFilterAllOptions(benchmark::State &state) {
  RcClient *client = CreateClient();
  ButtonOutput *output = new ButtonOutput();
  static NameStore names; // large: kept off the stack
  static char nameText[kNameStoreBytes];
  NameStoreOver(names, nameText);
  output->names = &names;
  client->settings.delay1 = 1000;
  client->settings.delay2 = 200;
  PressOptions &press = client->settings.press;
  press.newPressFromCount = true;
  const char *remotes[] = {"TV", "Hifi", "lirc-remote"};
  for (const char *name : remotes) {
    SetOptionName(press.remotes[press.remoteCount++], name,
                  static_cast<uint32_t>(strlen(name)));
  }
  struct Rule {
    const char *name;
    bool noRepeat;
    int32_t delay1, delay2; // 0: none of its own
  } rules[] = {{"KEY_POWER", true, 0, 0},       {"KEY_OK", true, 0, 0},
               {"KEY_MUTE", true, 0, 0},        {"KEY_HOME", true, 0, 0},
               {"KEY_VOLUMEDOWN", false, 300, 80},
               {"KEY_CHANNELUP", false, 500, 150},
               {"KEY_VOLUMEUP", false, 300, 80}};
  for (const Rule &r : rules) {
    ButtonRule &rule =
        *AddButtonRule(press, r.name, static_cast<uint32_t>(strlen(r.name)));
    rule.noRepeat = r.noRepeat;
    rule.hasDelay1 = rule.hasDelay2 = r.delay1 != 0;
    rule.delay1 = r.delay1;
    rule.delay2 = r.delay2;
  }
  press.releaseGapFirstMs = kDefaultReleaseGapFirstMs;
  press.releaseGapMs = kDefaultReleaseGapMs;
  memcpy(press.longSuffix, kDefaultLongSuffix, sizeof kDefaultLongSuffix);
  memcpy(press.releaseSuffix, kDefaultReleaseSuffix, sizeof kDefaultReleaseSuffix);
  press.longSuffixLength = sizeof kDefaultLongSuffix - 1;
  press.releaseSuffixLength = sizeof kDefaultReleaseSuffix - 1;
  ButtonRule &down = *AddButtonRule(press, "KEY_DOWN", 8);
  down.hasLong = true;
  down.longMs = 800;
  AddButtonRule(press, "KEY_VOLUMEUP", 12)->release = true;
  CountHoldRules(press);
  KeepHoldNames(names, press);
  ReadStreams(state, client, output);
  DestroyClient(client);
  delete output;
}

BENCHMARK(BM_BareLineSplit)->MinTime(0.5);
BENCHMARK(BM_ReaderAndFilter)->MinTime(0.5);
BENCHMARK(BM_ReaderAndFilterAllOptions)->MinTime(0.5);

// Collects the two timings to print their ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      const double perIteration = run.GetAdjustedRealTime();
      if (run.benchmark_name().find("BareLineSplit") != std::string::npos)
        bare = perIteration;
      else if (run.benchmark_name().find("AllOptions") != std::string::npos)
        allOptions = perIteration;
      else if (run.benchmark_name().find("ReaderAndFilter") != std::string::npos)
        full = perIteration;
    }
  }
  double bare = 0, full = 0, allOptions = 0;
};

} // namespace

// The bench's side of the platform seam, with the seam's C linkage so that
// a definition that drifted from it fails the build.
extern "C" {
uint32_t PlatTickCount() { return gNow += 37; } // ms between events
bool PlatPostMessage(PlatWindow, uint32_t, uintptr_t, intptr_t) {
  ++gPosts;
  return true;
}
} // extern "C"

int main(int argc, char **argv) {
  MakeStream();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.bare > 0 && reporter.full > 0) {
    const double ratio = reporter.full / reporter.bare;
    printf("\nreader + filter vs bare line split: %.2fx the cost "
           "(%.1f vs %.1f ns per line; goal under 3x) %s\n",
           ratio, reporter.full / kLinesPerStream,
           reporter.bare / kLinesPerStream, ratio < 3.0 ? "MET" : "NOT MET");
  }
  if (reporter.full > 0 && reporter.allOptions > 0) {
    const double ratio = reporter.allOptions / reporter.full;
    printf("every press option on vs none: %.2fx the time per line "
           "(%.1f vs %.1f ns; goal within 1.10x) %s\n",
           ratio, reporter.allOptions / kLinesPerStream,
           reporter.full / kLinesPerStream, ratio <= 1.10 ? "MET" : "NOT MET");
  }
  benchmark::Shutdown();
  return 0;
}
