// The shading correction objects as the CMOS driver uses them: factories,
// Prepare with reference frames and levels, Apply on regions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/library.h"
#include "pixkern/shading.h"

namespace {

using std::uint16_t;

std::unique_ptr<IShadingCorrection16> Make16(enShadingCorrectionType16 type) {
  return std::unique_ptr<IShadingCorrection16>(CreateShadingCorrection16Impl(type, {}, {}));
}

TEST(ShadingObjects, FactoriesRefuseUnknownTypes) {
  EXPECT_EQ(CreateShadingCorrection16Impl(static_cast<enShadingCorrectionType16>(3), {}, {}), nullptr);
  EXPECT_EQ(CreateShadingCorrection8Impl(static_cast<enShadingCorrectionType8>(1)), nullptr);
  for (auto type : {eSubMul16, e32Bits16, e32BitsMT16}) EXPECT_NE(Make16(type), nullptr);
  std::unique_ptr<IShadingCorrection8> eight(CreateShadingCorrection8Impl(eSubMul8));
  EXPECT_NE(eight, nullptr);
}

// The driver's sequence: type 1, both frames, four levels, four targets,
// shift 12, then Apply at a region offset.
class DriverSequence : public ::testing::TestWithParam<enShadingCorrectionType16> {};

TEST_P(DriverSequence, PreparedFramesGiveHandComputedValues) {
  auto sc = Make16(GetParam());
  // 4 x 2 frames, stride 5 samples = 10 bytes.
  std::vector<uint16_t> dark = {100, 100, 200, 200, 0, 100, 100, 200, 200, 0};
  std::vector<uint16_t> bright = {1100, 2100, 1200, 700, 0, 600, 1100, 2200, 200, 0};
  uint16_t levels[4] = {0, 0, 0, 0};
  uint16_t targets[4] = {1000, 2000, 500, 1000};
  std::vector<uint16_t> image = {600, 1100, 1200, 1000, 0, 0};  // region x 1..3 of row 1, stride 6
  EXPECT_FALSE(sc->Apply(image.data(), 0, 0, 1, 1, 12));  // unprepared
  sc->Prepare(dark.data(), bright.data(), 4, 2, 12, 2, 10, levels, targets, 12);
  std::vector<uint16_t> row1 = {900, 1100, 1200};
  ASSERT_TRUE(sc->Apply(row1.data(), 1, 1, 3, 1, 6));
  // (1,1): cell 3, target 1000, gain 4096 x 1000 / 1000 -> 1100 - 100 = 1000
  // (2,1): cell 2, target 500, gain (500 << 12) / 2000 = 1024 -> 900 / 4 = 225
  // (3,1): cell 3, bright = dark: gain 1000 << 12 (sub/mul: 65535) -> 1000 x that saturates at 4095
  EXPECT_EQ(row1, (std::vector<uint16_t>{800, 225, 4095}));
  // The right edge at the prepared width succeeds; one pixel further fails.
  std::vector<uint16_t> probe(8, 150);
  EXPECT_TRUE(sc->Apply(probe.data(), 3, 0, 1, 2, 8));
  EXPECT_FALSE(sc->Apply(probe.data(), 4, 0, 1, 1, 8));
  EXPECT_FALSE(sc->Apply(probe.data(), 0, 2, 1, 1, 8));
  // Sums that would wrap in 32 bits are still outside.
  EXPECT_FALSE(sc->Apply(probe.data(), 2, 0, 0xFFFFFFFFu, 1, 8));
  EXPECT_FALSE(sc->Apply(probe.data(), 0, 1, 1, 0xFFFFFFFFu, 8));
}

INSTANTIATE_TEST_SUITE_P(ShadingObjects, DriverSequence, ::testing::Values(eSubMul16, e32Bits16, e32BitsMT16));

TEST(ShadingObjects, AFailedComputationLeavesTheObjectUnprepared) {
  for (auto type : {e32Bits16, e32BitsMT16}) {
    auto sc = Make16(type);
    std::vector<uint16_t> frame(16, 500);
    uint16_t levels[4] = {10, 10, 10, 10}, targets[4] = {400, 400, 400, 400};
    sc->Prepare(nullptr, nullptr, 4, 4, 12, 2, 8, levels, nullptr, 12);
    ASSERT_TRUE(sc->Apply(frame.data(), 0, 0, 4, 4, 8));
    EXPECT_EQ(frame[5], 490);
    // A reference without targets: refused, and nothing applied afterwards.
    sc->Prepare(nullptr, frame.data(), 4, 4, 12, 2, 8, levels, nullptr, 12);
    std::vector<uint16_t> image(16, 700);
    EXPECT_FALSE(sc->Apply(image.data(), 0, 0, 4, 4, 8));
    EXPECT_EQ(image, std::vector<uint16_t>(16, 700));
    sc->Prepare(nullptr, nullptr, 4, 4, 12, 2, 8, levels, targets, 12);
    EXPECT_TRUE(sc->Apply(image.data(), 0, 0, 4, 4, 8));
  }
}

TEST(ShadingObjects, ApplyReportsTheCorrectionsOwnResult) {
  auto sc = Make16(e32Bits16);
  uint16_t levels[4] = {0, 0, 0, 0};
  // 17 significant bits: no routine of that depth on the vector path.
  sc->Prepare(nullptr, nullptr, 8, 1, 17, 2, 16, levels, levels, 12);
  std::vector<uint16_t> image(8, 5);
  EXPECT_EQ(sc->Apply(image.data(), 0, 0, 8, 1, 16), !gCpuFeatures.hasSSE2);
}

TEST(ShadingObjects, TheCallersAllocatorHoldsTheImages) {
  int allocations = 0, releases = 0;
  {
    std::unique_ptr<IShadingCorrection16> sc(CreateShadingCorrection16Impl(
        e32Bits16,
        [&](unsigned size) {
          ++allocations;
          return static_cast<unsigned char*>(std::malloc(size + 1));
        },
        [&](unsigned char* p) {
          ++releases;
          std::free(p);
        }));
    uint16_t levels[4] = {1, 2, 3, 4};
    sc->Prepare(nullptr, nullptr, 16, 4, 12, 2, 32, levels, nullptr, 12);
    EXPECT_EQ(allocations, 3);
  }
  EXPECT_EQ(releases, 3);
}

TEST(ShadingObjects, EightBitSubMulObjectCorrectsOnTheFinerScale) {
  std::unique_ptr<IShadingCorrection8> sc(CreateShadingCorrection8Impl(eSubMul8));
  // 16-bit copies of an 8-bit dark frame, stride in elements; shift 10 lifts
  // the samples by 2 bits against the sub values.
  std::vector<uint16_t> dark = {40, 40, 40, 40};
  uint16_t targets[4] = {0, 0, 0, 0};
  sc->Prepare(dark.data(), nullptr, 2, 2, 8, 1, 2, targets, targets, 10);
  std::vector<unsigned char> image = {150, 5, 255, 20};
  ASSERT_TRUE(sc->Apply(image.data(), 0, 0, 2, 2, 2));
  EXPECT_EQ(image, (std::vector<unsigned char>{140, 0, 245, 10}));
  EXPECT_FALSE(sc->Apply(image.data(), 1, 1, 2, 1, 2));
}

}  // namespace
