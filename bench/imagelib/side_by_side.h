#pragma once
// One path measured beside its peer (OpenCV, or none) and memcpy of its output bytes in
// the same run: each iteration runs all three in turn, so they share the machine's load.
// The best time of each is printed with the two ratios (our time over theirs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace pxbench {

class SideBySide {
 public:
  // outputBytes: what memcpy copies as the floor of the path.
  explicit SideBySide(size_t outputBytes) : from_(outputBytes, 0x35), to_(outputBytes) {}

  // ours and peer run once per iteration; a null peer is left out.
  void Run(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer) {
    // Once each before the clock: first touches of fresh output memory are not the path.
    ours();
    if (peer) peer();
    std::memcpy(to_.data(), from_.data(), to_.size());
    double best[3] = {kNone, kNone, kNone};
    for (auto _ : state) {
      const double oursTime = Time(ours);
      best[0] = std::min(best[0], oursTime);
      if (peer) best[1] = std::min(best[1], Time(peer));
      best[2] = std::min(best[2], Time([this] {
                           std::memcpy(to_.data(), from_.data(), to_.size());
                           benchmark::ClobberMemory();
                         }));
      state.SetIterationTime(oursTime);
    }
    state.counters["ours_ms"] = best[0] * 1e3;
    state.counters["memcpy_ms"] = best[2] * 1e3;
    state.counters["x_memcpy"] = best[0] / best[2];
    if (peer) {
      state.counters["peer_ms"] = best[1] * 1e3;
      state.counters["x_peer"] = best[0] / best[1];
    }
  }

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  template <class F>
  static double Time(const F& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::vector<uint8_t> from_, to_;
};

}  // namespace pxbench
