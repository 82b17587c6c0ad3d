// CTileResizer on a 4912 x 3684 three-channel 16-bit frame into 1920 x 1440,
// one band per library thread on the parallel loop, beside memcpy of the
// source frame; the same sizes in 8-bit one channel and in 8-bit three
// channels on one band beside OpenCV's resize; and Sharpen of a 2448 x 2048
// 16-bit image (Gaussian, r 2), SSE2 chains beside the portable ones.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pixkern/em_sharpness.h"
#include "pixkern/resizer.h"
#include "platform/parallel.h"

#if PIXKERN_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSourceW = 4912, kSourceH = 3684, kDestW = 1920, kDestH = 1440;

struct Frames {
  Frames() : source(std::size_t{kSourceW} * kSourceH * 3), destination(std::size_t{kDestW} * kDestH * 3) {
    std::mt19937 rng(1);
    for (auto& s : source) s = static_cast<std::uint16_t>(rng() & 4095);
  }
  std::vector<std::uint16_t> source, destination;
};

Frames& F() {
  static Frames f;
  return f;
}

// Source pixels a second, and the source's bytes (bytesPerPixel each).
void SourceRate(benchmark::State& state, int bytesPerPixel = 6) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kSourceW) * kSourceH * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kSourceW * kSourceH * bytesPerPixel);
}

void BM_Memcpy_SourceFrame(benchmark::State& state) {
  Frames& f = F();
  std::vector<std::uint16_t> copy(f.source.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), f.source.data(), f.source.size() * 2);
    benchmark::ClobberMemory();
  }
  SourceRate(state);
}
BENCHMARK(BM_Memcpy_SourceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TileResizer(benchmark::State& state) {
  Frames& f = F();
  const unsigned bands = fltGetThreadCount();
  _FRAME_BUFFER in{reinterpret_cast<std::uint8_t*>(f.source.data()), kSourceW, kSourceH, kSourceW * 6, 3, 2};
  _FRAME_BUFFER out{reinterpret_cast<std::uint8_t*>(f.destination.data()), kDestW, kDestH, kDestW * 6, 3, 2};
  CTileResizer resizer;
  for (auto _ : state) {
    resizer.Init(in, out, bands);
    if (bands == 1)
      resizer(0);
    else
      platform::parallelFor(bands, [&resizer](std::uint32_t b) { resizer(b); });
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(bands) + " bands");
  SourceRate(state);
}
BENCHMARK(BM_TileResizer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 8-bit resizes of one band, one channel and three interleaved channels
// (RGB or BGR), each beside OpenCV's bilinear resize of the same frame on one
// thread and memcpy of the source frame.
struct ByteFrames {
  ByteFrames(unsigned c, unsigned seed)
      : channels(c), source(std::size_t{kSourceW} * kSourceH * c), destination(std::size_t{kDestW} * kDestH * c) {
    std::mt19937 rng(seed);
    for (auto& s : source) s = static_cast<std::uint8_t>(rng());
  }
  unsigned channels;
  std::vector<std::uint8_t> source, destination;
};

ByteFrames& M() {
  static ByteFrames m(1, 4);
  return m;
}

ByteFrames& C() {
  static ByteFrames c(3, 5);
  return c;
}

void ResizeOneBand(benchmark::State& state, ByteFrames& f) {
  const auto c = static_cast<std::uint16_t>(f.channels);
  _FRAME_BUFFER in{f.source.data(), kSourceW, kSourceH, static_cast<std::uint16_t>(kSourceW * c), c, 1};
  _FRAME_BUFFER out{f.destination.data(), kDestW, kDestH, static_cast<std::uint16_t>(kDestW * c), c, 1};
  CTileResizer resizer;
  for (auto _ : state) {
    resizer.Init(in, out, 1);
    resizer(0);
    benchmark::ClobberMemory();
  }
  SourceRate(state, static_cast<int>(c));
}

void MemcpySource(benchmark::State& state, ByteFrames& f) {
  std::vector<std::uint8_t> copy(f.source.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), f.source.data(), f.source.size());
    benchmark::ClobberMemory();
  }
  SourceRate(state, static_cast<int>(f.channels));
}

#if PIXKERN_BENCH_OPENCV
void OpenCvResize(benchmark::State& state, ByteFrames& f) {
  cv::setNumThreads(1);
  const int type = f.channels == 3 ? CV_8UC3 : CV_8UC1;
  const cv::Mat in(kSourceH, kSourceW, type, f.source.data());
  cv::Mat out(kDestH, kDestW, type, f.destination.data());
  for (auto _ : state) {
    cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  SourceRate(state, static_cast<int>(f.channels));
}
#endif

void BM_TileResizer8OneBand(benchmark::State& state) { ResizeOneBand(state, M()); }
BENCHMARK(BM_TileResizer8OneBand)->Unit(benchmark::kMillisecond)->UseRealTime();
#if PIXKERN_BENCH_OPENCV
void BM_OpenCvResize8(benchmark::State& state) { OpenCvResize(state, M()); }
BENCHMARK(BM_OpenCvResize8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
void BM_Memcpy_MonoSource(benchmark::State& state) { MemcpySource(state, M()); }
BENCHMARK(BM_Memcpy_MonoSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TileResizer8x3OneBand(benchmark::State& state) { ResizeOneBand(state, C()); }
BENCHMARK(BM_TileResizer8x3OneBand)->Unit(benchmark::kMillisecond)->UseRealTime();
#if PIXKERN_BENCH_OPENCV
void BM_OpenCvResize8x3(benchmark::State& state) { OpenCvResize(state, C()); }
BENCHMARK(BM_OpenCvResize8x3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
void BM_Memcpy_ColourSource(benchmark::State& state) { MemcpySource(state, C()); }
BENCHMARK(BM_Memcpy_ColourSource)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kW = 2448, kH = 2048;

struct FreeSamples {
  void operator()(std::uint16_t* p) const { std::free(p); }
};

void BM_Sharpen(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  std::unique_ptr<IEMSharpnessFilter> filter(fast ? CreateEMSharpnessFilter() : CreateEMSharpnessFilterC());
  std::unique_ptr<std::uint16_t, FreeSamples> image(
      static_cast<std::uint16_t*>(std::aligned_alloc(16, std::size_t{kW} * kH * 2)));
  std::mt19937 rng(2);
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) image.get()[i] = static_cast<std::uint16_t>(rng() & 4095);
  const IEMSharpnessFilter::stParams params{2, 120.0, 2, 8};
  for (auto _ : state) {
    filter->Sharpen(image.get(), 0, 0, kW, kH, kW * 2, params, 4095);
    benchmark::ClobberMemory();
  }
  state.SetLabel(fast ? "SSE2 chains" : "portable chains");
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_Sharpen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy_SharpenImage(benchmark::State& state) {
  std::vector<std::uint16_t> a(std::size_t{kW} * kH, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_Memcpy_SharpenImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
