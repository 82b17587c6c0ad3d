// Gain, gamma correction and the histogram of a 5472x3648 Mono12 image, and colour correction of RGB8
// and RGBa8 images of that size at each level, on one thread, in megapixels per second,
// in place beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "buffer/vector_buffer.h"
#include "capi/modules.h"
#include "processing/color_correction.h"
#include "processing/measurement.h"
#include "processing/simd/color_correction_optimized.h"
#include "processing/simd/simd_level.h"

namespace {

using namespace img;
namespace seams = pxcore::internal::seams;

constexpr Size kSize{5472, 3648};

std::unique_ptr<IfcImage> RandomImage(PixelFormatId format, uint8_t oddByteMask = 0xFF) {
  auto image = buffer::VectorImageBuffer::AllocBuffer(format, kSize)->CreateImage();
  std::mt19937 random(3);
  uint8_t* p = image->PixelPointer(0, 0);
  for (uint64_t i = 0; i < image->ByteCount(); ++i) p[i] = uint8_t(random() & (i % 2 ? oddByteMask : 0xFF));
  return image;
}

std::unique_ptr<IfcImage> Mono12Image() { return RandomImage(pf::Mono12, 0x0F); }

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

// Counting only: the record's counters are allocated once per measurement.
void BM_HistogramMono12(benchmark::State& state) {
  processing::Histogram histogram;
  auto image = Mono12Image();
  for (auto _ : state) {
    histogram.Process(*image);
    benchmark::DoNotOptimize(histogram.GetHistogramData().channels.data());
  }
  Megapixels(state);
}

constexpr float kMatrix[9] = {1.2f, -0.1f, -0.1f, -0.15f, 1.3f, -0.15f, -0.05f, -0.2f, 1.25f};

// Level 0: the portable module; 1: 128-bit kernels (AVX); 2: 256-bit where there are
// any (AVX2); 3: 512-bit (AVX-512). A level this processor lacks is skipped.
void ColourInPlace(benchmark::State& state, PixelFormatId format) {
  const int level = int(state.range(0));
  auto image = RandomImage(format);
  processing::SimpleColorCorrection_Inplace portable(kMatrix);
  zorpu::CpuFeatures flags;
  flags.avx = level >= 1;
  flags.avx2 = level >= 2;
  processing::ColorCorrectionOptimized optimized(kMatrix, flags, level >= 3);
  if ((level > 0 && !optimized.IsPixelFormatSupported(format)) ||
      (level >= 3 && processing::ActiveSimdLevel() < processing::SimdLevel::Avx512)) {
    state.SkipWithError("level not available on this processor");
    return;
  }
  for (auto _ : state) {
    if (level == 0)
      portable.Process(*image);
    else
      optimized.TryProcess(*image, *image);
    benchmark::DoNotOptimize(image->PixelPointer(0, 0));
  }
  Megapixels(state);
}
void BM_ColourInPlaceRGB8(benchmark::State& state) { ColourInPlace(state, pf::RGB8); }
void BM_ColourInPlaceRGBa8(benchmark::State& state) { ColourInPlace(state, pf::RGBa8); }

void Memcpy(benchmark::State& state, PixelFormatId format) {
  auto in = RandomImage(format), out = RandomImage(format);
  for (auto _ : state) {
    std::memcpy(out->PixelPointer(0, 0), in->PixelPointer(0, 0), in->ByteCount());
    benchmark::DoNotOptimize(out->PixelPointer(0, 0));
  }
  Megapixels(state);
}
void BM_MemcpyRGB8(benchmark::State& state) { Memcpy(state, pf::RGB8); }
void BM_MemcpyRGBa8(benchmark::State& state) { Memcpy(state, pf::RGBa8); }
void BM_MemcpyMono12(benchmark::State& state) { Memcpy(state, pf::Mono12); }

BENCHMARK(BM_ColourInPlaceRGB8)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourInPlaceRGBa8)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRGBa8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainInPlaceMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaInPlaceMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMono12)->Unit(benchmark::kMillisecond);

}  // namespace
