// Gain and gamma correction of a 5472x3648 Mono12 image on one thread, in megapixels
// per second, in place beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "buffer/vector_buffer.h"
#include "capi/modules.h"

namespace {

using namespace img;
namespace seams = pxcore::internal::seams;

constexpr Size kSize{5472, 3648};

std::unique_ptr<IfcImage> Mono12Image() {
  auto image = buffer::VectorImageBuffer::AllocBuffer(pf::Mono12, kSize)->CreateImage();
  std::mt19937 random(3);
  uint8_t* p = image->PixelPointer(0, 0);
  for (uint64_t i = 0; i < image->ByteCount(); ++i) p[i] = uint8_t(random() & (i % 2 ? 0x0F : 0xFF));
  return image;
}

void Megapixels(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kSize.width * kSize.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GainInPlaceMono12(benchmark::State& state) {
  auto gain = seams::MakeGain(buffer::VectorImageBufferFactory::Instance());
  gain->SetMasterGainValue(1.5f);
  auto image = Mono12Image();
  for (auto _ : state) {
    gain->applyGainInPlace(*image);
    benchmark::DoNotOptimize(image->PixelPointer(0, 0));
  }
  Megapixels(state);
}

void BM_GammaInPlaceMono12(benchmark::State& state) {
  auto gamma = seams::MakeGammaCorrector(buffer::VectorImageBufferFactory::Instance());
  gamma->SetGammaCorrectionValue(2.2f);
  auto image = Mono12Image();
  for (auto _ : state) {
    gamma->applyGammaCorrectionInPlace(*image);
    benchmark::DoNotOptimize(image->PixelPointer(0, 0));
  }
  Megapixels(state);
}

void BM_MemcpyMono12(benchmark::State& state) {
  auto in = Mono12Image(), out = Mono12Image();
  for (auto _ : state) {
    std::memcpy(out->PixelPointer(0, 0), in->PixelPointer(0, 0), in->ByteCount());
    benchmark::DoNotOptimize(out->PixelPointer(0, 0));
  }
  Megapixels(state);
}

BENCHMARK(BM_GainInPlaceMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaInPlaceMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMono12)->Unit(benchmark::kMillisecond);

}  // namespace
