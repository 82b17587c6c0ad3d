// The classic colour transform through its factory and the raw colour
// exports: parameters and their tables, bands, the raw-output task.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "colour/colour_transform.h"
#include "colour/raw_task.h"
#include "lcmsext/lcms1.h"
#include "pixkern/transforms.h"
#include "platform/debug_output.h"
#include "tensa/rows.h"
#include "test_profiles.h"

namespace {

using pixkern::test::TransformBetween;

// Four planes of one frame, random samples of the given depth.
struct Planes {
  Planes(int w, int h, int bits, unsigned seed) : width(w), height(h) {
    std::mt19937 rng(seed);
    for (auto& p : data) {
      p.resize(static_cast<std::size_t>(w) * h);
      for (auto& s : p) s = static_cast<std::uint16_t>(rng() & ((1u << bits) - 1));
    }
  }
  explicit Planes(int w, int h) : width(w), height(h) {
    for (auto& p : data) p.assign(static_cast<std::size_t>(w) * h, 0);
  }
  tRawRGGB Rggb() { return {{data[0].data(), data[1].data(), data[2].data(), data[3].data()}}; }
  int width, height;
  std::vector<std::uint16_t> data[4];
};

// An output that records its writes.
class RecordingOutput final : public IFltRawDataOutput {
 public:
  RecordingOutput(int w, int h) : w_(w), h_(h) {}
  void Release() override {}
  bool WriteRows(int x, int y, int count, const std::uint16_t* const[4]) override {
    std::lock_guard lock(m_);
    writes.push_back({x, y, count});
    return true;
  }
  void GetSize(int* w, int* h) override { *w = w_, *h = h_; }
  struct Write {
    int x, y, count;
  };
  std::vector<Write> writes;

 private:
  std::mutex m_;
  int w_, h_;
};

struct Transform {
  Transform() : t(static_cast<CFltColorTransform*>(CreatePixfiltColorTransformClassic())) {}
  ~Transform() {
    t->Release();
    if (output) output->Release();
    if (source) source->Release();
  }
  // A split source over in and a split output over out, both 12 bits.
  void Wire(Planes& in, Planes& out) {
    source = fltCreateSplitRawDataSource(in.Rggb(), in.width, in.height, in.width);
    output = fltCreateSplitRawDataOutput(out.Rggb(), out.width, out.height, out.width);
    t->SetMosaicSource(source, 12);
    t->SetRawOutput(output, 12);
  }
  CFltColorTransform* t;
  IFltSplitDataSource* source = nullptr;
  IFltSplitDataOutput* output = nullptr;
};

std::string Thrown(IFltColorTransform* t) {
  try {
    t->Run(1);
  } catch (const char* text) {
    return text;
  }
  return "(nothing)";
}

TEST(ColourTransform, DepthsOutOfRangeKeepWhatWasSet) {
  Transform c;
  Planes in(4, 2, 12, 1), out(4, 2);
  IFltSplitDataSource* good = fltCreateSplitRawDataSource(in.Rggb(), 4, 2, 4);
  IFltSplitDataSource* other = fltCreateSplitRawDataSource(out.Rggb(), 4, 2, 4);
  ASSERT_TRUE(c.t->SetMosaicSource(good, 12));
  EXPECT_FALSE(c.t->SetMosaicSource(other, 11));
  EXPECT_FALSE(c.t->SetMosaicSource(other, 17));
  IFltSplitDataOutput* o = fltCreateSplitRawDataOutput(out.Rggb(), 4, 2, 4);
  ASSERT_TRUE(c.t->SetRawOutput(o, 12));
  ASSERT_TRUE(c.t->Transform());
  EXPECT_EQ(out.data[3], in.data[3]);  // read from the first source
  std::uint16_t bgr[24];
  for (int bits : {7, 17}) EXPECT_FALSE(c.t->SetOutputBuffer(bgr, 2, 2, 6, bits, false, false)) << bits;
  EXPECT_FALSE(c.t->SetRawOutput(o, 11));
  o->Release();
  good->Release();
  other->Release();
}

TEST(ColourTransform, ColourRecordComesBackIdentical) {
  Transform c;
  tColorCorrection r = DefaultColorCorrection();
  r.gains[1] = 1.25, r.offsets[2] = 3, r.matrix[1][3] = -7, r.matrixMode = 2, r.gamma = 1 / 2.2;
  r.contrast = 1.1, r.pivot = 0.4, r.brightness = 5;
  r.cmsTransform = reinterpret_cast<void*>(0x1234);
  EXPECT_TRUE(c.t->SetColorCorrection(&r));
  tColorCorrection back;
  std::memset(&back, 0xCD, sizeof back);
  c.t->GetColorCorrection(&back);
  EXPECT_EQ(std::memcmp(&back, &r, offsetof(tColorCorrection, matrixMode) + sizeof r.matrixMode), 0);
  EXPECT_EQ(back.contrast, r.contrast);
  EXPECT_EQ(back.brightness, r.brightness);
  EXPECT_EQ(c.t->GetCmsTransform(), r.cmsTransform);
}

TEST(ColourTransform, RunRefusals) {
  Transform c;
  EXPECT_EQ(Thrown(c.t), "No datasource ");
  Planes in(4, 2, 12, 2), out(4, 2);
  IFltSplitDataSource* s = fltCreateSplitRawDataSource(in.Rggb(), 4, 2, 4);
  c.t->SetMosaicSource(s, 16);
  EXPECT_EQ(Thrown(c.t), "Wrong output");
  IFltSplitDataOutput* o = fltCreateSplitRawDataOutput(out.Rggb(), 4, 2, 4);
  c.t->SetRawOutput(o, 12);
  EXPECT_EQ(Thrown(c.t), "Wrong dst");
  c.t->SetOutputBuffer(nullptr, 8, 4, 24, 8, false, false);
  EXPECT_EQ(Thrown(c.t), "Wrong output");
  c.t->Reset();
  EXPECT_EQ(Thrown(c.t), "No datasource ");
  o->Release();
  s->Release();
}

TEST(ColourTransform, DefaultsApplyNoTableAndCopyTheRawData) {
  Transform c;
  Planes in(40, 6, 12, 3), out(40, 6);
  c.Wire(in, out);
  ASSERT_TRUE(c.t->Transform());
  EXPECT_FALSE(c.t->LastRunUsedTables());
  for (int p = 0; p < 4; ++p) EXPECT_EQ(out.data[p], in.data[p]) << p;
  // A gain makes the tables count.
  const double gains[3] = {2, 1, 1};
  c.t->SetGains(gains);
  ASSERT_TRUE(c.t->Transform());
  EXPECT_TRUE(c.t->LastRunUsedTables());
  EXPECT_EQ(out.data[0][0], std::min(4095, 2 * in.data[0][0]));
  EXPECT_EQ(out.data[3], in.data[3]);
}

TEST(ColourTransform, OnlyFeedingParametersRebuildTables) {
  Transform c;
  Planes in(8, 2, 12, 4), out(8, 2);
  c.Wire(in, out);
  c.t->Transform();
  const int first = c.t->TableBuilds();
  const double m[3][4] = {{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  c.t->SetColorMatrix(m, 1);
  c.t->Transform();
  EXPECT_EQ(c.t->TableBuilds(), first);
  c.t->SetGamma(0.5);
  c.t->Transform();
  EXPECT_EQ(c.t->TableBuilds(), first + 1);
  c.t->SetGamma(0.5);
  const double same[3] = {1, 1, 1};
  c.t->SetGains(same);
  c.t->Transform();
  EXPECT_EQ(c.t->TableBuilds(), first + 1);
}

TEST(ColourTransform, BandsOfARun) {
  EXPECT_EQ(CFltColorTransform::BandRows(10, 4), (std::vector<int>{2, 2, 2, 4}));
  EXPECT_EQ(CFltColorTransform::BandRows(7, 4), (std::vector<int>{0, 0, 0, 7}));
  EXPECT_EQ(CFltColorTransform::BandRows(313, 1), (std::vector<int>{313}));
  for (const int height : {312, 313}) {
    Transform c;
    Planes in(320, height, 12, 5), out(320, height);
    c.Wire(in, out);
    ASSERT_TRUE(c.t->Transform());
    EXPECT_EQ(c.t->LastBandCount(), height == 312 ? 1 : static_cast<int>(fltGetThreadCount()));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(out.data[p], in.data[p]) << height;
  }
}

TEST(ColourTransform, ThreadingOffWritesTheCountAndRunsOneBand) {
  Transform c;
  platform::CollectingTextSink debug;
  platform::setDebugOutputSink(&debug);
  c.t->SetThreading(false);
  platform::setDebugOutputSink(nullptr);
  EXPECT_EQ(debug.texts(),
            std::vector<std::string>{"Pixfilt will use " + std::to_string(fltGetThreadCount()) + "Threads\n"});
  Planes in(320, 400, 12, 6), out(320, 400);
  c.Wire(in, out);
  ASSERT_TRUE(c.t->Transform());
  EXPECT_EQ(c.t->LastBandCount(), 1);
}

TEST(ColourTransform, PackedSourcesAreClonedPerBand) {
  // 12-bit packed rows of 640 samples (960 bytes = 480 words), 400 plane rows.
  const int w = 320, h = 400, words = 480;
  std::vector<std::uint16_t> packed(static_cast<std::size_t>(words) * 2 * h);
  std::mt19937 rng(7);
  for (auto& v : packed) v = static_cast<std::uint16_t>(rng());
  IFltPackedDataSource* s = fltCreatePackedRawDataSource(packed.data(), w, h, words);
  Planes single(w, h), banded(w, h);
  for (bool threading : {false, true}) {
    Transform c;
    IFltSplitDataOutput* o = fltCreateSplitRawDataOutput((threading ? banded : single).Rggb(), w, h, w);
    c.t->SetThreading(threading);
    c.t->SetMosaicSource(s, 12);
    c.t->SetRawOutput(o, 12);
    ASSERT_TRUE(c.t->Transform());
    o->Release();
  }
  for (int p = 0; p < 4; ++p) EXPECT_EQ(banded.data[p], single.data[p]);
  s->Release();
}

TEST(RawTask, ChunksOf256AndTheRest) {
  Transform c;
  Planes in(300, 2, 12, 8);
  IFltSplitDataSource* s = fltCreateSplitRawDataSource(in.Rggb(), 300, 2, 300);
  RecordingOutput out(300, 2);
  c.t->SetMosaicSource(s, 12);
  c.t->SetRawOutput(&out, 12);
  ASSERT_TRUE(c.t->Transform());
  ASSERT_EQ(out.writes.size(), 4u);
  EXPECT_EQ(out.writes[0].count, 256);
  EXPECT_EQ(out.writes[1].x, 256);
  EXPECT_EQ(out.writes[1].count, 44);
  EXPECT_EQ(out.writes[3].y, 1);
  s->Release();
}

TEST(RawTask, VerticalBinningAveragesTwoSourceRows) {
  Planes in(4, 30, 12, 9), out(4, 12);
  IFltSplitDataSource* s = fltCreateSplitRawDataSource(in.Rggb(), 4, 30, 4);
  IFltSplitDataOutput* o = fltCreateSplitRawDataOutput(out.Rggb(), 4, 12, 4);
  tRawTaskSetup setup;
  setup.source = s;
  setup.output = o;
  setup.firstRow = 10;
  setup.width = 4;
  setup.rows = 1;
  setup.binV = 2;
  CFltTransformRawCmsTask task(setup);
  task.Run();
  for (int p = 0; p < 4; ++p)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(out.data[p][10 * 4 + x], (in.data[p][20 * 4 + x] + in.data[p][21 * 4 + x]) / 2) << p << " " << x;
  o->Release();
  s->Release();
}

TEST(RawTask, ShadingPerPlaneWithAndWithoutTheGainStep) {
  Transform c;
  Planes in(6, 3), out(6, 3);
  for (auto& p : in.data) std::fill(p.begin(), p.end(), std::uint16_t{1000});
  c.Wire(in, out);
  // (sub, mul) pairs: sub 100 everywhere; mul 2.0 for R, 1.0 for the rest.
  std::vector<std::uint16_t> images[4];
  tShadingRGGB shading{};
  shading.stride = 2 * 6;
  shading.shift = 12;
  for (int p = 0; p < 4; ++p) {
    images[p].resize(static_cast<std::size_t>(shading.stride) * 3);
    for (std::size_t i = 0; i < images[p].size(); i += 2) {
      images[p][i] = 100;
      images[p][i + 1] = p == 0 ? 8192 : 4096;
    }
    shading.planes[p] = images[p].data();
  }
  shading.offsets[1] = 50, shading.gains[1] = 6144;  // offset and gain 1.5 first
  shading.gains[2] = 4096;                           // unit gain: no gain step
  shading.gains[3] = 12;                             // a tiny gain, applied
  c.t->SetShading(&shading);
  ASSERT_TRUE(c.t->Transform());
  EXPECT_EQ(out.data[0][7], 1800);  // (1000 - 100) x 2
  EXPECT_EQ(out.data[1][7], 1325);  // (950 x 1.5) - 100
  EXPECT_EQ(out.data[2][7], 900);
  EXPECT_EQ(out.data[3][7], 0);  // (1000 x 12) >> 12 is 2, below the sub
  tShadingRGGB back{};
  c.t->GetShading(&back);
  EXPECT_EQ(std::memcmp(&back, &shading, sizeof back), 0);
}

// The reference of a raw conversion with gains, offsets, a matrix before the
// colour management and a handle: 16-bit working values, 12 bits out.
std::vector<std::uint16_t> Reference(const Planes& in, const tColorCorrection& r, int x) {
  const int S = 12, W = 16, D = 12;
  const auto table = [&](int channel, int v) {
    const double g = r.gains[channel], o = r.offsets[channel];
    const double value = g * (1 << (W - S)) * v - o * g * (1 << (W - D));
    return value < 0 ? 0 : value + 0.5 > 65535 ? 65535 : static_cast<int>(value + 0.5);
  };
  std::uint16_t t[3] = {static_cast<std::uint16_t>(table(2, in.data[3][x])),
                        static_cast<std::uint16_t>((table(1, in.data[1][x]) + table(1, in.data[2][x])) >> 1),
                        static_cast<std::uint16_t>(table(0, in.data[0][x]))};
  float m[3][4];
  for (int row = 0; row < 3; ++row) {
    const double* src = r.matrix[2 - row];
    m[row][0] = static_cast<float>(src[2]), m[row][1] = static_cast<float>(src[1]);
    m[row][2] = static_cast<float>(src[0]), m[row][3] = static_cast<float>(src[3] * 16);
  }
  tensa::transform(t, m, 1);
  cmsDoTransform(r.cmsTransform, t, t, 1);
  return {static_cast<std::uint16_t>(t[2] >> 4), static_cast<std::uint16_t>(t[1] >> 4),
          static_cast<std::uint16_t>(t[1] >> 4), static_cast<std::uint16_t>(t[0] >> 4)};
}

TEST(RawColourExports, RggbWithTablesMatrixAndHandleEqualsTheReference) {
  const auto camera = pixkern::test::CameraProfile(), monitor = pixkern::test::SrgbProfile();
  cmsHTRANSFORM handle = TransformBetween(camera, monitor, TYPE_BGR_16);
  ASSERT_NE(handle, nullptr);
  tColorCorrection r = DefaultColorCorrection();
  r.gains[0] = 1.5, r.gains[1] = 0.9, r.gains[2] = 1.2;
  r.offsets[0] = 10, r.offsets[2] = 4;
  const double m[3][4] = {{1.2, -0.1, -0.1, 5}, {-0.05, 1.1, -0.05, 0}, {0, -0.2, 1.2, -3}};
  std::memcpy(r.matrix, m, sizeof m);
  r.matrixMode = 1;
  r.cmsTransform = handle;
  tShadingRGGB shading{};
  const int w = 300, h = 3;
  Planes in(w, h, 12, 10), out(w, h);
  ASSERT_TRUE(fltRGGB2RGGB_sep_cms_unp16(in.data[0].data(), in.data[1].data(), in.data[2].data(), in.data[3].data(), w,
                                         out.data[0].data(), out.data[1].data(), out.data[2].data(),
                                         out.data[3].data(), w, w, h, 1, shading, r, false));
  for (int x = 0; x < w * h; ++x) {
    const auto want = Reference(in, r, x);
    for (int p = 0; p < 4; ++p) ASSERT_EQ(out.data[p][static_cast<std::size_t>(x)], want[p]) << p << " " << x;
  }
  cmsDeleteTransform(handle);
}

TEST(RawColourExports, MissingPlanesDoNothing) {
  tColorCorrection r = DefaultColorCorrection();
  std::vector<std::uint16_t> plane(64, 1);
  std::vector<std::uint8_t> dst(3 * 64, 0x5A);
  EXPECT_FALSE(fltRGGB2BGR_sep_cms_unp16(plane.data(), plane.data(), nullptr, plane.data(), 8, 8, 4, dst.data(), 24, 0,
                                         r, false, false, false));
  EXPECT_EQ(dst, std::vector<std::uint8_t>(3 * 64, 0x5A));
  tShadingRGGB shading{};
  EXPECT_FALSE(fltRGGB2RGGB_sep_cms_unp16(plane.data(), plane.data(), plane.data(), plane.data(), 4, plane.data(),
                                          nullptr, plane.data(), plane.data(), 4, 4, 4, 1, shading, r, false));
}

TEST(RawColourExports, TwoThreadsTakeTurnsOnTheSharedTransform) {
  const int w = 400, h = 300;  // above 100000 pixels: banded runs
  tColorCorrection r = DefaultColorCorrection();
  r.gains[0] = 2;
  tShadingRGGB shading{};
  std::vector<Planes> ins, outs;
  for (unsigned k = 0; k < 2; ++k) {
    ins.emplace_back(w, h, 12, 20 + k);
    outs.emplace_back(w, h);
  }
  std::vector<std::thread> threads;
  bool ok[2] = {};
  for (int k = 0; k < 2; ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 5; ++round)
        ok[k] = fltRGGB2RGGB_sep_cms_unp16(ins[k].data[0].data(), ins[k].data[1].data(), ins[k].data[2].data(),
                                           ins[k].data[3].data(), w, outs[k].data[0].data(), outs[k].data[1].data(),
                                           outs[k].data[2].data(), outs[k].data[3].data(), w, w, h, 1, shading, r,
                                           false);
    });
  for (auto& t : threads) t.join();
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(ok[k]);
    EXPECT_EQ(outs[k].data[3], ins[k].data[3]);
    for (std::size_t i = 0; i < outs[k].data[0].size(); i += 97)
      ASSERT_EQ(outs[k].data[0][i], std::min(4095, 2 * ins[k].data[0][i]));
  }
}

TEST(RawColourExports, WorkAgainAfterTheLastUninitialize) {
  tColorCorrection r = DefaultColorCorrection();
  tShadingRGGB shading{};
  Planes in(400, 300, 12, 30);
  for (int round = 0; round < 2; ++round) {
    Planes out(400, 300);
    fltInitialize();
    EXPECT_TRUE(fltRGGB2RGGB_sep_cms_unp16(in.data[0].data(), in.data[1].data(), in.data[2].data(), in.data[3].data(),
                                           400, out.data[0].data(), out.data[1].data(), out.data[2].data(),
                                           out.data[3].data(), 400, 400, 300, 1, shading, r, false));
    fltUninitialize();
    EXPECT_EQ(out.data[2], in.data[2]) << round;
  }
}

// A source that calls back into its transform from inside a band.
class MeddlingSource final : public IFltRawDataSource {
 public:
  MeddlingSource(IFltRawDataSource* inner, IFltColorTransform* t) : inner_(inner), t_(t) {}
  void Release() override {}
  IFltRawDataSource* Clone() override { return this; }
  bool IsShareable() override { return true; }
  const std::uint16_t* const* GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                      std::uint16_t* const buffers[4]) override {
    t_->GetGamma();
    return inner_->GetRows(rows, x, y, count, buffers);
  }
  void GetSize(int* w, int* h) override { inner_->GetSize(w, h); }

 private:
  IFltRawDataSource* inner_;
  IFltColorTransform* t_;
};

TEST(ColourTransform, OverlappingCallsAreReportedNotFatal) {
  Transform c;
  Planes in(8, 2, 12, 11), out(8, 2);
  IFltSplitDataSource* s = fltCreateSplitRawDataSource(in.Rggb(), 8, 2, 8);
  MeddlingSource meddling(s, c.t);
  IFltSplitDataOutput* o = fltCreateSplitRawDataOutput(out.Rggb(), 8, 2, 8);
  c.t->SetMosaicSource(&meddling, 12);
  c.t->SetRawOutput(o, 12);
  platform::CollectingTextSink debug;
  platform::setDebugOutputSink(&debug);
  EXPECT_TRUE(c.t->Transform());
  platform::setDebugOutputSink(nullptr);
  ASSERT_FALSE(debug.texts().empty());
  EXPECT_NE(debug.texts()[0].find("overlapping"), std::string::npos);
  EXPECT_EQ(out.data[1], in.data[1]);
  o->Release();
  s->Release();
}

}  // namespace
