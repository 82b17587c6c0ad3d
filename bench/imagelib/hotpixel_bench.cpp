// Hot-pixel detection and correction of BayerRG8 and BayerRG12 frames at 1920x1080 and
// 5472x3648, on one thread, in megapixels per second, beside memcpy of the frame's bytes.
// Frames are noise with one hot pixel in a thousand, so the list holds a few thousand
// entries, as a camera's does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "buffer/vector_buffer.h"
#include "processing/hotpixel_correction.h"

namespace {

using namespace img;
using namespace img::processing;

std::unique_ptr<IfcImage> NoisyFrame(PixelFormatId format, Size size) {
  auto image = buffer::VectorImageBuffer::AllocBuffer(format, size)->CreateImage();
  std::mt19937 random(7);
  const bool wide = format == pf::BayerRG12;
  const uint64_t n = size.width * size.height;
  for (uint64_t i = 0; i < n; ++i) {
    const bool hot = random() % 1000 == 0;
    const uint32_t base = 400 + random() % 40;
    const uint32_t v = hot ? 3900 : base;
    if (wide)
      reinterpret_cast<uint16_t*>(image->PixelPointer(0, 0))[i] = uint16_t(v);
    else
      image->PixelPointer(0, 0)[i] = uint8_t(v >> 4);
  }
  return image;
}

void Megapixels(benchmark::State& state, Size size) {
  state.counters["MP/s"] = benchmark::Counter(double(size.width * size.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

Size SizeOf(benchmark::State& state) { return {uint64_t(state.range(0)), uint64_t(state.range(1))}; }

// Detection alone: the whole frame is examined, nothing is written.
void Detect(benchmark::State& state, PixelFormatId format) {
  const Size size = SizeOf(state);
  auto frame = NoisyFrame(format, size);
  AdaptiveHotpixelCorrection corrector;
  corrector.Parameters().detectOnly = true;
  for (auto _ : state) {
    corrector.Process(*frame, *frame);
    benchmark::DoNotOptimize(corrector.Parameters().hits.data());
  }
  state.counters["hits"] = double(corrector.Parameters().hotpixelCount);
  Megapixels(state, size);
}

// Correction with a stored list: the copy into the output and the listed repairs.
void Correct(benchmark::State& state, PixelFormatId format) {
  const Size size = SizeOf(state);
  auto frame = NoisyFrame(format, size);
  auto output = buffer::VectorImageBuffer::AllocBuffer(format, size)->CreateImage();
  AdaptiveHotpixelCorrection corrector;
  corrector.Parameters().detectOnly = true;
  corrector.Process(*frame, *frame);
  corrector.Parameters().detectOnly = false;
  for (auto _ : state) {
    corrector.Process(*frame, *output);
    benchmark::DoNotOptimize(output->PixelPointer(0, 0));
  }
  state.counters["hits"] = double(corrector.Parameters().hits.size());
  Megapixels(state, size);
}

void Memcpy(benchmark::State& state, PixelFormatId format) {
  const Size size = SizeOf(state);
  auto frame = NoisyFrame(format, size);
  std::vector<uint8_t> target(frame->ByteCount());
  for (auto _ : state) {
    std::memcpy(target.data(), frame->PixelPointer(0, 0), target.size());
    benchmark::DoNotOptimize(target.data());
  }
  Megapixels(state, size);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({5472, 3648})->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Detect, BayerRG8, pf::BayerRG8)->Apply(Sizes);
BENCHMARK_CAPTURE(Correct, BayerRG8, pf::BayerRG8)->Apply(Sizes);
BENCHMARK_CAPTURE(Memcpy, BayerRG8, pf::BayerRG8)->Apply(Sizes);
BENCHMARK_CAPTURE(Detect, BayerRG12, pf::BayerRG12)->Apply(Sizes);
BENCHMARK_CAPTURE(Correct, BayerRG12, pf::BayerRG12)->Apply(Sizes);
BENCHMARK_CAPTURE(Memcpy, BayerRG12, pf::BayerRG12)->Apply(Sizes);

}  // namespace
