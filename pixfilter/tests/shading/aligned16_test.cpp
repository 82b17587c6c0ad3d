// CAligned16Bits: row sizes, memory, the caller's allocator, copies and moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pixkern/shading.h"
#include "platform/module.h"

namespace {

struct SizeCase {
  unsigned width, height, rowSize;
  bool memory;
};

class AlignedSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AlignedSizes, RowSizeAndMemoryFollowTheDimensions) {
  const SizeCase c = GetParam();
  const CAligned16Bits image(c.width, c.height);
  EXPECT_EQ(image.GetWidth(), c.width);
  EXPECT_EQ(image.GetHeight(), c.height);
  EXPECT_EQ(image.GetRowSize(), c.rowSize);
  EXPECT_EQ(image.Get() != nullptr, c.memory);
  if (image.Get()) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.Get()) % 16, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(CAligned16Bits, AlignedSizes,
                         ::testing::Values(SizeCase{5, 3, 16, true}, SizeCase{8, 1, 16, true},
                                           SizeCase{9, 1, 32, true}, SizeCase{0, 7, 0, false},
                                           SizeCase{7, 0, 0, false}));

// Counts what the caller's functions hand out and take back.
struct Allocator {
  int allocations = 0, releases = 0;
  std::vector<unsigned> sizes;
  bool giveNothing = false;
  CAligned16Bits::AllocFunction Alloc() {
    return [this](unsigned size) -> unsigned char* {
      sizes.push_back(size);
      if (giveNothing) return nullptr;
      ++allocations;
      return static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    };
  }
  CAligned16Bits::ReleaseFunction Release() {
    return [this](unsigned char* p) {
      ++releases;
      std::free(p);
    };
  }
};

TEST(CAligned16Bits, ReallocToTheSameSizeKeepsTheContents) {
  CAligned16Bits image(5, 3);
  unsigned short* data = image.Get();
  data[7] = 4242;
  EXPECT_TRUE(image.Realloc(5, 3));
  EXPECT_EQ(image.Get(), data);
  EXPECT_EQ(image.Get()[7], 4242);
  EXPECT_TRUE(image.Realloc(4, 3));  // a shrink reallocates
  EXPECT_EQ(image.GetRowSize(), 16u);
  EXPECT_EQ(image.GetWidth(), 4u);
}

TEST(CAligned16Bits, SizesBeyondThirtyTwoBitsGetNoMemory) {
  CAligned16Bits image(4, 4);
  // 65536 x 2 bytes x 40000 rows is beyond 2^32: refused, not wrapped.
  EXPECT_FALSE(image.Realloc(65536, 40000));
  EXPECT_EQ(image.Get(), nullptr);
  EXPECT_EQ(image.GetWidth(), 65536u);
  EXPECT_EQ(image.GetHeight(), 40000u);
  // A width whose row alone does not fit.
  EXPECT_FALSE(image.Realloc(0xFFFFFFF0u, 1));
  EXPECT_EQ(image.Get(), nullptr);
  const CAligned16Bits wide(0xFFFFFFFFu, 2);
  EXPECT_EQ(wide.Get(), nullptr);
  EXPECT_TRUE(image.Realloc(3, 3));
}

TEST(CAligned16Bits, TheCallersAllocatorServesUntilItGivesNothing) {
  Allocator a;
  {
    CAligned16Bits image;
    image.SetCustomAllocation(a.Alloc(), a.Release());
    ASSERT_TRUE(image.Realloc(9, 2));
    EXPECT_EQ(a.sizes.back(), 64u);
    EXPECT_EQ(a.allocations, 1);
    // Null from the function: the aligned allocator steps in, and its memory
    // never goes to the release function.
    a.giveNothing = true;
    ASSERT_TRUE(image.Realloc(3, 2));
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.Get()) % 16, 0u);
  }
  EXPECT_EQ(a.releases, 1);
}

TEST(CAligned16Bits, MemoryHeldIsReleasedByTheFunctionsInPlaceAtReleaseTime) {
  Allocator first, second;
  CAligned16Bits image;
  image.SetCustomAllocation(first.Alloc(), first.Release());
  ASSERT_TRUE(image.Realloc(8, 8));
  image.SetCustomAllocation(second.Alloc(), second.Release());
  ASSERT_TRUE(image.Realloc(16, 8));
  EXPECT_EQ(first.releases, 0);
  EXPECT_EQ(second.releases, 1);
  EXPECT_EQ(second.allocations, 1);
}

TEST(CAligned16Bits, CopiesOwnTheirBytesAndMovesTakeThem) {
  CAligned16Bits image(5, 2);
  for (unsigned i = 0; i < 16; ++i) image.Get()[i] = static_cast<unsigned short>(i * 3);
  CAligned16Bits copy(image);
  ASSERT_NE(copy.Get(), nullptr);
  EXPECT_NE(copy.Get(), image.Get());
  EXPECT_EQ(copy.Get()[15], 45);
  EXPECT_EQ(copy.GetRowSize(), 16u);

  CAligned16Bits assigned(1, 1);
  assigned = image;
  EXPECT_EQ(assigned.Get()[9], 27);
  assigned = assigned;  // itself: unchanged
  EXPECT_EQ(assigned.Get()[9], 27);

  unsigned short* data = image.Get();
  CAligned16Bits moved(std::move(image));
  EXPECT_EQ(moved.Get(), data);
  EXPECT_EQ(image.Get(), nullptr);
  EXPECT_EQ(image.GetWidth(), 5u);

  CAligned16Bits target(3, 3);
  target = std::move(moved);
  EXPECT_EQ(target.Get(), data);
  EXPECT_EQ(moved.Get(), nullptr);
  EXPECT_EQ(target.GetWidth(), 5u);
}

}  // namespace

namespace {

// The reference module's closure makes an empty buffer through the
// constructor of the pixkern the process has loaded, and nothing without one.
TEST(CAligned16Bits, TheReferenceModulesClosureConstructsAnEmptyBuffer) {
  const auto ref = platform::Module::load(platform::programFolder() / platform::moduleFileName("pixkern_Ref"));
  ASSERT_NE(ref, nullptr);
  const auto closure = reinterpret_cast<bool (*)(void*)>(ref->symbol("CAligned16BitsDefaultConstructorClosure"));
  ASSERT_NE(closure, nullptr);
  alignas(CAligned16Bits) unsigned char storage[sizeof(CAligned16Bits)];
  if (!platform::Module::loaded(platform::moduleFileName("pixkern"))) {
    EXPECT_FALSE(closure(storage));
  }
  const auto pixkern = platform::Module::load(platform::programFolder() / platform::moduleFileName("pixkern"));
  ASSERT_NE(pixkern, nullptr);
  std::memset(storage, 0xAB, sizeof storage);
  ASSERT_TRUE(closure(storage));
  auto* image = reinterpret_cast<CAligned16Bits*>(storage);
  EXPECT_EQ(image->GetWidth(), 0u);
  EXPECT_EQ(image->GetHeight(), 0u);
  EXPECT_EQ(image->GetRowSize(), 0u);
  EXPECT_EQ(image->Get(), nullptr);
  EXPECT_TRUE(image->Realloc(3, 2));
  image->~CAligned16Bits();
}

}  // namespace

namespace {

// Other modules bind the buffer's accessors by their exported names; each must
// be there and answer for a buffer the caller holds.
TEST(CAligned16Bits, TheAccessorsAreExportedByName) {
  const auto pixkern = platform::Module::load(platform::programFolder() / platform::moduleFileName("pixkern"));
  ASSERT_NE(pixkern, nullptr);
  using Field = unsigned (*)(const CAligned16Bits*);
  using Data = unsigned short* (*)(const CAligned16Bits*);
  const auto get = reinterpret_cast<Data>(pixkern->symbol("_ZNK14CAligned16Bits3GetEv"));
  const auto rowSize = reinterpret_cast<Field>(pixkern->symbol("_ZNK14CAligned16Bits10GetRowSizeEv"));
  const auto width = reinterpret_cast<Field>(pixkern->symbol("_ZNK14CAligned16Bits8GetWidthEv"));
  const auto height = reinterpret_cast<Field>(pixkern->symbol("_ZNK14CAligned16Bits9GetHeightEv"));
  ASSERT_NE(get, nullptr);
  ASSERT_NE(rowSize, nullptr);
  ASSERT_NE(width, nullptr);
  ASSERT_NE(height, nullptr);

  const CAligned16Bits image(9, 3);
  EXPECT_EQ(get(&image), image.Get());
  EXPECT_NE(get(&image), nullptr);
  EXPECT_EQ(rowSize(&image), 32u);
  EXPECT_EQ(width(&image), 9u);
  EXPECT_EQ(height(&image), 3u);
  const CAligned16Bits empty(0, 7);
  EXPECT_EQ(get(&empty), nullptr);
  EXPECT_EQ(rowSize(&empty), 0u);
  EXPECT_EQ(height(&empty), 7u);
}

}  // namespace
