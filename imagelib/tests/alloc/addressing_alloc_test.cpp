// Pixel addressing runs in every inner loop: it must never allocate. This program
// replaces the global allocation functions to count the calls made on this thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "buffer/buffer_pool.h"
#include "buffer/raw_buffer.h"
#include "buffer/vector_buffer.h"
#include "core/format_dispatch.h"
#include "core/timage.h"

namespace {
thread_local bool counting = false;
thread_local uint64_t allocations = 0;

void* Allocate(std::size_t size, std::size_t alignment = 0) {
  if (counting) ++allocations;
  if (size == 0) size = 1;
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

// Out of line, so that the compiler does not pair a free with an inlined operator new.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, std::size_t(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace {

using namespace img;

// Allocations made by f on this thread.
template <class F>
uint64_t AllocationsOf(F&& f) {
  allocations = 0;
  counting = true;
  f();
  counting = false;
  return allocations;
}

TEST(PixelAddressing, NeverAllocates) {
  ASSERT_EQ(AllocationsOf([] { delete new int(1); }), 1u);  // the counter works
  for (PixelFormatId fmt : kTemplateFormats) {
    SCOPED_TRACE(PixelFormatInfo_Name(fmt));
    auto buffer = buffer::VectorImageBuffer::AllocBuffer(fmt, {16, 8});
    auto image = buffer->CreateImage();
    auto region = image->Region({3, 2}, {8, 4});
    const IfcImage& constImage = *region;
    uint64_t sum = 0;
    const uint64_t made = AllocationsOf([&] {
      for (uint64_t y = 0; y < 4; ++y)
        for (uint64_t x = 0; x <= 8; ++x) {
          sum += reinterpret_cast<uintptr_t>(buffer->PixelPointer(x, y));
          sum += reinterpret_cast<uintptr_t>(image->PixelPointer(x, y));
          sum += reinterpret_cast<uintptr_t>(region->PixelPointer(x, y));
          sum += reinterpret_cast<uintptr_t>(constImage.PixelPointer(x, y));
        }
      VisitTemplateFormat(fmt, [&](auto f) {
        auto& typed = static_cast<TImage<decltype(f)::value>&>(*region);
        sum += reinterpret_cast<uintptr_t>(typed.TypedPixelPointer(5, 0));
      });
      sum += region->ByteCount() + region->LineByteCount() + buffer->ByteCount() + buffer->Stride();
    });
    EXPECT_EQ(made, 0u);
    EXPECT_NE(sum, 0u);
  }
}

// A copy into a warmed pool makes only its buffer and image objects, whatever the
// number of lines.
TEST(PixelAddressing, RegionCopyAllocatesPerImageNotPerLine) {
  auto pool = buffer::MultiFormatBufferPool::Create(
      buffer::FixedFormatVectorBufferPool::Factory::Create(), 1);
  auto source = buffer::VectorImageBuffer::AllocBuffer(pf::RGB8, {64, 600})->CreateImage();
  std::vector<uint64_t> made;
  for (uint64_t height : {10u, 500u}) {
    auto region = source->Region({5, 3}, {40, height});
    region->Clone(*pool);  // warms the size pool
    made.push_back(AllocationsOf([&] { region->Clone(*pool); }));
  }
  EXPECT_EQ(made[0], made[1]);
  EXPECT_LE(made[0], 4u);  // buffer object, its shared count, the image, a free-list entry
}

}  // namespace
