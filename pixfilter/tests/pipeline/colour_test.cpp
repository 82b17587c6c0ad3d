// The pipelined colour transform: its graphs, when it rebuilds, its nodes,
// its refusals, and one frame through every kernel module and thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lcmsext/lcms1.h"
#include "pipeline/colour_pipelined.h"
#include "tests/colour/test_profiles.h"

namespace {

using flt::CPipelinedColorTransform;
using Frame = std::vector<std::uint16_t>;

struct Releaser {
  void operator()(IFltColorTransform* t) const { t->Release(); }
  void operator()(IFltRawDataSource* s) const { s->Release(); }
};
using ColourPtr = std::unique_ptr<CPipelinedColorTransform, Releaser>;
using SourcePtr = std::unique_ptr<IFltMosaicDataSource, Releaser>;

// Requests of the loader: -1 the reference module, 1 SSE2, 4 AVX2.
ColourPtr Make(int threads = 2, int request = 0) {
  return ColourPtr(new CPipelinedColorTransform(
      threads, 256, 256, request == 0 ? flt::CProcessorRef::LoadBest() : flt::CProcessorRef::Load(request)));
}

std::string Kinds(const CPipelinedColorTransform& t) {
  std::string s;
  for (const flt::IFilterBase* n : t.graph()) {
    if (!s.empty()) s += ",";
    if (dynamic_cast<const flt::CBayerSeparateAndLut16*>(n)) s += "separate";
    else if (dynamic_cast<const flt::CRGGB2RGBAvg*>(n)) s += "average";
    else if (dynamic_cast<const flt::CZoomFilter*>(n)) s += "zoom";
    else if (dynamic_cast<const flt::CLcmsBayer16*>(n) || dynamic_cast<const flt::CLcmsBGR16*>(n)) s += "cms";
    else if (dynamic_cast<const flt::CColorTwistRGGB16*>(n) || dynamic_cast<const flt::CColorTwistBGR16*>(n)) s += "twist";
    else if (dynamic_cast<const flt::CRGGB2RGBCollect*>(n)) s += "collect";
    else if (dynamic_cast<const flt::CInterpolate9331_16*>(n)) s += "9331";
    else if (dynamic_cast<const flt::CSharpness16*>(n)) s += "sharp";
    else if (dynamic_cast<const flt::CInterleaveBGR16Filter*>(n)) s += "interleave";
    else if (dynamic_cast<const flt::CCvt16To8*>(n)) s += "cvt";
    else s += "?";
  }
  return s;
}

Frame Noise(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  Frame v(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (auto& s : v) s = static_cast<std::uint16_t>(random() % 4096);
  return v;
}

// A mosaic with R, G and B sites each at their own level.
Frame Sites(int w, int h, int r, int g, int b) {
  Frame f(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          static_cast<std::uint16_t>((y & 1) == 0 ? ((x & 1) == 0 ? r : g) : ((x & 1) == 0 ? g : b));
  return f;
}

// The driver's way: an empty modern source set with 12 bits, frames fed later.
struct Rig {
  explicit Rig(ColourPtr transform) : t(std::move(transform)), source(fltCreateMosaicRawDataSourceModern(nullptr, 0, 0, 0)) {
    t->SetMosaicSource(source.get(), 12);
  }
  // Output bits 8 or 16 (12-bit values in 16-bit samples).
  template <typename Sample>
  bool Frame(const ::Frame& mosaic, int w, int h, std::vector<Sample>& out, int ow, int oh) {
    source->SetData(mosaic.data(), w / 2, h / 2, w);
    out.assign(static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh) * 3, 0);
    const int bits = sizeof(Sample) == 1 ? 8 : 12;
    t->SetOutputBuffer(out.data(), ow, oh, ow * 3, bits, false, false);
    return t->Run(2);
  }
  ColourPtr t;
  SourcePtr source;
};

struct GraphCase {
  int ow, oh, bits;
  bool onMosaic;
  int matrixMode;
  std::string graph;
};

class ColourGraphs : public ::testing::TestWithParam<GraphCase> {};

TEST_P(ColourGraphs, NodeOrder) {
  const GraphCase c = GetParam();
  Rig rig(Make(4));
  const int w = 96, h = 64;
  const Frame mosaic = Noise(w, h, 1);
  tColorCorrection record = DefaultColorCorrection();
  record.matrixMode = c.matrixMode;
  rig.t->SetColorCorrection(&record);
  rig.t->SetCmsTransform(nullptr, c.onMosaic);
  rig.source->SetData(mosaic.data(), w / 2, h / 2, w);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(c.ow) * static_cast<std::size_t>(c.oh) * 6);
  ASSERT_TRUE(rig.t->SetOutputBuffer(out.data(), c.ow, c.oh, c.ow * 3, c.bits, false, false));
  ASSERT_TRUE(rig.t->Run(2));
  EXPECT_EQ(Kinds(*rig.t), c.graph);
  EXPECT_EQ(rig.t->graphName(), c.onMosaic ? "live" : "snap");
  EXPECT_EQ(rig.t->outputView().stride, c.ow * 3 * (c.bits > 8 ? 2 : 1));
  EXPECT_EQ(rig.t->inputView().stride, w * 2);
}
INSTANTIATE_TEST_SUITE_P(
    Graphs, ColourGraphs,
    ::testing::Values(GraphCase{96, 64, 16, false, 0, "separate,9331,sharp,interleave"},
                      GraphCase{48, 32, 16, false, 0, "separate,9331,zoom,sharp,interleave"},
                      GraphCase{96, 64, 8, false, 1, "separate,9331,sharp,twist,interleave,cvt"},
                      GraphCase{96, 64, 8, false, 2, "separate,9331,sharp,twist,interleave,cvt"},
                      GraphCase{96, 64, 16, true, 0, "separate,average,collect,9331,sharp,interleave"},
                      GraphCase{48, 32, 8, true, 2, "separate,average,zoom,twist,collect,9331,sharp,interleave,cvt"}));

// The driver's frame size: no zoom into the same size, a zoom into half.
TEST(PipelinedColour, DriverFrameSizes) {
  const int w = 2448, h = 2048;
  const Frame mosaic(static_cast<std::size_t>(w) * h, 1000);
  Rig rig(Make(4));
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(rig.Frame(mosaic, w, h, out, w, h));
  EXPECT_EQ(Kinds(*rig.t), "separate,9331,sharp,interleave,cvt");
  ASSERT_TRUE(rig.Frame(mosaic, w, h, out, w / 2, h / 2));
  EXPECT_NE(Kinds(*rig.t).find("zoom"), std::string::npos);
  for (std::size_t i = 0; i < out.size(); i += 997) ASSERT_EQ(out[i], 1000 >> 4) << i;
}

TEST(PipelinedColour, RebuildsOnlyWhenAShapingParameterChanges) {
  Rig rig(Make(2));
  const int w = 64, h = 48;
  const Frame mosaic = Noise(w, h, 2);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(rig.Frame(mosaic, w, h, out, w, h));
  const int first = rig.t->Rebuilds();
  ASSERT_TRUE(rig.Frame(mosaic, w, h, out, w, h));
  const double gains[3] = {1, 1, 1};
  rig.t->SetGains(gains);
  rig.t->SetSharpness(0);
  ASSERT_TRUE(rig.t->Run(2));
  EXPECT_EQ(rig.t->Rebuilds(), first);
  const double matrix[3][4] = {{1.1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"gamma", [&] { rig.t->SetGamma(0.5); }},
      {"contrast", [&] { rig.t->SetContrast(1.2); }},
      {"pivot", [&] { rig.t->SetContrastPivot(0.4); }},
      {"brightness", [&] { rig.t->SetBrightness(3); }},
      {"sharpness", [&] { rig.t->SetSharpness(40); }},
      {"matrix", [&] { rig.t->SetColorMatrix(matrix, 2); }},
      {"on-mosaic", [&] { rig.t->SetCmsOnMosaic(true); }},
      {"gains", [&] {
         const double other[3] = {1, 2, 1};
         rig.t->SetGains(other);
       }},
  };
  for (const auto& [name, change] : changes) {
    const int before = rig.t->Rebuilds();
    change();
    ASSERT_TRUE(rig.t->Run(2));
    EXPECT_EQ(rig.t->Rebuilds(), before + 1) << name;
  }
}

// Constant sites come out as B, G, R triples of their tables' values.
TEST(PipelinedColour, ConstantSitesThroughTheTables) {
  const int w = 80, h = 60, r = 3000, g = 2000, b = 1000;
  for (bool onMosaic : {false, true}) {
    Rig rig(Make(2));
    tColorCorrection record = DefaultColorCorrection();
    record.gains[0] = 1.25;
    record.offsets[2] = 100;  // in source units
    rig.t->SetColorCorrection(&record);
    rig.t->SetCmsOnMosaic(onMosaic);
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(rig.Frame(Sites(w, h, r, g, b), w, h, out, w, h));
    const int want[3] = {b - 100, g, std::min(4095, static_cast<int>(r * 1.25 + 0.5))};
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], want[i % 3]) << i << " live " << onMosaic;
  }
}

TEST(PipelinedColour, RefusalsAndReset) {
  Rig rig(Make(2));
  const int w = 32, h = 16;
  const Frame mosaic = Noise(w, h, 3);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(rig.Frame(mosaic, w, h, out, w, h));
  // Bits outside 12 to 16 change nothing.
  EXPECT_FALSE(rig.t->SetMosaicSource(rig.source.get(), 8));
  EXPECT_TRUE(rig.t->Run(2));
  // A classic source cannot be read whole: refused, and Run runs nothing.
  SourcePtr classic(new CFltMosaicDataSource);
  classic->SetData(mosaic.data(), w / 2, h / 2, w);
  EXPECT_FALSE(rig.t->SetMosaicSource(classic.get(), 12));
  std::fill(out.begin(), out.end(), 7);
  EXPECT_FALSE(rig.t->Run(2));
  EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 7));
  EXPECT_FALSE(rig.t->SetRawOutput(nullptr, 12));
  EXPECT_FALSE(rig.t->SetOutputBufferDirect(out.data(), w, h, w * 3, 12, false, false));
  // Reset also forgets this object's record and handle.
  tColorCorrection record = DefaultColorCorrection();
  record.gains[1] = 2;
  record.cmsTransform = reinterpret_cast<void*>(0x1234);
  rig.t->SetColorCorrection(&record);
  rig.t->SetCmsTransform(reinterpret_cast<void*>(0x5678), true);
  rig.t->Reset();
  tColorCorrection after{};
  rig.t->GetColorCorrection(&after);
  EXPECT_EQ(after.gains[1], 1);
  EXPECT_EQ(after.cmsTransform, nullptr);
  EXPECT_EQ(rig.t->GetCmsTransform(), nullptr);
  EXPECT_FALSE(rig.t->GetCmsOnMosaic());
  EXPECT_FALSE(rig.t->Run(2));  // no source after a reset
}

// One frame: the same bytes from every module and thread count with no
// colour management; SSE2 and AVX2 agree with it.
TEST(PipelinedColour, EveryModuleAndThreadCountGiveOneImage) {
  const int w = 300, h = 202;
  const Frame mosaic = Noise(w, h, 4);
  std::vector<std::uint8_t> reference;
  for (int request : {-1, 1, 4}) {
    for (int threads : {1, 4}) {
      if (!flt::CProcessorRef::Load(request)) continue;  // a module this processor cannot run
      Rig rig(Make(threads, request));
      rig.t->SetSharpness(50);
      tColorCorrection record = DefaultColorCorrection();
      record.gamma = 0.6;
      rig.t->SetColorCorrection(&record);
      for (bool onMosaic : {false, true}) {
        rig.t->SetCmsOnMosaic(onMosaic);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(rig.Frame(mosaic, w, h, out, 250, 170));
        if (reference.size() < 2 * out.size()) {
          reference.insert(reference.end(), out.begin(), out.end());
          continue;
        }
        const auto at = reference.begin() + (onMosaic ? static_cast<std::ptrdiff_t>(out.size()) : 0);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), at)) << request << " threads " << threads << " live " << onMosaic;
      }
    }
  }
}

// With a colour-management handle: the graph gets its node, and the SSE2 and
// AVX2 modules (which carry the grid kernels) give the same image on one
// thread and four, in both graphs.
TEST(PipelinedColour, ColourManagementNodeInBothGraphs) {
  using namespace pixkern::test;
  cmsHTRANSFORM handle = TransformBetween(CameraProfile(), MonitorProfile(), TYPE_RGB_16);
  ASSERT_NE(handle, nullptr);
  const int w = 200, h = 120;
  const Frame mosaic = Noise(w, h, 6);
  for (bool onMosaic : {false, true}) {
    std::vector<std::uint16_t> first;
    for (int request : {1, 4}) {
      if (!flt::CProcessorRef::Load(request)) continue;
      for (int threads : {1, 4}) {
        Rig rig(Make(threads, request));
        tColorCorrection record = DefaultColorCorrection();
        record.cmsTransform = handle;
        record.matrixMode = 2;
        record.matrix[0][0] = 1.1;
        rig.t->SetColorCorrection(&record);
        rig.t->SetCmsTransform(nullptr, onMosaic);
        std::vector<std::uint16_t> out;
        ASSERT_TRUE(rig.Frame(mosaic, w, h, out, w, h));
        EXPECT_EQ(Kinds(*rig.t), onMosaic ? "separate,average,cms,twist,collect,9331,sharp,interleave"
                                          : "separate,9331,sharp,cms,twist,interleave");
        if (first.empty()) {
          first = out;
          continue;
        }
        ASSERT_EQ(out, first) << "module " << request << " threads " << threads << " live " << onMosaic;
      }
    }
  }
  cmsDeleteTransform(handle);
}

}  // namespace
