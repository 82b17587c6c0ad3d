#pragma once
// One path measured beside its peer (OpenCV, or none) and memcpy of its output bytes in
// the same run: each iteration is a round that runs all of them in turn, memcpy after each,
// so they share the machine's load. The best time of each is printed with the two ratios (our time over
// theirs), and the medians of the rounds beside them (the _med counters), which a busy
// machine moves less. Further named paths (the same work at each instruction-set level,
// say) join the rounds and print their medians and their ratio to memcpy's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace pxbench {

struct NamedPath {
  std::string name;
  std::function<void()> run;
};

class SideBySide {
 public:
  // outputBytes: what memcpy copies as the floor of the path; into: the memory the paths
  // write, which memcpy then writes too, so that every path stores into lines the caches
  // hold alike (null: memcpy into memory of its own).
  explicit SideBySide(size_t outputBytes, uint8_t* into = nullptr)
      : from_(outputBytes, 0x35), to_(into ? 0 : outputBytes), into_(into ? into : to_.data()) {}

  // ours and peer run once per round; a null peer is left out, and so are the others
  // when none are given.
  void Run(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer,
           const std::vector<NamedPath>& others = {}) {
    const auto copy = [this] {
      std::memcpy(into_, from_.data(), from_.size());
      benchmark::ClobberMemory();
    };
    // Once each before the clock: first touches of fresh output memory are not the path.
    ours();
    if (peer) peer();
    for (const NamedPath& p : others) p.run();
    copy();
    std::vector<double> oursTimes, peerTimes, copyTimes;
    std::vector<std::vector<double>> otherTimes(others.size());
    // memcpy after every path: each then runs on caches that one other path has just
    // used, its own data last touched two steps before, as memcpy's.
    for (auto _ : state) {
      const double oursTime = Time(ours);
      oursTimes.push_back(oursTime);
      copyTimes.push_back(Time(copy));
      if (peer) {
        peerTimes.push_back(Time(peer));
        copyTimes.push_back(Time(copy));
      }
      for (size_t i = 0; i < others.size(); ++i) {
        otherTimes[i].push_back(Time(others[i].run));
        copyTimes.push_back(Time(copy));
      }
      state.SetIterationTime(oursTime);
    }
    if (oursTimes.empty()) return;
    const double bestCopy = Best(copyTimes), medCopy = Median(copyTimes);
    state.counters["ours_ms"] = Best(oursTimes) * 1e3;
    state.counters["memcpy_ms"] = bestCopy * 1e3;
    state.counters["x_memcpy"] = Best(oursTimes) / bestCopy;
    state.counters["ours_med_ms"] = Median(oursTimes) * 1e3;
    state.counters["memcpy_med_ms"] = medCopy * 1e3;
    state.counters["x_memcpy_med"] = Median(oursTimes) / medCopy;
    if (peer) {
      state.counters["peer_ms"] = Best(peerTimes) * 1e3;
      state.counters["x_peer"] = Best(oursTimes) / Best(peerTimes);
      state.counters["peer_med_ms"] = Median(peerTimes) * 1e3;
      state.counters["x_peer_med"] = Median(oursTimes) / Median(peerTimes);
    }
    for (size_t i = 0; i < others.size(); ++i) {
      state.counters[others[i].name + "_med_ms"] = Median(otherTimes[i]) * 1e3;
      state.counters["x_memcpy_" + others[i].name] = Median(otherTimes[i]) / medCopy;
    }
  }

 private:
  template <class F>
  static double Time(const F& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  static double Best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }
  static double Median(std::vector<double> times) {
    const size_t mid = times.size() / 2;
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(mid), times.end());
    return times[mid];
  }
  std::vector<uint8_t> from_, to_;
  uint8_t* into_;
};

}  // namespace pxbench
