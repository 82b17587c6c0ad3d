#pragma once
// memcpy of one frame's bytes per iteration: what a stream path is set beside.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

inline void MemcpyFrame(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> source(bytes), target(bytes);
  std::iota(source.begin(), source.end(), 0);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
