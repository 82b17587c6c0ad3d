// The converter's per-call cost: pxcore_ImageConverter_ConvertToBuffer beside the bare
// module of the same step, one thread, 1920 x 1080.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "buffer/vector_buffer.h"
#include "processing/bayer_demosaic.h"
#include "processing/pixel_depth.h"
#include "processing/unpack_packed.h"
#include "exported_conversion.h"

namespace {

using namespace img;

constexpr Size kSize{1920, 1080};

void Report(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kSize.width * kSize.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void Exported(benchmark::State& state, PixelFormatId from, PixelFormatId to) {
  pxbench::ExportedConversion(state, kSize, from, to);
}

// The same steps by their modules alone, into images made once.
void Modules(benchmark::State& state, const std::vector<PixelFormatId>& chain,
             std::vector<std::unique_ptr<processing::IfcConversionProcessingModule>> steps) {
  std::vector<std::unique_ptr<IfcImage>> images;
  for (PixelFormatId f : chain)
    images.push_back(buffer::VectorImageBuffer::AllocBuffer(f, kSize)->CreateImage());
  std::memset(images[0]->PixelPointer(0, 0), 0x35, images[0]->ByteCount());
  for (auto _ : state) {
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i]->Process(*images[i], *images[i + 1]);
    benchmark::DoNotOptimize(images.back()->PixelPointer(0, 0));
  }
  Report(state);
}

template <class... M>
std::vector<std::unique_ptr<processing::IfcConversionProcessingModule>> Steps() {
  std::vector<std::unique_ptr<processing::IfcConversionProcessingModule>> steps;
  (steps.push_back(std::make_unique<M>()), ...);
  return steps;
}

void BM_ExportedBayerRG12ToRGB12(benchmark::State& s) { Exported(s, pf::BayerRG12, pf::RGB12); }
void BM_ModuleBayerRG12ToRGB12(benchmark::State& s) {
  Modules(s, {pf::BayerRG12, pf::RGB12}, Steps<processing::BayerToColor3x3Simple_RGB>());
}
void BM_ExportedMono12pToMono8(benchmark::State& s) { Exported(s, pf::Mono12p, pf::Mono8); }
void BM_ModulesMono12pToMono8(benchmark::State& s) {
  Modules(s, {pf::Mono12p, pf::Mono12, pf::Mono8},
          Steps<processing::UnpackPacked, processing::ConvertPixelDepth>());
}
BENCHMARK(BM_ExportedBayerRG12ToRGB12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleBayerRG12ToRGB12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportedMono12pToMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulesMono12pToMono8)->Unit(benchmark::kMillisecond);

}  // namespace
