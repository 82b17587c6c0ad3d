// Stills of the QZ610 over the simulated board, through the exported CAM_*
// calls as an application makes them, from inside its callback too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz610.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

struct Copy {
  int type;
  long index, appWidth, appHeight;
};

// The QZ610 that notes each block copy; a test can refuse a copy or swallow
// the board's read-data messages of a stage to make the capture hang there.
class StillQZ610 final : public CCameraQZ610 {
 public:
  using CCameraQZ610::CCameraQZ610;
  ~StillQZ610() override { Exit(); }

  int CopySIAImageData(tagE_IMAGETYPE type) override {
    {
      std::lock_guard l(lock);
      copies.push_back(Copy{type, m_lSIAShiftIndex, m_lSIAAppWidth, m_lSIAAppHeight});
    }
    if (refuseCopy.load() == static_cast<long>(copies.size())) return 0;
    return CCameraQZ610::CopySIAImageData(type);
  }
  tagMALRESULT ExecSIASingleReadDataComplete(uint64_t w, int64_t l, void* p1, void* p2, void* u) override {
    if (swallowSingle) return MAL_OK;
    return CCameraQZ610::ExecSIASingleReadDataComplete(w, l, p1, p2, u);
  }
  tagMALRESULT ExecCaptureCompleteSingle(uint64_t w, int64_t l, void* p1, void* p2, void* u) override {
    if (swallowCaptureComplete) return MAL_OK;
    return CCameraQZ610::ExecCaptureCompleteSingle(w, l, p1, p2, u);
  }
  std::vector<Copy> copied() {
    std::lock_guard l(lock);
    return copies;
  }

  std::mutex lock;
  std::vector<Copy> copies;
  std::atomic<long> refuseCopy{0};  // 1-based copy to refuse, 0 none
  std::atomic<bool> swallowSingle{false};
  std::atomic<bool> swallowCaptureComplete{false};
};

struct Report {
  int id;
  uint64_t wParam;
  int error;
};

// The application: keeps every report; on a pre-capture report it may hand
// over the buffer of the shift image from inside the callback.
class App {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<App*>(user);
    if (self->onReport) self->onReport(handle, Report{id, wParam, error});
    std::lock_guard l(self->lock_);
    self->reports_.push_back(Report{id, wParam, error});
    self->wake_.notify_all();
  }
  bool waitFor(size_t count, std::chrono::milliseconds limit = 30s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return reports_.size() >= count; });
  }
  std::vector<Report> reports() {
    std::lock_guard l(lock_);
    return reports_;
  }
  std::vector<Report> stills() {
    std::vector<Report> out;
    for (const Report& r : reports())
      if (r.id == kCAM_SIA_CAPTUREEX) out.push_back(r);
    return out;
  }
  std::function<void(void*, const Report&)> onReport;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> reports_;
};

constexpr uint8_t kUntouched = 0xCD;

// Bytes of a w x h image with `bytes` bytes a pixel, at (x, y).
bool touched(const std::vector<uint8_t>& image, long w, long x, long y, int bytes = 3) {
  const size_t at = (static_cast<size_t>(y) * w + x) * bytes;
  for (int i = 0; i < bytes; ++i)
    if (image[at + i] != kUntouched) return true;
  return false;
}

int lastError(CAM_HANDLE camera) {
  tagCAM_ERROR error{};
  CAM_GetLastErrorEx(camera, 1, &error);
  return error;
}

class QZ610Still : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ610\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    // The QZ610 has no name of its own in the factory: it takes the QZ630's.
    setCameraConstructor(CameraClass::QZ630, [this](uint32_t) -> std::unique_ptr<CCameraCore> {
      auto made = std::make_unique<StillQZ610>();
      model = made.get();
      return made;
    });
  }
  void TearDown() override {
    if (camera) CAM_DeleteCameraEx(camera, 1);
    setCameraConstructor(CameraClass::QZ630, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  // Created, initialised with the defaults and idle.
  void open() {
    camera = CAM_CreateCameraEx("QZ630:1", 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &App::Callback, &app), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1);
    ASSERT_TRUE(app.waitFor(1));
    ASSERT_EQ(app.reports()[0].id, kCAM_INITCAMERAEX);
    ASSERT_EQ(app.reports()[0].error, 0);
  }
  // One capture into `image`; the reports it brought.
  std::vector<Report> capture(std::vector<uint8_t>& image, size_t reports = 1) {
    const size_t before = app.stills().size();
    EXPECT_EQ(CAM_SIA_CaptureEx(camera, 0, image.data()), 1);
    for (int i = 0; i < 3000 && app.stills().size() < before + reports; ++i) std::this_thread::sleep_for(10ms);
    const auto all = app.stills();
    return {all.begin() + static_cast<long>(before), all.end()};
  }
  CAM_HANDLE camera = nullptr;
  StillQZ610* model = nullptr;
  App app;
};

TEST_F(QZ610Still, DefaultStillAndPixelShiftStillFillTheirImages) {
  open();
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_SIA_GetImageSizeEx(camera, 1, &w, &h), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(680, 512));
  tagCAM_RECTANGLE_EX ae{};
  ASSERT_EQ(CAM_AE_GetRegionEx(camera, 1, &ae), 1);
  EXPECT_EQ(std::vector<int>({ae.left, ae.top, ae.right, ae.bottom}), std::vector<int>({0, 0, 679, 511}));

  std::vector<uint8_t> image(680 * 512 * 3, kUntouched);
  auto reports = capture(image);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].wParam, 0u);
  EXPECT_EQ(reports[0].error, 0);
  EXPECT_TRUE(touched(image, 680, 0, 0));
  EXPECT_TRUE(touched(image, 680, 679, 511));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app.stills().size(), 1u);  // one report a still

  // 4080 x 3072 comes as twelve blocks of 1360 x 768, four to a column band.
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera, 1, 4080, 3072), 1);
  model->copies.clear();
  std::vector<uint8_t> large(size_t{4080} * 3072 * 3, kUntouched);
  reports = capture(large);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error, 0);
  const auto copies = model->copied();
  ASSERT_EQ(copies.size(), 12u);
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i].type, ID_IMGTYP_SHIFT_NORMAL);
    EXPECT_EQ(copies[i].index, static_cast<long>(i + 1));
    EXPECT_EQ(std::make_pair(copies[i].appWidth, copies[i].appHeight), std::make_pair(4080L, 3072L));
  }
  for (long band = 0; band < 3; ++band) {
    EXPECT_TRUE(touched(large, 4080, band * 1360, 0)) << band;
    EXPECT_TRUE(touched(large, 4080, band * 1360 + 1359, 3071)) << band;
  }
}

TEST_F(QZ610Still, AccumulationReportsOnceAndRawCapturesExposeOnce) {
  open();
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(camera, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(camera, 1, 3), 1);
  std::vector<uint8_t> image(680 * 512 * 3, kUntouched);
  auto reports = capture(image);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error, 0);
  EXPECT_EQ(model->copied().size(), 3u);  // one block an exposure, one report at the end
  int32_t percent = 0, done = 0, planned = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(camera, 1, &percent, &done, &planned), 1);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(done, 3);

  // The raw CCD image is taken once whatever the accumulation.
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1);
  int32_t w = 0, h = 0, dw = 0, dh = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera, 1, &w, &h, &dw, &dh), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1434, 1050));
  model->copies.clear();
  std::vector<uint8_t> raw(size_t{1434} * 1050 * 2, kUntouched);
  reports = capture(raw);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error, 0);
  const auto copies = model->copied();
  ASSERT_EQ(copies.size(), 2u);  // the two blocks of one exposure
  EXPECT_EQ(copies[0].type, ID_IMGTYP_BAYER);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(app.stills().size(), 2u);
}

TEST_F(QZ610Still, PreCaptureImageThenTheShiftImageAfterTheContinueFromTheCallback) {
  open();
  ASSERT_EQ(CAM_SIA_SetPreCaptureModeEx(camera, 1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1);
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera, 1, 4080, 3072), 1);
  int32_t w = 0, h = 0, dw = 0, dh = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera, 1, &w, &h, &dw, &dh), 1);
  EXPECT_EQ(std::make_pair(dw, dh), std::make_pair(1360, 1024));
  std::vector<uint8_t> pre(size_t{1360} * 1024 * 3, kUntouched);
  std::vector<uint8_t> shift(size_t{4080} * 3072 * 3, kUntouched);
  // Before the pre-capture image is in, there is nothing to continue.
  model->swallowCaptureComplete = true;
  ASSERT_EQ(CAM_SIA_CaptureEx(camera, 0, pre.data()), 1);
  EXPECT_EQ(CAM_SIA_ContinueCaptureEx(camera, 0, shift.data()), 0);
  EXPECT_EQ(lastError(camera), 4);
  ASSERT_EQ(CAM_SIA_StopEx(camera, 1), 1);
  model->swallowCaptureComplete = false;

  std::atomic<int> continued{-1};
  app.onReport = [&](void* handle, const Report& r) {
    if (r.id == kCAM_SIA_CAPTUREEX && r.wParam == kCAM_SIA_PRECAPTURE)
      continued = CAM_SIA_ContinueCaptureEx(static_cast<CAM_HANDLE>(handle), 0, shift.data());
  };
  model->copies.clear();
  const auto reports = capture(pre, 2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].wParam, 1u);
  EXPECT_EQ(reports[0].error, 0);
  EXPECT_EQ(continued.load(), 1);
  EXPECT_EQ(reports[1].wParam, 0u);
  EXPECT_EQ(reports[1].error, 0);
  EXPECT_TRUE(touched(pre, 1360, 1359, 1023));
  EXPECT_TRUE(touched(shift, 4080, 4079, 3071));
  const auto copies = model->copied();
  ASSERT_EQ(copies.size(), 14u);  // two FULL blocks, twelve shift blocks
  EXPECT_EQ(copies[0].type, ID_IMGTYP_FULL);
  EXPECT_EQ(copies[1].appHeight, 1024);
  EXPECT_EQ(copies[2].type, ID_IMGTYP_SHIFT_NORMAL);
  EXPECT_EQ(copies[2].appWidth, 4080);
}

TEST_F(QZ610Still, RefusalsComeBeforeAnythingStarts) {
  camera = CAM_CreateCameraEx("QZ630:1", 1);
  ASSERT_NE(camera, nullptr);
  std::vector<uint8_t> image(680 * 512 * 3, kUntouched);
  EXPECT_EQ(CAM_SIA_CaptureEx(camera, 1, image.data()), 0);
  EXPECT_EQ(lastError(camera), 7);  // before the state, which is not even initialised
  EXPECT_EQ(CAM_SIA_CaptureEx(camera, 0, image.data()), 0);
  EXPECT_EQ(lastError(camera), 18);
  ASSERT_EQ(CAM_RegisterCallbackEx(camera, &App::Callback, &app), 1);
  ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1);
  ASSERT_TRUE(app.waitFor(1));
  EXPECT_EQ(CAM_SIA_StopEx(camera, 0), 0);
  EXPECT_EQ(lastError(camera), 7);
  EXPECT_EQ(CAM_SIA_StopEx(camera, 1), 0);
  EXPECT_EQ(lastError(camera), 4);
  EXPECT_EQ(CAM_SIA_ContinueCaptureEx(camera, 0, image.data()), 0);
  EXPECT_EQ(lastError(camera), 4);
  std::vector<uint8_t> live(680 * 512 * 4);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera, 0, live.data()), 1);
  EXPECT_EQ(CAM_SIA_CaptureEx(camera, 0, image.data()), 0);
  EXPECT_EQ(lastError(camera), 4);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera, 1), 1);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == kUntouched; }));
}

// A block copy of 0 (a block a trimming region misses) does not end the
// transfer: every block is still asked for and the capture completes.
TEST_F(QZ610Still, ABlockCopyOf0LeavesTheCaptureGoingOn) {
  open();
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera, 1, 4080, 3072), 1);
  std::vector<uint8_t> large(size_t{4080} * 3072 * 3, kUntouched);
  for (long refused : {1L, 5L, 12L}) {  // the first block, a middle block, the last block
    model->copies.clear();
    model->refuseCopy = refused;
    const auto reports = capture(large);
    ASSERT_EQ(reports.size(), 1u) << refused;
    EXPECT_EQ(reports[0].wParam, 0u);
    EXPECT_EQ(reports[0].error, 0) << refused;
    EXPECT_EQ(model->copied().size(), 12u) << refused;
    // The camera is idle again: the next capture is accepted.
    EXPECT_EQ(CAM_SIA_StopEx(camera, 1), 0) << refused;
  }
  model->refuseCopy = 0;
  EXPECT_EQ(capture(large).at(0).error, 0);
}

TEST_F(QZ610Still, StopDropsQueuedReportsOfTheStoppedCapture) {
  open();
  std::mutex gate;
  std::unique_lock held(gate);
  std::atomic<int> seen{0};
  app.onReport = [&](void*, const Report& r) {
    if (r.id == kCAM_SIA_CAPTUREEX && seen++ == 0) std::lock_guard wait(gate);
  };
  model->swallowCaptureComplete = true;
  std::vector<uint8_t> image(680 * 512 * 3, kUntouched);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera, 0, image.data()), 1);
  // Two dark-frame starts: the first holds the application, the second waits behind it.
  model->ExecEventFunc(ME_CAM_SIA_CAPTURE_DARK_START + 1, ME_CAM_SIA_CAPTURE_DARK_START, 0, nullptr);
  model->ExecEventFunc(ME_CAM_SIA_CAPTURE_DARK_START + 1, ME_CAM_SIA_CAPTURE_DARK_START, 0, nullptr);
  for (int i = 0; i < 500 && seen.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(seen.load(), 1);
  ASSERT_EQ(CAM_SIA_StopEx(camera, 1), 1);
  held.unlock();
  std::this_thread::sleep_for(300ms);
  const auto stills = app.stills();
  ASSERT_EQ(stills.size(), 1u);
  EXPECT_EQ(stills[0].wParam, 2u);
  // The next capture's reports come again.
  model->swallowCaptureComplete = false;
  EXPECT_EQ(capture(image).at(0).error, 0);
}

TEST_F(QZ610Still, TimeOutsEndEachStageWithTheirReport) {
  open();
  ASSERT_EQ(CAM_SetTimeoutEx(camera, 1, 300), 1);
  std::vector<uint8_t> image(size_t{4080} * 3072 * 3, kUntouched);
  // Waiting for the exposure's end.
  model->swallowCaptureComplete = true;
  auto reports = capture(image);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].wParam, 0u);
  EXPECT_EQ(reports[0].error, kCAM_SIA_CAPTURE_TIMEOUT);
  EXPECT_EQ(lastError(camera), kCAM_SIA_CAPTURE_TIMEOUT);
  model->swallowCaptureComplete = false;
  // The other stages need the exposure and a 4080 x 3072 transfer to end
  // first, which can take over a second on a loaded machine: a time-out
  // well above that.
  ASSERT_EQ(CAM_SetTimeoutEx(camera, 1, 6000), 1);
  // In the single transfer of a pre-capture capture the report is the pre-capture one.
  ASSERT_EQ(CAM_SIA_SetPreCaptureModeEx(camera, 1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1);
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera, 1, 4080, 3072), 1);
  model->swallowSingle = true;
  reports = capture(image);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].wParam, 1u);
  EXPECT_EQ(reports[0].error, kCAM_SIA_CAPTURE_TIMEOUT);
  model->swallowSingle = false;
  // Waiting for the continue that never comes.
  reports = capture(image);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].wParam, 1u);
  EXPECT_EQ(reports[0].error, 0);
  for (int i = 0; i < 3000 && app.stills().size() < 4; ++i) std::this_thread::sleep_for(10ms);
  const auto stills = app.stills();
  ASSERT_EQ(stills.size(), 4u);
  EXPECT_EQ(stills[3].wParam, 0u);
  EXPECT_EQ(stills[3].error, kCAM_SIA_CAPTURE_TIMEOUT);
  // Each time-out left the camera idle: a stop is refused, a capture accepted.
  EXPECT_EQ(CAM_SIA_StopEx(camera, 1), 0);
  EXPECT_EQ(lastError(camera), 4);
}

}  // namespace

namespace {

// A stop and a time-out that meet: whichever ends the capture, it ends once,
// with one outcome the application can see, and nothing hangs.
TEST_F(QZ610Still, AStopMeetingTheTimeOutEndsTheCaptureOnce) {
  open();
  ASSERT_EQ(CAM_SetTimeoutEx(camera, 1, 200), 1);
  model->swallowCaptureComplete = true;
  std::vector<uint8_t> image(680 * 512 * 3, kUntouched);
  for (auto offset : {150ms, 190ms, 200ms, 210ms}) {
    const size_t before = app.stills().size();
    ASSERT_EQ(CAM_SIA_CaptureEx(camera, 0, image.data()), 1);
    std::this_thread::sleep_for(offset);
    const int stopped = CAM_SIA_StopEx(camera, 1);
    std::this_thread::sleep_for(400ms);
    const auto stills = app.stills();
    if (stopped) {
      EXPECT_EQ(stills.size(), before) << offset.count();
    } else {
      EXPECT_EQ(lastError(camera), 4);
      ASSERT_EQ(stills.size(), before + 1) << offset.count();
      EXPECT_EQ(stills.back().error, kCAM_SIA_CAPTURE_TIMEOUT);
    }
  }
}

}  // namespace
