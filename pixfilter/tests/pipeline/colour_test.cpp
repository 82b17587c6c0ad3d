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
#include "tests/probe_folder.h"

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
    for (auto [ow, oh] : {std::pair{w, h}, std::pair{w / 2 + 3, h / 2 + 1}, std::pair{2 * w, 2 * h}}) {
      Rig rig(Make(2));
      tColorCorrection record = DefaultColorCorrection();
      record.gains[0] = 1.25;
      record.offsets[2] = 100;  // in source units
      rig.t->SetColorCorrection(&record);
      rig.t->SetCmsOnMosaic(onMosaic);
      std::vector<std::uint16_t> out;
      ASSERT_TRUE(rig.Frame(Sites(w, h, r, g, b), w, h, out, ow, oh));
      const int want[3] = {b - 100, g, std::min(4095, static_cast<int>(r * 1.25 + 0.5))};
      for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], want[i % 3]) << i << " live " << onMosaic << " into " << ow << "x" << oh;
    }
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

// The setting chooses what the factories hand out; each choice runs in a
// probe of its own, as the settings are read from beside the library.
TEST(PipelinedColour, UseModernTransformChoosesThePipelinedPair) {
  for (int modern : {0, 1}) {
    pixkern::test::ProbeFolder folder("[PixFilt]\nUseModernTransform=" + std::to_string(modern) + "\n",
                                      {"libpixkern_Ref.so", "libpixkern_SSE2.so", "libpixkern_AVX2.so"});
    auto answers = folder.Run("driver");
    SCOPED_TRACE(modern);
    EXPECT_EQ(answers["direct"], modern ? "0" : "1");
    EXPECT_EQ(answers["planesize"], modern ? "0" : "4");
    EXPECT_EQ(answers["shareable"], "1");
    EXPECT_EQ(answers["rowsequal"], "1");
    EXPECT_EQ(answers["run"], "1");
    EXPECT_EQ(answers["pixel"], "62");  // about 1000 >> 4 either way
  }
}

// ---- the colour nodes on their own

// A 16-bit plane over an image rectangle, with its memory.
struct Plane {
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  Plane(Plane&&) = default;  // the memory moves with its view
  explicit Plane(flt::Rect r) : memory(static_cast<std::size_t>(flt::MakeView(flt::kMono16, r).stride) *
                                       static_cast<std::size_t>(r.Height()) / 2 + 32) {
    view = flt::MakeView(flt::kMono16, r);
    view.data = reinterpret_cast<std::uint8_t*>(memory.data());
  }
  std::uint16_t& at(int x, int y) {  // image coordinates
    return *reinterpret_cast<std::uint16_t*>(flt::PixelAddress(view, x - view.x, y - view.y));
  }
  std::vector<std::uint16_t> memory;
  flt::ImgView view;
};

flt::IFltProcessor* Best() {
  static const flt::CProcessorRef best = flt::CProcessorRef::LoadBest();
  return best.get();
}

// A tile reaching past the frame's top-left corner: plane row and column -1
// continue row and column 0.
TEST(ColourNodes, SeparationReplicatesTheFramesEdges) {
  const int w = 16, h = 12;
  Frame mosaic = Noise(w, h, 8);
  Frame identity(65536);
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint16_t>(i);
  flt::CBayerSeparateAndLut16 node(Best(), identity.data(), identity.data(), identity.data(), w, h);
  const flt::Rect tile{-1, -1, 5, 4};
  std::vector<Plane> planes;
  for (int p = 0; p < 4; ++p) planes.emplace_back(tile);
  std::vector<flt::ImgView> outputs;
  for (auto& p : planes) outputs.push_back(p.view);
  const auto need = node.GetRequirements(outputs);
  ASSERT_EQ(need.inputs.size(), 1u);
  EXPECT_EQ(flt::ViewRect(need.inputs[0]), (flt::Rect{-2, -2, 10, 8}));
  flt::ImgView in = need.inputs[0];
  in.stride = w * 2;
  in.data = reinterpret_cast<std::uint8_t*>(mosaic.data() + (-2) * w - 2);  // pixel (-2, -2), never read
  node.Process({in}, {}, outputs);
  const auto raw = [&](int x, int y) { return mosaic[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)]; };
  for (int k = -1; k < 4; ++k)
    for (int j = -1; j < 5; ++j) {
      const int x = 2 * std::max(j, 0), y = 2 * std::max(k, 0);
      ASSERT_EQ(planes[0].at(j, k), raw(x, y)) << j << "," << k;
      ASSERT_EQ(planes[1].at(j, k), raw(x + 1, y));
      ASSERT_EQ(planes[2].at(j, k), raw(x, y + 1));
      ASSERT_EQ(planes[3].at(j, k), raw(x + 1, y + 1));
    }
}

TEST(ColourNodes, InterpolationNeedsOnePlaneSampleBeforeAndThreeAfter) {
  flt::CInterpolate9331_16 node(Best());
  const auto need = [&](flt::Rect r) {
    const flt::ImgView v = flt::MakeView(flt::kMono16, r);
    return node.GetRequirements({v, v, v});
  };
  const auto a = need({0, 0, 256, 256});
  ASSERT_EQ(a.inputs.size(), 4u);
  for (const auto& v : a.inputs) EXPECT_EQ(flt::ViewRect(v), (flt::Rect{-1, -1, 131, 131}));
  for (const auto& v : need({-2, -2, 258, 258}).inputs) EXPECT_EQ(flt::ViewRect(v), (flt::Rect{-2, -2, 132, 132}));
}

TEST(ColourNodes, AverageAndCollect) {
  const flt::Rect r{0, 0, 8, 2};
  std::vector<Plane> planes;
  for (int p = 0; p < 4; ++p) planes.emplace_back(r);
  const std::uint16_t levels[4] = {50, 100, 101, 200};
  for (int p = 0; p < 4; ++p) std::fill(planes[static_cast<std::size_t>(p)].memory.begin(), planes[static_cast<std::size_t>(p)].memory.end(), levels[p]);
  std::vector<flt::ImgView> views;
  for (auto& p : planes) views.push_back(p.view);
  flt::CRGGB2RGBAvg average(Best(), 0);
  EXPECT_EQ(average.GetInPlacePairs(views).size(), 4u);
  average.Process(views, {}, views);
  EXPECT_EQ(planes[0].at(3, 1), 50);
  EXPECT_EQ(planes[1].at(3, 1), 101);
  EXPECT_EQ(planes[3].at(3, 1), 200);
  const auto before = planes[1].memory;
  flt::CRGGB2RGBCollect collect;
  collect.Process(views, {}, views);
  EXPECT_EQ(planes[1].memory, before);
  const auto pairs = collect.GetInPlacePairs(views);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[2].input, 1);
  EXPECT_EQ(pairs[2].output, 2);
}

}  // namespace
