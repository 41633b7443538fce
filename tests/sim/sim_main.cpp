// The simulation's runner: seeds one after another until the simulated
// hours asked for have passed (or one seed alone, to replay it), each run
// on a world of its own, and one line at the end:
//   sim: <hours> simulated hours, <seeds> seeds, <violations> violations
//
// Usage: core_sim [--hours H] [--seed S] [--stats] [--first] [--log] [--edges]
//   --hours H  simulated hours in all (default: one seed's run)
//   --seed S   the first seed (default 1)
//   --stats    the mix the world made, per simulated hour
//   --first    stop at the first violation, and say after how many
//              simulated hours it came (the planted faults' runs)
//   --log      every line of the world's log as it comes (a faulty build
//              and a clean one show the same world up to their first
//              difference)
//   --edges    how often the lines hit each of the rules' edges, per 1,000
//              simulated hours; an edge never hit fails the run (the
//              world's aim is checked over 200 simulated hours or more)
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "sim_world.h"

namespace {

const uint64_t kMsPerHour = 3600ull * 1000;
// A seed's run lasts from half an hour to an hour and a half: long enough
// for settings, windows and faults to come and go, short enough that many
// seeds make the hours.
const uint64_t kShortestRunMs = kMsPerHour / 2;
const uint64_t kLongestRunMs = 3 * kMsPerHour / 2;
// Past this many, a violation's report is only counted.
const uint64_t kReportsShown = 3;

} // namespace

int main(int argc, char **argv) {
  double hours = 0;
  uint64_t seed = 1;
  bool stats = false, first = false, log = false, edges = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--hours") == 0 && i + 1 < argc) {
      hours = atof(argv[++i]);
    } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = strtoull(argv[++i], nullptr, 10);
    } else if (strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else if (strcmp(argv[i], "--first") == 0) {
      first = true;
    } else if (strcmp(argv[i], "--log") == 0) {
      log = true;
    } else if (strcmp(argv[i], "--edges") == 0) {
      edges = true;
    } else {
      fprintf(stderr, "usage: %s [--hours H] [--seed S] [--stats] [--first] [--log] "
                      "[--edges]\n",
              argv[0]);
      return 2;
    }
  }
  const uint64_t wantedMs = static_cast<uint64_t>(hours * kMsPerHour);
  uint64_t doneMs = 0, seeds = 0, violations = 0;
  sim::Stats total;
  uint64_t refused = 0;
  uint64_t process[3] = {0, 0, 0};
  // The trace and the wall clock: lines queued, lines dropped, slow
  // writes, wall-clock jumps, traces begun.
  uint64_t traced[5] = {0, 0, 0, 0, 0};
  uint64_t edgeHits[sim::kEdgeCount] = {};
  uint64_t lookupPauses = 0;
  do {
    // The seed alone decides the run's length, so that a replay is exact.
    sim::Random lengths(seed ^ 0x5EED5EED5EEDull);
    const uint64_t length = lengths.Range(kShortestRunMs, kLongestRunMs);
    // The module's client records where a fresh process has them.
    sim::FreshClientRegion();
    auto world = std::make_unique<sim::World>(seed);
    world->echo = log;
    sim::gWorld = world.get();
    sim::RunSeed(*world, length);
    if (world->violated && violations++ < kReportsShown)
      sim::PrintViolation(*world);
    else if (world->violated)
      printf("sim: violation in seed %" PRIu64 ": %s\n", seed,
             world->violation.c_str());
    if (world->violated && first) {
      printf("sim: the first violation after %.2f simulated hours\n",
             (doneMs + world->now) / static_cast<double>(kMsPerHour));
      doneMs += world->now;
      ++seeds;
      break;
    }
    doneMs += world->now;
    total += world->stats;
    total.lines += world->model.lines;
    refused += world->model.namesRefused;
    // The host's process: reloads, pages refused, handles reused.
    process[0] += world->reloads, process[1] += world->pagesRefused;
    process[2] += world->handlesReused;
    traced[0] += world->traceLines, traced[1] += world->traceDrops;
    traced[2] += world->slowWrites, traced[3] += world->wallJumps;
    traced[4] += world->traces.size();
    for (uint32_t e = 0; e < sim::kEdgeCount; ++e) edgeHits[e] += world->edges.hits[e];
    lookupPauses += world->lookupPauses;
    sim::gWorld = nullptr;
    ++seeds;
    ++seed;
  } while (doneMs < wantedMs);
  if (stats) {
    const double h = doneMs / static_cast<double>(kMsPerHour);
    printf("sim: per simulated hour: %.0f presses, %.0f lines, %.0f posts, "
           "%.1f connection faults, %.1f lookups failed or hung, %.1f window "
           "changes, %.1f starts, %.1f stops, %.1f options dialogs, %.1f "
           "sleeps, %.1f floods, %.0f names the full store refused, %.1f "
           "live edits of the file (%.1f changes put in force, %.1f of the "
           "server; %.1f changes of server timed to the worker)\n",
           total.presses / h, total.lines / h, total.posts / h,
           total.faults / h, total.badLookups / h, total.windowChanges / h,
           total.starts / h, total.stops / h, total.dialogs / h,
           total.jumps / h,
           total.floods / h, refused / h, total.edits / h, total.changes / h,
           total.serverChanges / h, total.timedEdits / h);
    printf("sim: per simulated hour: %.1f reloads of the module, %.1f page "
           "requests of the name store refused, %.1f window handles given "
           "to another process's window; %.1f calls of a second host thread "
           "(%.1f of them waited for the module lock), %.1f options "
           "dialogs on it (%.1f calls of the first thread while one was "
           "open, %.1f fields refused); %.1f times the host acted between "
           "two steps of a lookup thread\n",
           process[0] / h, process[1] / h, process[2] / h,
           total.secondCalls / h, total.secondWaits / h,
           total.secondDialogs / h, total.callsDuringDialog / h,
           total.refusals / h, lookupPauses / h);
    printf("sim: per simulated hour: %.1f traces begun, %.0f trace lines "
           "queued, %.1f dropped by the full ring, %.1f slow writes of the "
           "trace file, %.1f wall-clock jumps\n",
           traced[4] / h, traced[0] / h, traced[1] / h, traced[2] / h,
           traced[3] / h);
    // The list of servers.
    printf("sim: seeds with a list of servers: %" PRIu64 " of %" PRIu64
           "; per simulated hour: %.1f servers gone or back, %.1f rounds "
           "moved to the next entry, %.1f candidates of the fail-back, %.1f "
           "taken (the longest from an earlier entry's return, or the "
           "connection's start, to its take: %" PRIu64 " ms)\n",
           total.listSeeds, seeds, total.serverLives / h, total.nextEntries / h,
           total.candidates / h, total.takes / h, total.longestTakeMs);
    printf("sim: the longest a server's bytes waited to be read: %" PRIu64
           " ms; an edit to be in force after its save: %" PRIu64 " ms; a "
           "server to be reached after its return: %" PRIu64 " ms\n",
           total.longestUnreadMs, total.longestEditMs, total.longestReachMs);
  }
  bool edgeMissed = false;
  if (edges) {
    const double thousands = doneMs / static_cast<double>(kMsPerHour) / 1000;
    for (uint32_t e = 0; e < sim::kEdgeCount; ++e) {
      printf("sim: edge: %" PRIu64 " (%.0f per 1,000 simulated hours): %s\n",
             edgeHits[e], edgeHits[e] / thousands, sim::kEdgeNames[e]);
      if (edgeHits[e] == 0) {
        printf("sim: edge never hit: %s\n", sim::kEdgeNames[e]);
        edgeMissed = true;
      }
    }
  }
  printf("sim: %.1f simulated hours, %" PRIu64 " seeds, %" PRIu64
         " violations\n",
         doneMs / static_cast<double>(kMsPerHour), seeds, violations);
  return violations == 0 && !edgeMissed ? 0 : 1;
}
