// The halation rejection module: tables, the parameter check, the engine's
// steps on small fixtures, and both commands through the built module.
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include "drcorrection.h"
#include "halationrejectioncmd.h"
#include "orvane_param.h"
#include "qel_test_support.h"
#include "qelmodules/qelqintar.h"

using namespace qel;
using namespace qel::qintar;
using namespace qeltest;
using QELQINTAR::ICustomHalationRejectionCmd;
using QELQINTAR::IHalationRejectionCmd;

namespace {

OrvaneParam defaults(int level = 50, bool eightBit = false) {
  OrvaneParam p;
  CustomArguments a;
  a.level = level;
  a.eightBit = eightBit;
  buildCustomParam(p, 640, 480, a);
  return p;
}

// The first check line, or "" when the record passes.
std::wstring checkLine(const OrvaneParam& p, bool eightBit) {
  LogList list;
  const bool ok = eightBit ? CheckOrvaneParam8bit(p, &list) : CheckOrvaneParam14bit(p, &list);
  if (ok) return list.empty() ? L"" : L"lines without failure";
  if (list.size() != 1) return L"not one line";
  const auto space = list[0].find(L' ', 6);  // after the level word and date
  return list[0].substr(list[0].find(L' ', space + 1) + 1);
}

// Puts a record into an image's processing parameters.
void setRecord(IQelImage* image, const OrvaneParam& p) {
  auto vec = [](const std::int32_t* v, int n) { return std::vector<std::int32_t>(v, v + n); };
  setParam(image, QelParam::HrStrength, 0, {p.Strength});
  setParam(image, QelParam::HrSaturation, 0, {p.Saturation});
  setParam(image, QelParam::HrAsymMode, 0, {p.AsymMode});
  setParam(image, QelParam::HrBlendMode, 0, {p.BlendMode});
  setParam(image, QelParam::HrExecSwitch, 0, {p.ExecSwitch});
  setParam(image, QelParam::HrLpfCoefSum, 0, {p.LpfCoefSum});
  setParam(image, QelParam::HrLpfCoefSumDiv, 0, {p.LpfCoefSumDiv});
  setParam(image, QelParam::HrLpfCoefSumDivBit, 0, {p.LpfCoefSumDivBit});
  setParam(image, QelParam::HrFilterCoef, 0, vec(p.FilterCoef, kKernelSize));
  setParam(image, QelParam::HrAsymmetryIn, 0, vec(p.AsymmetryIn, 15));
  setParam(image, QelParam::HrAsymmetrySlp, 0, vec(p.AsymmetrySlp, 15));
  setParam(image, QelParam::HrAsymmetryOut, 0, vec(p.AsymmetryOut, 15));
  setParam(image, QelParam::HrNoiseSupSlp1, 0, vec(p.NoiseSupSlp1, 8));
  setParam(image, QelParam::HrNoiseSupSlp2, 0, vec(p.NoiseSupSlp2, 8));
  setParam(image, QelParam::HrNoiseSupBin, 0, vec(p.NoiseSupBin, 8));
  setParam(image, QelParam::HrNoiseSupTanhIn, 0, vec(p.NoiseSupTanhIn, 7));
  setParam(image, QelParam::HrNoiseSupTanhSlp, 0, vec(p.NoiseSupTanhSlp, 7));
  setParam(image, QelParam::HrNoiseSupTanhOut, 0, vec(p.NoiseSupTanhOut, 7));
  setParam(image, QelParam::HrRgb2YCbCr, 0, vec(p.Rgb2YCbCr, 9));
  setParam(image, QelParam::HrYCbCr2Rgb, 0, vec(p.YCbCr2Rgb, 9));
}

class QintarTables : public LiveObjects {};

TEST_F(QintarTables, KernelIsSymmetricAndTotals2001) {
  int total = 0;
  for (int r = 0; r < kKernelSide; ++r)
    for (int c = 0; c < kKernelSide; ++c) {
      total += kFilterCoef[r * kKernelSide + c];
      ASSERT_EQ(kFilterCoef[r * kKernelSide + c], kFilterCoef[c * kKernelSide + r]);
      ASSERT_EQ(kFilterCoef[r * kKernelSide + c], kFilterCoef[(32 - r) * kKernelSide + c]);
    }
  EXPECT_EQ(total, 2001);
  EXPECT_EQ(kFilterCoef[16 * kKernelSide + 16], 5);
}

TEST_F(QintarTables, EveryRowPassesItsCheckAndFollowsTheEightBitCurve) {
  for (int level = 0; level < kLevels; ++level) {
    const AsymmetryRow& r8 = kAsymmetry8[level];
    OrvaneParam p = defaults();
    std::copy_n(r8.in, 15, p.AsymmetryIn);
    std::copy_n(r8.slope, 15, p.AsymmetrySlp);
    std::copy_n(r8.out, 15, p.AsymmetryOut);
    EXPECT_EQ(checkLine(p, true), L"") << "8-bit level " << level * 10;
    const struct {
      const AsymmetryRow* set;
      double in, out;
    } deeper[] = {{kAsymmetry10, 1023, 32767}, {kAsymmetry14, 16383, 262143}};
    for (const auto& d : deeper) {
      const AsymmetryRow& r = d.set[level];
      std::copy_n(r.in, 15, p.AsymmetryIn);
      std::copy_n(r.slope, 15, p.AsymmetrySlp);
      std::copy_n(r.out, 15, p.AsymmetryOut);
      EXPECT_EQ(checkLine(p, false), L"") << d.in << " level " << level * 10;
      for (int i = 0; i < 15; ++i) {
        EXPECT_NEAR(r.in[i] * 255.0 / d.in, r8.in[i], 1.4) << d.in << " level " << level * 10 << " in " << i;
        EXPECT_NEAR(r.out[i] * 8191.0 / d.out, r8.out[i], 1.4) << d.in << " level " << level * 10 << " out " << i;
      }
    }
  }
}

TEST_F(QintarTables, ParameterCheckMessages) {
  const struct {
    void (*change)(OrvaneParam&);
    bool eightBit;
    std::wstring line;
  } cases[] = {
      {[](OrvaneParam& p) { p.LpfCoefSumDivBit = 17; }, false,
       L"LpfCoefSumDivBit parameter invalid: LfpCoefSumDivBit = 17"},
      {[](OrvaneParam& p) { p.AsymmetrySlp[3] = 200000; }, false, L""},
      {[](OrvaneParam& p) { p.AsymmetrySlp[3] = 200000; }, true,
       L"AsymmetrySlp parameter invalid: AsymmetrySlp[3] = 200000"},
      {[](OrvaneParam& p) { p.AsymmetryIn[0] = -1, p.AsymmetryOut[0] = -1; }, false,
       L"AsymmetryIn parameter invalid: AsymmetryIn[0] = -1"},
      {[](OrvaneParam& p) { p.Rgb2YCbCr[4] = -1024; }, false,
       L"Rgb2YCbCr colour matrix  parameter invalid: Rgb2YCbCr[4] = -1024"},
      {[](OrvaneParam& p) { p.Rgb2YCbCr[4] = -1023; }, false, L""},
      {[](OrvaneParam& p) { p.YCbCr2Rgb[8] = 2048; }, false,
       L"YCbCr2Rgb colour matrix  parameter invalid: YCbCr2Rgb[8] = 2048"},
      {[](OrvaneParam& p) { p.FilterCoef[1088] = 8; }, false, L"FilterCoef parameter invalid: FilterCoef[1088] = 8"},
      {[](OrvaneParam& p) { p.Strength = 256; }, false, L"Strength parameter invalid: Strength = 256"},
      {[](OrvaneParam& p) { p.LpfCoefSum = 0; }, false, L"LpfCoefSum parameter invalid: LfpCoefSum = 0"},
      {[](OrvaneParam& p) { p.NoiseSupTanhSlp[6] = 64; }, false,
       L"NoiseSupTanhSlp parameter invalid: NoiseSupTanhSlp[6] = 64"},
      {[](OrvaneParam& p) { p.ExecSwitch = 2; }, false, L"ExecSwitch parameter invalid: ExecSwitch = 2"},
  };
  for (const auto& c : cases) {
    OrvaneParam p = defaults(50, c.eightBit);
    c.change(p);
    EXPECT_EQ(checkLine(p, c.eightBit), c.line);
  }
}

TEST_F(QintarTables, CustomRecordArguments) {
  OrvaneParam p;
  CustomArguments a;
  buildCustomParam(p, 200, 100, a);
  EXPECT_EQ(p.Strength, 20);
  EXPECT_EQ(p.Saturation, 64);
  EXPECT_EQ(p.AsymmetryIn[1], 771) << "level 50 of the 14-bit set";
  EXPECT_EQ(p.NoiseSupBin[7], 450);

  a.level = -1;
  buildCustomParam(p, 200, 100, a);
  EXPECT_EQ(checkLine(p, false), L"AsymmetryIn parameter invalid: AsymmetryIn[0] = -1");

  a.level = 50;
  std::uint32_t s1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, s2[8] = {9, 9, 9, 9, 9, 9, 9, 9}, bin[8] = {1, 1, 2000, 1, 1, 1, 1, 1};
  a.slope1 = s1;
  a.slope2 = s2;
  a.bin = bin;
  buildCustomParam(p, 200, 100, a);
  EXPECT_EQ(p.NoiseSupSlp1[1], 2);
  EXPECT_EQ(checkLine(p, false), L"NoiseSupSlp1 parameter invalid: NoiseSupSlp1[2] = -1");
  s1[0] = 0xFFFFFFFFu;
  buildCustomParam(p, 200, 100, a);
  EXPECT_EQ(p.NoiseSupSlp1[0], 25) << "a -1 first slope takes the defaults";
  EXPECT_EQ(p.NoiseSupBin[2], 42);

  const std::int32_t strength = 300, saturation = -1;
  a.strength = &strength;
  a.saturation = &saturation;
  buildCustomParam(p, 200, 100, a);
  EXPECT_EQ(p.Strength, -1);
  EXPECT_EQ(p.Saturation, 64);
  EXPECT_EQ(checkLine(p, false), L"Strength parameter invalid: Strength = -1");
}

class QintarEngine : public LiveObjects {};

TEST_F(QintarEngine, ToneCurveKneesFromTheHistogram) {
  OrvaneParam p = defaults();
  // Asymmetry: x 16 on the 14-bit path, so a value's level is x >> 11.
  std::fill_n(p.AsymmetryIn, 15, 16383);
  p.AsymmetryIn[0] = 0;
  std::fill_n(p.AsymmetrySlp, 15, 65536);
  std::fill_n(p.AsymmetryOut, 15, 0);
  std::vector<std::int32_t> thumb(kCells, 0);
  for (int i = 0; i < 100; ++i) thumb[i] = 15000;       // level 7
  for (int i = 100; i < 110; ++i) thumb[i] = 13000;     // level 6
  CCrdcVeltDRCorrection e(nullptr);
  AdaptToneCurve(e, thumb.data(), p, kPath14);
  EXPECT_EQ(e.knees[6], 6912);
  EXPECT_EQ(e.knees[5], 6016);
  EXPECT_EQ(e.knees[4], 5120);
  EXPECT_EQ(e.slopes[4], 512);
  EXPECT_EQ(e.slopes[5], 585);
  EXPECT_EQ(e.slopes[6], 585);
  EXPECT_EQ(e.slopes[7], 409);

  std::fill(thumb.begin(), thumb.end(), 13000);  // nothing at level 7
  CCrdcVeltDRCorrection f(nullptr);
  AdaptToneCurve(f, thumb.data(), p, kPath14);
  EXPECT_EQ(f.knees[6], 7168);
  EXPECT_EQ(f.slopes[7], 512);
  // The lower half of the tone curve is the identity; each segment fills its eighth.
  EXPECT_EQ(toneCurve(3000, f, kPath8), 3000);
  EXPECT_EQ(toneCurve(8191, f, kPath8), 7 * 1024 + 1023);
}

TEST_F(QintarEngine, PlaneWideningAndNoiseSuppression) {
  std::vector<std::int32_t> planes(8 * kCells, 0), wide(16 * kCells, -1);
  for (int c = 0; c < kCells; ++c) planes[3 * kCells + c] = 4095;
  WidenPlanes(planes.data(), wide.data());
  for (int k = 0; k < 16; ++k) {
    const int expected = k == 6 || k == 7 ? 1535 : k == 5 || k == 8 ? 511 : 0;
    EXPECT_EQ(wide[k * kCells + 17], expected) << "plane " << k;
  }

  // One full plane through the default curve, worked out by hand:
  // x = min((12 * 4095 + 8) >> 4, 12288) = 3071, segment 1: t = ((3071 - 1755) * 43 + 32) >> 6 = 884, + 1655 = 2539;
  // v = (356 * 2539 + 128) >> 8 = 3531; rest 564 shared by the bin weights.
  OrvaneParam p = defaults();
  NoiseSuppression(planes.data(), p);
  EXPECT_EQ(planes[3 * kCells], 3531 + ((57 * 564 + 512) >> 10));
  EXPECT_EQ(planes[0], (26 * 564 + 512) >> 10);
}

TEST_F(QintarEngine, ThumbnailStepsAndLevelPlanes) {
  const int w = 121, h = 91;
  std::vector<std::int16_t> samples(std::size_t(w) * h * 3, 100);
  OrvaneParam p = defaults(50, true);
  p.width = w;
  p.height = h;
  p.AsymMode = 0;
  p.BlendMode = 0;
  LogList list;
  CCrdcVeltDRCorrection e(&list);
  ASSERT_TRUE(PrepareWholeImage8bit(e, samples.data(), p));
  EXPECT_EQ(e.xStep, 5438);
  EXPECT_EQ(e.yStep, static_cast<int>(59.0 / 89 * 8192 + 0.5));
  EXPECT_EQ(e.knees[6], 7168) << "AsymMode 0 keeps the initial curve";
  ASSERT_NE(e.planes, nullptr);
  // A uniform image lies in one level: after noise suppression that plane holds the most.
  const int level = asymmetryCurve(100, p, kPath8) >> 10;
  for (int k = 0; k < 8; ++k) {
    if (k == level) continue;
    EXPECT_LT(e.planes[k * kCells + 2400], e.planes[level * kCells + 2400]);
  }

  p.ExecSwitch = 0;
  CCrdcVeltDRCorrection off(&list);
  ASSERT_TRUE(PrepareWholeImage8bit(off, samples.data(), p));
  EXPECT_EQ(off.planes, nullptr) << "no planes without the switch";
}

TEST_F(QintarEngine, GainsOfBlackPixelsAndNeutralSettings) {
  OrvaneParam p = defaults(50, true);
  p.Strength = 20;
  std::int32_t maxImg[2] = {0, 0}, out[2] = {4095, 0}, gain[2] = {};
  MakeAmp(maxImg, out, p, gain, 2, kPath8);
  EXPECT_EQ(gain[0], 176);
  EXPECT_EQ(gain[1], 176);

  // Strength 0 and saturation 0: the strip comes back as the two matrix
  // conversions alone make it.
  const int w = 121, h = 91;
  std::mt19937 gen(3);
  std::vector<std::int16_t> image(std::size_t(w) * h * 3);
  for (auto& s : image) s = static_cast<std::int16_t>(gen() % 256);
  p.Strength = 0;
  p.Saturation = 0;
  p.width = w;
  p.height = h;
  LogList list;
  CCrdcVeltDRCorrection e(&list);
  ASSERT_TRUE(PrepareWholeImage8bit(e, image.data(), p));
  std::vector<std::int16_t> strip = image;
  ASSERT_TRUE(ProcessStrip8bit(e, strip.data(), p, 1, 1, h));
  auto rnd = [](long long v) { return v >= 0 ? ((v >> 9) + 1) >> 1 : -((((-v) >> 9) + 1) >> 1); };
  for (std::size_t i = 0; i < image.size(); i += 3) {
    const long long b = image[i], g = image[i + 1], r = image[i + 2];
    const long long y = std::clamp(rnd(218 * r + 732 * g + 74 * b), 0LL, 255LL);
    const long long u = std::clamp(rnd(-117 * r - 395 * g + 512 * b) + 128, 0LL, 255LL) - 128;
    const long long v = std::clamp(rnd(512 * r - 465 * g - 47 * b) + 128, 0LL, 255LL) - 128;
    ASSERT_EQ(strip[i + 2], std::clamp(rnd(1024 * y + 1613 * v), 0LL, 255LL)) << i;
    ASSERT_EQ(strip[i + 1], std::clamp(rnd(1024 * y - 191 * u - 479 * v), 0LL, 255LL)) << i;
    ASSERT_EQ(strip[i], std::clamp(rnd(1024 * y + 1901 * u), 0LL, 255LL)) << i;
  }
  EXPECT_EQ(e.planes, nullptr) << "the last strip lets the planes go";
}

TEST_F(QintarEngine, StripPlans) {
  const auto one = ordinaryStrips(640, 480, 3);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.rows, 480);
  const auto six = ordinaryStrips(4000, 3000, 3);
  EXPECT_EQ(six.count, 6);
  EXPECT_EQ(six.rows, 500);
  const auto prime = ordinaryStrips(10000, 997, 3);
  EXPECT_EQ(prime.count, 1);
  EXPECT_EQ(prime.rows, 997);
  const auto custom = customStrips(4000, 3000, 3);
  EXPECT_EQ(custom.count, 6);
  EXPECT_EQ(custom.rows, 501);
  // Start rows: g R for all but the last, which ends at the image's end.
  std::vector<int> starts;
  for (int g = 0; g < custom.count; ++g) starts.push_back(g + 1 < custom.count ? g * custom.rows : 3000 - custom.rows);
  EXPECT_EQ(starts, (std::vector<int>{0, 501, 1002, 1503, 2004, 2499}));
}

class QintarCommands : public LiveObjects {
 protected:
  void SetUp() override {
    LiveObjects::SetUp();
    ASSERT_EQ(module_.factory()(&service_, nullptr, nullptr), S_OK);
  }
  void TearDown() override {
    if (service_) service_->Release();
    LiveObjects::TearDown();
  }
  template <class Cmd>
  Cmd* command(const Guid& iid) {
    void* raw = nullptr;
    EXPECT_EQ(service_->CreateCmdInstance(iid, &raw), S_OK);
    return static_cast<Cmd*>(raw);
  }
  LoadedModule<CreateHalationRejectionServiceInstanceFn> module_{"QelQintar64",
                                                                  "CreateHalationRejectionServiceInstance"};
  QELQINTAR::IHalationRejectionService* service_ = nullptr;
};

TEST_F(QintarCommands, FactoryServiceAndTables) {
  EXPECT_EQ(module_.factory()(nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateHalationRejectionServiceInstance() Input Buffer is Null or invalid\n"));
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(service_->CreateCmdInstance(IID_IQelImageParam, &raw), E_NOINTERFACE);
  EXPECT_EQ(raw, nullptr);
  std::uint64_t size = 0, count = 0;
  ASSERT_EQ(service_->QueryWorkBuffInfo(&size, &count), S_OK);
  EXPECT_EQ(size, 104'857'600u);
  EXPECT_EQ(service_->QueryWorkBuffInfo(nullptr, &count), E_INVALIDARG);

  auto* cmd = command<IHalationRejectionCmd>(QELQINTAR::IID_IHalationRejectionCmd);
  QELQINTAR::AsymmetryTable t{};
  ASSERT_EQ(cmd->GetAsymmetryTable10(0, &t), S_OK);
  EXPECT_EQ(t.in[0], 0u);
  EXPECT_EQ(t.in[1], 60u);
  EXPECT_EQ(t.in[2], 112u);
  EXPECT_EQ(t.in[14], 920u);
  for (int level : {35, 110, -10}) EXPECT_EQ(cmd->GetAsymmetryTable10(level, &t), E_INVALIDARG) << level;
  EXPECT_EQ(cmd->GetAsymmetryTable8(100, nullptr), E_INVALIDARG);
  ASSERT_EQ(cmd->GetAsymmetryTable14(100, &t), S_OK);
  EXPECT_EQ(t.out[14], 256794u);
  ASSERT_EQ(cmd->GetAsymmetryTable8(30, &t), S_OK);
  EXPECT_EQ(t.slope[0], 9174u);
  IQelImage* out = nullptr;
  EXPECT_EQ(cmd->GetOutput(&out), E_FAIL) << "no run yet";
  cmd->Release();
}

TEST_F(QintarCommands, OneStripProgressAndPassThroughDepths) {
  const struct {
    std::uint32_t kind, sample, depth;
    std::uint16_t value, keptBits;
  } cases[] = {
      {kKindBgr, 16, 12, 4095, 0xFFFF},
      {kKindBgr, 16, 16, 65535, 0xFFFC},  // the two lowest bits are lost
      {kKindBgr, 8, 8, 200, 0xFF},
  };
  for (const auto& c : cases) {
    const int w = 640, h = 480;
    ImageHolder in(c.kind, w, h, c.sample, 3, c.depth);
    for (int i = 0; i < w * h * 3; ++i) {
      if (c.sample == 8) in.bytes()[i] = static_cast<std::uint8_t>(c.value - i % 7);
      else in.words()[i] = static_cast<std::uint16_t>(c.value - i % 7);
    }
    OrvaneParam p = defaults(50, c.depth == 8);
    p.ExecSwitch = 0;
    setRecord(in.image, p);
    setParam(in.image, QelParam::NrMode, 0, {3});  // travels to the output

    auto* cmd = command<IHalationRejectionCmd>(QELQINTAR::IID_IHalationRejectionCmd);
    RecordingSink<IHalationRejectionCmd> sink;
    dynamic_cast<IQelNotifiable<IHalationRejectionCmd>*>(cmd)->SetEventSink(&sink);
    ASSERT_EQ(cmd->SetParam(in.image), S_OK);
    ASSERT_EQ(cmd->Execute(), S_OK);
    EXPECT_EQ(sink.progress,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(sink.completions, std::vector<HRESULT>{S_OK});
    IQelImage* out = nullptr;
    ASSERT_EQ(cmd->GetOutput(&out), S_OK);
    EXPECT_EQ(out->GetBitDepth(), c.depth);
    for (int i = 0; i < w * h * 3; i += 997) {
      const int got = c.sample == 8 ? static_cast<std::uint8_t*>(out->GetData())[i]
                                    : static_cast<std::uint16_t*>(out->GetData())[i];
      ASSERT_EQ(got, (c.value - i % 7) & c.keptBits) << c.depth << " bits";
    }
    void* raw = nullptr;
    ASSERT_EQ(out->QueryInterface(IID_IQelImageParam, &raw), S_OK);
    std::int32_t mode = 0;
    std::uint32_t n = 0;
    EXPECT_EQ(static_cast<IQelImageParam*>(raw)->GetValues(QelParam::NrMode, 0, &mode, 1, &n), S_OK);
    EXPECT_EQ(mode, 3) << "the input's processing parameters";
    static_cast<IQelImageParam*>(raw)->Release();
    IQelImage* again = nullptr;
    EXPECT_EQ(cmd->GetOutput(&again), E_FAIL) << "handed out once";
    out->Release();
    cmd->Release();
  }
}

TEST_F(QintarCommands, YCbCrInputIsConvertedBothWays) {
  const int w = 121, h = 91;
  ImageHolder in(kKindYCbCr, w, h, 16, 3, 14);
  for (int i = 0; i < w * h; ++i) {
    in.words()[i * 3] = static_cast<std::uint16_t>(8000 + i % 100);
    in.words()[i * 3 + 1] = static_cast<std::uint16_t>(-300);
    in.words()[i * 3 + 2] = static_cast<std::uint16_t>(200);
  }
  OrvaneParam p = defaults();
  p.ExecSwitch = 0;
  setRecord(in.image, p);
  auto* cmd = command<IHalationRejectionCmd>(QELQINTAR::IID_IHalationRejectionCmd);
  ASSERT_EQ(cmd->SetParam(in.image), S_OK);
  ASSERT_EQ(cmd->Execute(), S_OK);
  IQelImage* out = nullptr;
  ASSERT_EQ(cmd->GetOutput(&out), S_OK);
  const auto* o = static_cast<const std::int16_t*>(out->GetData());
  for (int i = 0; i < w * h; ++i) {
    // Y, Cb, Cr to blue, green, red and back, as the two conversions are written.
    const double y = 8000 + i % 100, cb = -300, cr = 200;
    auto px = [](double v) { return std::clamp(std::trunc(v), 0.0, 16383.0); };
    const double r = px(y + 1.402 * cr), g = px(y - 0.34414 * cb - 0.71414 * cr), b = px(y + 1.772 * cb);
    ASSERT_EQ(o[i * 3], static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
    ASSERT_EQ(o[i * 3 + 1], static_cast<int>(0.5 * b - 0.1687 * r - 0.3312 * g + 0.5));
    ASSERT_EQ(o[i * 3 + 2], static_cast<int>(0.5 * r - 0.4187 * g - 0.0813 * b + 0.5));
  }
  out->Release();
  cmd->Release();
}

TEST_F(QintarCommands, RefusalsAndFailures) {
  auto* cmd = command<IHalationRejectionCmd>(QELQINTAR::IID_IHalationRejectionCmd);
  const struct {
    std::uint32_t kind, w, h, channels, depth;
    HRESULT result;
    std::wstring text;
  } cases[] = {
      {kKindBgr, 120, 91, 3, 12, E_INVALIDARG, L"Width of InputImage is NULL or invalid"},
      {kKindBgr, 121, 90, 3, 12, E_INVALIDARG, L"Height of InputImage is NULL or invalid"},
      {kKindBgr, 121, 91, 1, 12, E_INVALIDARG, L"ImageType of InputImage is invalid"},
      {kKindSingle, 121, 91, 3, 12, E_INVALIDARG, L"ImageType of InputImage is invalid"},
      {kKindBgr, 121, 91, 3, 11, E_INVALIDARG, L"InputImage is NULL or invalid"},
      {kKindBgr, 121, 91, 3, 12, S_OK, L""},
  };
  for (const auto& c : cases) {
    ImageHolder in(c.kind, c.w, c.h, 16, c.channels, c.depth);
    setRecord(in.image, defaults());
    ASSERT_EQ(cmd->SetParam(in.image), S_OK);
    logkit::startCapture();
    EXPECT_EQ(cmd->Execute(), c.result) << c.w << "x" << c.h;
    if (!c.text.empty()) {
      EXPECT_TRUE(logged(L"CHalationRejectionCmd::Execute()  " + c.text)) << c.text;
    }
  }

  ImageHolder in(kKindBgr, 121, 91, 16, 3, 14);
  OrvaneParam p = defaults();
  p.LpfCoefSumDivBit = 17;
  setRecord(in.image, p);
  RecordingSink<IHalationRejectionCmd> sink;
  dynamic_cast<IQelNotifiable<IHalationRejectionCmd>*>(cmd)->SetEventSink(&sink);
  ASSERT_EQ(cmd->SetParam(in.image), S_OK);
  logkit::startCapture();
  EXPECT_EQ(cmd->Execute(), E_INVALIDARG);
  EXPECT_TRUE(loggedPart(L"LpfCoefSumDivBit parameter invalid: LfpCoefSumDivBit = 17\n"));

  setRecord(in.image, defaults());
  ASSERT_EQ(cmd->SetParam(in.image), S_OK);
  for (int allowed : {0, 3}) {
    QelPixbaseTest_FailAllocationsAfter(allowed);
    EXPECT_EQ(cmd->Execute(), allowed == 0 ? E_OUTOFMEMORY : E_INVALIDARG);
  }
  QelPixbaseTest_FailAllocationsAfter(-1);
  EXPECT_TRUE(sink.completions.empty());
  IQelImage* out = nullptr;
  EXPECT_EQ(cmd->GetOutput(&out), E_FAIL);

  QelPixbaseTest_DropImageParam(in.image);
  EXPECT_EQ(cmd->SetParam(in.image), E_NOINTERFACE);
  cmd->Release();
}

TEST_F(QintarCommands, CustomCommandArgumentsAndGreyImages) {
  auto* cmd = command<ICustomHalationRejectionCmd>(QELQINTAR::IID_ICustomHalationRejectionCmd);
  std::int32_t v = 0, lo = 0, hi = 0, step = 0;
  EXPECT_EQ(cmd->GetStrength(&v), E_FAIL) << "before SetParam";
  ASSERT_EQ(cmd->GetAsymmetryRange(&lo, &hi, &step), S_OK);
  EXPECT_EQ(hi, 100);
  EXPECT_EQ(step, 10);
  std::int32_t r[9] = {};
  ASSERT_EQ(cmd->GetNoiseSuppressionRange(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8]), S_OK);
  EXPECT_EQ(r[1], 16383);
  EXPECT_EQ(r[4], 8191);
  EXPECT_EQ(r[7], 1023);

  const int w = 130, h = 100;
  ImageHolder in(kKindBgr, w, h, 8, 3, 8), out(kKindBgr, w, h, 8, 3, 8);
  for (int i = 0; i < w * h; ++i)
    for (int k = 0; k < 3; ++k) in.bytes()[i * 3 + k] = static_cast<std::uint8_t>(i % 256);  // grey
  ASSERT_EQ(cmd->SetParam(in.image, out.image, nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(cmd->GetAsymmetry(&v), S_OK);
  EXPECT_EQ(v, 50);
  ASSERT_EQ(cmd->GetSaturation(&v), S_OK);
  EXPECT_EQ(v, 64);
  ASSERT_EQ(cmd->GetStrength(&v), S_OK);
  EXPECT_EQ(v, 20);
  QELQINTAR::NoiseSuppression ns{};
  ASSERT_EQ(cmd->GetNoiseSuppression(&ns), S_OK);
  EXPECT_EQ(ns.slope2[7], 2811u);

  // Strength 0: every gain is unity and grey pixels pass both matrices unchanged.
  const std::int32_t zero = 0;
  ASSERT_EQ(cmd->SetParam(in.image, out.image, nullptr, &zero, &zero, nullptr), S_OK);
  ASSERT_EQ(cmd->Execute(), S_OK);
  EXPECT_EQ(std::memcmp(out.bytes(), in.bytes(), std::size_t(w) * h * 3), 0);
  IQelImage* handed = nullptr;
  ASSERT_EQ(cmd->GetOutput(&handed), S_OK);
  EXPECT_EQ(handed, out.image);

  const std::int32_t level25 = 25;
  ASSERT_EQ(cmd->SetParam(in.image, out.image, &level25, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(cmd->GetAsymmetry(&v), S_OK);
  EXPECT_EQ(v, -1);
  logkit::startCapture();
  EXPECT_EQ(cmd->Execute(), E_INVALIDARG);
  EXPECT_TRUE(loggedPart(L"AsymmetryIn parameter invalid: AsymmetryIn[0] = -1\n"));

  ImageHolder wrong(kKindBgr, w, h, 16, 3, 8);
  EXPECT_EQ(cmd->SetParam(in.image, wrong.image, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  cmd->Release();
}

// The input given as the output too: the run reads a copy of the input, so the
// result is that of a separate output image, at one strip and at several.
TEST_F(QintarCommands, TheInputAsTheOutputGivesTheSeparateOutputsResult) {
  const std::int32_t strength = 60;
  for (const auto& [w, h, strips] : {std::tuple{640, 480, 1}, std::tuple{1500, 1500, 2}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const std::size_t samples = std::size_t(w) * h * 3;
    ImageHolder in(kKindBgr, w, h, 16, 3, 12), out(kKindBgr, w, h, 16, 3, 12), same(kKindBgr, w, h, 16, 3, 12);
    std::mt19937 gen(w);
    std::uniform_int_distribution<int> level(0, 4095);
    for (std::size_t i = 0; i < samples; ++i) in.words()[i] = static_cast<std::uint16_t>(level(gen));
    std::memcpy(same.words(), in.words(), samples * 2);
    ASSERT_EQ(customStrips(w, h, 3).count, strips);

    auto* cmd = command<ICustomHalationRejectionCmd>(QELQINTAR::IID_ICustomHalationRejectionCmd);
    ASSERT_EQ(cmd->SetParam(in.image, out.image, nullptr, nullptr, &strength, nullptr), S_OK);
    ASSERT_EQ(cmd->Execute(), S_OK);
    ASSERT_NE(std::memcmp(out.words(), in.words(), samples * 2), 0) << "the run changes the image";
    ASSERT_EQ(cmd->SetParam(same.image, same.image, nullptr, nullptr, &strength, nullptr), S_OK);
    ASSERT_EQ(cmd->Execute(), S_OK);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < samples; ++i) differing += same.words()[i] != out.words()[i];
    EXPECT_EQ(differing, 0u);
    cmd->Release();
  }
}

}  // namespace
