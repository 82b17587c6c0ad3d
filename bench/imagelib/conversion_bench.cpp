// Conversion steps at 5472 x 3648 on one thread beside memcpy of the bytes they write.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "buffer/vector_buffer.h"
#include "processing/copy_converter.h"
#include "processing/pixel_depth.h"

namespace {

using namespace img;

constexpr Size kSize{5472, 3648};

template <class Module>
void RunStep(benchmark::State& state, PixelFormatId from, PixelFormatId to) {
  auto in = buffer::VectorImageBuffer::AllocBuffer(from, kSize)->CreateImage();
  auto out = buffer::VectorImageBuffer::AllocBuffer(to, kSize)->CreateImage();
  std::memset(in->PixelPointer(0, 0), 0x35, in->ByteCount());
  Module module;
  for (auto _ : state) {
    module.Process(*in, *out);
    benchmark::DoNotOptimize(out->PixelPointer(0, 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out->ByteCount()));
}

void BM_CopyConverter(benchmark::State& s) { RunStep<processing::CopyConverter>(s, pf::RGB8, pf::RGB8); }
void BM_DepthMono8ToMono12(benchmark::State& s) {
  RunStep<processing::ConvertPixelDepth>(s, pf::Mono8, pf::Mono12);
}
void BM_DepthRGB12ToRGB8(benchmark::State& s) {
  RunStep<processing::ConvertPixelDepth>(s, pf::RGB12, pf::RGB8);
}
BENCHMARK(BM_CopyConverter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthMono8ToMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthRGB12ToRGB8)->Unit(benchmark::kMillisecond);

// The floor: memcpy of as many bytes as each step writes.
void BM_MemcpyBytes(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0));
  std::vector<uint8_t> src(bytes, 0x35), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyBytes)
    ->Arg(int64_t(kSize.width * kSize.height))       // RGB12 -> RGB8 writes 3 bytes a pixel;
    ->Arg(int64_t(kSize.width * kSize.height * 2))   // Mono8 -> Mono12 writes 2
    ->Arg(int64_t(kSize.width * kSize.height * 3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
