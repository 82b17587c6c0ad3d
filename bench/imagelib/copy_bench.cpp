// Whole-image copy through the library against a plain memcpy into memory that is
// already allocated (the floor any copy can reach).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "buffer/vector_buffer.h"
#include "core/timage.h"

namespace {

using namespace img;

void Args(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({5472, 3648})->Unit(benchmark::kMicrosecond);
}

void BM_ImageClone(benchmark::State& state) {
  const Size size{static_cast<uint64_t>(state.range(0)), static_cast<uint64_t>(state.range(1))};
  auto source = buffer::VectorImageBuffer::AllocBuffer(pf::RGB8, size)->CreateImage();
  auto& factory = *buffer::VectorImageBufferFactory::Instance();
  for (auto _ : state) {
    auto copy = source->Clone(factory);
    benchmark::DoNotOptimize(copy->PixelPointer(0, 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->ByteCount()));
}
BENCHMARK(BM_ImageClone)->Apply(Args);

void BM_MemcpyPreallocated(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 3;
  std::vector<uint8_t> src(bytes, 1), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyPreallocated)->Apply(Args);

}  // namespace
