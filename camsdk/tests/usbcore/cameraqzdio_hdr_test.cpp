// HDR of the QZ660 through the exported functions: the mode switch and its
// refusals, the tone settings, the camera's set-up, the live bracket merged
// on the processor and the still bracket.
#include <gtest/gtest.h>
#include <atomic>
#include <set>

#include "qz660test.h"
#include "platform/testkit/hostile_files.h"
#include "processing/hdrprocqz.h"
#include "usbcore/coreproperties.h"

namespace qz660test {
namespace {

using namespace usbcore;

class Qz660HdrTest : public Qz660Test {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    attach();
    ASSERT_EQ(open(), 0);
  }
  // The camera is deleted with HDR off.
  void TearDown() override {
    if (camera_) {
      CAM_LV_StopMovieEx(camera_, 1);
      tagCAM_IP_HDR_START_PARAM p{};
      if (CAM_IP_GetHdrMode(camera_, 1, &p) == 1 && p.Mode != 0) {
        p.Mode = 0;
        CAM_IP_SetHdrMode(camera_, 1, &p);
      }
    }
    Qz660Test::TearDown();
  }

  // The controller's current record with the mode and bracket changed.
  tagCAM_IP_HDR_START_PARAM start(int32_t mode, int32_t mergeNum) {
    tagCAM_IP_HDR_START_PARAM p{};
    EXPECT_EQ(CAM_IP_GetHdrMode(camera_, 1, &p), 1);
    p.Mode = mode;
    p.MergeNum = mergeNum;
    return p;
  }
  int setMode(int32_t mode, int32_t mergeNum = 3) {
    const tagCAM_IP_HDR_START_PARAM p = start(mode, mergeNum);
    return CAM_IP_SetHdrMode(camera_, 1, &p);
  }
  std::vector<uint32_t> prop(uint32_t id) const { return device_->property(id); }
  std::size_t writesOf(uint32_t id) const {
    std::size_t n = 0;
    for (const auto& [property, values] : propertyWrites()) n += property == id;
    return n;
  }
};

// Stops the live view before the test's buffers go, whatever way the test ends.
struct LiveStopper {
  CCameraCore* camera;
  ~LiveStopper() { CAM_LV_StopMovieEx(camera, 1); }
};

TEST_F(Qz660Test, WithoutTheHdrLibrariesTheCameraWorksAndHdrIsRefused) {
  const auto empty = std::filesystem::temp_directory_path() / ("nohdr" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  CHDRProcQZ::SetLibraryFolderForTests(empty);
  attach();
  const int opened = open();
  CHDRProcQZ::SetLibraryFolderForTests({});
  std::filesystem::remove_all(empty);
  ASSERT_EQ(opened, 0);
  int32_t supported = 1;
  EXPECT_EQ(CAM_IP_IsGpuHdrSupported(camera_, 1, &supported), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  tagCAM_IP_HDR_START_PARAM p{};
  p.Mode = 2;
  p.MergeNum = 3;
  EXPECT_EQ(CAM_IP_SetHdrMode(camera_, 1, &p), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  std::vector<uint8_t> buffer(size_t{2048} * 1500 * 4);
  LiveStopper stopper{camera_};
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  EXPECT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
}

// HdrMaxWidth and HdrMaxHeight size the HDR buffers, which need hold no more
// than the largest image the camera delivers: a size past it serves that
// image (26000 x 26000 took five buffers of 4 GB, larger ones were refused),
// and a size of nothing refuses the switch-on. Each row in a child with room
// for the largest image's buffers only.
TEST_F(Qz660Test, HdrSizeSettingsAreBoundedByWhatTheBuffersMustHold) {
  const struct {
    const char* width;
    const char* height;
    int switched;
  } rows[] = {
      {"4096", "3000", 1}, {"2147483647", "2147483647", 1}, {"100000", "100000", 1},
      {"26000", "26000", 1}, {"0", "3000", 0},                {"-1", "-1", 0},
  };
  // The waits end on what they wait for; the caps only end a camera that
  // never answers (a first HDR frame took 10 s at load 50, twenty runs at a time).
  constexpr auto kFirstFrameCap = std::chrono::minutes(5);
  constexpr auto kRowCap = std::chrono::minutes(10);
  for (const auto& row : rows) {
    const auto run = platform::testkit::runInChild(
        [&] {
          // The step that went wrong, for the parent's output.
          auto wrong = [](const char* step) {
            std::fprintf(stderr, "%s\n", step);
            return false;
          };
          if (!platform::testkit::limitAddressSpace(std::uint64_t{6} << 30)) return wrong("no address-space limit");
          settings(std::string("[QZDIO]\nMonitorErrorInterval=0\n[QZ660]\nHdrMaxWidth=") + row.width +
                   "\nHdrMaxHeight=" + row.height + "\n");
          attach();
          if (open() != 0) return wrong("not opened");
          tagCAM_IP_HDR_START_PARAM p{};
          CAM_IP_GetHdrMode(camera_, 1, &p);
          p.Mode = 2;
          p.MergeNum = 1;
          if (CAM_IP_SetHdrMode(camera_, 1, &p) != row.switched) return wrong("switch-on answered otherwise");
          if (row.switched == 0) return lastError() == kCAM_IP_HDR_INVALID_PARAMETER || wrong("switch-on's error");
          std::vector<uint8_t> buffer(size_t{2048} * 1500 * 4);
          if (CAM_LV_StartMovieEx(camera_, 0, buffer.data()) != 1) return wrong("no live view");
          const bool frame = callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 1, kFirstFrameCap);
          CAM_LV_StopMovieEx(camera_, 1);
          if (!frame) return wrong("no HDR frame");
          p.Mode = 0;
          if (CAM_IP_SetHdrMode(camera_, 1, &p) != 1) return wrong("switch-off refused");
          return true;
        },
        kRowCap);
    EXPECT_TRUE(run.finished && run.passed) << row.width << " x " << row.height << ": "
                                            << platform::testkit::describe(run);
  }
}

TEST_F(Qz660HdrTest, ModeSwitchRefusalsAndCameraSetUp) {
  int32_t supported = -1;
  ASSERT_EQ(CAM_IP_IsGpuHdrSupported(camera_, 1, &supported), 1);
  EXPECT_EQ(supported, 0);  // no GPU on this machine
  EXPECT_EQ(CAM_IP_IsGpuHdrSupported(camera_, 0, &supported), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);

  EXPECT_EQ(setMode(0), 0) << "off while off";
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(CAM_IP_SetHdrMode(camera_, 1, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);

  // Raw live frames cannot be merged.
  ASSERT_EQ(CAM_LV_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(1)), 1);
  EXPECT_EQ(setMode(2), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ASSERT_EQ(CAM_LV_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(0)), 1);
  // Nor raw stills.
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1);
  EXPECT_EQ(setMode(2), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)), 1);

  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_MANUAL), 1);
  tagCAM_RATIONAL shutter{1, 100};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &shutter), 1);
  // A level curve in use.
  tagCAM_IP_LEVEL_ADJUST_EX level{0, 100, 16000, 1.5, 10, 4000};
  ASSERT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &level), 1);
  ASSERT_EQ(setMode(2), 1);
  EXPECT_EQ(state(), DIO_STATE_HDR_IDLE);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_FRAME_RATE_LIMIT), std::vector<uint32_t>{2});  // 2048 x 1500
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_MODE), std::vector<uint32_t>{0});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_LIVE_IMAGE_TYPE), std::vector<uint32_t>{1});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_CONTRAST), std::vector<uint32_t>{3});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_STILL_IMAGE_TYPE), std::vector<uint32_t>{1});
  EXPECT_EQ(setMode(1), 0) << "on while on";
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  tagCAM_IP_HDR_START_PARAM current{};
  ASSERT_EQ(CAM_IP_GetHdrMode(camera_, 1, &current), 1);
  EXPECT_EQ(current.Mode, 2);
  EXPECT_EQ(current.MergeNum, 3);
  // Off: the stored settings go back to the camera, the level curve sent
  // again in place of the contrast code.
  const std::size_t curves = device_->countCalls(core::CORE_CMD_ID_CLUT_SET);
  ASSERT_EQ(setMode(0), 1);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  EXPECT_GT(device_->countCalls(core::CORE_CMD_ID_CLUT_SET), curves);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST), std::vector<uint32_t>{1});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_CONTRAST), std::vector<uint32_t>{2});  // the low contrast's code
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_FRAME_RATE_LIMIT), std::vector<uint32_t>{1});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_LIVE_IMAGE_TYPE), std::vector<uint32_t>{0});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_STILL_IMAGE_TYPE), std::vector<uint32_t>{0});
}

TEST_F(Qz660HdrTest, ToneSettingsAndTheirRange) {
  struct Case {
    int32_t brightness, texture, contrast, saturation;
    int error;  // 0: stored
  };
  const Case cases[] = {{100, 20, 50, 50, 0},  {0, 100, 0, 100, 0},   {50, 101, 50, 50, 209},
                        {-1, 20, 50, 50, 209}, {50, 20, 101, 50, 209}, {50, 20, 50, 200, 209}};
  for (const auto& c : cases) {
    tagCAM_IP_HDR_UPDATE_PARAM before{}, p{}, after{};
    ASSERT_EQ(CAM_IP_GetHdrParam(camera_, 1, &before), 1);
    p = before;
    p.Brightness = c.brightness;
    p.Texture = c.texture;
    p.Contrast = c.contrast;
    p.Saturation = c.saturation;
    p.nOffset = -77;
    EXPECT_EQ(CAM_IP_SetHdrParam(camera_, 1, &p), c.error == 0 ? 1 : 0) << c.brightness << "/" << c.texture;
    ASSERT_EQ(CAM_IP_GetHdrParam(camera_, 1, &after), 1);
    if (c.error != 0) {
      EXPECT_EQ(lastError(), c.error);
      EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "a refused record changes nothing";
      continue;
    }
    EXPECT_EQ(after.Brightness, c.brightness);
    EXPECT_EQ(after.Texture, c.texture);
    EXPECT_EQ(after.Contrast, c.contrast);
    EXPECT_EQ(after.Saturation, c.saturation);
    EXPECT_EQ(after.nOffset, -77);
  }
  // The extension values are kept as given.
  auto* dio = dynamic_cast<CCameraQZDIO*>(camera_);
  ASSERT_EQ(dio->SetIPHdrCalcDetgExParams(1, 1.5, 2.5, 3.5, 0.25, 8.0), 1);
  double d[5] = {};
  ASSERT_EQ(dio->GetIPHdrCalcDetgExParams(1, &d[0], &d[1], &d[2], &d[3], &d[4]), 1);
  EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{1.5, 2.5, 3.5, 0.25, 8.0}));
  EXPECT_EQ(dio->GetIPHdrCalcDetgExParams(1, &d[0], nullptr, &d[2], &d[3], &d[4]), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
}

TEST_F(Qz660HdrTest, OneExposureBracketRunsWithoutRotation) {
  ASSERT_EQ(setMode(2, 1), 1);
  std::vector<uint8_t> buffer(size_t{2048} * 1500 * 4);
  LiveStopper stopper{camera_};
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  EXPECT_EQ(state(), DIO_STATE_HDR_LIVE);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_ROT_COUNT), std::vector<uint32_t>{1});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_ROT_MODE), std::vector<uint32_t>{0});
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(state(), DIO_STATE_HDR_IDLE);
}

TEST_F(Qz660HdrTest, LiveBracketIsMergedOnceEveryExposureArrived) {
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_MANUAL), 1);
  tagCAM_RATIONAL shutter{1, 100};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &shutter), 1);
  // A band of the picture keeps each merge short.
  const tagCAM_RECTANGLE_EX roi{100, 200, 611, 455};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  ASSERT_EQ(setMode(2, 3), 1);
  std::vector<uint8_t> a(size_t{512} * 256 * 4), b(a.size());
  std::mutex seenLock;
  std::vector<uint32_t> counters;
  std::atomic<int> insideCalls{0};
  callbacks_.onNotice = [&](CCameraCore* camera, const Notice& n) {
    if (n.id != kCAM_1FRAMETRANSFEREX || n.wParam == 0) return;
    const auto* info = reinterpret_cast<const DioLvImageInfo*>(n.wParam);
    std::size_t seen = 0;
    {
      std::lock_guard lock(seenLock);
      counters.push_back(info->frameCounter);
      seen = counters.size();
    }
    // The controller is free while the application is called.
    tagCAM_IP_HDR_UPDATE_PARAM p{};
    if (CAM_IP_GetHdrParam(camera, 1, &p) == 1 && CAM_IP_SetHdrParam(camera, 1, &p) == 1) ++insideCalls;
    if (seen < 6) CAM_LV_ContinueMovieEx(camera, 0, seen % 2 ? b.data() : a.data());
  };
  LiveStopper stopper{camera_};
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, a.data()), 1);
  // The rotation the camera runs: the bracket around 1/100 s.
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_ROT_MODE), std::vector<uint32_t>{1});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_ROT_COUNT), std::vector<uint32_t>{3});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_ROT_EXP_TIME_US1),
            (std::vector<uint32_t>{40000, 5000, 625, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 6, 90s));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_EXP_ROT_MODE), std::vector<uint32_t>{0});
  std::lock_guard lock(seenLock);
  ASSERT_GE(counters.size(), 6u);
  // Counters 1 to 3 hold the three exposure indexes: the first merge follows the third frame.
  EXPECT_GE(counters[0], 3u);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(counters[i], counters[i - 1] + 1) << "one merge a frame";
  EXPECT_EQ(insideCalls.load(), 6);
  // The tone-compressed picture: neither empty nor saturated.
  std::set<uint8_t> levels;
  for (std::size_t i = 0; i < a.size(); i += 4 * 97) levels.insert(a[i + 1]);
  EXPECT_GT(levels.size(), 20u);
}

TEST_F(Qz660HdrTest, StillBracketTakesEachExposureAndMergesThem) {
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_MANUAL), 1);
  tagCAM_RATIONAL shutter{1, 100};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &shutter), 1);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 1920, 1080, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1);
  ASSERT_EQ(setMode(2, 3), 1);
  std::vector<uint8_t> still(size_t{1920} * 1080 * 3, 0);
  const std::size_t starts = device_->countCalls(core::CORE_CMD_ID_STILL_START);
  const std::size_t exposureWrites = writesOf(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX, 1, 90s));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX).front().error, 0);
  EXPECT_EQ(state(), DIO_STATE_HDR_IDLE);
  EXPECT_EQ(device_->countCalls(core::CORE_CMD_ID_STILL_START) - starts, 3u);
  std::vector<uint32_t> times;
  const auto writes = propertyWrites();
  std::size_t seen = 0;
  for (const auto& [property, values] : writes)
    if (property == CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US && ++seen > exposureWrites) times.push_back(values.at(0));
  EXPECT_EQ(times, (std::vector<uint32_t>{40000, 5000, 625}));
  std::set<uint8_t> levels;
  for (std::size_t i = 0; i < still.size(); i += 3 * 991) levels.insert(still[i + 1]);
  EXPECT_GT(levels.size(), 20u);
}

}  // namespace
}  // namespace qz660test
