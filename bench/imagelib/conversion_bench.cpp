// Conversion steps at 5472 x 3648 on one thread beside memcpy of the bytes they write.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "buffer/vector_buffer.h"
#include "processing/channel_extender.h"
#include "processing/copy_converter.h"
#include "processing/pixel_depth.h"
#include "processing/unpack_packed.h"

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

void BM_CopyConverter(benchmark::State& s) {
  RunStep<processing::CopyConverter>(s, pf::RGB8, pf::RGB8);
}
void BM_DepthMono8ToMono12(benchmark::State& s) {
  RunStep<processing::ConvertPixelDepth>(s, pf::Mono8, pf::Mono12);
}
void BM_DepthRGB12ToRGB8(benchmark::State& s) {
  RunStep<processing::ConvertPixelDepth>(s, pf::RGB12, pf::RGB8);
}
void BM_UnpackMono10p(benchmark::State& s) {
  RunStep<processing::UnpackPacked>(s, pf::Mono10p, pf::Mono10);
}
void BM_UnpackMono12p(benchmark::State& s) {
  RunStep<processing::UnpackPacked>(s, pf::Mono12p, pf::Mono12);
}
void BM_UnpackRGB10p32(benchmark::State& s) {
  RunStep<processing::UnpackPacked>(s, pf::RGB10p32, pf::RGB10);
}
void BM_ExtendMono8ToRGBa8(benchmark::State& s) {
  RunStep<processing::ChannelExtender_RGBa>(s, pf::Mono8, pf::RGBa8);
}
BENCHMARK(BM_CopyConverter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthMono8ToMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthRGB12ToRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackMono10p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackMono12p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackRGB10p32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtendMono8ToRGBa8)->Unit(benchmark::kMillisecond);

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
    ->Arg(int64_t(kSize.width* kSize.height * 2))  // Mono8 -> Mono12, the unpacked mono forms
    ->Arg(int64_t(kSize.width* kSize.height * 3))  // RGB8 copy, RGB12 -> RGB8
    ->Arg(int64_t(kSize.width* kSize.height * 4))  // Mono8 -> RGBa8
    ->Arg(int64_t(kSize.width* kSize.height * 6))  // RGB10p32 -> RGB10
    ->Unit(benchmark::kMillisecond);

}  // namespace
