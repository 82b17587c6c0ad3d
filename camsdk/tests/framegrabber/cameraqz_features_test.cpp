// The frame-grabber camera's feature operations, still settings and the
// start-up defaults of the QZ610 over the simulated board.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "framegrabber/cameraqz610.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

class FeatureQZ610 final : public CCameraQZ610 {
 public:
  using CCameraQZ::ConvertRegionGet;
  using CCameraQZ::ConvertRegionSet;
  using CCameraQZ::DetermineMMXOperationForSIACopy;
  using CCameraQZ::m_bRecRunning;
  using CCameraQZ::m_lCurrentState;
  using CCameraQZ::m_lSIAAccumulateCount;
  using CCameraQZ::m_stLVCondition;
  using CCameraQZ::m_stRecSavedLVCondition;
  ~FeatureQZ610() override { Exit(); }
};

struct Reports {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<std::pair<int, int>> all;  // id, error
  static void Callback(void*, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Reports*>(user);
    std::lock_guard l(self->lock);
    self->all.emplace_back(id, error);
    self->wake.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock l(lock);
    return wake.wait_for(l, 30s, [&] { return all.size() >= n; });
  }
};

std::pair<int, int> pairOf(CCameraQZ& camera) { return {camera.LastError(), camera.DetailError()}; }

class QZ610Features : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ610\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    ASSERT_EQ(camera.InitializeCamera(0, nullptr, 0), 1);
  }
  void TearDown() override {
    camera.Exit();
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  FeatureQZ610 camera;
};

TEST_F(QZ610Features, InitialisationWithDefaultsAppliesEveryDefault) {
  Reports reports;
  ASSERT_EQ(camera.RegisterCallback(&Reports::Callback, &reports), 1);
  ASSERT_EQ(camera.InitCamera(0, reinterpret_cast<void*>(1)), 1);
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_EQ(reports.all[0], std::make_pair(static_cast<int>(kCAM_INITCAMERAEX), 0));
  EXPECT_EQ(camera.CurrentState(), ID_CAMSTT_IDLE);
  tagCAM_RECTANGLE_EX region{};
  ASSERT_EQ(camera.GetEXPAeRegion(1, &region), 1);
  EXPECT_EQ(region.left, 0);
  EXPECT_EQ(region.top, 0);
  EXPECT_EQ(region.right, 679);
  EXPECT_EQ(region.bottom, 511);
  int32_t w = 0, h = 0;
  ASSERT_EQ(camera.GetSIAImageSize(1, &w, &h), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(680, 512));
  int32_t iso = 0;
  ASSERT_EQ(camera.GetEXPIso(1, &iso), 1);
  EXPECT_EQ(iso, 200);
  tagCAM_EXP_MODE mode{};
  ASSERT_EQ(camera.GetEXPMode(1, &mode), 1);
  EXPECT_EQ(mode, kCAM_EXP_AE_NORMAL);
}

TEST_F(QZ610Features, RefusedOperationsCallNoControllerAndWriteNothing) {
  camera.m_lCurrentState = ID_CAMSTT_CAMPOWEROFF;
  int32_t iso = 77;
  EXPECT_EQ(camera.GetEXPIso(1, &iso), 0);
  EXPECT_EQ(iso, 77);
  EXPECT_EQ(pairOf(camera), std::make_pair(4, 1000));
  tagCAM_RECTANGLE_EX region{1, 2, 3, 4};
  EXPECT_EQ(camera.GetWBRegion(1, &region), 0);
  EXPECT_EQ(region.right, 3);
  // A synchronous-only operation in a refused state: the state is tested first.
  tagCAM_IP_COLOR_SPACE_MODE space{};
  EXPECT_EQ(camera.GetIPColorSpace(0, &space), 0);
  EXPECT_EQ(pairOf(camera), std::make_pair(4, 1000));
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  EXPECT_EQ(camera.GetIPColorSpace(0, &space), 0);
  EXPECT_EQ(pairOf(camera), std::make_pair(7, 1000));
  for (int32_t state : {ID_CAMSTT_CAMPOWEROFF, ID_CAMSTT_IDLE, ID_CAMSTT_CAPTURE}) {
    camera.m_lCurrentState = state;
    double effect = 5.0;
    EXPECT_EQ(camera.SetIPSharpnessEffect(1, 1.0), 0);
    EXPECT_EQ(pairOf(camera), std::make_pair(10, 1000));
    EXPECT_EQ(camera.GetIPSharpnessEffect(1, &effect), 0);
    EXPECT_EQ(effect, 5.0);
  }
  // A controller's own refusal comes back as its pair.
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  EXPECT_EQ(camera.SetEXPAeLock(1, static_cast<tagCAM_AE_LOCK_STATE>(9)), 0);
  EXPECT_NE(camera.LastError(), 4);
  EXPECT_NE(camera.LastError(), 0);
}

TEST_F(QZ610Features, RegionsFollowTheRecordingWidth) {
  struct Case {
    int32_t saved, current;
    int direction;
    tagCAM_RECTANGLE_EX in, out;
  };
  const Case cases[] = {
      {1360, 680, 1, {100, 50, 299, 149}, {50, 25, 149, 74}},
      {1360, 680, 1, {101, 51, 300, 150}, {50, 25, 149, 74}},
      {1360, 680, 0, {50, 25, 149, 74}, {100, 50, 299, 149}},
      {680, 1360, 1, {10, 20, 109, 69}, {20, 40, 219, 139}},
      {1360, 1000, 1, {10, 20, 109, 69}, {10, 20, 109, 69}},  // factor 1
  };
  camera.m_bRecRunning = 1;
  for (const Case& k : cases) {
    camera.m_stRecSavedLVCondition.width = k.saved;
    camera.m_stLVCondition.width = k.current;
    tagCAM_RECTANGLE_EX r = k.in;
    if (k.direction == 1)
      camera.ConvertRegionSet(&r);
    else
      camera.ConvertRegionGet(&r);
    EXPECT_EQ(r.left, k.out.left) << k.saved << " " << k.current << " " << k.in.left;
    EXPECT_EQ(r.top, k.out.top);
    EXPECT_EQ(r.right, k.out.right);
    EXPECT_EQ(r.bottom, k.out.bottom);
  }
  // The caller's record never changes, even when the controller gets a scaled copy.
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  camera.m_stRecSavedLVCondition.width = 1360;
  camera.m_stLVCondition.width = 680;
  const tagCAM_RECTANGLE_EX asked{100, 50, 299, 149};
  tagCAM_RECTANGLE_EX given = asked;
  camera.SetEXPAeRegion(1, &given);
  EXPECT_EQ(given.right, asked.right);
  camera.m_bRecRunning = 0;
  tagCAM_RECTANGLE_EX r = asked;
  camera.ConvertRegionSet(&r);
  EXPECT_EQ(r.right, asked.right);  // outside a recording nothing changes
}

TEST_F(QZ610Features, StillSettingsCheckTheirRanges) {
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  auto check = [&](const char* what, int result, int expected, int error) {
    EXPECT_EQ(result, expected) << what;
    if (!expected) {
      EXPECT_EQ(camera.LastError(), error) << what;
    }
  };
  for (int32_t times : {0, 65}) check("times", camera.SetSIAAccumulateTimes(1, times), 0, 89);
  for (int32_t times : {1, 64}) check("times", camera.SetSIAAccumulateTimes(1, times), 1, 0);
  for (int32_t bits : {-16, 16}) check("shift", camera.SetSIAShiftBitsFor16(1, bits), 0, 91);
  for (int32_t bits : {-15, 15}) check("shift", camera.SetSIAShiftBitsFor16(1, bits), 1, 0);
  for (int32_t mode : {3, -1})
    check("accumulate", camera.SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(mode)), 0, 88);
  check("bytes", camera.SetSIABytesAChannel(1, 3), 0, 90);
  check("pre-capture", camera.SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(2)), 0, 87);
  check("size", camera.SetSIAImageSize(1, 1360, 1023), 0, 92);
  // 680 x 512 cannot take 4 x 4 binning: refused, binning unchanged.
  check("binning", camera.SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 0, 95);
  tagCAM_SIA_BINNING_MODE binning = static_cast<tagCAM_SIA_BINNING_MODE>(7);
  ASSERT_EQ(camera.GetSIABinningMode(1, &binning), 1);
  EXPECT_EQ(binning, 0);
  // A raw capture delivers the raw frame whatever the size and trimming.
  const tagCAM_RECTANGLE_EX trimming{10, 10, 109, 109};
  ASSERT_EQ(camera.SetSIATrimmingRegion(1, &trimming), 1);
  ASSERT_EQ(camera.SetSIACCDImageType(1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(2)), 1);
  int32_t w = 0, h = 0, dw = 0, dh = 0;
  ASSERT_EQ(camera.GetSIACaptureImageSize(1, &w, &h, &dw, &dh), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(4302, 3150));
  EXPECT_EQ(std::make_pair(dw, dh), std::make_pair(4302, 3150));
  ASSERT_EQ(camera.SetSIACCDImageType(1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)), 1);
  ASSERT_EQ(camera.GetSIACaptureImageSize(1, &w, &h, &dw, &dh), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(100, 100));  // the trimmed region
  ASSERT_EQ(camera.SetSIATrimmingRegion(1, nullptr), 1);
  ASSERT_EQ(camera.GetSIACaptureImageSize(1, &w, &h, &dw, &dh), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(680, 512));
  tagCAM_RECTANGLE_EX kept{};
  ASSERT_EQ(camera.GetSIATrimmingRegion(1, &kept), 1);  // trimming off keeps the region
  EXPECT_EQ(kept.right, 109);
  check("size", camera.SetSIAImageSize(1, 340, 256), 1, 0);
  check("binning", camera.SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 1, 0);
  check("shift", camera.SetSIAShiftBitsFor16(0, 1), 0, 7);
}

TEST(StillCopyOperation, AccumulationPicksTheCombineOperation) {
  FeatureQZ610 camera;
  struct Case {
    long mode, times, preCapture, bytes, done;
    long op, factor;
  };
  for (const Case k : {Case{2, 2, 0, 2, 0, 1, 1}, Case{2, 2, 0, 2, 1, 8, 2}, Case{2, 3, 0, 1, 2, 7, 3},
                       Case{1, 3, 0, 1, 0, 1, 1}, Case{1, 3, 0, 1, 1, 3, 1}, Case{0, 1, 0, 1, 0, 1, 1}}) {
    camera.m_lSIAAccumulateCount = k.done;
    long op = 0, factor = 0;
    camera.DetermineMMXOperationForSIACopy(&op, &factor, k.mode, k.times, k.preCapture, k.bytes);
    EXPECT_EQ(op, k.op) << k.mode << " " << k.done;
    EXPECT_EQ(factor, k.factor) << k.mode << " " << k.done;
  }
}

}  // namespace
