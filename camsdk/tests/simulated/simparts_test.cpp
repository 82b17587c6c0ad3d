// The parts of the simulated cameras tested directly: the region controller,
// the USB-direct exposure grid, the frame copies, the simulator link and the
// models' names, permission tables and validity checks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

#include "simulated/cameraqzsimmodels.h"
#include "testnames.h"
#include "simulated/communicationqelqzsim.h"
#include "controllers/exposuretimeqz420.h"
#include "qzsim/camerasimulator.h"
#include "controllers/roicontrollerqz2.h"
#include "platform/module.h"
#include "simulated/simframecopy.h"

namespace {

bool operator==(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

tagCAM_RECTANGLE_EX get(CROIControllerQZ2& c, int kind, bool raw = false) {
  tagCAM_RECTANGLE_EX r{-1, -1, -1, -1};
  raw ? c.GetRawRegion(&r, kind) : c.GetRegion(&r, kind);
  return r;
}

CROIControllerQZ2 controller(int lvW = 680, int lvH = 512, int siaW = 1360, int siaH = 1024) {
  return CROIControllerQZ2(lvW, lvH, siaW, siaH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(RoiControllerQZ2, AllZeroRegionsStartAsTheWholeFrameOfTheirKind) {
  const tagCAM_RECTANGLE_EX ae{10, 10, 99, 99};
  CROIControllerQZ2 c(680, 512, 1360, 1024, nullptr, nullptr, &ae, nullptr, nullptr, nullptr);
  EXPECT_TRUE(get(c, 0) == (tagCAM_RECTANGLE_EX{0, 0, 1359, 1023}));
  EXPECT_TRUE(get(c, 1) == (tagCAM_RECTANGLE_EX{0, 0, 679, 511}));
  EXPECT_TRUE(get(c, 2) == ae);
  EXPECT_TRUE(get(c, 5) == (tagCAM_RECTANGLE_EX{0, 0, 679, 511}));
}

TEST(RoiControllerQZ2, OrientationFlipsStoredRegionsAndGetRegionUndoesIt) {
  auto c = controller();
  c.SetOrientation(2);
  const tagCAM_RECTANGLE_EX r{0, 0, 99, 99};
  ASSERT_EQ(c.SetRegion(&r, 1), 1);
  EXPECT_TRUE(get(c, 1, true) == (tagCAM_RECTANGLE_EX{580, 0, 679, 99}));
  EXPECT_TRUE(get(c, 1) == r);
  c.SetOrientation(1);
  ASSERT_EQ(c.SetRegion(&r, 0), 1);
  EXPECT_TRUE(get(c, 0, true) == (tagCAM_RECTANGLE_EX{0, 924, 99, 1023}));
}

TEST(RoiControllerQZ2, RefusesRegionsOutsideTheirFrameOrThinnerThanTwoPixels) {
  auto c = controller();
  const tagCAM_RECTANGLE_EX before = get(c, 1, true);
  for (const tagCAM_RECTANGLE_EX bad : {tagCAM_RECTANGLE_EX{5, 5, 5, 50}, tagCAM_RECTANGLE_EX{-1, 0, 10, 10},
                                        tagCAM_RECTANGLE_EX{0, 0, 680, 10}, tagCAM_RECTANGLE_EX{0, 10, 10, 9},
                                        tagCAM_RECTANGLE_EX{0, 0, 10, 512}}) {
    EXPECT_EQ(c.SetRegion(&bad, 1), 0);
    EXPECT_TRUE(get(c, 1, true) == before);
  }
  EXPECT_EQ(c.SetRegion(nullptr, 7), 0);
}

TEST(RoiControllerQZ2, ASmallerLiveRoiPullsEvaluationRegionsInsideIt) {
  auto c = controller();
  const tagCAM_RECTANGLE_EX wb{10, 10, 49, 49};  // relative to the whole-frame live ROI
  ASSERT_EQ(c.SetRegion(&wb, 3), 1);
  const tagCAM_RECTANGLE_EX roi{0, 0, 199, 199};
  ASSERT_EQ(c.SetRegion(&roi, 1), 1);
  EXPECT_TRUE(get(c, 3, true) == wb);                  // inside: kept
  EXPECT_TRUE(get(c, 2, true) == roi);                 // the whole frame was outside: replaced
  const tagCAM_RECTANGLE_EX zero{};
  ASSERT_EQ(c.SetRegion(&zero, 4), 1);                 // all zero: the whole live ROI
  EXPECT_TRUE(get(c, 4) == (tagCAM_RECTANGLE_EX{0, 0, 199, 199}));
  const tagCAM_RECTANGLE_EX shifted{100, 100, 299, 299};
  ASSERT_EQ(c.SetRegion(&shifted, 1), 1);
  const tagCAM_RECTANGLE_EX fcs{0, 0, 9, 9};
  ASSERT_EQ(c.SetRegion(&fcs, 5), 1);                  // given relative to the live ROI
  EXPECT_TRUE(get(c, 5, true) == (tagCAM_RECTANGLE_EX{100, 100, 109, 109}));
  EXPECT_TRUE(get(c, 5) == fcs);
}

TEST(RoiControllerQZ2, ResizeResetsOrScalesTheLiveRegions) {
  auto c = controller(800, 600);
  const tagCAM_RECTANGLE_EX roi{100, 50, 299, 249};
  ASSERT_EQ(c.SetRegion(&roi, 1), 1);
  c.ChangeLVSize(400, 300);
  EXPECT_TRUE(get(c, 1, true) == (tagCAM_RECTANGLE_EX{50, 25, 149, 124}));
  int w = 0, h = 0;
  c.GetLVSize(&w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  c.ResetLVSize(1600, 1200);
  EXPECT_TRUE(get(c, 1, true) == (tagCAM_RECTANGLE_EX{0, 0, 1599, 1199}));
  EXPECT_TRUE(get(c, 3, true) == (tagCAM_RECTANGLE_EX{0, 0, 1599, 1199}));
  auto unknown = controller(0, 0);
  unknown.ChangeLVSize(640, 480);  // no old width to scale from: the whole new frame
  EXPECT_TRUE(get(unknown, 1, true) == (tagCAM_RECTANGLE_EX{0, 0, 639, 479}));
  c.ResetSIASize(100, 80);
  c.GetSIASize(&w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_TRUE(get(c, 0, true) == (tagCAM_RECTANGLE_EX{0, 0, 99, 79}));
}

TEST(ExposureTimeQZ420, GridLookupsAndTheirBounds) {
  EXPECT_EQ(CExposureTimeQZ420::GetMaxIndex(), 123);
  tagCAM_RATIONAL r{7, 7};
  EXPECT_EQ(CExposureTimeQZ420::GetSpeed(124, &r), 0);
  EXPECT_EQ(CExposureTimeQZ420::GetSpeed(-1, &r), 0);
  EXPECT_EQ(r.numerator, 7);
  ASSERT_EQ(CExposureTimeQZ420::GetSpeed(100, &r), 1);
  EXPECT_EQ(r.numerator, 10);
  EXPECT_EQ(r.denominator, 125);
  ASSERT_EQ(CExposureTimeQZ420::GetSpeed(0, &r), 1);
  EXPECT_EQ(r.denominator, 20000);
  unsigned long us = 0;
  ASSERT_EQ(CExposureTimeQZ420::GetSpeedMicroseconds(122, &us), 1);
  EXPECT_EQ(us, 6993007u);
  ASSERT_EQ(CExposureTimeQZ420::GetSpeedMicroseconds(0, &us), 1);
  EXPECT_EQ(us, 50u);
  ASSERT_EQ(CExposureTimeQZ420::GetSpeedMicroseconds(3, &us), 1);
  EXPECT_EQ(us, 58u);  // 1/17100 s = 58.48 us
  unsigned long previous = 0;
  for (long i = 0; i <= 123; ++i) {
    ASSERT_EQ(CExposureTimeQZ420::GetSpeedMicroseconds(i, &us), 1);
    EXPECT_GT(us, previous) << i;
    previous = us;
  }
}

// A 3 x 2 colour picture, samples numbered so every source position is known.
struct CopyCase {
  int32_t orientation;
  std::array<int, 6> sourcePixelOf;  // destination pixel -> source pixel
};

class FrameCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(FrameCopies, EveryRoutineTakesThePixelTheOrientationNames) {
  const CopyCase& c = GetParam();
  const int w = 3, h = 2;
  std::vector<uint8_t> colour8(18), mono8(6), colour16(36), mono16(12);
  for (int p = 0; p < 6; ++p) {
    for (int k = 0; k < 3; ++k) {
      colour8[p * 3 + k] = static_cast<uint8_t>(p * 10 + k);
      const uint16_t v = static_cast<uint16_t>(p * 100 + k);
      std::memcpy(&colour16[(p * 3 + k) * 2], &v, 2);
    }
    mono8[p] = static_cast<uint8_t>(p + 1);
    const uint16_t v = static_cast<uint16_t>(0x0100 + p);
    std::memcpy(&mono16[p * 2], &v, 2);
  }
  auto u16 = [](const std::vector<uint8_t>& b, std::size_t i) {
    uint16_t v;
    std::memcpy(&v, &b[i * 2], 2);
    return v;
  };
  std::vector<uint8_t> d4(24, 0xEE), d3(18, 0xEE), d6(36, 0), d2(12, 0);
  simcopy::CopyImageColor8(d4.data(), colour8.data(), w, h, 4, c.orientation);
  simcopy::CopyImageColor8(d3.data(), colour8.data(), w, h, 3, c.orientation);
  for (int p = 0; p < 6; ++p) {
    const int s = c.sourcePixelOf[p];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(d4[p * 4 + k], s * 10 + k);
      EXPECT_EQ(d3[p * 3 + k], s * 10 + k);
    }
    EXPECT_EQ(d4[p * 4 + 3], 0xEE);  // the fourth byte is never written
  }
  simcopy::CopyImageMono8ToColor(d4.data(), mono8.data(), w, h, 4, c.orientation);
  for (int p = 0; p < 6; ++p)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d4[p * 4 + k], c.sourcePixelOf[p] + 1);
  simcopy::CopyImageColor16(d6.data(), colour16.data(), w, h, c.orientation, 2);
  for (int p = 0; p < 6; ++p)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(u16(d6, p * 3 + k), static_cast<uint16_t>((c.sourcePixelOf[p] * 100 + k) << 2));
  simcopy::CopyImageMono16(d2.data(), mono16.data(), w, h, c.orientation, 4);
  for (int p = 0; p < 6; ++p) EXPECT_EQ(u16(d2, p), static_cast<uint16_t>((0x0100 + c.sourcePixelOf[p]) << 4));
  simcopy::CopyImageMono16ToColor(d6.data(), mono16.data(), w, h, c.orientation, 16);
  for (int p = 0; p < 18; ++p) EXPECT_EQ(u16(d6, p), 0);  // shifted by 16: nothing left
}

void PrintTo(const CopyCase& c, std::ostream* os) { *os << "orientation " << c.orientation; }

INSTANTIATE_TEST_SUITE_P(Orientations, FrameCopies,
                         ::testing::Values(CopyCase{0, {0, 1, 2, 3, 4, 5}}, CopyCase{1, {3, 4, 5, 0, 1, 2}},
                                           CopyCase{2, {2, 1, 0, 5, 4, 3}}, CopyCase{3, {5, 4, 3, 2, 1, 0}},
                                           CopyCase{5, {0, 1, 2, 3, 4, 5}}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                           return caseName({"orientation", std::to_string(info.param.orientation)});
                         });

TEST(FrameCopies, LongShiftedMonoRowsMatchTheSampleRule) {
  // Rows of 32 samples and more take the vector path; odd widths leave a tail.
  for (const int w : {31, 32, 37, 64}) {
    const int h = 3;
    std::vector<uint8_t> src(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    for (const int orientation : {0, 1, 2, 3})
      for (const int shift : {0, 1, 6, 15}) {
        std::vector<uint8_t> dst(src.size(), 0);
        simcopy::CopyImageMono16(dst.data(), src.data(), w, h, orientation, shift);
        for (int r = 0; r < h; ++r)
          for (int c = 0; c < w; ++c) {
            const int sr = orientation == 1 || orientation == 3 ? h - 1 - r : r;
            const int sc = orientation == 2 || orientation == 3 ? w - 1 - c : c;
            uint16_t in, out;
            std::memcpy(&in, &src[static_cast<std::size_t>(sr * w + sc) * 2], 2);
            std::memcpy(&out, &dst[static_cast<std::size_t>(r * w + c) * 2], 2);
            ASSERT_EQ(out, static_cast<uint16_t>(in << shift)) << w << " " << orientation << " " << shift;
          }
      }
  }
}

TEST(FrameCopies, NothingIsCopiedForAnEmptyFrame) {
  std::vector<uint8_t> src(64, 1), dst(64, 0);
  simcopy::CopyImageColor8(dst.data(), src.data(), 4, 0, 4, 0);
  simcopy::CopyImageMono16(dst.data(), src.data(), 4, -3, 0, 0);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), 64);
}

// Widths around the four-pixel steps of the fast colour copy: every colour
// byte lands, every fourth byte stays, and the exact-size rows are never overread.
TEST(FrameCopies, ColourToWordsMatchesPixelByPixelAtEveryWidth) {
  for (const int w : {1, 2, 5, 6, 7, 8, 9, 10, 13, 37, 3088}) {
    const int h = 2;
    std::vector<uint8_t> src(static_cast<std::size_t>(w) * h * 3), dst(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
    for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<uint8_t>(0xA0 + i % 5);
    const std::vector<uint8_t> before = dst;
    simcopy::CopyImageColor8(dst.data(), src.data(), w, h, 4, 0);
    for (std::size_t p = 0; p < static_cast<std::size_t>(w) * h; ++p) {
      for (int k = 0; k < 3; ++k) ASSERT_EQ(dst[p * 4 + k], src[p * 3 + k]) << "width " << w << " pixel " << p;
      ASSERT_EQ(dst[p * 4 + 3], before[p * 4 + 3]) << "width " << w << " pixel " << p;
    }
  }
}

// The eight-bit colour and grey copies against the position rule byte for byte, at widths
// around and over the vector steps (sixteen pixels where the processor has them, four, one;
// SENCOR_SIMCOPY_SIMD lowers the level), every orientation, three- and four-byte pixels. The
// buffers are sized exactly, so any access past a row's end is caught.
TEST(FrameCopies, EightBitRowsMatchThePositionRuleAtEveryWidth) {
  std::vector<int> widths;
  for (int w = 1; w <= 70; ++w) widths.push_back(w);
  widths.push_back(3088);
  for (const int w : widths)
    for (const int orientation : {0, 1, 2, 3})
      for (const int dp : {3, 4})
        for (const int sp : {3, 1}) {
          const int h = 3;
          std::vector<uint8_t> src(static_cast<std::size_t>(w) * h * sp), dst(static_cast<std::size_t>(w) * h * dp);
          for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
          for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<uint8_t>(0xA0 + i % 5);
          const std::vector<uint8_t> before = dst;
          if (sp == 3)
            simcopy::CopyImageColor8(dst.data(), src.data(), w, h, dp, orientation);
          else
            simcopy::CopyImageMono8ToColor(dst.data(), src.data(), w, h, dp, orientation);
          for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
              const int sr = orientation == 1 || orientation == 3 ? h - 1 - r : r;
              const int sc = orientation == 2 || orientation == 3 ? w - 1 - c : c;
              const std::size_t p = static_cast<std::size_t>(r) * w + c, q = static_cast<std::size_t>(sr) * w + sc;
              for (int k = 0; k < dp; ++k) {
                const uint8_t want = k == 3 ? before[p * dp + 3] : src[q * sp + (sp == 3 ? k : 0)];
                ASSERT_EQ(dst[p * dp + k], want) << "width " << w << " orientation " << orientation << " dp " << dp
                                                 << " sp " << sp << " at " << r << "," << c << "," << k;
              }
            }
        }
}

TEST(SimulatorLink, ModelIndexByNamePrefix) {
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf("QZ420:1"), qzsim::kQZ420);
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf("QZ450:2"), qzsim::kQZ450);
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf("QZ650:1"), qzsim::kQZ650);
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf("QZ430:1"), qzsim::kQZ430);
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf("QZ460:1"), qzsim::kQZ460);
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf("QZ660:1"), qzsim::kQZ660);
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf("QZM660:1"), -1);
  EXPECT_EQ(CCommunicationQelQZSim::ModelIndexOf(nullptr), -1);
}

TEST(SimulatorLink, LifeCycleAndForwarding) {
  QzSimControl_Reset();
  CCommunicationQelQZSim link;
  EXPECT_EQ(link.SetExpIso(100), kCAM_API_INTERNAL_ERROR);  // nothing loaded
  EXPECT_EQ(link.CreateCamera("QZ430:1"), kCAM_API_INTERNAL_ERROR);
  ASSERT_EQ(link.Initialize(), kCAM_NO_ERROR);
  EXPECT_EQ(link.CreateCamera("XX999:1"), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(link.SetExpIso(100), kCAM_API_INTERNAL_ERROR);  // no camera yet
  ASSERT_EQ(link.CreateCamera("QZ650:1"), kCAM_NO_ERROR);
  EXPECT_EQ(QzSimControl_ObjectCount(), 1);
  EXPECT_EQ(link.SetExpIso(400), kCAM_NO_ERROR);
  int32_t iso = 0;
  EXPECT_EQ(link.GetExpIso(&iso), kCAM_NO_ERROR);
  EXPECT_EQ(iso, 400);
  // A refusal comes back as the operation's own error.
  QzSimControl_FailOperation(14, 1);
  const tagCAM_RECTANGLE_EX r{0, 0, 9, 9};
  EXPECT_EQ(link.SetAeRegionEx(&r), kCAM_AE_INVALID_REGION);
  QzSimControl_FailOperation(51, 1);
  EXPECT_EQ(link.SetLvImageSize(640, 480), kCAM_LV_INVALID_IMAGE_SIZE);
  QzSimControl_FailOperation(3, 1);
  EXPECT_EQ(link.SetReceiveThreadID(1, 0x8107), kCAM_NO_ERROR);  // its answer is not used
  char version[256];
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(link.GetVersion(0, version), kCAM_NO_ERROR);
  EXPECT_THAT(std::string(version), ::testing::HasSubstr("QZ650"));
  EXPECT_EQ(link.DeleteCamera(), kCAM_NO_ERROR);
  EXPECT_EQ(link.DeleteCamera(), kCAM_API_INVALID_OBJECT);
  EXPECT_EQ(QzSimControl_ObjectCount(), 0);
  EXPECT_EQ(link.SetExpIso(100), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(link.Finalize(), kCAM_NO_ERROR);
}

TEST(SimulatorLink, ALibraryWithoutItsEntryPointsIsNotKept) {
  // The platform library is a shared library without the simulator's entry points.
  CCommunicationQelQZSim::SetLibraryPathOverride(platform::modulePathOf(reinterpret_cast<const void*>(&platform::moduleFileName)));
  CCommunicationQelQZSim link;
  EXPECT_EQ(link.Initialize(), kCAM_WINAPI_ERROR);
  EXPECT_EQ(link.CreateCamera("QZ430:1"), kCAM_API_INTERNAL_ERROR);
  CCommunicationQelQZSim::SetLibraryPathOverride({});
}

TEST(SimulatedModels, NamesAndLargestFrames) {
  struct Row {
    std::unique_ptr<CCameraQZSim> camera;
    const char* name0;
    const char* name1;
    int32_t width, height;
  };
  Row rows[] = {{std::make_unique<CCameraQZ420Sim>(), "QZ420:1", "QZ420:2", 1920, 1440},
                {std::make_unique<CCameraQZ450Sim>(), "QZ450:1", "QZ450:2", 2448, 1920},
                {std::make_unique<CCameraQZ430Sim>(), "QZ430:1", "QZ430:2", 3088, 2076},
                {std::make_unique<CCameraQZ460Sim>(), "QZ460:1", "QZ460:2", 4104, 2174},
                {std::make_unique<CCameraQZ650Sim>(), "QZ650:1", "QZ650:2", 5760, 3600},
                {std::make_unique<CCameraQZ660Sim>(), "QZ660:1", "QZ660:2", 8192, 6000}};
  for (auto& r : rows) {
    char name[33] = {};
    ASSERT_EQ(r.camera->GetCameraName(0, name, 33), 1);
    EXPECT_STREQ(name, r.name0);
    ASSERT_EQ(r.camera->GetCameraName(1, name, 33), 1);
    EXPECT_STREQ(name, r.name1);
    EXPECT_EQ(r.camera->GetConnectCountMax(), 1);
    int32_t w = 0, h = 0;
    r.camera->GetMaxFrameSize(&w, &h);
    EXPECT_EQ(w, r.width);
    EXPECT_EQ(h, r.height);
  }
  CCameraQZDIOSim dio;
  char name[33] = "untouched";
  EXPECT_EQ(dio.GetCameraName(0, name, 33), 0);
  EXPECT_STREQ(name, "untouched");
}

struct PermissionCase {
  const char* model;
  int32_t id, state;
  int allowed;
};

std::unique_ptr<CCameraQZSim> makeModel(const std::string& m) {
  if (m == "420") return std::make_unique<CCameraQZ420Sim>();
  if (m == "450") return std::make_unique<CCameraQZ450Sim>();
  if (m == "430") return std::make_unique<CCameraQZ430Sim>();
  if (m == "460") return std::make_unique<CCameraQZ460Sim>();
  if (m == "650") return std::make_unique<CCameraQZ650Sim>();
  if (m == "660") return std::make_unique<CCameraQZ660Sim>();
  return std::make_unique<CCameraQZDIOSim>();
}

class Permissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permissions, FollowTheModelsTable) {
  const PermissionCase& c = GetParam();
  auto camera = makeModel(c.model);
  camera->SetError(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
  EXPECT_EQ(camera->CheckFuncEnable(c.id, c.state), c.allowed);
  tagCAM_ERROR e{}, d{};
  ASSERT_EQ(camera->GetDetailError(1, &e, &d), 1);
  // A refusal leaves error 4, except the family base that only says no.
  const bool silent = std::string(c.model) == "dio";
  EXPECT_EQ(e, c.allowed || silent ? kCAM_NO_ERROR : kCAM_API_CALLED_IN_INVALID_STATE);
}

void PrintTo(const PermissionCase& c, std::ostream* os) {
  *os << "QZ" << c.model << " function " << c.id << " in state " << c.state;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Permissions,
    ::testing::Values(PermissionCase{"650", 22, 3, 1}, PermissionCase{"650", 22, 4, 1}, PermissionCase{"650", 119, 3, 0},
                      PermissionCase{"650", 119, 11, 1}, PermissionCase{"650", 167, 3, 0},
                      PermissionCase{"650", 2, 0, 0}, PermissionCase{"660", 2, 0, 1}, PermissionCase{"660", 167, 3, 0},
                      PermissionCase{"660", 32, 2, 0}, PermissionCase{"660", 190, 3, 1},
                      PermissionCase{"420", 167, 3, 1}, PermissionCase{"420", 167, 4, 1}, PermissionCase{"450", 167, 3, 1},
                      PermissionCase{"430", 167, 3, 0}, PermissionCase{"460", 167, 4, 0},
                      PermissionCase{"430", 158, 6, 1}, PermissionCase{"430", 158, 3, 0}, PermissionCase{"420", 158, 6, 0},
                      PermissionCase{"430", 118, 3, 1}, PermissionCase{"420", 118, 3, 1}, PermissionCase{"460", 119, 3, 0},
                      PermissionCase{"430", 3, 2, 0}, PermissionCase{"430", 2, 9, 1}, PermissionCase{"420", 0, 1, 1},
                      PermissionCase{"430", 22, -1, 0}, PermissionCase{"430", 22, 12, 0},
                      PermissionCase{"dio", 22, 3, 0}),
    [](const ::testing::TestParamInfo<PermissionCase>& info) {
      const PermissionCase& c = info.param;
      return caseName({"QZ", c.model, "function", std::to_string(c.id), "in state",
                       c.state < 0 ? "minus" + std::to_string(-c.state) : std::to_string(c.state),
                       c.allowed ? "allowed" : "refused"});
    });

constexpr tagCAM_RATIONAL kRational12us{12, 1000000}, kRational13us{13, 1000000}, kRational28us{28, 1000000},
    kRational15s{15, 1}, kRational15s1us{15000001, 1000000}, kRational4295{4295, 1000000};

// One validity check of one model.
struct CheckCase {
  const char* model;
  const char* check;
  std::function<int(CCameraQZSim&)> call;
  int valid;
};

class ValidityChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ValidityChecks, DifferByModel) {
  auto camera = makeModel(GetParam().model);
  EXPECT_EQ(GetParam().call(*camera), GetParam().valid) << GetParam().model << " " << GetParam().check;
}

#define CHECK_CASE(model, expr, valid) \
  CheckCase { model, #expr, [](CCameraQZSim& c) { return c.expr; }, valid }

void PrintTo(const CheckCase& c, std::ostream* os) { *os << "QZ" << c.model << " " << c.check; }

INSTANTIATE_TEST_SUITE_P(
    Models, ValidityChecks,
    ::testing::Values(
        CHECK_CASE("650", IsValidIso(800), 0), CHECK_CASE("660", IsValidIso(800), 1),
        CHECK_CASE("430", IsValidIso(400), 1), CHECK_CASE("660", IsValidExpMode(0), 0),
        CHECK_CASE("460", IsValidExpMode(9), 1), CHECK_CASE("420", IsValidExpMode(9), 0),
        CHECK_CASE("430", IsValidColorMode(1), 0), CHECK_CASE("450", IsValidColorMode(1), 1),
        CHECK_CASE("430", IsValidSiaCCDImageType(9), 1), CHECK_CASE("420", IsValidSiaCCDImageType(9), 0),
        CHECK_CASE("650", IsValidSiaCCDImageType(8), 1), CHECK_CASE("660", IsValidSiaCCDImageType(5), 0),
        CHECK_CASE("650", IsValidLvImageSize(960, 600, 1), 1), CHECK_CASE("660", IsValidLvImageSize(2048, 1500, 1), 1),
        CHECK_CASE("660", IsValidLvImageSize(4096, 3000, 1), 0), CHECK_CASE("430", IsValidLvImageSize(3088, 2076, 1), 0),
        CHECK_CASE("430", IsValidLvImageSize(1544, 1038, 1), 1), CHECK_CASE("460", IsValidLvImageSize(2052, 1086, 1), 1),
        CHECK_CASE("420", IsValidSiaImageSize(960, 720, 1, 3), 1), CHECK_CASE("430", IsValidSiaImageSize(3088, 2076, 0, 0), 0),
        CHECK_CASE("450", IsValidSiaImageSize(1224, 960, 0, 0), 1),
        CHECK_CASE("650", IsValidSiaImageSize(5760, 3600, 0, 1), 1), CHECK_CASE("650", IsValidSiaImageSize(5760, 3600, 1, 1), 0),
        CHECK_CASE("650", IsValidSiaImageSize(1920, 1200, 0, 1), 0), CHECK_CASE("650", IsValidSiaImageSize(960, 600, 1, 0), 1),
        CHECK_CASE("650", IsValidSiaImageSize(1920, 1200, 0, 4), 0), CHECK_CASE("660", IsValidSiaImageSize(8192, 6000, 0, 1), 1),
        CHECK_CASE("660", IsValidSiaImageSize(4096, 3000, 0, 2), 1),
        CHECK_CASE("430", IsValidContrastMode(4), 1), CHECK_CASE("430", IsValidContrastMode(0), 0),
        CHECK_CASE("430", IsValidColorSpace(2), 1), CHECK_CASE("420", IsValidColorSpace(2), 0),
        CHECK_CASE("660", IsValidSharpness(5), 1), CHECK_CASE("650", IsValidSharpness(5), 0),
        CHECK_CASE("420", IsValidWbRGBGain(0.1, 8.0, 1.0), 1), CHECK_CASE("420", IsValidWbRGBGain(0.09, 1.0, 1.0), 0),
        CHECK_CASE("420", IsValidWbRGBGain(1.0, 1.0, std::nan("")), 0),
        CHECK_CASE("420", IsValidShutterSpeed(&kRational13us), 1),
        CHECK_CASE("420", IsValidShutterSpeed(&kRational12us), 0),
        CHECK_CASE("420", IsValidShutterSpeed(&kRational15s), 1),
        CHECK_CASE("420", IsValidShutterSpeed(&kRational15s1us), 0),
        CHECK_CASE("420", IsValidShutterSpeed(&kRational4295), 1),
        CHECK_CASE("660", IsValidShutterSpeed(&kRational12us), 0),
        CHECK_CASE("660", IsValidShutterSpeed(&kRational28us), 1),
        CHECK_CASE("dio", IsValidIso(100), 0)),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
      const CheckCase& c = info.param;
      return caseName({"QZ", c.model, c.check, c.valid ? "valid" : "refused"});
    });

}  // namespace
