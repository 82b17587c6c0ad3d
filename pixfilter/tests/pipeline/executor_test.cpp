// Views, tile sizes and the tiled graph executor, run over small test nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "pipeline/executor.h"
#include "pipeline/views.h"

namespace {

using flt::ImgView;
using flt::NodeViews;
using flt::Rect;

TEST(Views, Helpers) {
  EXPECT_EQ(flt::AlignStride(0), 0);
  EXPECT_EQ(flt::AlignStride(1), 32);
  EXPECT_EQ(flt::AlignStride(32), 32);
  EXPECT_EQ(flt::AlignStride(33), 64);
  const ImgView v = flt::MakeView(flt::kBGR16, -2, -2, 254, 254);
  EXPECT_EQ(v.width, 256);
  EXPECT_EQ(v.height, 256);
  EXPECT_EQ(v.stride, 1536);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(flt::MakeView(flt::kMono8, 0, 0, 100, 1).stride, 128);
  std::vector<std::uint8_t> memory(16384);
  ImgView w{flt::kMono16, 0, 0, 10, 10, 4096, memory.data()};
  EXPECT_EQ(flt::PixelAddress(w, 3, 2), memory.data() + 8198);
  EXPECT_EQ(flt::BytesPerPixel(5), 0);
  EXPECT_EQ(flt::BytesPerPixel(flt::kBayer16), 2);
  EXPECT_EQ(flt::UnionRect(Rect{}, Rect{1, 1, 3, 3}), (Rect{1, 1, 3, 3}));
  EXPECT_EQ(flt::IntersectRect(Rect{0, 0, 2, 2}, Rect{5, 5, 8, 8}), Rect{});
}

struct TileCase {
  std::int32_t preferred, threads, length, width, height;
};

TEST(TileSize, ChoosesEvenSplits) {
  EXPECT_EQ(flt::ChooseTileWidth(256, 4, 2448), 246);
  EXPECT_EQ(flt::ChooseTileWidth(256, 4, 1000), 250);
  EXPECT_EQ(flt::ChooseTileWidth(256, 4, 200), 256);
  EXPECT_EQ(flt::ChooseTileHeight(256, 4, 2048), 256);
  EXPECT_EQ(flt::ChooseTileHeight(256, 4, 600), 150);
  EXPECT_EQ(flt::ChooseTileHeight(256, 3, 600), 200);
  EXPECT_EQ(flt::ChooseTileHeight(256, 4, 1080), 270);
  EXPECT_EQ(flt::ChooseTileHeight(256, 3, 250), 256);
  // No thread count divides by zero: below 1 counts as 1.
  EXPECT_EQ(flt::ChooseTileHeight(256, 0, 600), flt::ChooseTileHeight(256, 1, 600));
  EXPECT_EQ(flt::ChooseTileHeight(256, -3, 2048), flt::ChooseTileHeight(256, 1, 2048));
}

// Doubles a 16-bit image; reads outside the image repeat its edge pixels.
class EdgeDouble : public flt::IFilterBase {
 public:
  EdgeDouble(int w, int h) : w_(w), h_(h) {}
  NodeViews GetRequirements(const std::vector<ImgView>& out) const override {
    const Rect r = flt::IntersectRect(flt::ViewRect(out[0]), Rect{0, 0, w_, h_});
    const Rect clamped = r.Empty() ? Rect{std::clamp(out[0].x, 0, w_ - 1), std::clamp(out[0].y, 0, h_ - 1),
                                          std::clamp(out[0].x, 0, w_ - 1) + 1, std::clamp(out[0].y, 0, h_ - 1) + 1}
                                   : r;
    return NodeViews{{flt::MakeView(flt::kMono16, clamped)}, {}};
  }
  void Process(const std::vector<ImgView>& in, const std::vector<ImgView>&,
               const std::vector<ImgView>& out) const override {
    const ImgView& s = in[0];
    const ImgView& d = out[0];
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const int sx = std::clamp(d.x + x, s.x, s.x + s.width - 1) - s.x;
        const int sy = std::clamp(d.y + y, s.y, s.y + s.height - 1) - s.y;
        const auto v = *reinterpret_cast<const std::uint16_t*>(flt::PixelAddress(s, sx, sy));
        *reinterpret_cast<std::uint16_t*>(flt::PixelAddress(d, x, y)) = static_cast<std::uint16_t>(v * 2);
      }
  }
  int w_, h_;
};

// 3 x 3 box sum through a scratch row buffer.
class BoxSum : public flt::IFilterBase {
 public:
  NodeViews GetRequirements(const std::vector<ImgView>& out) const override {
    const ImgView& o = out[0];
    return NodeViews{{flt::MakeView(flt::kMono16, o.x - 1, o.y - 1, o.x + o.width + 1, o.y + o.height + 1)},
                     {flt::MakeView(flt::kMono16, o.x, o.y - 1, o.x + o.width, o.y + o.height + 1)}};
  }
  void Process(const std::vector<ImgView>& in, const std::vector<ImgView>& tmp,
               const std::vector<ImgView>& out) const override {
    const ImgView &s = in[0], &t = tmp[0], &d = out[0];
    const auto at = [](const ImgView& v, int x, int y) {
      return reinterpret_cast<std::uint16_t*>(flt::PixelAddress(v, x, y));
    };
    for (int y = 0; y < t.height; ++y)
      for (int x = 0; x < t.width; ++x)
        *at(t, x, y) = static_cast<std::uint16_t>(*at(s, x, y) + *at(s, x + 1, y) + *at(s, x + 2, y));
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        *at(d, x, y) = static_cast<std::uint16_t>(*at(t, x, y) + *at(t, x, y + 1) + *at(t, x, y + 2));
  }
};

// Moves the image `shift` columns right, in place over its input.
class ShiftInPlace : public flt::IFilterBase {
 public:
  explicit ShiftInPlace(int shift, bool inPlace = true) : shift_(shift), inPlace_(inPlace) {}
  NodeViews GetRequirements(const std::vector<ImgView>& out) const override {
    const ImgView& o = out[0];
    return NodeViews{{flt::MakeView(flt::kMono16, o.x - shift_, o.y, o.x + o.width - shift_, o.y + o.height)}, {}};
  }
  std::vector<flt::InPlacePair> GetInPlacePairs(const std::vector<ImgView>&) const override {
    if (!inPlace_) return {};
    return {flt::InPlacePair{0, 0}};
  }
  void Process(const std::vector<ImgView>& in, const std::vector<ImgView>&,
               const std::vector<ImgView>& out) const override {
    for (int y = 0; y < out[0].height; ++y) {
      std::vector<std::uint16_t> row(static_cast<std::size_t>(out[0].width));
      std::copy_n(reinterpret_cast<const std::uint16_t*>(flt::PixelAddress(in[0], 0, y)), row.size(), row.begin());
      std::copy(row.begin(), row.end(), reinterpret_cast<std::uint16_t*>(flt::PixelAddress(out[0], 0, y)));
    }
  }
  int shift_;
  bool inPlace_;
};

ImgView Whole(int w, int h) {
  ImgView v = flt::MakeView(flt::kMono16, 0, 0, w, h);
  return v;
}

struct GeometryCase {
  std::int32_t width, height, threads, tileWidth, tileHeight;
  std::vector<std::size_t> perSchedule;
};

class ExecutorGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ExecutorGeometry, TilesAndContiguousSchedules) {
  const GeometryCase c = GetParam();
  EdgeDouble a(c.width, c.height);
  BoxSum b;
  const std::int32_t tw = flt::ChooseTileWidth(256, c.threads, c.width);
  const std::int32_t th = flt::ChooseTileHeight(256, c.threads, c.height);
  EXPECT_EQ(tw, c.tileWidth);
  EXPECT_EQ(th, c.tileHeight);
  flt::CBaseExecutor e(c.threads, tw, th, {Whole(c.width, c.height)}, {Whole(c.width, c.height)}, {&a, &b}, "live");
  ASSERT_EQ(e.schedules().size(), c.perSchedule.size());
  // Tiles in raster order, each schedule one contiguous run.
  std::int32_t next = 0;
  const std::int32_t columns = (c.width + tw - 1) / tw;
  for (std::size_t s = 0; s < c.perSchedule.size(); ++s) {
    ASSERT_EQ(e.schedules()[s].size(), c.perSchedule[s]) << s;
    for (const flt::Job& job : e.schedules()[s]) {
      const ImgView& out = job[2].inputs[0];
      EXPECT_EQ(out.x, next % columns * tw);
      EXPECT_EQ(out.y, next / columns * th);
      EXPECT_EQ(out.width, std::min(tw, c.width - out.x));
      EXPECT_EQ(out.height, std::min(th, c.height - out.y));
      ++next;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Executor, ExecutorGeometry,
    ::testing::Values(GeometryCase{1000, 600, 4, 250, 150, {4, 4, 4, 4}},
                      GeometryCase{1000, 600, 3, 250, 200, {4, 4, 4}},
                      GeometryCase{1000, 250, 3, 250, 256, {2, 1, 1}},
                      GeometryCase{200, 100, 4, 256, 256, {1, 0, 0, 0}},
                      GeometryCase{1920, 1080, 4, 240, 270, {8, 8, 8, 8}},
                      GeometryCase{1000, 600, 0, 250, 300, {8}}));

std::vector<std::uint16_t> Expected(const std::vector<std::uint16_t>& src, int w, int h) {
  std::vector<std::uint16_t> out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          sum += 2 * src[static_cast<std::size_t>(std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1))];
      out[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint16_t>(sum);
    }
  return out;
}

TEST(Executor, RunEqualsWholeImageResultOnAnyThreadCount) {
  const int w = 523, h = 301;
  std::vector<std::uint16_t> src(static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 22 & 255);
  const std::vector<std::uint16_t> expected = Expected(src, w, h);
  EdgeDouble a(w, h);
  BoxSum b;
  for (int threads : {1, 2, 4, 7}) {
    std::vector<std::uint16_t> dst(src.size(), 0xDEAD);
    ImgView in{flt::kMono16, 0, 0, w, h, w * 2, reinterpret_cast<std::uint8_t*>(src.data())};
    ImgView out{flt::kMono16, 0, 0, w, h, w * 2, reinterpret_cast<std::uint8_t*>(dst.data())};
    auto e = flt::ExecutorFactory().Create(threads, flt::ChooseTileWidth(256, threads, w),
                                           flt::ChooseTileHeight(256, threads, h), {in}, {out}, {&a, &b}, "snap");
    e->Run({in}, {out});
    EXPECT_EQ(dst, expected) << threads;
    std::fill(dst.begin(), dst.end(), 0);
    e->Run({in}, {out});  // a second frame reuses the jobs
    EXPECT_EQ(dst, expected) << threads;
  }
}

TEST(Executor, InPlaceOutputOutsideItsInputGrowsTheBuffer) {
  const int w = 64, h = 32;
  EdgeDouble a(w, h);
  ShiftInPlace shift(4);
  BoxSum b;
  flt::CBaseExecutor e(1, 64, 32, {Whole(w, h)}, {Whole(w, h)}, {&a, &shift, &b}, "live");
  const flt::BufferPlan& plan = e.plans()[0];
  // Buffer 0: BoxSum's scratch; buffer 1: a's output, shared with shift's.
  ASSERT_EQ(plan.buffers.size(), 2u);
  EXPECT_EQ(plan.stages[2].inputs[0].bufferIndex, 1);
  EXPECT_EQ(flt::ViewRect(plan.buffers[1]), (Rect{-5, -1, 65, 33}));
  EXPECT_EQ(plan.buffers[1].stride, flt::AlignStride(70 * 2));

  ShiftInPlace copy(4, false);
  flt::CBaseExecutor separate(1, 64, 32, {Whole(w, h)}, {Whole(w, h)}, {&a, &copy, &b}, "live");
  EXPECT_EQ(separate.plans()[0].buffers.size(), 3u);

  // Shifted image through the in-place path equals the separate one.
  std::vector<std::uint16_t> src(static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint16_t>(i % 97);
  std::vector<std::uint16_t> one(src.size()), two(src.size());
  const auto view = [&](std::vector<std::uint16_t>& v) {
    return ImgView{flt::kMono16, 0, 0, w, h, w * 2, reinterpret_cast<std::uint8_t*>(v.data())};
  };
  e.Run({view(src)}, {view(one)});
  separate.Run({view(src)}, {view(two)});
  EXPECT_EQ(one, two);
}

TEST(Executor, RefusesShortGraphsAndInPlaceFirstNode) {
  EdgeDouble a(100, 100);
  ShiftInPlace shift(0);
  BoxSum b;
  const flt::ExecutorFactory factory;
  EXPECT_THROW(factory.Create(2, 256, 256, {Whole(100, 100)}, {Whole(100, 100)}, {&b}, "live"),
               std::invalid_argument);
  EXPECT_THROW(factory.Create(2, 256, 256, {Whole(100, 100)}, {Whole(100, 100)}, {}, "live"), std::invalid_argument);
  EXPECT_THROW(factory.Create(2, 256, 256, {Whole(100, 100)}, {Whole(100, 100)}, {&shift, &b}, "live"),
               std::invalid_argument);
  EXPECT_NO_THROW(factory.Create(2, 256, 256, {Whole(100, 100)}, {Whole(100, 100)}, {&a, &b}, "live"));
}

// A node asking for two scratch areas and producing three views numbers its
// temporaries first, then the intermediate views.
class ThreeOut : public flt::IFilterBase {
 public:
  NodeViews GetRequirements(const std::vector<ImgView>& out) const override {
    const Rect r = flt::ViewRect(out[0]);
    return NodeViews{{flt::MakeView(flt::kMono16, r)}, {flt::MakeView(flt::kMono8, r), flt::MakeView(flt::kMono8, r)}};
  }
  void Process(const std::vector<ImgView>&, const std::vector<ImgView>&, const std::vector<ImgView>&) const override {}
};
class ThreeIn : public flt::IFilterBase {
 public:
  NodeViews GetRequirements(const std::vector<ImgView>& out) const override {
    const ImgView v = flt::MakeView(flt::kMono16, flt::ViewRect(out[0]));
    return NodeViews{{v, v, v}, {}};
  }
  void Process(const std::vector<ImgView>&, const std::vector<ImgView>&, const std::vector<ImgView>&) const override {}
};

TEST(Executor, BufferNumberingTemporariesFirst) {
  ThreeOut first;
  ThreeIn last;
  flt::CBaseExecutor e(1, 256, 256, {Whole(100, 100)}, {Whole(100, 100)}, {&first, &last}, "live");
  const flt::BufferPlan& plan = e.plans()[0];
  ASSERT_EQ(plan.buffers.size(), 5u);
  EXPECT_EQ(plan.stages[0].temporaries[0].bufferIndex, 0);
  EXPECT_EQ(plan.stages[0].temporaries[1].bufferIndex, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plan.stages[1].inputs[static_cast<std::size_t>(i)].bufferIndex, 2 + i);
  EXPECT_FALSE(plan.stages[0].inputs[0].isBuffer);
  EXPECT_FALSE(plan.stages[2].inputs[0].isBuffer);
}

}  // namespace
