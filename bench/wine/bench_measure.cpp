#include "bench_measure.h"

#include <algorithm>
#include <math.h>

namespace {

const double kMsPerSecond = 1000.0;
const double kHalf = 0.5;

double CounterFrequency() {
  // The frequency is fixed at boot, so it is read once.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return static_cast<double>(frequency.QuadPart);
}

} // namespace

LARGE_INTEGER CounterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

double MsBetween(LARGE_INTEGER from, LARGE_INTEGER to) {
  return static_cast<double>(to.QuadPart - from.QuadPart) * kMsPerSecond /
         CounterFrequency();
}

double MsSince(LARGE_INTEGER from) { return MsBetween(from, CounterNow()); }

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // Nearest rank: the smallest value with at least fraction of all values
  // at or below it.
  size_t rank = static_cast<size_t>(ceil(fraction * values.size()));
  if (rank < 1) rank = 1;
  if (rank > values.size()) rank = values.size();
  return values[rank - 1];
}

double Median(const std::vector<double> &values) {
  return Percentile(values, kHalf);
}

double Maximum(const std::vector<double> &values) {
  if (values.empty()) return 0.0;
  return *std::max_element(values.begin(), values.end());
}
