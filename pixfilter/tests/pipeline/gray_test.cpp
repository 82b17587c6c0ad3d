// The pipelined gray transform: its graphs, when it rebuilds, its table, its
// refusals, and equal results on any thread count.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/gray_transform.h"
#include "pipeline/gray_pipelined.h"

namespace {

using flt::CPipelinedGrayTransform;

struct Releaser {
  void operator()(IFltGrayTransform* t) const { t->Release(); }
};
using GrayPtr = std::unique_ptr<CPipelinedGrayTransform, Releaser>;

GrayPtr Make(int threads) { return GrayPtr(new CPipelinedGrayTransform(threads)); }

std::string Kinds(const CPipelinedGrayTransform& t) {
  std::string s;
  for (const flt::IFilterBase* n : t.graph()) {
    if (!s.empty()) s += ",";
    if (dynamic_cast<const flt::CMirrorBorder*>(n)) s += "mirror";
    else if (dynamic_cast<const flt::CZoomFilter*>(n)) s += "zoom";
    else if (dynamic_cast<const flt::CLut16*>(n)) s += "lut";
    else if (dynamic_cast<const flt::CSharpness16M*>(n)) s += "sharp";
    else if (dynamic_cast<const flt::CCvt16To8*>(n)) s += "cvt";
    else s += "?";
  }
  return s;
}

std::vector<std::uint16_t> Noise(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint16_t> v(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (auto& s : v) s = static_cast<std::uint16_t>(random() % 4096);
  return v;
}

struct GraphCase {
  int sw, sh, dw, dh, dbits, sharpness;
  std::string graph;
};

class GrayGraphs : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GrayGraphs, NodeOrder) {
  const GraphCase c = GetParam();
  auto t = Make(2);
  std::vector<std::uint16_t> src(static_cast<std::size_t>(c.sw * c.sh), 100);
  std::vector<std::uint16_t> dst(static_cast<std::size_t>(c.dw * c.dh));
  t->SetSource(src.data(), c.sw, c.sh, c.sw, 12);
  t->SetDestination(dst.data(), c.dw, c.dh, c.dbits > 8 ? c.dw : c.dw * 2, c.dbits);
  t->SetSharpness(c.sharpness);
  ASSERT_TRUE(t->Run());
  EXPECT_EQ(Kinds(*t), c.graph);
}

INSTANTIATE_TEST_SUITE_P(
    PipelinedGray, GrayGraphs,
    ::testing::Values(GraphCase{2000, 1500, 1000, 750, 8, 0, "mirror,zoom,lut,cvt"},
                      GraphCase{2000, 1500, 1000, 750, 8, 50, "mirror,zoom,lut,sharp,cvt"},
                      GraphCase{640, 480, 640, 480, 8, 0, "mirror,lut,cvt"},
                      GraphCase{640, 480, 640, 480, 16, 30, "mirror,lut,sharp"},
                      GraphCase{320, 240, 640, 480, 8, 30, "mirror,lut,sharp,zoom,cvt"}));

TEST(PipelinedGray, EqualSizesMapThroughTheTable) {
  const int w = 300, h = 170;
  auto src = Noise(w, h, 3);
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(w * h));
  auto t = Make(3);
  t->SetSource(src.data(), w, h, w, 12);
  t->SetDestination(dst.data(), w, h, w, 8);
  ASSERT_TRUE(t->Run());
  for (std::size_t i = 0; i < src.size(); i += 97) EXPECT_EQ(dst[i], t->table()[src[i]] >> 4) << i;
}

TEST(PipelinedGray, RebuildsOnParametersNotOnNewData) {
  const int w = 64, h = 48;
  auto src = Noise(w, h, 1);
  std::vector<std::uint8_t> one(static_cast<std::size_t>(w * h)), two(one.size());
  auto t = Make(2);
  t->SetSource(src.data(), w, h, w, 12);
  t->SetDestination(one.data(), w, h, w, 8);
  ASSERT_TRUE(t->Run());
  EXPECT_EQ(t->Rebuilds(), 1);
  t->SetDestination(two.data(), w, h, w, 8);
  t->SetGain(1.0);
  ASSERT_TRUE(t->Run());
  EXPECT_EQ(t->Rebuilds(), 1);
  EXPECT_EQ(one, two);
  t->SetGamma(0.5);
  ASSERT_TRUE(t->Run());
  EXPECT_EQ(t->Rebuilds(), 2);
  EXPECT_NE(one, two);
}

TEST(PipelinedGray, BrightnessScalesIntoTheSourceDepth) {
  const int w = 32, h = 32;
  std::vector<std::uint16_t> src(w * h, 7);
  std::vector<std::uint8_t> dst(w * h);
  std::vector<std::uint16_t> wide(w * h);
  for (const auto& [dbits, brightness] : {std::pair{8, 256.0}, std::pair{14, 4.0}}) {
    auto t = Make(1);
    t->SetSource(src.data(), w, h, w, 12);
    if (dbits == 8) t->SetDestination(dst.data(), w, h, w, 8);
    else t->SetDestination(wide.data(), w, h, w, dbits);
    t->SetBrightness(16);
    ASSERT_TRUE(t->Run());
    std::vector<std::uint16_t> expected(65536);
    const double tone[4] = {brightness, 1.0, 0.5, 1.0};
    ASSERT_TRUE(BuildGrayTable(expected.data(), 12, 12, 1.0, 0.0, tone));
    EXPECT_EQ(t->table(), expected) << dbits;
  }
}

TEST(PipelinedGray, RefusesWithoutImagesOrWithEightBitSource) {
  const int w = 40, h = 30;
  std::vector<std::uint8_t> dst(w * h, 0x5A);
  std::vector<std::uint16_t> src(w * h, 1000);
  auto t = Make(2);
  EXPECT_FALSE(t->Run());
  t->SetDestination(dst.data(), w, h, w, 8);
  EXPECT_FALSE(t->Run());
  t->SetSource(src.data(), w, h, w, 8);
  EXPECT_FALSE(t->Run());
  EXPECT_EQ(t->Rebuilds(), 0);
  for (std::uint8_t b : dst) ASSERT_EQ(b, 0x5A);
  t->SetSource(src.data(), w, h, w, 12);
  EXPECT_TRUE(t->Run());
  EXPECT_EQ(dst[0], t->table()[1000] >> 4);
}

TEST(PipelinedGray, AnyThreadCountGivesTheSameImage) {
  const int sw = 2000, sh = 1500;
  auto src = Noise(sw, sh, 9);
  for (const auto& [dw, dh, sharp] : {std::tuple{1000, 750, 50}, std::tuple{2000, 1500, 0}, std::tuple{2300, 1700, 20}}) {
    std::vector<std::vector<std::uint8_t>> results;
    for (int threads : {1, 4, 0}) {
      std::vector<std::uint8_t> dst(static_cast<std::size_t>(dw * dh), 0);
      auto t = Make(threads);
      EXPECT_GE(t->threads(), 1);
      t->SetSource(src.data(), sw, sh, sw, 12);
      t->SetDestination(dst.data(), dw, dh, dw, 8);
      t->SetSharpness(sharp);
      t->SetGamma(0.8);
      ASSERT_TRUE(t->Run());
      results.push_back(std::move(dst));
    }
    EXPECT_EQ(results[0], results[1]) << dw;
    EXPECT_EQ(results[0], results[2]) << dw;
  }
}

TEST(PipelinedGray, ModernFactoryMakesOne) {
  IFltGrayTransform* t = CreatePixfiltGrayTransformModern();
  ASSERT_NE(t, nullptr);
  EXPECT_NE(dynamic_cast<CPipelinedGrayTransform*>(t), nullptr);
  int h = 0, v = 0;
  t->GetBinning(&h, &v);
  EXPECT_EQ(h + v, 2);
  t->Release();
}

}  // namespace
