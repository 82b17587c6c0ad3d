// The zoom, mirror, 16-to-8 and sharpness nodes, and the sharpness kernels of
// every kernel module held to the reference one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../module_helpers.h"
#include "core/processor_loader.h"
#include "isa/processor_base.h"
#include "pipeline/executor.h"
#include "pipeline/nodes.h"

namespace {

using flt::ImgView;
using flt::Rect;

// A 16-bit plane over an image rectangle, with its memory.
struct Plane {
  Plane(Rect r, std::int32_t type = flt::kMono16)
      : memory(static_cast<std::size_t>(flt::MakeView(type, r).stride) * static_cast<std::size_t>(r.Height()) + 64) {
    view = flt::MakeView(type, r);
    view.data = memory.data();
  }
  std::uint16_t& at(int x, int y) {  // image coordinates
    return *reinterpret_cast<std::uint16_t*>(flt::PixelAddress(view, x - view.x, y - view.y));
  }
  std::vector<std::uint8_t> memory;
  ImgView view;
};

// The planes as a sharpness node's inputs, and their inner rectangle (two
// samples in from every side) as its outputs in place.
void NodeViews(std::vector<Plane>& planes, const Rect& inner, std::vector<ImgView>& ins, std::vector<ImgView>& outs) {
  for (Plane& p : planes) {
    ins.push_back(p.view);
    ImgView o = flt::MakeView(flt::kMono16, inner);
    o.stride = p.view.stride;
    o.data = flt::PixelAddress(p.view, 2, 2);
    outs.push_back(o);
  }
}

flt::IFltProcessor* Ref() {
  static const flt::CProcessorRef ref = flt::CProcessorRef::Load(-1);
  return ref.get();
}

TEST(ZoomNode, SourceRegionOfATile) {
  const flt::CZoomFilter half(2000, 1500, 1000, 750, 2, {1});
  const auto need = half.GetRequirements({flt::MakeView(flt::kMono16, 250, 250, 500, 500)});
  EXPECT_EQ(flt::ViewRect(need.inputs[0]), (Rect{498, 498, 1004, 1004}));
  ASSERT_EQ(need.temporaries.size(), 1u);
  EXPECT_EQ(need.temporaries[0].type, flt::kMono8);
  EXPECT_GT(need.temporaries[0].width, 0);
  const flt::CZoomFilter same(2000, 1500, 2000, 1500, 2, {1});
  EXPECT_EQ(flt::ViewRect(same.GetRequirements({flt::MakeView(flt::kMono16, 100, 100, 356, 356)}).inputs[0]),
            (Rect{98, 98, 360, 360}));
}

TEST(ZoomNode, WrongChannelCountThrowsAlsoFromTheExecutor) {
  const flt::CZoomFilter zoom(200, 100, 100, 50, 2, {1, 1});
  try {
    zoom.GetRequirements({flt::MakeView(flt::kMono16, 0, 0, 10, 10)});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "Channel count mismatch");
  }
  flt::CMirrorBorder mirror(Ref(), 200, 100);
  const ImgView src = flt::MakeView(flt::kMono16, 0, 0, 200, 100), dst = flt::MakeView(flt::kMono16, 0, 0, 100, 50);
  std::vector<flt::IFilterBase*> nodes{&mirror, const_cast<flt::CZoomFilter*>(&zoom)};
  EXPECT_THROW(flt::ExecutorFactory().Create(1, 256, 256, {src}, {dst}, nodes, "live"), std::invalid_argument);
}

// Runs the zoom over one output tile from a source plane that covers what it needs.
void RunZoom(const flt::CZoomFilter& zoom, Plane& source, std::vector<Plane*> outputs, int planes) {
  std::vector<ImgView> outs;
  for (Plane* p : outputs) outs.push_back(p->view);
  const auto need = zoom.GetRequirements(outs);
  std::vector<ImgView> ins;
  std::vector<std::unique_ptr<Plane>> copies;
  for (int k = 0; k < planes; ++k) {
    copies.push_back(std::make_unique<Plane>(flt::ViewRect(need.inputs[static_cast<std::size_t>(k)])));
    Plane& c = *copies.back();
    const Rect r = flt::IntersectRect(flt::ViewRect(c.view), flt::ViewRect(source.view));
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) c.at(x, y) = source.at(x, y);
    ins.push_back(c.view);
  }
  Plane scratch(Rect{0, 0, need.temporaries[0].width, 1}, flt::kMono8);
  zoom.Process(ins, {scratch.view}, outs);
}

TEST(ZoomNode, CornerAndBottomTilesMirror) {
  const int w = 300, h = 200;
  Plane source(Rect{0, 0, w, h});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) source.at(x, y) = static_cast<std::uint16_t>(x * 7 + y * 131);
  const flt::CZoomFilter same(w, h, w, h, 2, {1});
  Plane corner(Rect{-2, -2, 100, 100});
  RunZoom(same, source, {&corner}, 1);
  for (int y = 0; y < 100; ++y) {
    EXPECT_EQ(corner.at(-1, y), corner.at(1, y));
    EXPECT_EQ(corner.at(-2, y), corner.at(2, y));
    for (int x = 0; x < 100; x += 33) EXPECT_EQ(corner.at(x, y), source.at(x, y)) << x << "," << y;
  }
  for (int x = -2; x < 100; ++x) EXPECT_EQ(corner.at(x, -1), corner.at(x, 1));

  Plane bottom(Rect{40, h - 10, 140, h + 2});
  RunZoom(same, source, {&bottom}, 1);
  for (int x = 40; x < 140; ++x) {
    EXPECT_EQ(bottom.at(x, h), bottom.at(x, h - 1));
    EXPECT_EQ(bottom.at(x, h + 1), bottom.at(x, h - 2));
  }
}

TEST(ZoomNode, MaskedPlaneUntouched) {
  const int w = 64, h = 48;
  Plane source(Rect{0, 0, w, h});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) source.at(x, y) = static_cast<std::uint16_t>(1000 + x + y);
  const flt::CZoomFilter half(w, h, w / 2, h / 2, 2, {1, 1, 0, 1});
  std::vector<Plane> outs(4, Plane(Rect{0, 0, w / 2, h / 2}));
  for (Plane& p : outs) {
    p.view.data = p.memory.data();
    std::fill(p.memory.begin(), p.memory.end(), 0xAB);
  }
  RunZoom(half, source, {&outs[0], &outs[1], &outs[2], &outs[3]}, 4);
  EXPECT_TRUE(std::all_of(outs[2].memory.begin(), outs[2].memory.end(), [](std::uint8_t b) { return b == 0xAB; }));
  // Linear at half size: each output is the mean of a 2 x 2 block.
  EXPECT_EQ(outs[0].at(5, 5), 1000 + 10 + 10 + 1);
  EXPECT_EQ(outs[3].at(5, 5), outs[0].at(5, 5));
}

TEST(PlaneNodes, MirrorBorderAnd16To8) {
  Plane source(Rect{0, 0, 100, 50});
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) source.at(x, y) = static_cast<std::uint16_t>(x + 1000 * y);
  const flt::CMirrorBorder mirror(Ref(), 100, 50);
  Plane out(Rect{-2, 40, 102, 52});
  ImgView in = out.view;
  in.stride = source.view.stride;
  in.data = flt::PixelAddress(source.view, in.x, in.y);
  mirror.Process({in}, {}, {out.view});
  EXPECT_EQ(out.at(100, 45), source.at(98, 45));
  EXPECT_EQ(out.at(-1, 45), source.at(1, 45));
  EXPECT_EQ(out.at(50, 50), source.at(50, 49));
  EXPECT_EQ(out.at(-1, 51), source.at(1, 48));

  const flt::CCvt16To8 cvt(Ref(), 12);
  Plane wide(Rect{0, 0, 3, 1});
  wide.at(0, 0) = 4095;
  wide.at(1, 0) = 16;
  wide.at(2, 0) = 15;
  Plane narrow(Rect{0, 0, 3, 1}, flt::kMono8);
  EXPECT_EQ(cvt.GetRequirements({narrow.view}).inputs[0].type, flt::kMono16);
  cvt.Process({wide.view}, {}, {narrow.view});
  EXPECT_EQ(narrow.memory[0], 255);
  EXPECT_EQ(narrow.memory[1], 1);
  EXPECT_EQ(narrow.memory[2], 0);
}

// Every type is mirrored by whole pixels: a six-byte pixel handled as six 8-bit samples
// counted in pixel columns would mix bytes of neighbouring pixels.
TEST(PlaneNodes, MirrorBorderMovesWholePixelsOfEveryType) {
  for (std::int32_t type : {flt::kMono8, flt::kMono16, flt::kBGR16, flt::kBayer16}) {
    const std::int32_t bytes = flt::BytesPerPixel(type);
    Plane source(Rect{0, 0, 10, 4}, type);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 10; ++x)
        for (int b = 0; b < bytes; ++b) flt::PixelAddress(source.view, x, y)[b] = static_cast<std::uint8_t>(40 * y + 4 * x + b);
    const flt::CMirrorBorder mirror(Ref(), 10, 4);
    Plane out(Rect{-2, 1, 12, 6}, type);
    ImgView in = out.view;
    in.stride = source.view.stride;
    in.data = flt::PixelAddress(source.view, in.x, in.y);
    mirror.Process({in}, {}, {out.view});
    const auto same = [&](int ox, int oy, int sx, int sy) {
      return std::memcmp(flt::PixelAddress(out.view, ox - out.view.x, oy - out.view.y),
                         flt::PixelAddress(source.view, sx, sy), static_cast<std::size_t>(bytes)) == 0;
    };
    EXPECT_TRUE(same(-1, 2, 1, 2)) << "type " << type;
    EXPECT_TRUE(same(-2, 3, 2, 3)) << "type " << type;
    EXPECT_TRUE(same(10, 1, 8, 1)) << "type " << type;
    EXPECT_TRUE(same(11, 3, 7, 3)) << "type " << type;
    EXPECT_TRUE(same(5, 4, 5, 3)) << "type " << type;
    EXPECT_TRUE(same(10, 5, 8, 2)) << "type " << type;
  }
}

TEST(SharpnessNodes, Kernels) {
  const flt::CSharpness16 none(Ref(), 12, 0);
  for (std::int32_t w : none.kernel()) EXPECT_EQ(w, 0);
  EXPECT_DOUBLE_EQ(flt::ColourSharpnessFactor(1), 0.244140625);
  EXPECT_DOUBLE_EQ(flt::GraySharpnessFactor(1), 0.3125);
  EXPECT_EQ(flt::CSharpness16(Ref(), 12, 1).kernel()[12], 320);
  EXPECT_EQ(flt::CSharpness16M(Ref(), 12, 1).kernel()[12], 48);
  const auto full = flt::CSharpness16(Ref(), 12, 100).kernel();
  EXPECT_EQ((std::vector<std::int32_t>(full.begin(), full.begin() + 5)),
            (std::vector<std::int32_t>{-94, -1031, -2156, -1031, -94}));
  EXPECT_EQ(full[7], -313);
  std::int32_t sum = 0;
  for (std::int32_t w : full) sum += w;
  EXPECT_EQ(sum, 0);
}

TEST(SharpnessNodes, PercentZeroAndFlatChangeNothing) {
  for (int percent : {0, 60}) {
    const flt::CSharpness16M node(Ref(), 12, percent);
    Plane in(Rect{-2, -2, 22, 12}), tmp(Rect{0, 0, 20, 10});
    for (int y = -2; y < 12; ++y)
      for (int x = -2; x < 22; ++x) in.at(x, y) = static_cast<std::uint16_t>(percent ? 1234 : (x * 37 + y * 11) % 4096);
    Plane expected = in;
    expected.view.data = expected.memory.data();
    ImgView out = flt::MakeView(flt::kMono16, 0, 0, 20, 10);
    out.stride = in.view.stride;
    out.data = flt::PixelAddress(in.view, 2, 2);
    node.Process({in.view}, {tmp.view}, {out});
    EXPECT_EQ(in.memory, expected.memory) << percent;
  }
}

// The colour node sharpens B, G and R by one detail from their luminance.
TEST(SharpnessNodes, ColourNodeAddsOneDetailToThePlanes) {
  const flt::CSharpness16 node(Ref(), 12, 100);
  const Rect inner{0, 0, 12, 6};
  const auto need = node.GetRequirements({flt::MakeView(flt::kMono16, inner), flt::MakeView(flt::kMono16, inner),
                                          flt::MakeView(flt::kMono16, inner)});
  ASSERT_EQ(need.inputs.size(), 3u);
  EXPECT_EQ(flt::ViewRect(need.inputs[0]), (Rect{-2, -2, 14, 8}));
  ASSERT_EQ(need.temporaries.size(), 2u);
  std::vector<Plane> planes{Plane(Rect{-2, -2, 14, 8}), Plane(Rect{-2, -2, 14, 8}), Plane(Rect{-2, -2, 14, 8})};
  for (Plane& p : planes) p.view.data = p.memory.data();
  for (int y = -2; y < 8; ++y)
    for (int x = -2; x < 14; ++x)
      for (int c = 0; c < 3; ++c)
        planes[static_cast<std::size_t>(c)].at(x, y) = static_cast<std::uint16_t>((x == 5 && y == 3) ? 3000 : 1000 + 100 * c);
  std::vector<Plane> before = planes;
  for (Plane& p : before) p.view.data = p.memory.data();
  Plane t0(Rect{-2, -2, 14, 8}), t1(inner);
  std::vector<ImgView> ins, outs;
  NodeViews(planes, inner, ins, outs);
  node.Process(ins, {t0.view, t1.view}, outs);
  // Luminance: 1125 away from the spike (B 1000, G 1100, R 1200), 3000 on it.
  const auto& k = node.kernel();
  const int detail = (k[12] * 3000 + (0 - k[12]) * 1125) >> 10;
  for (int c = 0; c < 3; ++c) {
    const int expected = std::clamp(3000 + detail, 0, 4095);
    EXPECT_EQ(planes[static_cast<std::size_t>(c)].at(5, 3), expected) << c;
    EXPECT_EQ(planes[static_cast<std::size_t>(c)].at(0, 0), before[static_cast<std::size_t>(c)].at(0, 0));
  }
  // A neighbour gets the weight of its place over the spike.
  const int side = (k[11] * 3000 + (0 - k[11]) * 1125) >> 10;
  EXPECT_EQ(planes[0].at(6, 3), std::clamp(1000 + side, 0, 4095));
}

// A processor whose SharpenApply moves the window it is given, as a module
// may: a node that reused one window for the next row would read wrong rows.
class MovingWindow final : public flt::ProcessorBase {
 public:
  explicit MovingWindow(flt::IFltProcessor* inner) : inner_(inner) {}
  void SharpenRows(const std::uint16_t* r, const std::uint16_t* g, const std::uint16_t* b, std::int32_t count,
                   std::uint16_t* out) override {
    inner_->SharpenRows(r, g, b, count, out);
  }
  void SharpenApply(const std::uint16_t* window[5], std::int16_t* out, std::int32_t count,
                    const std::int32_t kernel[25], std::int32_t shift) override {
    inner_->SharpenApply(window, out, count, kernel, shift);
    for (int r = 0; r < 5; ++r) window[r] += 3;
  }
  void AddOffsetClamp3(std::uint16_t* a, std::uint16_t* b, std::uint16_t* c, const std::int16_t* d,
                       std::int32_t count, std::uint16_t max) override {
    inner_->AddOffsetClamp3(a, b, c, d, count, max);
  }
  void AddOffsetClamp(std::uint16_t* destination, const std::uint16_t* source, const std::int16_t* d,
                      std::int32_t count, std::uint16_t max) override {
    inner_->AddOffsetClamp(destination, source, d, count, max);
  }

 private:
  flt::IFltProcessor* inner_;
};

// Both nodes hand the kernel a fresh window for every row.
TEST(SharpnessNodes, EachRowGetsItsOwnWindow) {
  MovingWindow moving(Ref());
  std::mt19937 random(11);
  const Rect inner{0, 0, 21, 7}, grown{-2, -2, 23, 9};
  std::vector<std::uint16_t> values(static_cast<std::size_t>(grown.Width() * grown.Height()) * 3);
  for (auto& v : values) v = static_cast<std::uint16_t>(random() % 4096);
  // No processor: the planes as given.
  const auto run = [&](flt::IFltProcessor* processor, bool colour) {
    std::vector<Plane> planes{Plane(grown), Plane(grown), Plane(grown)};
    std::size_t at = 0;
    for (Plane& p : planes) p.view.data = p.memory.data();
    for (Plane& p : planes)
      for (int y = grown.top; y < grown.bottom; ++y)
        for (int x = grown.left; x < grown.right; ++x) p.at(x, y) = values[at++];
    std::vector<ImgView> ins, outs;
    NodeViews(planes, inner, ins, outs);
    Plane t0(grown), t1(inner);
    if (processor && colour) {
      flt::CSharpness16(processor, 12, 100).Process(ins, {t0.view, t1.view}, outs);
    } else if (processor) {
      flt::CSharpness16M(processor, 12, 100).Process({ins[0]}, {t1.view}, {outs[0]});
    }
    std::vector<std::uint8_t> result;
    for (Plane& p : planes) result.insert(result.end(), p.memory.begin(), p.memory.end());
    return result;
  };
  for (bool colour : {false, true}) {
    const auto expected = run(Ref(), colour);
    EXPECT_NE(expected, run(nullptr, colour)) << colour;  // the nodes did sharpen
    EXPECT_EQ(run(&moving, colour), expected) << colour;
  }
}

// ---- kernels

TEST(SharpenKernels, EdgeValues) {
  for (auto& m : pixkern::test::LoadKernelModules()) {
    SCOPED_TRACE(m.name);
    std::vector<std::uint16_t> r(20, 0), g(20, 0), b(20, 0), y(20, 0);
    r[0] = 8;
    g[1] = 8;
    b[2] = 8;
    m.processor->SharpenRows(r.data(), g.data(), b.data(), 20, y.data());
    EXPECT_EQ(y[0], 3);
    EXPECT_EQ(y[1], 4);
    EXPECT_EQ(y[2], 1);

    std::array<std::int32_t, 25> k{};
    k[12] = 1024;  // centre only: the detail is the centre sample
    std::vector<std::uint16_t> rows(5 * 24, 40000);
    // The slot may move the window's pointers: a fresh copy for each call.
    const auto window = [&rows](const std::uint16_t* (&w)[5]) {
      for (int i = 0; i < 5; ++i) w[i] = rows.data() + 24 * i;
    };
    const std::uint16_t* w[5];
    window(w);
    std::vector<std::int16_t> detail(20, 7);
    m.processor->SharpenApply(w, detail.data(), 20, k.data(), 10);
    EXPECT_EQ(detail[0], 32767);
    k[12] = -1;
    std::fill(rows.begin(), rows.end(), 1);
    window(w);
    m.processor->SharpenApply(w, detail.data(), 20, k.data(), 10);
    EXPECT_EQ(detail[19], -1);

    std::vector<std::uint16_t> a(20, 3), c(20, 4090), e(20, 0);
    std::vector<std::int16_t> d(20, -5);
    m.processor->AddOffsetClamp3(a.data(), c.data(), e.data(), d.data(), 20, 4095);
    EXPECT_EQ(a[19], 0);
    EXPECT_EQ(c[19], 4085);
    std::fill(d.begin(), d.end(), 100);
    m.processor->AddOffsetClamp(e.data(), c.data(), d.data(), 20, 4095);
    EXPECT_EQ(e[0], 4095);
  }
}

// Every count from 1 to 70 over rows that end at an unreadable page.
TEST(SharpenKernels, VectorModulesEqualTheReference) {
  auto modules = pixkern::test::LoadKernelModules();
  ASSERT_FALSE(modules.empty());
  std::mt19937 random(7);
  const auto kernel = flt::SharpnessKernel({-3, -33, -69, -33, -3, -33, -180, -10, -180, -33, -69, -10, 1312,
                                            -10, -69, -33, -180, -10, -180, -33, -3, -33, -69, -33, -3},
                                           31.25);
  for (int count = 1; count <= 70; ++count) {
    std::vector<std::uint16_t> source(static_cast<std::size_t>(5 * (count + 4)) + 3 * static_cast<std::size_t>(count));
    for (auto& s : source) s = static_cast<std::uint16_t>(random() % 4096);
    std::vector<std::int16_t> offsets(static_cast<std::size_t>(count));
    for (auto& o : offsets) o = static_cast<std::int16_t>(static_cast<int>(random() % 9000) - 4500);
    std::vector<std::vector<std::uint16_t>> results;
    for (auto& m : modules) {
      std::vector<std::uint16_t> result;
      const std::size_t window = static_cast<std::size_t>(count + 4);
      std::vector<std::unique_ptr<pixkern::test::GuardedBytes>> guarded;
      const std::uint16_t* w[5];
      for (int i = 0; i < 5; ++i) {
        guarded.push_back(std::make_unique<pixkern::test::GuardedBytes>(window * 2));
        std::memcpy(guarded.back()->data(), source.data() + window * static_cast<std::size_t>(i), window * 2);
        w[i] = reinterpret_cast<const std::uint16_t*>(guarded.back()->data());
      }
      pixkern::test::GuardedBytes detail(static_cast<std::size_t>(count) * 2);
      auto* d = reinterpret_cast<std::int16_t*>(detail.data());
      std::fill_n(d, count, std::int16_t{12345});
      m.processor->SharpenApply(w, d, count, kernel.data(), 10);
      result.insert(result.end(), reinterpret_cast<std::uint16_t*>(d), reinterpret_cast<std::uint16_t*>(d) + count);
      const std::uint16_t* rgb = source.data() + 5 * window;
      pixkern::test::GuardedBytes lum(static_cast<std::size_t>(count) * 2);
      m.processor->SharpenRows(rgb, rgb + count, rgb + 2 * count, count, reinterpret_cast<std::uint16_t*>(lum.data()));
      result.insert(result.end(), reinterpret_cast<std::uint16_t*>(lum.data()),
                    reinterpret_cast<std::uint16_t*>(lum.data()) + count);
      std::vector<std::uint16_t> planes(rgb, rgb + 3 * count);
      m.processor->AddOffsetClamp3(planes.data(), planes.data() + count, planes.data() + 2 * count, offsets.data(),
                                   count, 4095);
      result.insert(result.end(), planes.begin(), planes.end());
      pixkern::test::GuardedBytes single(static_cast<std::size_t>(count) * 2);
      m.processor->AddOffsetClamp(reinterpret_cast<std::uint16_t*>(single.data()), rgb, offsets.data(), count, 4095);
      result.insert(result.end(), reinterpret_cast<std::uint16_t*>(single.data()),
                    reinterpret_cast<std::uint16_t*>(single.data()) + count);
      results.push_back(result);
    }
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << modules[i].name << " " << count;
  }
}

// The clamped add written out: source + detail held to 0..max.
std::uint16_t ClampedSum(std::uint16_t sample, std::int16_t detail, std::uint16_t max) {
  return static_cast<std::uint16_t>(std::clamp(int{sample} + int{detail}, 0, int{max}));
}

// Every detail from -32768 to 32767 against maxima from 255 to 65535 in both
// slots of every module, in the vector steps and in the staged tails, with
// rows of every count from 0 to 70; samples past the count stay untouched.
TEST(SharpenKernels, ClampedAddOfEveryDetailEqualsTheClampedSum) {
  auto modules = pixkern::test::LoadKernelModules();
  ASSERT_FALSE(modules.empty());
  const std::uint16_t maxima[] = {255, 1023, 4095, 16383, 32767, 32768, 65534, 65535};
  constexpr std::size_t kPast = 17;  // sentinel samples after each row
  std::mt19937 random(11);
  for (auto& m : modules) {
    SCOPED_TRACE(m.name);
    for (const std::uint16_t max : maxima) {
      // Every detail once, on samples 0, 1, max, 65535 and random ones.
      std::vector<std::int16_t> every(65536);
      for (int v = 0; v < 65536; ++v) every[static_cast<std::size_t>(v)] = static_cast<std::int16_t>(v - 32768);
      std::shuffle(every.begin(), every.end(), random);
      for (const int kind : {0, 1, 2, 3, 4}) {
        std::vector<std::uint16_t> a(65536), b(65536), c(65536), out(65536);
        for (std::size_t i = 0; i < a.size(); ++i) {
          const std::uint16_t fixed = kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? max : 65535;
          a[i] = kind == 4 ? static_cast<std::uint16_t>(random()) : fixed;
          b[i] = static_cast<std::uint16_t>(random());
          c[i] = static_cast<std::uint16_t>(65535 - a[i]);
        }
        const auto a0 = a, b0 = b, c0 = c;
        m.processor->AddOffsetClamp3(a.data(), b.data(), c.data(), every.data(), 65536, max);
        m.processor->AddOffsetClamp(out.data(), a0.data(), every.data(), 65536, max);
        int off = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
          const std::uint16_t want = ClampedSum(a0[i], every[i], max);
          off += a[i] != want || b[i] != ClampedSum(b0[i], every[i], max) ||
                 c[i] != ClampedSum(c0[i], every[i], max) || out[i] != want;
          if (a[i] != want && off < 4)
            ADD_FAILURE() << a0[i] << " + " << every[i] << " up to " << max << " gave " << a[i] << ", not " << want;
        }
        EXPECT_EQ(off, 0) << "max " << max << " samples " << kind;
      }
    }
    // Short and odd rows: the extremes of the detail land in steps and tails.
    for (int count = 0; count <= 70; ++count) {
      for (const std::uint16_t max : {std::uint16_t{255}, std::uint16_t{4095}, std::uint16_t{65535}}) {
        const std::size_t n = static_cast<std::size_t>(count) + kPast;
        std::vector<std::uint16_t> a(n), b(n), c(n), out(n, 7);
        std::vector<std::int16_t> d(n);
        for (std::size_t i = 0; i < n; ++i) {
          a[i] = static_cast<std::uint16_t>(random() % 3 == 0 ? 65535 : random());
          b[i] = static_cast<std::uint16_t>(random() % 3 == 0 ? max : random());
          c[i] = static_cast<std::uint16_t>(random() % 3 == 0 ? 0 : random());
          const unsigned pick = random() % 4;
          d[i] = pick == 0 ? std::int16_t{-32768} : pick == 1 ? std::int16_t{32767} : static_cast<std::int16_t>(random());
        }
        const auto a0 = a, b0 = b, c0 = c, out0 = out;
        m.processor->AddOffsetClamp3(a.data(), b.data(), c.data(), d.data(), count, max);
        m.processor->AddOffsetClamp(out.data(), a0.data(), d.data(), count, max);
        for (std::size_t i = 0; i < n; ++i) {
          const bool in = i < static_cast<std::size_t>(count);
          EXPECT_EQ(a[i], in ? ClampedSum(a0[i], d[i], max) : a0[i]) << "count " << count << " at " << i;
          EXPECT_EQ(b[i], in ? ClampedSum(b0[i], d[i], max) : b0[i]) << "count " << count << " at " << i;
          EXPECT_EQ(c[i], in ? ClampedSum(c0[i], d[i], max) : c0[i]) << "count " << count << " at " << i;
          EXPECT_EQ(out[i], in ? ClampedSum(a0[i], d[i], max) : out0[i]) << "count " << count << " at " << i;
        }
      }
    }
  }
}

}  // namespace
