// The Bayer-to-BGR band task through the classic colour transform as the CMOS
// driver drives it, against a per-pixel reference of the interpolation,
// sharpening and output rules written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <vector>

#include "colour/bayer_task.h"
#include "colour/colour_transform.h"
#include "colour/worker.h"
#include "core/library.h"
#include "lcmsext/lcms1.h"
#include "pixkern/pixkern.h"
#include "pixkern/raw_data.h"
#include "pixkern/transforms.h"
#include "test_profiles.h"
#include "test_rows.h"

namespace {

// A Bayer mosaic (R G / G B) of w x h samples.
struct Mosaic {
  Mosaic(int w, int h, unsigned max, unsigned seed) : width(w), height(h), data(static_cast<std::size_t>(w) * h) {
    std::mt19937 rng(seed);
    for (auto& s : data) s = static_cast<std::uint16_t>(rng() % (max + 1));
  }
  // Plane p (R, G1, G2, B) at cell (k, c), clamped to the frame.
  int Plane(int p, int k, int c) const {
    k = std::clamp(k, 0, height / 2 - 1);
    c = std::clamp(c, 0, width / 2 - 1);
    return data[static_cast<std::size_t>(2 * k + p / 2) * width + 2 * c + p % 2];
  }
  int width, height;
  std::vector<std::uint16_t> data;
};

// Interpolated 12-bit B, G, R at mosaic pixel (y, x) of mode 2, every plane
// sampled at the centre of its cell.
struct Rgb {
  int v[3];  // B, G, R
};
Rgb Interpolated(const Mosaic& m, int y, int x, int shift) {
  const int k = y >> 1, c = x >> 1;
  const int h = (x & 1) ? c + 1 : c - 1, v = (y & 1) ? k + 1 : k - 1;
  const auto at = [&](int p, int kk, int cc) { return m.Plane(p, kk, cc) >> shift; };
  Rgb out{};
  for (int ch : {0, 2}) {
    const int p = ch == 0 ? 3 : 0;
    out.v[ch] = (9 * at(p, k, c) + 3 * at(p, k, h) + 3 * at(p, v, c) + at(p, v, h) + 2) >> 4;
  }
  const int g2 = at(2, (y & 1) ? k : k - 1, c), g1 = at(1, k, (x & 1) ? c : c - 1);
  out.v[1] = (g1 + g2 + 1) >> 1;
  return out;
}

int Avg(int a, int b) { return (a + b + 1) >> 1; }

// Mode 2 with sharpening: luminance of each pixel, the 5 x 5 detail, added.
Rgb Sharpened(const Mosaic& m, int y, int x, const int (&k)[5][5]) {
  const Rgb centre = Interpolated(m, y, x, 0);
  if (k[2][2] == 0) return centre;
  long sum = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const Rgb p = Interpolated(m, y + dy, x + dx, 0);
      sum += static_cast<long>(k[dy + 2][dx + 2]) * Avg(Avg(p.v[2], Avg(p.v[0], p.v[2])), p.v[1]);
    }
  const int detail = static_cast<std::int16_t>(sum >> 10);
  Rgb out{};
  for (int ch = 0; ch < 3; ++ch) out.v[ch] = std::clamp(detail + centre.v[ch], 0, 4095);
  return out;
}

// Mosaic rows beyond the frame: replicated plane rows, so the reference reads
// mosaic rows -2..h+1 through the clamp of Mosaic::Plane.
int Tolerance() { return pixkern::IsaCap() == pixkern::IsaLevel::Plain ? 0 : 1; }

struct Driver {
  // The CMOS driver's set-up: an empty mosaic source of 12 bits, a default
  // record, sharpness, no colour management.
  explicit Driver(int sharpness = 0) {
    fltInitialize();
    t = CreatePixfiltColorTransform();
    source = fltCreateMosaicRawDataSource(nullptr, 0, 0, 0);
    t->SetMosaicSource(source, 12);
    tColorCorrection record = DefaultColorCorrection();
    t->SetColorCorrection(&record);
    t->SetSharpness(sharpness);
    t->SetCmsTransform(nullptr, false);
  }
  ~Driver() {
    t->Release();
    source->Release();
    fltUninitialize();
  }
  template <typename T>
  bool Frame(const Mosaic& m, std::vector<T>& out, int bits, int mode = 2) {
    source->SetData(m.data.data(), m.width / 2, m.height / 2, m.width);
    out.assign(static_cast<std::size_t>(m.width) * m.height * 3, 0);
    return t->SetOutputBuffer(out.data(), m.width, m.height, m.width * 3, bits, false, false) && t->Run(mode);
  }
  IFltColorTransform* t;
  IFltMosaicDataSource* source;
};

TEST(BayerTask, SharpeningKernelOfAHundredPercent) {
  int k[5][5];
  CFltRGGB2BGRCmsTask::SharpeningKernel(100, k);
  EXPECT_EQ(std::vector<int>(k[0], k[0] + 5), (std::vector<int>{-94, -1031, -2156, -1031, -94}));
  int sum = 0;
  for (auto& row : k)
    for (int v : row) sum += v;
  EXPECT_EQ(sum, 0);
  CFltRGGB2BGRCmsTask::SharpeningKernel(0, k);
  for (auto& row : k)
    for (int v : row) EXPECT_EQ(v, 0);
}

// The driver's frame: 2448 x 2048, 12 bits, into BGR8, mode 2.
TEST(BayerTask, DriverFrameEqualsTheReference) {
  Mosaic m(2448, 2048, 4095, 7);
  Driver d;
  std::vector<std::uint8_t> bgr;
  ASSERT_TRUE(d.Frame(m, bgr, 8));
  const int tol = Tolerance();
  int worst = 0;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      const Rgb r = Interpolated(m, y, x, 0);
      for (int ch = 0; ch < 3; ++ch) {
        const int got = bgr[(static_cast<std::size_t>(y) * m.width + x) * 3 + ch];
        worst = std::max(worst, std::abs(got - (r.v[ch] >> 4)));
        if (worst > tol) FAIL() << "pixel " << x << "," << y << " channel " << ch << ": " << got << " vs " << (r.v[ch] >> 4);
      }
    }
  // One band gives the same bytes as the threaded run.
  std::vector<std::uint8_t> single;
  d.t->SetThreading(false);
  ASSERT_TRUE(d.Frame(m, single, 8));
  EXPECT_EQ(static_cast<CFltColorTransform*>(d.t)->LastBandCount(), 1);
  EXPECT_EQ(single, bgr);
}

// Tasks over 1 and 8 bands of a frame, run here one after the other.
std::vector<std::uint16_t> RunBands(const Mosaic& m, int bands, const tBayerTaskSetup& base, int width, int height) {
  std::vector<std::uint16_t> out(static_cast<std::size_t>(width) * height * 3, 0xBEEF);
  IFltMosaicDataSource* source = fltCreateMosaicRawDataSource(m.data.data(), m.width / 2, m.height / 2, m.width);
  std::vector<std::uint8_t> scratch(CFltRGGB2BGRCmsTask::ScratchBytes(base.binH));
  int first = 0;
  for (int rows : CFltColorTransform::BandRows(height, bands)) {
    tBayerTaskSetup s = base;
    s.source = source;
    s.buffer = out.data();
    s.stride = width * 3;
    s.firstRow = first;
    s.rows = rows;
    s.width = width;
    s.scratch = scratch.data();
    CFltRGGB2BGRCmsTask(s).Run();
    first += rows;
  }
  source->Release();
  return out;
}

tBayerTaskSetup Setup12(int mode, int sharpness) {
  tBayerTaskSetup s;
  s.bits = 12;
  s.destinationBits = 12;
  s.mode = mode;
  s.sharpness = sharpness;
  return s;
}

struct SharpCase {
  int mode, sharpness;
};
class BayerTaskBands : public ::testing::TestWithParam<SharpCase> {};

// Bands read their neighbours' rows: eight bands equal one, every mode; mode
// 2 also against the reference, with and without sharpening, across chunks.
TEST_P(BayerTaskBands, EightBandsEqualOne) {
  const SharpCase c = GetParam();
  Mosaic m(4200, 40, 1023, 11);
  const tBayerTaskSetup s = Setup12(c.mode, c.sharpness);
  const auto one = RunBands(m, 1, s, m.width, m.height);
  EXPECT_EQ(RunBands(m, 8, s, m.width, m.height), one);
  if (c.mode != 2) return;
  int k[5][5];
  CFltRGGB2BGRCmsTask::SharpeningKernel(c.sharpness, k);
  // Off the plain kernels each luminance may move by one, and the detail with it.
  int spread = 0;
  for (auto& row : k)
    for (int v : row) spread += std::abs(v);
  const int tol = Tolerance() * (1 + (spread + 1023) / 1024);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      const Rgb r = Sharpened(m, y, x, k);
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_LE(std::abs(one[(static_cast<std::size_t>(y) * m.width + x) * 3 + ch] - r.v[ch]), tol)
            << x << "," << y << " ch " << ch;
    }
}
INSTANTIATE_TEST_SUITE_P(Modes, BayerTaskBands,
                         ::testing::Values(SharpCase{2, 0}, SharpCase{2, 50}, SharpCase{1, 40}, SharpCase{3, 0},
                                           SharpCase{0, 0}));

// The driver's run on a machine whose worker threads get no processor: the
// calling thread takes their bands over, and the frame equals one band's.
TEST(BayerTask, BandsWhoseThreadsWaitRunOnTheCaller) {
  ASSERT_GT(fltGetThreadCount(), 1u);
  const Mosaic m(640, 482, 4095, 21);
  for (int sharpness : {0, 50}) {
    Driver d(sharpness);
    std::vector<std::uint8_t> one, held, free;
    d.t->SetThreading(false);
    ASSERT_TRUE(d.Frame(m, one, 8));
    d.t->SetThreading(true);
    CPixfiltWorker::HoldWokenThreads(true);
    auto run = std::async(std::launch::async, [&] { return d.Frame(m, held, 8); });
    const bool returned = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    CPixfiltWorker::HoldWokenThreads(false);
    ASSERT_TRUE(returned) << sharpness;
    EXPECT_TRUE(run.get());
    EXPECT_EQ(held, one) << sharpness;
    for (int k = 0; k < 5; ++k) {
      ASSERT_TRUE(d.Frame(m, free, 8));
      EXPECT_EQ(free, one) << sharpness;
    }
  }
}

// Output of one task over a whole frame of w x h at the given level, in a
// buffer whose rows are 7 samples wider than the frame (their tails must
// stay untouched).
template <typename T>
std::vector<T> TaskAtLevel(pixkern::ImplKind level, const Mosaic& m, tBayerTaskSetup s, int w, int h) {
  pixkern::InstallImpl(level);
  const int stride = w * (s.mode == 3 ? 1 : 3) + 7;
  std::vector<T> out(static_cast<std::size_t>(stride) * h, static_cast<T>(0xA5));
  IFltMosaicDataSource* source = fltCreateMosaicRawDataSource(m.data.data(), m.width / 2, m.height / 2, m.width);
  std::vector<std::uint8_t> scratch(CFltRGGB2BGRCmsTask::ScratchBytes(1));
  s.source = source, s.buffer = out.data(), s.stride = stride, s.firstRow = 0, s.rows = h, s.width = w;
  s.scratch = scratch.data();
  CFltRGGB2BGRCmsTask(s).Run();
  source->Release();
  return out;
}

// Every vector level against the plain one: the four Bayer orders (odd row
// and column), widths 1 to 67, odd heights, rows longer than the frame,
// 8- and 16-bit output. Copying and cell sums are exact at every level; the
// vector 9-3-3-1 chain may round one step differently.
TEST(BayerTask, EveryLevelEqualsThePlainOne) {
  const pixkern::test::KeepImplementation keep;
  for (const auto& variant : pixkern::test::VectorVariants()) {
    SCOPED_TRACE(variant.name);
    for (int order = 0; order < 4; ++order) {
      for (int w = 1; w <= 67; ++w) {
        const int h = 5 + 2 * (w % 3);
        for (int mode : {0, 2, 3}) {
          // Cell sums below 4096, so that 8-bit packing never saturates (the
          // plain packing wraps there by design).
          const Mosaic m(w + 2 + (w % 2), h + 1 + (h % 2), mode == 3 ? 1023 : 4095,
                         static_cast<unsigned>(w * 4 + order));
          tBayerTaskSetup s = Setup12(mode, 0);
          s.oddRow = (order & 1) != 0;
          s.oddColumn = (order & 2) != 0;
          const int tol = mode == 2 ? 1 : 0;
          s.destinationBits = 8;
          const auto plain8 = TaskAtLevel<std::uint8_t>(pixkern::ImplKind::Cpp, m, s, w, h);
          const auto vector8 = TaskAtLevel<std::uint8_t>(variant.kind, m, s, w, h);
          s.destinationBits = 12;
          const auto plain16 = TaskAtLevel<std::uint16_t>(pixkern::ImplKind::Cpp, m, s, w, h);
          const auto vector16 = TaskAtLevel<std::uint16_t>(variant.kind, m, s, w, h);
          ASSERT_EQ(plain8.size(), vector8.size());
          for (std::size_t i = 0; i < plain8.size(); ++i)
            ASSERT_LE(std::abs(int(plain8[i]) - int(vector8[i])), tol) << w << " order " << order << " mode " << mode << " at " << i;
          for (std::size_t i = 0; i < plain16.size(); ++i)
            ASSERT_LE(std::abs(int(plain16[i]) - int(vector16[i])), tol) << w << " order " << order << " mode " << mode << " at " << i;
          const std::size_t stride = plain16.size() / static_cast<std::size_t>(h);
          EXPECT_EQ(vector16[stride - 1], 0xA5);
          EXPECT_EQ(vector8[vector8.size() - 1], 0xA5);
        }
      }
    }
  }
}

TEST(BayerTask, OddRowAndColumnShiftTheWindow) {
  Mosaic m(64, 16, 4095, 3);
  tBayerTaskSetup s = Setup12(2, 0);
  s.oddRow = s.oddColumn = true;
  const auto out = RunBands(m, 3, s, 63, 15);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 63; ++x) {
      const Rgb r = Interpolated(m, y + 1, x + 1, 0);
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_LE(std::abs(out[(static_cast<std::size_t>(y) * 63 + x) * 3 + ch] - r.v[ch]), Tolerance());
    }
  // Mode 0 copies each sample: (0, 0) is mosaic (1, 1), a blue site.
  s.mode = 0;
  const auto copied = RunBands(m, 1, s, 63, 15);
  EXPECT_EQ(copied[0], m.Plane(3, 0, 0));
  EXPECT_EQ(copied[2], m.Plane(3, 0, 0));
}

TEST(BayerTask, WidthOneWritesOneColumn) {
  Mosaic m(8, 8, 4095, 5);
  tBayerTaskSetup s = Setup12(0, 0);
  std::vector<std::uint16_t> out(8 * 3 * 8, 0xBEEF);
  IFltMosaicDataSource* source = fltCreateMosaicRawDataSource(m.data.data(), 4, 4, 8);
  std::vector<std::uint8_t> scratch(CFltRGGB2BGRCmsTask::ScratchBytes(1));
  s.source = source, s.buffer = out.data(), s.stride = 24, s.rows = 8, s.width = 1, s.scratch = scratch.data();
  CFltRGGB2BGRCmsTask(s).Run();
  source->Release();
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(out[static_cast<std::size_t>(y) * 24], m.data[static_cast<std::size_t>(y) * 8]) << y;
    EXPECT_EQ(out[static_cast<std::size_t>(y) * 24 + 3], 0xBEEF) << y;
  }
}

TEST(BayerTask, MonoSumsOfAConstantFrame) {
  Mosaic m(32, 8, 0, 1);
  std::fill(m.data.begin(), m.data.end(), 4095);
  Driver d;
  std::vector<std::uint16_t> wide;
  IFltColorTransform* t = d.t;
  d.source->SetData(m.data.data(), 16, 4, 32);
  wide.assign(32 * 8, 0);
  ASSERT_TRUE(t->SetOutputBuffer(wide.data(), 32, 8, 32, 16, false, false));
  ASSERT_TRUE(t->Run(3));
  for (auto v : wide) ASSERT_EQ(v, 16380);
  std::vector<std::uint8_t> narrow(32 * 8, 0);
  ASSERT_TRUE(t->SetOutputBuffer(narrow.data(), 32, 8, 32, 8, false, false));
  ASSERT_TRUE(t->Run(3));
  for (auto v : narrow) ASSERT_EQ(v, 255);
}

// Deeper sources keep their low bits in deeper buffers: the top 12 bits go
// through the tables and interpolation, the rest is the cell's own sample's.
struct DepthCase {
  int sourceBits, destinationBits, kind;
};
class BayerTaskDepth : public ::testing::TestWithParam<DepthCase> {};
TEST_P(BayerTaskDepth, LowBitsFollowTheCell) {
  const DepthCase c = GetParam();
  Mosaic m(48, 12, (1u << c.sourceBits) - 1, 9);
  Driver d;
  d.t->SetMosaicSource(d.source, c.sourceBits);
  d.source->SetData(m.data.data(), 24, 6, 48);
  std::vector<std::uint16_t> out(48 * 12 * 3);
  if (c.kind == 0)
    ASSERT_TRUE(d.t->SetOutputBuffer(out.data(), 48, 12, 144, c.destinationBits, false, false));
  else
    ASSERT_TRUE(d.t->SetOutputBufferDirect(out.data(), 48, 12, 144, c.destinationBits, false, false));
  ASSERT_TRUE(d.t->Run(2));
  const int top = c.sourceBits - 12;
  const int extra = c.kind == 0 && c.destinationBits > 12 ? c.destinationBits - 12 : 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 48; ++x) {
      const Rgb r = Interpolated(m, y, x, top);
      const int k = y >> 1, cell = x >> 1;
      const int planes[3] = {3, (y & 1) ? 2 : 1, 0};
      for (int ch = 0; ch < 3; ++ch) {
        const int got = out[(static_cast<std::size_t>(y) * 48 + x) * 3 + ch];
        int low = m.Plane(planes[ch], k, cell) & ((1 << top) - 1);
        low = c.sourceBits >= c.destinationBits ? low >> (c.sourceBits - c.destinationBits)
                                                : low << (c.destinationBits - c.sourceBits);
        if (extra == 0) {
          ASSERT_LE(std::abs(got - r.v[ch]), Tolerance()) << x << "," << y;
        } else {
          ASSERT_EQ(got & ((1 << extra) - 1), low) << x << "," << y << " ch " << ch;
          ASSERT_LE(std::abs((got >> extra) - r.v[ch]), Tolerance()) << x << "," << y;
        }
      }
    }
}
INSTANTIATE_TEST_SUITE_P(Depths, BayerTaskDepth,
                         ::testing::Values(DepthCase{16, 16, 0}, DepthCase{14, 16, 0}, DepthCase{16, 14, 0},
                                           DepthCase{12, 16, 0}, DepthCase{16, 16, 2}, DepthCase{14, 10, 0}));

// Colour management per output pixel: the reference's 12-bit triples, << 4,
// through the handle, >> 8 into bytes; bands calling one handle at once
// give the bytes of one band.
TEST(BayerTask, CmsPerOutputPixel) {
  using namespace pixkern::test;
  cmsHTRANSFORM handle = TransformBetween(CameraProfile(), MonitorProfile(), TYPE_BGR_16);
  ASSERT_NE(handle, nullptr);
  Mosaic m(640, 200, 4095, 21);
  Driver d;
  tColorCorrection record = DefaultColorCorrection();
  record.cmsTransform = handle;
  d.t->SetColorCorrection(&record);
  d.t->SetCmsTransform(handle, false);
  std::vector<std::uint8_t> bgr;
  ASSERT_TRUE(d.Frame(m, bgr, 8));
  for (int y = 0; y < m.height; y += 7)
    for (int x = 0; x < m.width; ++x) {
      const Rgb r = Interpolated(m, y, x, 0);
      std::uint16_t px[3] = {static_cast<std::uint16_t>(r.v[0] << 4), static_cast<std::uint16_t>(r.v[1] << 4),
                             static_cast<std::uint16_t>(r.v[2] << 4)};
      cmsDoTransform(handle, px, px, 1);
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_LE(std::abs(bgr[(static_cast<std::size_t>(y) * m.width + x) * 3 + ch] - (px[ch] >> 8)),
                  Tolerance() ? 2 : 0)
            << x << "," << y;
    }
  std::vector<std::uint8_t> single;
  d.t->SetThreading(false);
  ASSERT_TRUE(d.Frame(m, single, 8));
  EXPECT_EQ(single, bgr);
  d.t->SetCmsTransform(nullptr, false);
  cmsDeleteTransform(handle);
}

}  // namespace
