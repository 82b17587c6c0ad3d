// pxcore_Image_ConvertTo, one thread, beside pxcore_Image_ConvertToBuffer of the same
// frame into memory made once, and into memory made for the call (pxcore_Image_Construct,
// the zeroed allocation ConvertTo's own image needs): interleaved rounds, best times.
// x_buffer is ConvertTo's time over ConvertToBuffer's, x_buffer_alloc over
// ConvertToBuffer's plus the allocation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>
#include <vector>

#include "buffer/image_buffer.h"
#include "core/pixel_format.h"
#include "pxcore/pxcore.h"

namespace {

using namespace img;

template <class F>
double Time(const F& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// range: width, height, input format, output format, conversion mode.
void ConvertTo(benchmark::State& state) {
  const uint64_t w = uint64_t(state.range(0)), h = uint64_t(state.range(1));
  const auto from = PixelFormatId(state.range(2)), to = PixelFormatId(state.range(3));
  const auto mode = int32_t(state.range(4));
  pxcore_IMAGE_HANDLE input = 0;
  pxcore_Image_Construct(from, w, h, &input);
  void* data = nullptr;
  uint64_t bytes = 0;
  pxcore_Image_GetData(input, &data);
  pxcore_Image_GetByteCount(input, &bytes);
  std::mt19937 random(2);
  for (uint64_t i = 0; i < bytes; ++i) static_cast<uint8_t*>(data)[i] = uint8_t(random());
  std::vector<uint8_t> out(buffer::ByteCountOf(to, {w, h}));

  const auto convertTo = [&] {
    pxcore_IMAGE_HANDLE converted = 0;
    if (pxcore_Image_ConvertTo(input, to, mode, &converted) != 0) state.SkipWithError("ConvertTo failed");
    pxcore_Image_Destruct(converted);
  };
  const auto intoBuffer = [&](void* memory) {
    pxcore_IMAGE_HANDLE wrapped = 0;
    if (pxcore_Image_ConvertToBuffer(input, to, memory, out.size(), mode, &wrapped) != 0)
      state.SkipWithError("ConvertToBuffer failed");
    pxcore_Image_Destruct(wrapped);
  };
  const auto intoNewBuffer = [&] {
    pxcore_IMAGE_HANDLE owned = 0;
    void* memory = nullptr;
    pxcore_Image_Construct(to, w, h, &owned);
    pxcore_Image_GetData(owned, &memory);
    intoBuffer(memory);
    pxcore_Image_Destruct(owned);
  };
  // Once each before the clock: the output memory is touched.
  convertTo();
  intoBuffer(out.data());
  intoNewBuffer();
  constexpr double kNone = std::numeric_limits<double>::infinity();
  double best[3] = {kNone, kNone, kNone};
  for (auto _ : state) {
    const double ours = Time(convertTo);
    best[0] = std::min(best[0], ours);
    best[1] = std::min(best[1], Time([&] { intoBuffer(out.data()); }));
    best[2] = std::min(best[2], Time(intoNewBuffer));
    state.SetIterationTime(ours);
  }
  state.counters["ours_ms"] = best[0] * 1e3;
  state.counters["buffer_ms"] = best[1] * 1e3;
  state.counters["buffer_alloc_ms"] = best[2] * 1e3;
  state.counters["x_buffer"] = best[0] / best[1];
  state.counters["x_buffer_alloc"] = best[0] / best[2];
  pxcore_Image_Destruct(input);
}

BENCHMARK(ConvertTo)
    ->ArgNames({"w", "h", "from", "to", "mode"})
    ->Args({4104, 3006, pf::Mono12p, pf::Mono12, 1})
    ->Args({4104, 3006, pf::BayerRG12p, pf::BayerRG12, 1})
    ->Args({4104, 3006, pf::Mono12p, pf::Mono8, 1})
    ->Args({4104, 3006, pf::Mono8, pf::RGB8, 1})
    ->Args({4104, 3006, pf::BayerRG8, pf::RGB8, 1})
    ->Args({4104, 3006, pf::BayerBG8, pf::RGB8, 0})
    ->Args({4104, 3006, pf::BayerRG12p, pf::RGB8, 1})
    ->Args({4104, 3006, pf::RGB8, pf::RGB8, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
