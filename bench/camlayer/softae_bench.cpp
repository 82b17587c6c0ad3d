// Soft auto exposure per 3088 x 2076 frame: the computed histogram and the
// digital gain, beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../imagelib/side_by_side.h"
#include "ae_histogram.h"

namespace {

using namespace kvi::cam;

struct MonoFrame {
  MonoFrame() : samples(std::size_t{3088} * 2076) {
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 13) & 0x3FF);
    frame.data = reinterpret_cast<std::uint8_t*>(samples.data());
    frame.bufferSize = static_cast<std::uint32_t>(samples.size() * 2);
    frame.bytesPerSample = 2;
    frame.channels = 1;
    frame.width = 3088;
    frame.height = 2076;
    frame.significantBits = 10;
  }
  std::vector<std::uint16_t> samples;
  CCamFrame frame;
};

void BM_ComputedHistogram(benchmark::State& state) {
  MonoFrame f;
  CAEHistogram h(f.frame, 0, 0, 3088, 2076);
  for (auto _ : state) h.ComputeRegion(f.frame, 0, 0, 3088, 2076);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.frame.bufferSize);
}

void BM_DigitalGain(benchmark::State& state) {
  MonoFrame f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyDigitalGain(1.2, f.frame));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.frame.bufferSize);
}

void BM_MemcpyOfTheFrame(benchmark::State& state) {
  MonoFrame f;
  std::vector<std::uint16_t> target(f.samples.size());
  for (auto _ : state) {
    std::memcpy(target.data(), f.samples.data(), f.frame.bufferSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.frame.bufferSize);
}

// The gain writes the frame in place: its bytes are the floor.
void BM_DigitalGainBesideMemcpy(benchmark::State& state) {
  MonoFrame f;
  pxbench::SideBySide(f.frame.bufferSize).Run(state, [&] { benchmark::DoNotOptimize(ApplyDigitalGain(1.2, f.frame)); }, nullptr);
}

BENCHMARK(BM_DigitalGainBesideMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputedHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigitalGain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheFrame)->Unit(benchmark::kMillisecond);

}  // namespace
