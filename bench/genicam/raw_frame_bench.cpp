// The per-frame work of genicamdrv's raw frames: a 4104 x 2174 Mono10p buffer
// unpacked into a 16-bit frame (and, for the formats that ask for it, mirrored
// left to right in place), beside a memcpy of the same delivered bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixkern/pixkern.h"
#include "tensa/tensa.h"

namespace {

constexpr std::uint64_t kWidth = 4104, kHeight = 2174, kPixels = kWidth * kHeight;
constexpr std::uint64_t kPackedBytes = kPixels * 10 / 8;

std::vector<std::uint8_t> PackedFrame() {
  std::vector<std::uint8_t> packed(kPackedBytes);
  for (std::uint64_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return packed;
}

void Report(benchmark::State& state, std::uint64_t bytesPerFrame) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerFrame));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Unpack10IntoFrame(benchmark::State& state) {
  const auto packed = PackedFrame();
  std::vector<std::uint16_t> frame(kPixels);
  for (auto _ : state) {
    unpack10(packed.data(), frame.data(), kPixels);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  Report(state, kPackedBytes);
}
BENCHMARK(BM_Unpack10IntoFrame)->Unit(benchmark::kMillisecond);

void BM_Unpack10AndMirrorInPlace(benchmark::State& state) {
  const auto packed = PackedFrame();
  std::vector<std::uint16_t> frame(kPixels);
  const auto stride = static_cast<std::int64_t>(kWidth * 2);
  for (auto _ : state) {
    unpack10(packed.data(), frame.data(), kPixels);
    tensa::mirror({frame.data(), stride}, {frame.data(), stride}, tensa::MIRROR_LEFT_RIGHT, {kWidth, kHeight});
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  Report(state, kPackedBytes);
}
BENCHMARK(BM_Unpack10AndMirrorInPlace)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheDeliveredBytes(benchmark::State& state) {
  const auto packed = PackedFrame();
  std::vector<std::uint8_t> copy(kPackedBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), packed.data(), kPackedBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  Report(state, kPackedBytes);
}
BENCHMARK(BM_MemcpyOfTheDeliveredBytes)->Unit(benchmark::kMillisecond);

}  // namespace
