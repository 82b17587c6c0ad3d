// The EM sharpness filter through its factories, and its region filters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "core/library.h"
#include "filters/em_sharpness.h"

namespace {

using Params = IEMSharpnessFilter::stParams;
using Samples = std::vector<std::uint16_t>;

struct Deleter {
  void operator()(IEMSharpnessFilter* f) const { delete f; }
};
using Filter = std::unique_ptr<IEMSharpnessFilter, Deleter>;

struct Factory {
  const char* name;
  IEMSharpnessFilter* (*create)();
};
const Factory kFactories[] = {{"SSE2 object", CreateEMSharpnessFilter}, {"portable object", CreateEMSharpnessFilterC}};

// 16-byte aligned samples, as the callers' frames are.
struct AlignedImage {
  AlignedImage(int width, int height, int strideSamples, std::uint16_t value = 0)
      : width(width), height(height), stride(strideSamples),
        data(static_cast<std::uint16_t*>(std::aligned_alloc(16, ((strideSamples * height * 2) + 15) & ~15))) {
    std::fill(data.get(), data.get() + strideSamples * height, value);
  }
  std::uint16_t& at(int x, int y) { return data.get()[y * stride + x]; }
  Samples All() const { return Samples(data.get(), data.get() + stride * height); }
  std::uint32_t StrideBytes() const { return static_cast<std::uint32_t>(stride * 2); }
  struct Free {
    void operator()(std::uint16_t* p) const { std::free(p); }
  };
  int width, height, stride;
  std::unique_ptr<std::uint16_t, Free> data;
};

void FillRandom(AlignedImage& image, std::uint32_t seed, std::uint16_t top) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(0, top);
  for (int i = 0; i < image.stride * image.height; ++i) image.data.get()[i] = static_cast<std::uint16_t>(dist(rng));
}

TEST(EMSharpness, ModeZeroChangesNothingAndSharpenAllocatesNothing) {
  for (const auto& factory : kFactories) {
    Filter filter(factory.create());
    ASSERT_TRUE(filter);
    auto* impl = dynamic_cast<CEMSharpnessFilterImpl<0>*>(filter.get());
    auto* fast = dynamic_cast<CEMSharpnessFilterImpl<1>*>(filter.get());
    ASSERT_TRUE(impl || fast) << factory.name;
    const auto blurredWidth = [&] { return impl ? impl->BlurredImage().GetWidth() : fast->BlurredImage().GetWidth(); };
    const auto borderedWidth = [&] { return impl ? impl->BorderedImage().GetWidth() : fast->BorderedImage().GetWidth(); };
    AlignedImage image(16, 8, 16), target(20, 12, 20, 7);
    FillRandom(image, 1, 4095);
    const Samples before = image.All();
    const Params off{0, 100.0, 2, 0};
    filter->Sharpen(image.data.get(), 0, 0, 16, 8, image.StrideBytes(), off, 4095);
    EXPECT_EQ(image.All(), before) << factory.name;
    EXPECT_EQ(blurredWidth(), 0u);
    EXPECT_EQ(borderedWidth(), 0u);
    filter->Blur(image.data.get(), 2, 3, 16, 8, image.StrideBytes(), off, target.data.get(), target.StrideBytes());
    EXPECT_GE(blurredWidth(), 18u) << factory.name;
    EXPECT_EQ(target.All(), Samples(20 * 12, 7));
  }
}

TEST(EMSharpness, BoxBlurLeavesAFlatImageAlone) {
  for (const auto& factory : kFactories) {
    Filter filter(factory.create());
    AlignedImage image(40, 20, 40, 1000);
    filter->Sharpen(image.data.get(), 0, 0, 40, 20, image.StrideBytes(), Params{1, 150.0, 3, 0}, 4095);
    EXPECT_EQ(image.All(), Samples(40 * 20, 1000)) << factory.name;
  }
}

TEST(EMSharpness, GaussianWeightsAreNotRescaled) {
  struct Case {
    int mode, radius;
    std::uint16_t inside, band;
  } cases[] = {{2, 1, 304, 1000}, {2, 0, 39, 39}, {1, 0, 1000, 1000}, {1, 1, 1000, 1000}};
  for (const auto& factory : kFactories) {
    for (const auto& c : cases) {
      Filter filter(factory.create());
      AlignedImage source(24, 10, 24, 1000), target(24, 10, 24, 0);
      filter->Blur(source.data.get(), 0, 0, 24, 10, source.StrideBytes(), Params{c.mode, 100.0, c.radius, 0},
                   target.data.get(), target.StrideBytes());
      EXPECT_EQ(target.at(12, 5), c.inside) << factory.name << " mode " << c.mode << " r " << c.radius;
      EXPECT_EQ(target.at(0, 5), c.band) << factory.name;
      EXPECT_EQ(target.at(23, 9), c.band) << factory.name;
    }
  }
}

TEST(EMSharpness, ThresholdAboveEveryDifferenceChangesNothing) {
  for (const auto& factory : kFactories) {
    Filter filter(factory.create());
    AlignedImage image(64, 30, 64);
    FillRandom(image, 2, 65535);
    const Samples before = image.All();
    filter->Sharpen(image.data.get(), 3, 4, 64, 30, image.StrideBytes(), Params{2, 200.0, 2, 65535}, 65535);
    EXPECT_EQ(image.All(), before) << factory.name;
  }
}

TEST(EMSharpness, RadiusOutsideTheImageChangesNothing) {
  for (const auto& factory : kFactories) {
    for (int radius : {-1, 91, 8, 12}) {
      Filter filter(factory.create());
      // Exactly 12 x 8 samples: any read outside shows under the sanitizer.
      Samples image(12 * 8);
      std::mt19937 rng(static_cast<unsigned>(radius + 5));
      for (auto& v : image) v = static_cast<std::uint16_t>(rng() & 0xFFF);
      const Samples before = image;
      Samples target(12 * 8, 5);
      for (int mode : {1, 2}) {
        filter->Sharpen(image.data(), 0, 0, 12, 8, 24, Params{mode, 100.0, radius, 0}, 4095);
        filter->Blur(image.data(), 0, 0, 12, 8, 24, Params{mode, 100.0, radius, 0}, target.data(), 24);
      }
      EXPECT_EQ(image, before) << factory.name << " r " << radius;
      EXPECT_EQ(target, Samples(12 * 8, 5)) << factory.name << " r " << radius;
    }
  }
}

TEST(EMSharpness, BothObjectsAgreeBelow32768) {
  // Box blurs match exactly; the blends differ by the fixed point's rounding.
  AlignedImage fast(48, 24, 48), portable(48, 24, 48);
  FillRandom(fast, 3, 30000);
  FillRandom(portable, 3, 30000);
  Filter f(CreateEMSharpnessFilter()), c(CreateEMSharpnessFilterC());
  for (int mode : {1, 2}) {
    AlignedImage a(48, 24, 48), b(48, 24, 48);
    f->Blur(fast.data.get(), 0, 0, 48, 24, fast.StrideBytes(), Params{mode, 100, 2, 0}, a.data.get(), 96);
    c->Blur(portable.data.get(), 0, 0, 48, 24, portable.StrideBytes(), Params{mode, 100, 2, 0}, b.data.get(), 96);
    const Samples sa = a.All(), sb = b.All();
    for (std::size_t i = 0; i < sa.size(); ++i) ASSERT_LE(std::abs(sa[i] - sb[i]), mode == 1 ? 0 : 1) << i;
  }
  f->Sharpen(fast.data.get(), 0, 0, 48, 24, fast.StrideBytes(), Params{2, 80.0, 2, 10}, 32767);
  c->Sharpen(portable.data.get(), 0, 0, 48, 24, portable.StrideBytes(), Params{2, 80.0, 2, 10}, 32767);
  const Samples sa = fast.All(), sb = portable.All();
  for (std::size_t i = 0; i < sa.size(); ++i) ASSERT_LE(std::abs(sa[i] - sb[i]), 2) << i;
}

TEST(EMSharpness, FastChainsOnlyWhereAllowed) {
  auto* fast = static_cast<CEMSharpnessFilterImpl<1>*>(CreateEMSharpnessFilter());
  auto* portable = static_cast<CEMSharpnessFilterImpl<0>*>(CreateEMSharpnessFilterC());
  EXPECT_EQ(fast->BlendChainLength(), pixkern::UnitAllowed(tensa::SIMD_SSE2) ? 2u : 1u);
  EXPECT_EQ(portable->BlendChainLength(), 1u);
  delete fast;
  delete portable;
}

// ---- Region filters

BlendParams Blend(AlignedImage& image, AlignedImage& blurred, std::uint16_t maximum) {
  return BlendParams{image.data.get(), image.StrideBytes(), blurred.data.get(), blurred.StrideBytes(), maximum};
}

TEST(SharpnessBlend, PortableRule) {
  struct Case {
    std::uint16_t s, b, maximum;
    double amount;
    std::int32_t threshold;
    std::uint16_t expected;
  } cases[] = {
      {1000, 900, 4095, 100, 0, 1100}, {900, 1000, 4095, 100, 0, 800}, {1000, 900, 1050, 100, 0, 1050},
      {1000, 900, 4095, 130, 0, 1130}, {1000, 990, 4095, 100, 10, 1000}, {1000, 980, 4095, 100, 10, 1010},
      {10, 1000, 4095, 100, 0, 0},
  };
  for (const auto& c : cases) {
    AlignedImage image(1, 1, 8, c.s), blurred(1, 1, 8, c.b);
    tFilterRects rest;
    CFilterBlendC().Process({{0, 0, 0, 0}}, rest, Params{2, c.amount, 1, c.threshold}, Blend(image, blurred, c.maximum));
    EXPECT_EQ(image.at(0, 0), c.expected) << c.s << " over " << c.b << " amount " << c.amount;
    EXPECT_TRUE(rest.empty());
  }
}

TEST(SharpnessBlend, FastGroupsUseFixedPoint) {
  struct Case {
    std::uint16_t s, b;
    double amount;
    std::uint16_t maximum, leading, grouped;
  } cases[] = {
      {1000, 900, 100, 4095, 1100, 1099}, {1000, 900, 130, 4095, 1130, 1125}, {900, 1000, 100, 4095, 800, 801},
      {30000, 20000, 100, 32767, 32767, 32767},  // the raised sum passes 32767, the result stays at M
  };
  for (const auto& c : cases) {
    AlignedImage image(32, 2, 32, c.s), blurred(32, 2, 32, c.b);
    tFilterRects rest;
    // Columns 3 to 7 lead up to the first group, 8 to 31 are whole groups.
    CFilterBlendSSE2().Process({{3, 0, 31, 1}}, rest, Params{2, c.amount, 1, 0}, Blend(image, blurred, c.maximum));
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(image.at(2, 0), c.s);
    EXPECT_EQ(image.at(3, 0), c.leading) << c.amount;
    EXPECT_EQ(image.at(7, 1), c.leading) << c.amount;
    EXPECT_EQ(image.at(8, 0), c.grouped) << c.amount;
    EXPECT_EQ(image.at(31, 1), c.grouped) << c.amount;
  }
}

TEST(SharpnessBlend, FastLastGroupStopsAtTheRightColumn) {
  AlignedImage image(32, 3, 32, 1000), blurred(32, 3, 32, 900);
  tFilterRects rest;
  CFilterBlendSSE2().Process({{0, 0, 12, 2}}, rest, Params{2, 100, 1, 0}, Blend(image, blurred, 4095));
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(image.at(12, y), 1099);
    for (int x = 13; x < 32; ++x) EXPECT_EQ(image.at(x, y), 1000) << x << ", " << y;
  }
}

TEST(SharpnessBlend, FastFilterHandsBackWhatItCannotTake) {
  struct Case {
    int strideSamples;
    tFilterRect region;
    bool handedBack;
  } cases[] = {{32, {0, 0, 8, 1}, true}, {20, {0, 0, 19, 1}, true}, {32, {0, 0, 9, 1}, false}};
  for (const auto& c : cases) {
    AlignedImage image(c.strideSamples, 2, c.strideSamples, 1000), blurred(c.strideSamples, 2, c.strideSamples, 900);
    tFilterRects rest;
    CFilterBlendSSE2().Process({c.region}, rest, Params{2, 100, 1, 0}, Blend(image, blurred, 4095));
    EXPECT_EQ(rest.size(), c.handedBack ? 1u : 0u) << c.strideSamples << " " << c.region.right;
    EXPECT_EQ(image.at(0, 0), c.handedBack ? 1000 : 1099);
  }
}

TEST(SharpnessBlend, NarrowOrUnalignedImagesAreBlendedPortably) {
  // Through the whole chain: the fast object gives the portable object's result.
  for (int strideSamples : {16, 20}) {
    const int width = strideSamples == 16 ? 9 : 20;
    AlignedImage fast(width, 6, strideSamples), portable(width, 6, strideSamples);
    FillRandom(fast, 9, 4000);
    FillRandom(portable, 9, 4000);
    Filter f(CreateEMSharpnessFilter()), c(CreateEMSharpnessFilterC());
    f->Sharpen(fast.data.get(), 0, 0, width, 6, fast.StrideBytes(), Params{1, 100, 1, 0}, 4095);
    c->Sharpen(portable.data.get(), 0, 0, width, 6, portable.StrideBytes(), Params{1, 100, 1, 0}, 4095);
    EXPECT_EQ(fast.All(), portable.All()) << width;
  }
}

TEST(SharpnessGauss, FastPassesMatchThePortableOnes) {
  for (int r : {1, 2, 5}) {
    AlignedImage source(37, 19, 40), portable(37, 19, 40), fast(37, 19, 40);
    FillRandom(source, static_cast<std::uint32_t>(r), 32767);
    const tFilterRects regions{{2, 1, 36, 18}};
    tFilterRects rest;
    CFilterGaussC().Process(regions, rest, Params{2, 0, r, 0},
                            BlurParams{source.data.get(), 80, portable.data.get(), 80});
    CFilterGaussSSE().Process(regions, rest, Params{2, 0, r, 0},
                              BlurParams{source.data.get(), 80, fast.data.get(), 80});
    const Samples a = portable.All(), b = fast.All();
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), 1) << "r " << r << " at " << i;
    EXPECT_EQ(portable.at(0, 0), 0);  // outside the region
    EXPECT_EQ(portable.at(2, 1), source.at(2, 1));  // the band keeps the source
  }
}

TEST(SharpnessBorder, MirrorsAboutTheEdgeSamples) {
  AlignedImage source(4, 3, 4), target(8, 7, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) source.at(x, y) = static_cast<std::uint16_t>(x + 10 * y);
  ASSERT_TRUE(SharpnessReplicateBorder(source.data.get(), 4, 3, 8, target.data.get(), 8, 7, 16));
  const Samples row2(target.data.get() + 2 * 8, target.data.get() + 3 * 8);
  EXPECT_EQ(row2, (Samples{2, 1, 0, 1, 2, 3, 2, 1}));
  EXPECT_EQ(target.at(2, 0), 20);  // row 2 mirrored above row 0
  EXPECT_EQ(target.at(0, 6), 2);   // corner: row 0, column 2
}

TEST(SharpnessBorder, RefusesATargetTooSmall) {
  AlignedImage source(6, 5, 6, 3);
  struct Case {
    int targetWidth, targetHeight, targetStride;
    bool ok;
  } cases[] = {{10, 9, 10, true}, {10, 8, 10, false}, {10, 9, 9, false}, {22, 30, 22, false}, {4, 9, 10, false}};
  for (const auto& c : cases) {
    Samples target(static_cast<std::size_t>(c.targetStride) * c.targetHeight, 7);
    EXPECT_EQ(SharpnessReplicateBorder(source.data.get(), 6, 5, 12, target.data(), c.targetWidth, c.targetHeight,
                                       c.targetStride * 2),
              c.ok)
        << c.targetWidth << " x " << c.targetHeight;
    if (!c.ok) EXPECT_EQ(target, Samples(target.size(), 7));
    else EXPECT_EQ(target, Samples(target.size(), 3));
  }
}

}  // namespace
