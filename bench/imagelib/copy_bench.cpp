// Image copies through the library against memcpy in the same run: a whole image into
// a warmed pool beside one memcpy, and a region (one copy per line, addressed through
// the image) beside a memcpy per line of the same geometry. Bytes per second compare.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "buffer/buffer_pool.h"
#include "buffer/vector_buffer.h"
#include "core/timage.h"

namespace {

using namespace img;

void Args(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({5472, 3648})->Unit(benchmark::kMicrosecond);
}

Size SizeOf(const benchmark::State& state) {
  return {static_cast<uint64_t>(state.range(0)), static_cast<uint64_t>(state.range(1))};
}

std::shared_ptr<buffer::MultiFormatBufferPool> WarmPool(const Size& size) {
  auto pool = buffer::MultiFormatBufferPool::Create(
      buffer::FixedFormatVectorBufferPool::Factory::Create(), 2);
  pool->PreAllocate(pf::RGB8, size, 2);
  return pool;
}

std::vector<uint8_t> Pattern(std::size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7);
  return v;
}

// Whole RGB8 image, Clone into a pool that already holds its blocks.
void BM_ImageCopyIntoWarmPool(benchmark::State& state) {
  const Size size = SizeOf(state);
  auto source = buffer::VectorImageBuffer::AllocBuffer(pf::RGB8, size)->CreateImage();
  std::memset(source->PixelPointer(0, 0), 0x5A, source->ByteCount());
  auto pool = WarmPool(size);
  for (auto _ : state) {
    auto copy = source->Clone(*pool);
    benchmark::DoNotOptimize(copy->PixelPointer(0, 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->ByteCount()));
}
BENCHMARK(BM_ImageCopyIntoWarmPool)->Apply(Args);

void BM_MemcpyWholeImage(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 3;
  auto src = Pattern(bytes);
  std::vector<uint8_t> dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyWholeImage)->Apply(Args);

// The region is the requested size inside a buffer 64 pixels wider and 8 lines taller,
// so every line is its own copy.
constexpr uint64_t kExtraColumns = 64;
constexpr uint64_t kExtraLines = 8;

void BM_RegionCopyPerLine(benchmark::State& state) {
  const Size size = SizeOf(state);
  auto whole = buffer::VectorImageBuffer::AllocBuffer(
                   pf::RGB8, {size.width + kExtraColumns, size.height + kExtraLines})
                   ->CreateImage();
  std::memset(whole->PixelPointer(0, 0), 0x5A, whole->ByteCount());
  auto region = whole->Region({kExtraColumns / 2, kExtraLines / 2}, size);
  auto pool = WarmPool(size);
  for (auto _ : state) {
    auto copy = region->Clone(*pool);
    benchmark::DoNotOptimize(copy->PixelPointer(0, 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(region->ByteCount()));
}
BENCHMARK(BM_RegionCopyPerLine)->Apply(Args);

void BM_MemcpyPerLine(benchmark::State& state) {
  const std::size_t width = std::size_t(state.range(0)), height = std::size_t(state.range(1));
  const std::size_t stride = (width + kExtraColumns) * 3, line = width * 3;
  auto src = Pattern(stride * (height + kExtraLines));
  std::vector<uint8_t> dst(line * height, 0);
  const uint8_t* first = src.data() + (kExtraLines / 2) * stride + (kExtraColumns / 2) * 3;
  for (auto _ : state) {
    for (std::size_t y = 0; y < height; ++y)
      std::memcpy(dst.data() + y * line, first + y * stride, line);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line * height));
}
BENCHMARK(BM_MemcpyPerLine)->Apply(Args);

}  // namespace
