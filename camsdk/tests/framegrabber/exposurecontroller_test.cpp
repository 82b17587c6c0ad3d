// The exposure controllers of the frame-grabber cameras against a recording
// board: operations and their refusals, the automatic exposure algorithms, the
// model differences and the automatic AE target.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "controllers/autoaetargetvalueqz640.h"
#include "controllers/exposurecontrollerqz610.h"
#include "controllers/exposurecontrollerqz620.h"
#include "controllers/exposurecontrollerqz630.h"
#include "controllers/exposurecontrollerqz640.h"
#include "controllers/exposurecontrollerqz810.h"
#include "framegrabber/controllerfixture.h"
#include "processing/lookuphistogram.h"
#include "sdktest.h"

namespace {

// A controller with a clock the test sets and its internals in reach.
template <class Base>
class Probe : public Base {
 public:
  using Base::Base;
  uint32_t now = 100000;
  uint32_t TickCount() const override { return now; }

  using Base::CheckAutoPause;
  using Base::JudgeExposureStatusForNormalAuto;
  using Base::m_eLockState;
  using Base::m_eMode;
  using Base::m_lAeParam;
  using Base::m_lEffectiveTarget;
  using Base::m_lEXPState;
  using Base::m_lPauseFramesLeft;
  using Base::m_stAeShutterSpeed;
  using Base::m_stNormalJudgement;
  using Base::SetAdjustmentToHW;
  using Base::SflChannelValue;
};

template <class T>
int lastError(T& part) {
  tagCAM_ERROR last{}, detail{};
  part.GetDetailError(&last, &detail);
  return last;
}

bool same(const tagCAM_RATIONAL& a, const tagCAM_RATIONAL& b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}

// A frame of 32-bit pixels, every channel at `level`.
std::vector<uint8_t> frame32(int width, int height, uint8_t level) {
  std::vector<uint8_t> f(static_cast<size_t>(width) * height * 4, level);
  return f;
}

// Paints `blocks` 32 x 32 blocks along the top row at `level`.
void paintBlocks(std::vector<uint8_t>& f, int width, int blocks, uint8_t level) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32 * blocks; ++x)
      for (int c = 0; c < 3; ++c) f[(static_cast<size_t>(y) * width + x) * 4 + c] = level;
}

class ExposureControllers : public fgtest::ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    previousDirectory = std::filesystem::current_path();
    // The controllers read their AE settings from the current directory.
    std::filesystem::current_path(dir_);
    cif3 = std::make_unique<CAM_IMAGE_INFO_CIF3>();
  }
  void TearDown() override {
    std::filesystem::current_path(previousDirectory);
    ControllerFixture::TearDown();
  }

  // Runs `frames` live frames through ExecAeControl.
  template <class C>
  int run(C& c, std::vector<uint8_t>& f, int width, int height, int frames, int bits = 32) {
    int result = 1;
    for (int i = 0; i < frames; ++i) {
      int complete = 0;
      tagCAM_EXP_MODE mode{};
      result = c.ExecAeControl(nullptr, f.data(), width, height, bits, &complete, &mode);
    }
    return result;
  }

  std::filesystem::path previousDirectory;
  std::unique_ptr<CAM_IMAGE_INFO_CIF3> cif3;
};

// ---- operations -------------------------------------------------------------------------------

TEST_F(ExposureControllers, TargetAndAdjustment) {
  Probe<CExposureControllerQZ610> c(parts);
  ASSERT_EQ(c.SetAdjustmentMode(EXP_ADJUSTMENT_OFF, 0), 1);
  ASSERT_EQ(c.SetAdjustment(1, -3), 1);  // mode 0: the effective target stays
  EXPECT_EQ(c.m_lEffectiveTarget, 163);
  ASSERT_EQ(c.SetTargetValue(1, 255), 1);
  EXPECT_EQ(c.m_lEffectiveTarget, 127);  // 255 x 64 / 128 whatever the mode
  unsigned long target = 0;
  ASSERT_EQ(c.GetTargetValue(1, &target), 1);
  EXPECT_EQ(target, 255u);

  struct Case {
    int sync;
    long adjustment;
    unsigned long value;  // 0: adjustment case
    int error;
  };
  for (const Case k : {Case{1, 7, 0, 24}, Case{1, -7, 0, 24}, Case{0, 1, 0, 7}, Case{1, 0, 256, 29},
                       Case{0, 0, 100, 7}}) {
    const int result = k.value ? c.SetTargetValue(k.sync, k.value) : c.SetAdjustment(k.sync, k.adjustment);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lastError(c), k.error) << k.adjustment << " " << k.value;
  }
  ASSERT_EQ(c.GetTargetValue(1, &target), 1);
  EXPECT_EQ(target, 255u);

  // In the camera (mode 1) a negative adjustment lowers the target and the head gets 0.
  ASSERT_EQ(c.SetAdjustmentMode(EXP_ADJUSTMENT_IN_CAMERA, 0), 1);
  ASSERT_EQ(c.SetAdjustment(1, -6), 1);
  EXPECT_EQ(c.m_lEffectiveTarget, 255 * 64 / 256);
  EXPECT_EQ(board->LastWrite(22), (std::vector<uint16_t>{0}));
  ASSERT_EQ(c.SetAdjustment(1, 2), 1);
  EXPECT_EQ(c.m_lEffectiveTarget, 255);
  EXPECT_EQ(board->LastWrite(22), (std::vector<uint16_t>{2}));
}

TEST_F(ExposureControllers, AdjustmentWordIsSentOnlyWhenItChanges) {
  Probe<CExposureControllerQZ610> c(parts);
  ASSERT_EQ(c.SetAdjustmentToHW(0), 1);
  ASSERT_EQ(board->Writes(22).size(), 1u);  // the remembered word starts at 100
  ASSERT_EQ(c.SetAdjustmentToHW(0), 1);
  EXPECT_EQ(board->Writes(22).size(), 1u);
  ASSERT_EQ(c.SetAdjustmentToHW(-3), 1);
  EXPECT_EQ(board->LastWrite(22), (std::vector<uint16_t>{0x83}));
  // A refused send leaves the adjustment as it was.
  board->Fail(22, MAL_ERR_TIMEOUT);
  EXPECT_EQ(c.SetAdjustment(1, 4), 0);
  long adjustment = 99;
  ASSERT_EQ(c.GetAdjustment(1, &adjustment), 1);
  EXPECT_EQ(adjustment, 0);
  EXPECT_EQ(lastError(c), 109);
}

TEST_F(ExposureControllers, PermissionFollowsTheExpState) {
  Probe<CExposureControllerQZ610> c(parts);
  ASSERT_EQ(c.SetMode(1, kCAM_EXP_MANUAL), 1);  // state 0
  EXPECT_EQ(c.SetLock(1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 0);
  EXPECT_EQ(lastError(c), 4);
  EXPECT_EQ(c.StopOneTime(1), 0);
  ASSERT_EQ(c.SetMode(0, kCAM_EXP_AE_NORMAL_ONE_TIME), 1);  // state 1
  EXPECT_EQ(c.m_lEXPState, 1);
  EXPECT_EQ(c.SetLock(1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 0);
  EXPECT_EQ(lastError(c), 4);
  EXPECT_EQ(c.StopOneTime(1), 1);
  ASSERT_EQ(c.SetMode(1, kCAM_EXP_AE_NORMAL), 1);  // state 2
  EXPECT_EQ(c.StopOneTime(1), 0);
  EXPECT_EQ(c.SetLock(1, static_cast<tagCAM_AE_LOCK_STATE>(2)), 0);
  EXPECT_EQ(lastError(c), 28);
  ASSERT_EQ(c.SetLock(1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);  // state 3
  EXPECT_EQ(c.m_lEXPState, 3);
  EXPECT_EQ(c.SetMode(1, kCAM_EXP_AE_SFL), 0);
  EXPECT_EQ(lastError(c), 4);
  tagCAM_AE_LOCK_STATE lock{};
  ASSERT_EQ(c.GetLock(1, &lock), 1);
  EXPECT_EQ(lock, 0);
}

TEST_F(ExposureControllers, OneTimeConditions) {
  Probe<CExposureControllerQZ610> c(parts);
  struct Case {
    long count, timeout;
    int result, error;
  };
  for (const Case k : {Case{0, 5000, 0, 42}, Case{101, 5000, 0, 42}, Case{100, 100000, 1, 0}, Case{5, 100001, 0, 43},
                       Case{5, -1, 0, 43}, Case{1, 0, 1, 0}}) {
    EXPECT_EQ(c.SetOneTimeAEConditions(1, k.count, k.timeout), k.result) << k.count << " " << k.timeout;
    if (!k.result) {
      EXPECT_EQ(lastError(c), k.error);
    }
  }
  long count = 0, timeout = -1;
  ASSERT_EQ(c.GetOneTimeAEConditions(1, &count, &timeout), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(timeout, 0);
}

TEST_F(ExposureControllers, HistogramShiftComesFromTheSettingsFile) {
  Probe<CExposureControllerQZ610> c(parts);
  ASSERT_EQ(c.SetParam(1, 2, 3, 4, 5, 6, 7, 8, 9), 1);
  EXPECT_EQ(c.m_lAeParam[0], 1);
  EXPECT_EQ(c.m_lAeParam[8], 5);  // no key: its default
  settings("[AE Parameter]\nHistgramShift=12\n");
  ASSERT_EQ(c.SetParam(1, 2, 3, 4, 5, 6, 7, 8, 9), 1);
  EXPECT_EQ(c.m_lAeParam[8], 12);
  settings("[AE Parameter]\nHistgramShift=\n");
  ASSERT_EQ(c.SetParam(1, 2, 3, 4, 5, 6, 7, 8, 9), 1);
  EXPECT_EQ(c.m_lAeParam[8], 9);
}

TEST_F(ExposureControllers, RegionResetsTheStatusOnlyWhenItChanges) {
  Probe<CExposureControllerQZ610> c(parts);
  const tagCAM_RECTANGLE_EX region{10, 20, 109, 119};
  ASSERT_EQ(c.SetRegion(1, &region), 1);
  EXPECT_EQ(board->LastWrite(21), (std::vector<uint16_t>{20, 40, 200, 200}));
  board->SetRead(24, {200, 200, 200, 0});
  std::vector<uint8_t> f = frame32(680, 512, 0);
  run(c, f, 680, 512, 4);  // judged too bright
  tagCAM_AE_STATUS status{};
  ASSERT_EQ(c.GetExposedStatus(1, &status), 1);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(c.SetRegion(1, &region), 1);
  ASSERT_EQ(c.GetExposedStatus(1, &status), 1);
  EXPECT_EQ(status, 2);
  const tagCAM_RECTANGLE_EX moved{0, 0, 99, 99};
  ASSERT_EQ(c.SetRegion(1, &moved), 1);
  ASSERT_EQ(c.GetExposedStatus(1, &status), 1);
  EXPECT_EQ(status, 3);
  const tagCAM_RECTANGLE_EX outside{0, 0, 680, 10};
  EXPECT_EQ(c.SetRegion(1, &outside), 0);
  EXPECT_EQ(lastError(c), 26);
}

TEST_F(ExposureControllers, ManualAndAeShutterSpeeds) {
  Probe<CExposureControllerQZ610> c(parts);
  tagCAM_RATIONAL speed{1, 100};
  EXPECT_EQ(c.SetManualShutterSpeed(1, &speed), 0);  // continuous AE: refused
  EXPECT_EQ(lastError(c), 4);
  ASSERT_EQ(c.SetAeShutterSpeed(1, &speed), 1);  // through manual and back
  tagCAM_RATIONAL ae{};
  ASSERT_EQ(c.GetAeShutterSpeed(1, &ae), 1);
  EXPECT_TRUE(same(ae, tagCAM_RATIONAL{1, 100}));
  EXPECT_EQ(board->LastWrite(27), (std::vector<uint16_t>{100, 1}));
  tagCAM_EXP_MODE mode{};
  ASSERT_EQ(c.GetMode(1, &mode), 1);
  EXPECT_EQ(mode, kCAM_EXP_AE_NORMAL);
  ASSERT_EQ(c.SetMode(1, kCAM_EXP_MANUAL), 1);
  struct Case {
    tagCAM_RATIONAL asked, kept;
    int result;
  };
  for (const Case k : {Case{{1, 101}, {1, 101}, 1},   // nearest grid entry
                       Case{{61, 1}, {1, 101}, 0},    // beyond 60 s
                       Case{{1, 0}, {1, 101}, 0},     // no time at all
                       Case{{1, 45000}, {1, 101}, 0}}) {
    tagCAM_RATIONAL asked = k.asked;
    EXPECT_EQ(c.SetManualShutterSpeed(1, &asked), k.result);
    if (!k.result) {
      EXPECT_EQ(lastError(c), 36);
    }
    tagCAM_RATIONAL manual{};
    ASSERT_EQ(c.GetManualShutterSpeed(1, &manual), 1);
    EXPECT_TRUE(same(manual, k.kept)) << manual.numerator << "/" << manual.denominator;
  }
  ASSERT_EQ(c.GetShutterSpeed(&ae), 1);
  EXPECT_TRUE(same(ae, tagCAM_RATIONAL{1, 101}));
}

// ---- automatic exposure -----------------------------------------------------------------------

TEST_F(ExposureControllers, NormalAeAimsAtTheTarget) {
  struct Case {
    tagCAM_RATIONAL start;
    uint8_t value;
    tagCAM_RATIONAL next;
  };
  // A black frame multiplies by the target (at most 60 s); a saturated one at
  // 1/10 s divides by 245.
  for (const Case k : {Case{{1, 44000}, 0, {1, 270}}, Case{{1, 2}, 0, {60, 1}}, Case{{1, 10}, 250, {1, 2500}}}) {
    NewBoard();
    Probe<CExposureControllerQZ610> c(parts);
    c.m_stAeShutterSpeed = k.start;
    board->SetRead(24, {k.value, k.value, k.value, 0});
    std::vector<uint8_t> f = frame32(680, 512, 0);
    run(c, f, 680, 512, 3);
    EXPECT_TRUE(same(c.m_stAeShutterSpeed, k.start));  // every fourth frame
    run(c, f, 680, 512, 1);
    EXPECT_TRUE(same(c.m_stAeShutterSpeed, k.next))
        << c.m_stAeShutterSpeed.numerator << "/" << c.m_stAeShutterSpeed.denominator;
    EXPECT_EQ(board->LastWrite(27),
              (std::vector<uint16_t>{static_cast<uint16_t>(k.next.denominator),
                                     static_cast<uint16_t>(k.next.numerator)}));
  }
}

TEST_F(ExposureControllers, ValueAtTheTargetIsAppropriateAndKeepsTheSpeed) {
  Probe<CExposureControllerQZ610> c(parts);
  c.m_stAeShutterSpeed = tagCAM_RATIONAL{1, 100};
  board->SetRead(24, {163, 150, 140, 0});
  std::vector<uint8_t> f = frame32(680, 512, 0);
  run(c, f, 680, 512, 4);
  tagCAM_AE_STATUS status{};
  ASSERT_EQ(c.GetExposedStatus(1, &status), 1);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(board->Writes(27).empty());
  unsigned long value = 0;
  ASSERT_EQ(c.GetAeValue(1, &value), 1);
  EXPECT_EQ(value, 163u);
}

TEST_F(ExposureControllers, OscillationWidensTheTargetRange) {
  Probe<CExposureControllerQZ610> c(parts);
  // Index changes +1, -1, +1, -1, +1 after the first judgement.
  for (long index : {100L, 101L, 100L, 101L, 100L}) c.JudgeExposureStatusForNormalAuto(150, index, 163);
  EXPECT_EQ(c.m_stNormalJudgement.level, 1);
  c.JudgeExposureStatusForNormalAuto(150, 101, 163);
  EXPECT_EQ(c.m_stNormalJudgement.level, 2);
  // Outside the range the level drops back.
  EXPECT_EQ(c.JudgeExposureStatusForNormalAuto(250, 103, 163), 2);
  EXPECT_EQ(c.m_stNormalJudgement.level, 1);
}

TEST_F(ExposureControllers, SflHistogramTopAndShift) {
  Probe<CExposureControllerQZ610> c(parts);
  struct Case {
    uint32_t at255;
    long value, top;
  };
  // 20 saturated pixels are a highlight; 21 make the top.
  for (const Case k : {Case{20, 100, 100}, Case{21, 255, 255}}) {
    uint32_t h[256] = {};
    h[100] = 1000;
    h[255] = k.at255;
    const auto r = c.SflChannelValue(h, 100, 255);
    EXPECT_EQ(r.value, k.value) << k.at255;
    EXPECT_EQ(r.top, k.top);
  }
  // Shift 5 per mille of 10000 pixels in the top range removes the brightest
  // 50: all 30 of bin 255 and 20 carried down past the empty bins to bin 230.
  uint32_t h[256] = {};
  h[0] = 1;
  h[204] = 9940;
  h[230] = 30;
  h[255] = 30;
  const auto r = c.SflChannelValue(h, 0, 255);
  EXPECT_EQ(h[255], 0u);
  EXPECT_EQ(h[230], 10u);
  EXPECT_EQ(h[204], 9940u);
  EXPECT_EQ(r.value, (204L * 9940 + 230 * 10) / 9950);
}

TEST_F(ExposureControllers, SflAeMeasuresTheFrame) {
  struct Case {
    int bits;
    tagCAM_RECTANGLE_EX region;
    unsigned long value;
  };
  for (const Case k : {Case{32, {0, 0, 679, 511}, 80}, Case{16, {0, 0, 679, 511}, 80},
                       Case{32, {700, 0, 800, 10}, 0}}) {
    NewBoard();
    Probe<CExposureControllerQZ610> c(parts);
    ASSERT_EQ(c.SetMode(1, kCAM_EXP_AE_SFL), 1);
    c.SetRegionBuffer(k.region);
    std::vector<uint8_t> f;
    if (k.bits == 32) {
      f = frame32(680, 512, 80);
    } else {
      f.assign(680 * 512 * 2, 0);
      for (size_t i = 1; i < f.size(); i += 2) f[i] = 80;  // high bytes
    }
    run(c, f, 680, 512, 4, k.bits);
    unsigned long value = 99;
    ASSERT_EQ(c.GetSFLAeValue(1, &value), 1);
    EXPECT_EQ(value, k.value) << k.bits;
    // A region that misses the frame judges nothing and keeps the speed.
    EXPECT_EQ(board->Writes(27).empty(), k.value == 0);
  }
}

TEST_F(ExposureControllers, HighBytesOf16BitSamples) {
  std::vector<uint16_t> samples(8 * 4, 0x1000);
  samples[1 * 8 + 2] = 0xFFFF;
  samples[3 * 8 + 7] = 0x0100;  // outside the region
  uint32_t h[256] = {};
  int32_t lowest = 0, highest = 0, fullest = 0;
  ASSERT_EQ(pixroutines::MakeHistogram48Mono(h, &lowest, &highest, &fullest, samples.data(), 8, 4, 1, 0, 6, 3), 1);
  EXPECT_EQ(h[0x10], 17u);
  EXPECT_EQ(h[0xFF], 1u);
  EXPECT_EQ(h[0x01], 0u);
  EXPECT_EQ(lowest, 0x10);
  EXPECT_EQ(highest, 0xFF);
  EXPECT_EQ(fullest, 0x10);
  uint32_t none[256] = {};
  ASSERT_EQ(pixroutines::MakeHistogram48Mono(none, &lowest, &highest, &fullest, samples.data(), 8, 4, 9, 0, 6, 3), 1);
  EXPECT_EQ(lowest, -1);
  EXPECT_EQ(fullest, -1);
}

TEST_F(ExposureControllers, PauseModeReleasesOrPausesOnAMovingScene) {
  struct Case {
    int brightBlocks;
    int pausedNow;
    long framesLeft;
  };
  for (const Case k : {Case{3, 0, 16}, Case{2, 1, 0}}) {
    Probe<CExposureControllerQZ610> c(parts);
    ASSERT_EQ(c.SetMode(1, kCAM_EXP_AE_NORMAL_PAUSE), 1);
    std::vector<uint8_t> dark = frame32(680, 512, 0);
    for (int i = 0; i < 17; ++i, c.now += 10) EXPECT_EQ(c.CheckAutoPause(dark.data(), 680, 512), 0);
    ASSERT_EQ(c.m_lPauseFramesLeft, 0);
    std::vector<uint8_t> bright = frame32(680, 512, 200);
    paintBlocks(bright, 680, k.brightBlocks, 255);
    EXPECT_EQ(c.CheckAutoPause(bright.data(), 680, 512), k.pausedNow) << k.brightBlocks;
    EXPECT_EQ(c.m_lPauseFramesLeft, k.framesLeft);
    if (k.pausedNow) {
      // Paused for 2500 ms while the scene holds still.
      const uint32_t moved = c.now;
      for (c.now = moved + 100; c.now < moved + 2500; c.now += 100)
        EXPECT_EQ(c.CheckAutoPause(bright.data(), 680, 512), 1) << c.now - moved;
      c.now = moved + 2550;
      EXPECT_EQ(c.CheckAutoPause(bright.data(), 680, 512), 0);
    }
  }
}

TEST_F(ExposureControllers, OneTimeAeEndsOrTimesOut) {
  struct Case {
    bool locked;
    long timeout;
    uint8_t value;  // 163 is appropriate at once
    uint32_t step;  // ms between frames
    int complete, result, error;
  };
  for (const Case k : {Case{false, 10000, 0, 5000, 1, 0, 33}, Case{true, 10000, 0, 5000, 0, 1, 0},
                       Case{false, 0, 0, 5000, 0, 1, 0}, Case{false, 10000, 163, 100, 1, 1, 0}}) {
    Probe<CExposureControllerQZ610> c(parts);
    c.m_stAeShutterSpeed = tagCAM_RATIONAL{1, 100};
    board->SetRead(24, {k.value, k.value, k.value, 0});
    ASSERT_EQ(c.SetOneTimeAEConditions(1, 1, k.timeout), 1);
    ASSERT_EQ(c.SetMode(0, kCAM_EXP_AE_NORMAL_ONE_TIME), 1);
    c.SetMode(1, kCAM_EXP_AE_NORMAL_ONE_TIME);  // refused: one-time modes are asynchronous
    EXPECT_EQ(lastError(c), 7);
    if (k.locked) c.m_eLockState = static_cast<tagCAM_AE_LOCK_STATE>(0);
    std::vector<uint8_t> f = frame32(680, 512, 0);
    int complete = 0, result = 1;
    tagCAM_EXP_MODE mode{};
    for (int i = 0; i < 8 && !complete; ++i, c.now += k.step)
      result = c.ExecAeControl(nullptr, f.data(), 680, 512, 32, &complete, &mode);
    EXPECT_EQ(complete, k.complete) << k.locked << " " << k.timeout << " " << int(k.value);
    EXPECT_EQ(result, k.result);
    if (k.complete) {
      EXPECT_EQ(mode, kCAM_EXP_AE_NORMAL_ONE_TIME);
    }
    if (k.error) {
      EXPECT_EQ(lastError(c), k.error);
    }
  }
}

// The evaluate function runs with no lock of the controller held: another
// thread may use the controller meanwhile.
TEST_F(ExposureControllers, CustomAeCallsTheEvaluateFunctionUnlocked) {
  Probe<CExposureControllerQZ610> c(parts);
  struct Context {
    CExposureControllerQZ610* controller;
    unsigned long target = 0;
    uint32_t seenTarget = 0;
  } context{&c};
  const auto evaluate = [](void*, const unsigned char*, int32_t, int32_t, int32_t, tagCAM_RECTANGLE_EX*,
                           uint32_t target, tagCAM_RATIONAL*, tagCAM_RATIONAL* next, tagCAM_AE_STATUS* status,
                           tagCAM_ERROR*, void* user) -> int32_t {
    auto* ctx = static_cast<Context*>(user);
    ctx->seenTarget = target;
    std::thread other([ctx] { ctx->controller->GetTargetValue(1, &ctx->target); });
    other.join();
    *next = tagCAM_RATIONAL{1, 50};
    *status = static_cast<tagCAM_AE_STATUS>(0);
    return 1;
  };
  EXPECT_EQ(c.SetMode(1, kCAM_EXP_AE_CUSTOM), 0);
  EXPECT_EQ(lastError(c), 31);
  ASSERT_EQ(c.RegisterEvaluateFunction(1, evaluate, &context), 1);
  ASSERT_EQ(c.SetMode(1, kCAM_EXP_AE_CUSTOM), 1);
  std::vector<uint8_t> f = frame32(680, 512, 0);
  EXPECT_EQ(run(c, f, 680, 512, 1), 1);
  EXPECT_EQ(context.target, 163u);
  EXPECT_EQ(context.seenTarget, 163u);
  EXPECT_TRUE(same(c.m_stAeShutterSpeed, tagCAM_RATIONAL{1, 50}));
  tagCAM_AE_STATUS status{};
  ASSERT_EQ(c.GetExposedStatus(1, &status), 1);
  EXPECT_EQ(status, 0);
}

TEST_F(ExposureControllers, SettersAndFramesInterleave) {
  Probe<CExposureControllerQZ610> c(parts);
  board->SetRead(24, {20, 20, 20, 0});
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop; ++i) {
      c.SetTargetValue(1, static_cast<unsigned long>(i % 256));
      tagCAM_RATIONAL speed{1, 100 + i % 50};
      c.SetAeShutterSpeed(1, &speed);
      c.SetMode(1, i % 2 ? kCAM_EXP_AE_NORMAL : kCAM_EXP_AE_SFL);
    }
  });
  std::vector<uint8_t> f = frame32(680, 512, 60);
  for (int i = 0; i < 400; ++i) run(c, f, 680, 512, 1);
  stop = true;
  setter.join();
  tagCAM_RATIONAL speed{};
  ASSERT_EQ(c.GetShutterSpeed(&speed), 1);
  EXPECT_GT(speed.denominator, 0);
}

// ---- models -----------------------------------------------------------------------------------

TEST_F(ExposureControllers, ModesByModel) {
  Probe<CExposureControllerQZ610> qz610(parts);
  EXPECT_EQ(qz610.SetMode(1, kCAM_EXP_AE_SFL2), 0);
  EXPECT_EQ(lastError(qz610), 35);
  EXPECT_EQ(qz610.SetMode(1, static_cast<tagCAM_EXP_MODE>(-1)), 0);
  EXPECT_EQ(lastError(qz610), 35);
  Probe<CExposureControllerQZ640> qz640(parts, cif3.get());
  ASSERT_EQ(qz640.SetMode(1, kCAM_EXP_AE_SFL2), 1) << lastError(qz640);
  EXPECT_EQ(qz640.m_lAeParam[0], 75);
  EXPECT_EQ(qz640.SetMode(1, kCAM_EXP_AE_SFL2_ONE_TIME), 0);
  EXPECT_EQ(lastError(qz640), 7);
  ASSERT_EQ(qz640.SetMode(0, kCAM_EXP_AE_SFL2_ONE_TIME), 1);
  EXPECT_EQ(qz640.m_lEXPState, 1);
  Probe<CExposureControllerQZ810> qz810(parts, cif3.get(), 0);
  ASSERT_EQ(qz810.SetMode(1, kCAM_EXP_AE_SFL2), 1);
  EXPECT_EQ(qz810.m_lAeParam[0], 32);
}

TEST_F(ExposureControllers, IsoTablesByModel) {
  Probe<CExposureControllerQZ610> qz610(parts);
  Probe<CExposureControllerQZ640> qz640(parts, cif3.get());
  Probe<CExposureControllerQZ810> first(parts, cif3.get(), 0);
  Probe<CExposureControllerQZ810> second(parts, cif3.get(), 1);
  struct Case {
    CExposureControllerQZ* c;
    long iso;
    int param;
    uint16_t code;  // 0xFFFF: refused
  };
  for (const Case k : {Case{&qz610, 200, 19, 0}, Case{&qz610, 3200, 19, 4}, Case{&qz610, 100, 19, 0xFFFF},
                       Case{&qz640, 100, 19, 0}, Case{&qz640, 3200, 19, 5}, Case{&first, 6400, 19, 0xFFFF},
                       Case{&second, 6400, 137, 6}, Case{&second, 100, 137, 0}}) {
    const int result = k.c->SetIso(1, k.iso);
    EXPECT_EQ(result, k.code != 0xFFFF) << k.iso;
    if (!result) {
      EXPECT_EQ(lastError(*k.c), 37);
      continue;
    }
    EXPECT_EQ(board->LastWrite(k.param), (std::vector<uint16_t>{k.code})) << k.iso;
    board->SetRead(19, {static_cast<uint8_t>(k.code), 0});  // the head reads back what it was sent
    long iso = 0;
    ASSERT_EQ(k.c->GetIso(1, &iso), 1);
    EXPECT_EQ(iso, k.iso);
  }
  board->SetRead(19, {9, 0});
  long iso = 0;
  EXPECT_EQ(qz610.GetIso(1, &iso), 0);  // a code the table lacks
  EXPECT_EQ(lastError(qz610), 128);
}

TEST_F(ExposureControllers, QZ810SecondSensorWritesItsOwnParameters) {
  struct Member {
    int (CExposureControllerQZ::*write)(uint16_t*, long);
    int first, second;
  };
  const Member members[] = {
      {&CExposureControllerQZ::SetManualShutterSpeedToFW, 27, 140},
      {&CExposureControllerQZ::SetIsoToFW, 19, 137},
      {&CExposureControllerQZ::SetAeAreaToFW, 21, 138},
      {&CExposureControllerQZ::SetAeAdjustmentToFW, 22, 139},
      {&CExposureControllerQZ::SetGainedExposureModeToFW, 28, 141},
      {&CExposureControllerQZ::SetRealExposureLimitToFW, 29, 142},
      {&CExposureControllerQZ::SetExposureRotationToFW, 30, 143},
      {&CExposureControllerQZ::SetAeHistAreaToFW, 31, 144},
      {&CExposureControllerQZ::SetAeHistCoefToFW, 32, 145},
      {&CExposureControllerQZ::SetIsoGainToFW, 108, 169},
  };
  for (int variant : {0, 1}) {
    NewBoard();
    Probe<CExposureControllerQZ810> c(parts, cif3.get(), variant);
    for (const Member& m : members) {
      uint16_t words[4] = {1, 2, 3, 4};
      ASSERT_EQ((c.*m.write)(words, 8), 1);
      EXPECT_EQ(board->Writes(variant ? m.second : m.first).size(), 1u) << variant << " " << m.first;
    }
  }
}

TEST_F(ExposureControllers, QZ620RealExposureLimitAndGainedMode) {
  Probe<CExposureControllerQZ620> c(parts);
  struct Case {
    tagCAM_RATIONAL limit;
    int result;
  };
  for (const Case k : {Case{{1, 100}, 1}, Case{{1, 101}, 0}, Case{{10, 1}, 1}, Case{{101, 10}, 0},
                       Case{{1, 0}, 0}, Case{{0x4000, 0x4000}, 0}, Case{{1, 0x10000}, 0}}) {
    tagCAM_RATIONAL limit = k.limit;
    EXPECT_EQ(c.SetRealExposureLimit(1, &limit), k.result) << k.limit.numerator << "/" << k.limit.denominator;
    if (k.result) {
      EXPECT_EQ(board->LastWrite(29), (std::vector<uint16_t>{static_cast<uint16_t>(k.limit.denominator),
                                                             static_cast<uint16_t>(k.limit.numerator)}));
    } else {
      EXPECT_EQ(lastError(c), 44);
    }
  }
  EXPECT_EQ(c.SetRealExposureLimit(1, nullptr), 0);
  EXPECT_EQ(lastError(c), 44);
  EXPECT_EQ(c.SetGainedExposureMode(1, 2), 0);
  EXPECT_EQ(lastError(c), 39);
  ASSERT_EQ(c.SetGainedExposureMode(1, 1), 1);
  EXPECT_EQ(board->LastWrite(28), (std::vector<uint16_t>{1}));
  board->SetRead(28, {2, 0});
  long mode = 0;
  EXPECT_EQ(c.GetGainedExposureMode(1, &mode), 0);
  EXPECT_EQ(lastError(c), 128);
  Probe<CExposureControllerQZ610> qz610(parts);
  tagCAM_RATIONAL limit{1, 100};
  EXPECT_EQ(qz610.SetRealExposureLimit(1, &limit), 0);
  EXPECT_EQ(lastError(qz610), 10);
}

TEST_F(ExposureControllers, CustomWeightingOfTheAverages) {
  Probe<CExposureControllerQZ620> c(parts);
  board->SetRead(24, {100, 50, 10, 0});
  tagCAM_AREA_AVE_EX average{};
  ASSERT_EQ(c.AvePixels(1, &average), 1);
  EXPECT_EQ(average.red, 100);
  EXPECT_EQ(average.green, 50);
  ASSERT_EQ(c.SetAECoefficientUse(1), 1);
  struct Case {
    double c1, c2, c3;
    int32_t weighted;
  };
  for (const Case k : {Case{0.5, 0.5, 0.5, 80}, Case{2, 1, 1, 255}, Case{-1, 0, 0, 255}}) {
    ASSERT_EQ(c.SetCustomBWCoefficient(k.c1, k.c2, k.c3), 1);
    ASSERT_EQ(c.AvePixels(1, &average), 1);
    EXPECT_EQ(average.red, k.weighted);
    EXPECT_EQ(average.blue, k.weighted);
  }
  // QZ630 reads the image information: red, the larger green, blue.
  CAM_IMAGE_INFO info{};
  info.AEAVR = 30;
  info.AEAVGR = 40;
  info.AEAVGB = 60;
  info.AEAVB = 20;
  Probe<CExposureControllerQZ630> qz630(parts, &info);
  ASSERT_EQ(qz630.AvePixels(1, &average), 1);
  EXPECT_EQ(average.red, 30);
  EXPECT_EQ(average.green, 60);
  EXPECT_EQ(average.blue, 20);
}

TEST_F(ExposureControllers, QZ640HistogramCoefficients) {
  Probe<CExposureControllerQZ640> c(parts, cif3.get());
  EXPECT_EQ(c.SetHistCoef(1, 2.0, 0, 0), 0);
  EXPECT_EQ(lastError(c), 2);
  EXPECT_EQ(c.SetHistCoef(1, -0.1, 0, 0), 0);
  ASSERT_EQ(c.SetHistCoef(1, 1.5, 0.25, 0), 1);
  EXPECT_EQ(board->LastWrite(32), (std::vector<uint16_t>{0x0180, 0x0040, 0}));
  const size_t sent = board->Writes(32).size();
  ASSERT_EQ(c.SetHistCoef(1, 1.5, 0.25, 0), 1);
  EXPECT_EQ(board->Writes(32).size(), sent);  // unchanged words are not sent again
  board->SetRead(32, {0x80, 0x00, 0x00, 0x01, 0x40, 0x01});
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(c.GetHistCoef(1, &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r, 0.5);
  EXPECT_DOUBLE_EQ(g, 1.0);
  EXPECT_DOUBLE_EQ(b, 1.25);
  // SFL2 mode 1 in colour: the brightest channel alone.
  cif3->aeAverage[0] = 50;
  cif3->aeAverage[1] = 90;
  cif3->aeAverage[2] = 70;
  cif3->aeAverage[3] = 80;
  ASSERT_EQ(c.UpdateHistCoef(), 1);
  EXPECT_EQ(board->LastWrite(32), (std::vector<uint16_t>{0, 0x0100, 0}));
  Probe<CExposureControllerQZ810> second(parts, cif3.get(), 1);
  ASSERT_EQ(second.UpdateHistCoef(), 1);
  EXPECT_EQ(board->LastWrite(145), (std::vector<uint16_t>{0x0100, 0, 0}));
}

TEST_F(ExposureControllers, AutoTargetTable) {
  struct Case {
    int mode, color, contrast;
    double c1, c2, c3;
    uint32_t target;
  };
  for (const Case k : {Case{1, 0, 1, 0, 0, 0, 84}, Case{2, 5, 0, 0.5, 0.5, 0.5, 58}, Case{2, 0, 0, 0.5, 0.5, 0.5, 164},
                       Case{7, 5, 2, 1, 1, 1, 147}, Case{3, 5, 3, 0.3, 0.3, 0.3, 160}, Case{9, 5, 1, 1, 1, 1, 68},
                       Case{1, 0, 4, 0, 0, 0, 0}}) {
    const CAutoAETargetValueQZ640::Input in{0, k.mode, k.color, k.contrast, k.c1, k.c2, k.c3};
    CAutoAETargetValueQZ640::Output out{};
    ASSERT_EQ(CAutoAETargetValueQZ640::GetAutoAETargetValue(&out, &in), 1);
    EXPECT_EQ(out.target, k.target) << k.mode << " " << k.color << " " << k.contrast;
  }
  CAutoAETargetValueQZ640::Output out{};
  EXPECT_EQ(CAutoAETargetValueQZ640::GetAutoAETargetValue(&out, nullptr), 0);

  // The QZ640 follows the table as mode, colour, weighting and contrast change.
  Probe<CExposureControllerQZ640> c(parts, cif3.get());
  ASSERT_EQ(c.SetIPColor(static_cast<tagCAM_IP_COLOR_MODE>(5)), 1);
  ASSERT_EQ(c.SetCustomBWCoefficient(0.5, 0.5, 0.5), 1);
  ASSERT_EQ(c.SetContrastMode(0), 1);
  ASSERT_EQ(c.SetMode(1, kCAM_EXP_AE_SFL), 1);
  unsigned long target = 0;
  ASSERT_EQ(c.GetTargetValue(1, &target), 1);
  EXPECT_EQ(target, 58u);
  ASSERT_EQ(c.SetAutoAETargetValueMode(0), 1);
  ASSERT_EQ(c.SetContrastMode(2), 1);
  ASSERT_EQ(c.GetTargetValue(1, &target), 1);
  EXPECT_EQ(target, 58u);
}

TEST_F(ExposureControllers, SFL2ValueFromTheImageInformation) {
  Probe<CExposureControllerQZ640> c(parts, cif3.get());
  cif3->tableD[200] = 100;  // above (87040 x 0.001) + 10
  cif3->tableD[100] = 5000;
  cif3->oneValue = 0x3FFF - (150 << 6);  // saturation from bin 151 up
  cif3->fourValues[0] = 128;             // half gain
  unsigned long value = 0;
  long aux = 0;
  double ratio = -1;
  ASSERT_EQ(c.GetSFL2AeValueFromImageInfo(680, 512, &value, &aux, &ratio), 1);
  EXPECT_EQ(value, 100u);
  EXPECT_DOUBLE_EQ(ratio, 100.0 / 87040);
  // No area and no bright enough bin: ratio 0 and value 0, nothing undefined.
  c.SetRegionBuffer(tagCAM_RECTANGLE_EX{0, 0, 0, 0});
  cif3->tableD[200] = 0;
  cif3->tableD[100] = 10;
  ASSERT_EQ(c.GetSFL2AeValueFromImageInfo(680, 512, &value, &aux, &ratio), 1);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ratio, 0.0);
  Probe<CExposureControllerQZ640> none(parts, nullptr);
  EXPECT_EQ(none.GetSFL2AeValueFromImageInfo(680, 512, &value, &aux, &ratio), 0);
}

TEST_F(ExposureControllers, SFL2AeRunsEveryFifthFrame) {
  Probe<CExposureControllerQZ640> c(parts, cif3.get());
  ASSERT_EQ(c.SetMode(1, kCAM_EXP_AE_SFL2), 1);
  cif3->tableD[40] = 1000;
  cif3->fourValues[0] = 256;
  cif3->oneValue = 0x3FFF;
  std::vector<uint8_t> f = frame32(680, 512, 0);
  run(c, f, 680, 512, 4);
  EXPECT_TRUE(same(c.m_stAeShutterSpeed, tagCAM_RATIONAL{1, 44000}));
  run(c, f, 680, 512, 1);
  unsigned long value = 0;
  ASSERT_EQ(c.GetSFL2AeValue(1, &value), 1);
  EXPECT_EQ(value, 40u);
  // The automatic target of SFL2 in colour with normal contrast is 118: the
  // longest grid time at or below 118 / 40 of the shortest.
  unsigned long target = 0;
  ASSERT_EQ(c.GetTargetValue(1, &target), 1);
  EXPECT_EQ(target, 118u);
  EXPECT_TRUE(same(c.m_stAeShutterSpeed, tagCAM_RATIONAL{1, 16384}));
  EXPECT_EQ(board->LastWrite(27), (std::vector<uint16_t>{16384, 1}));
}

TEST_F(ExposureControllers, QZ640RotationAndIsoGain) {
  Probe<CExposureControllerQZ640> c(parts, cif3.get());
  ASSERT_EQ(c.SetMode(1, kCAM_EXP_MANUAL), 1);
  tagCAM_ROTATE_RATIONALS items{};
  items.times[0] = tagCAM_RATIONAL{1, 100};
  items.times[1] = tagCAM_RATIONAL{1, 3};
  ASSERT_EQ(c.SetManualShutterSpeed2(1, &items, 2), 1);
  const auto words = board->LastWrite(27);
  ASSERT_EQ(words.size(), 20u);
  EXPECT_EQ(words[0], 100);
  EXPECT_EQ(words[1], 1);
  EXPECT_EQ(words[2], 3);
  EXPECT_EQ(words[4], 200);  // 1/200 s beyond the count
  tagCAM_ROTATE_RATIONALS back{};
  ASSERT_EQ(c.GetManualShutterSpeed2(1, &back), 1);
  EXPECT_TRUE(same(back.times[9], tagCAM_RATIONAL{1, 200}));
  items.times[1] = tagCAM_RATIONAL{61, 1};
  EXPECT_EQ(c.SetManualShutterSpeed2(1, &items, 2), 0);
  EXPECT_EQ(lastError(c), 36);
  EXPECT_EQ(c.SetIsoGain(1, 10, 4), 0);
  EXPECT_EQ(lastError(c), 38);
  ASSERT_EQ(c.SetIsoGain(1, 1023, 3), 1);
  EXPECT_EQ(board->LastWrite(108), (std::vector<uint16_t>{1023, 3}));
  board->SetRead(108, {0xFF, 0xFF, 0x07, 0x00});
  long gain = 0, second = 0;
  ASSERT_EQ(c.GetIsoGain(1, &gain, &second), 1);
  EXPECT_EQ(gain, 0x3FF);
  EXPECT_EQ(second, 3);
  Probe<CExposureControllerQZ610> qz610(parts);
  EXPECT_EQ(qz610.SetRotationCount(1, 2), 0);
  EXPECT_EQ(lastError(qz610), 10);
}

}  // namespace
