// White balance per 3088 x 2076 frame: the software gains on the delivered
// colour frame and the continuous evaluation of a raw mosaic (its histogram
// and bright-pixel statistic), beside memcpy of the colour frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kvi/cam/oprel.h"
#include "wb_adapter.h"
#include "wb_compute.h"

namespace {

using namespace kvi::cam;

constexpr std::uint16_t kWidth = 3088, kHeight = 2076;

struct ColourFrame {
  ColourFrame() : bytes(std::size_t{kWidth} * kHeight * 3) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7) & 0x7F);
    frame.data = bytes.data();
    frame.bufferSize = static_cast<std::uint32_t>(bytes.size());
    frame.bytesPerSample = 1;
    frame.channels = 3;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.layout = LayoutBGR;
    frame.significantBits = 8;
  }
  std::vector<std::uint8_t> bytes;
  CCamFrame frame;
};

void BM_SoftwareGains(benchmark::State& state) {
  ColourFrame f;
  for (auto _ : state) {
    ApplySoftwareGains(f.frame, {1.02, 1.0, 1.01});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.frame.bufferSize);
}

void BM_ContinuousEvaluation(benchmark::State& state) {
  std::vector<std::uint16_t> samples(std::size_t{kWidth} * kHeight);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 13) & 0x3FF);
  CCamRawFrame raw;
  raw.data = reinterpret_cast<std::uint8_t*>(samples.data());
  raw.bufferSize = static_cast<std::uint32_t>(samples.size() * 2);
  raw.bytesPerSample = 2;
  raw.channels = 1;
  raw.width = kWidth;
  raw.height = kHeight;
  raw.significantBits = 10;
  const AwbParameters p = CurrentAwbParameters();
  const auto excluded = static_cast<std::int64_t>(float(kWidth) * p.upperThreshold * float(kHeight));
  for (auto _ : state) {
    std::unique_ptr<ICamHistogram, void (*)(ICamHistogram*)> h(CreateHistogram(3, 1024, HistogramKind1),
                                                               &DeleteHistogram);
    CalcHistogram(raw, *h);
    Gains g{};
    benchmark::DoNotOptimize(
        EvaluateBrightPixels(*h, excluded, p.minimumPixels, BrightWalk::Continuous, 10.0, g, 0xF0000));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * raw.bufferSize);
}

void BM_MemcpyOfTheColourFrame(benchmark::State& state) {
  ColourFrame f;
  std::vector<std::uint8_t> target(f.bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), f.bytes.data(), f.bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.frame.bufferSize);
}

BENCHMARK(BM_SoftwareGains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinuousEvaluation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheColourFrame)->Unit(benchmark::kMillisecond);

}  // namespace
