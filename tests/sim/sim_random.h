// The simulation's one source of chance: xoshiro256** seeded through
// splitmix64, and the mappings of its numbers to choices, all written here
// so that a seed gives the same run with every compiler and library (a
// standard library distribution may map the same numbers differently).
#pragma once

#include <stdint.h>

namespace sim {

class Random {
public:
  Random() : Random(0) {}
  explicit Random(uint64_t seed) {
    // splitmix64 spreads a small seed over the whole state, which must not
    // be all zero.
    for (uint64_t &word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }

  uint64_t Next() {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // 0 <= result < n (n > 0): the high half of a 64 x 64 bit product, which
  // is biased by at most n / 2^64, far below anything a run could show.
  uint64_t Below(uint64_t n) {
    return static_cast<uint64_t>(
        (static_cast<unsigned __int128>(Next()) * n) >> 64);
  }
  // lo <= result <= hi.
  uint64_t Range(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }
  // True perMille times in a thousand.
  bool Chance(uint32_t perMille) { return Below(1000) < perMille; }
  // A length of time from lo to hi ms, most often near lo: the shorter
  // waits of a day are the common ones.
  uint64_t Skewed(uint64_t lo, uint64_t hi) {
    const uint64_t a = Range(lo, hi), b = Range(lo, hi);
    return a < b ? a : b;
  }

  // The seed of one part of the world's decisions: the run's seed, the
  // component deciding (the server, the network, the host, the clock, the
  // settings) and the event (a connection's, a stream's, a lookup's
  // number), so that how often the module calls the seam leaves the other
  // components' decisions as they are.
  static uint64_t Key(uint64_t seed, uint64_t component, uint64_t event) {
    return Random(seed ^ (component << 56) ^ (event * 0x9E3779B97F4A7C15ull)).Next();
  }

private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
};

} // namespace sim
