// Gray conversion of a 3088 x 2076 colour frame beside a copy of the gray bytes, in the
// same run with the ratio printed, and a copy of the colour bytes it reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../imagelib/side_by_side.h"
#include "gray_adapter.h"

namespace {

using namespace kvi::cam;

constexpr std::uint16_t kWidth = 3088;
constexpr std::uint16_t kHeight = 2076;

template <std::uint16_t Bytes>
struct Frames {
  Frames() : colour(std::size_t{kWidth} * kHeight * 3 * Bytes), gray(std::size_t{kWidth} * kHeight * Bytes) {
    for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 7);
    if (Bytes == 2)
      for (std::size_t i = 1; i < colour.size(); i += 2) colour[i] &= 0x0F;  // 12 significant bits
    c.data = colour.data();
    c.bufferSize = static_cast<std::uint32_t>(colour.size());
    c.bytesPerSample = Bytes;
    c.channels = 3;
    c.width = kWidth;
    c.height = kHeight;
    c.layout = LayoutBGR;
    g = c;
    g.data = gray.data();
    g.bufferSize = static_cast<std::uint32_t>(gray.size());
    g.channels = 1;
    g.layout = LayoutPlanar;
  }
  std::vector<std::uint8_t> colour, gray;
  CCamFrame c, g;
};

template <std::uint16_t Bytes>
void BM_GrayConversion(benchmark::State& state) {
  Frames<Bytes> f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertToGray(f.c, f.g, 0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.gray.size());
}

// A copy of the gray bytes the conversion writes, or of the colour bytes it reads: the
// floor under any conversion.
template <std::uint16_t Bytes, bool colour>
void BM_Memcpy(benchmark::State& state) {
  Frames<Bytes> f;
  const std::vector<std::uint8_t>& from = colour ? f.colour : f.gray;
  std::vector<std::uint8_t> target(from.size());
  for (auto _ : state) {
    std::memcpy(target.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * from.size());
}
template <std::uint16_t Bytes>
void BM_MemcpyOfTheGrayBytes(benchmark::State& state) { BM_Memcpy<Bytes, false>(state); }
template <std::uint16_t Bytes>
void BM_MemcpyOfTheColourBytes(benchmark::State& state) { BM_Memcpy<Bytes, true>(state); }

template <std::uint16_t Bytes>
void BM_GrayConversionBesideMemcpy(benchmark::State& state) {
  Frames<Bytes> f;
  pxbench::SideBySide(f.gray.size()).Run(state, [&] { benchmark::DoNotOptimize(ConvertToGray(f.c, f.g, 0)); }, nullptr);
}

BENCHMARK_TEMPLATE(BM_GrayConversionBesideMemcpy, 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GrayConversionBesideMemcpy, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GrayConversion, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheGrayBytes, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GrayConversion, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheGrayBytes, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheColourBytes, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheColourBytes, 2)->Unit(benchmark::kMillisecond);

}  // namespace
