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
#include "pxcore/pxcore.h"

namespace {
thread_local bool counting = false;
thread_local uint64_t allocations = 0;
thread_local std::size_t largest = 0;

void* Allocate(std::size_t size, std::size_t alignment = 0) {
  if (counting) {
    ++allocations;
    if (size > largest) largest = size;
  }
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
  largest = 0;
  counting = true;
  f();
  counting = false;
  return allocations;
}

// The largest single allocation f made on this thread.
template <class F>
std::size_t LargestAllocationOf(F&& f) {
  AllocationsOf(std::forward<F>(f));
  return largest;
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

// A conversion the chain cannot make is refused from the formats by every converting
// function, before any of its images is allocated: for every pair of formats that
// ConvertTo refuses, the converter handle's Convert and ConvertToBuffer, ConvertToBuffer
// of an image and the pre-allocation of the pair refuse too, and none of them allocates
// as much as the smallest image of that size.
TEST(RefusedConversions, AllocateNoImageWhateverTheirFormats) {
  constexpr uint64_t kSide = 128;
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  ASSERT_EQ(pxcore_ImageConverter_Construct(&converter), 0);
  uint64_t refusedPairs = 0;
  for (PixelFormatId from : kTemplateFormats) {
    if (from == 0) continue;
    pxcore_IMAGE_HANDLE in = 0;
    ASSERT_EQ(pxcore_Image_Construct(from, kSide, kSide, &in), 0);
    for (PixelFormatId to : kTemplateFormats) {
      pxcore_IMAGE_HANDLE out = 0;
      if (pxcore_Image_ConvertTo(in, to, 1, &out) == 0) {
        pxcore_Image_Destruct(out);
        continue;
      }
      SCOPED_TRACE(PixelFormatInfo_Name(from) + " -> " + PixelFormatInfo_Name(to));
      ++refusedPairs;
      std::vector<uint8_t> output(buffer::ByteCountOf(to, {kSide, kSide}));
      int32_t results[4] = {};
      const std::size_t taken[4] = {
          LargestAllocationOf([&] { results[0] = pxcore_ImageConverter_Convert(converter, in, to, &out); }),
          LargestAllocationOf([&] {
            results[1] = pxcore_ImageConverter_ConvertToBuffer(converter, in, to, output.data(), output.size(), &out);
          }),
          LargestAllocationOf([&] {
            results[2] = pxcore_Image_ConvertToBuffer(in, to, output.data(), output.size(), 1, &out);
          }),
          LargestAllocationOf([&] {
            results[3] = pxcore_ImageConverter_PreAllocateConversion(converter, from, to, kSide, kSide, 1);
          }),
      };
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i], 1) << i;
        EXPECT_LT(taken[i], kSide * kSide) << i;
      }
    }
    pxcore_Image_Destruct(in);
  }
  EXPECT_GT(refusedPairs, 100u);
  pxcore_ImageConverter_Destruct(converter);
}

}  // namespace
