// Pooled acquire/release against a fresh allocation with first touch, and the cost of
// one exported call on one and on eight threads.
#include <benchmark/benchmark.h>

#include <cstring>

#include "buffer/buffer_pool.h"
#include "buffer/vector_buffer.h"
#include "pxcore/pxcore.h"

namespace {

using namespace img;

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

void BM_PooledAcquireRelease(benchmark::State& state) {
  const Size size{uint64_t(state.range(0)), uint64_t(state.range(1))};
  auto pool = buffer::MultiFormatBufferPool::Create(
      buffer::FixedFormatVectorBufferPool::Factory::Create(), 2);
  pool->PreAllocate(pf::RGB8, size, 2);  // the pool's working set exists before timing
  for (auto _ : state) {
    auto b = pool->CreateBuffer(pf::RGB8, size);
    b->Data()[0] = 1;  // touch, as a fresh buffer is touched below
    benchmark::DoNotOptimize(b->Data());
  }
}
BENCHMARK(BM_PooledAcquireRelease)->Apply(Sizes);

void BM_FreshAllocationFirstTouch(benchmark::State& state) {
  const Size size{uint64_t(state.range(0)), uint64_t(state.range(1))};
  for (auto _ : state) {
    auto b = buffer::VectorImageBuffer::AllocBuffer(pf::RGB8, size);  // zero-fills every page
    b->Data()[0] = 1;
    benchmark::DoNotOptimize(b->Data());
  }
}
BENCHMARK(BM_FreshAllocationFirstTouch)->Apply(Sizes);

// Per-call overhead of a cheap export: handle look-up plus the guarded call.
void BM_ExportedGetWidth(benchmark::State& state) {
  static pxcore_IMAGE_HANDLE image = 0;
  if (state.thread_index() == 0) pxcore_Image_Construct(pf::Mono8, 64, 64, &image);
  uint64_t width = 0;
  for (auto _ : state) {
    pxcore_Image_GetWidth(image, &width);
    benchmark::DoNotOptimize(width);
  }
  if (state.thread_index() == 0) pxcore_Image_Destruct(image);
}
BENCHMARK(BM_ExportedGetWidth)->Threads(1)->Threads(8)->UseRealTime();

void BM_ExportedFormatQuery(benchmark::State& state) {
  uint64_t channels = 0;
  for (auto _ : state) {
    pxcore_PixelFormat_GetNumChannels(pf::RGB8, &channels);
    benchmark::DoNotOptimize(channels);
  }
}
BENCHMARK(BM_ExportedFormatQuery)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
