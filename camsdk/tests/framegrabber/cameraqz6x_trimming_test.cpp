// The trimmed still copy of the QZ610, QZ620 and QZ630, each through its own
// copy over the simulated board and the exported calls: every block of a
// 4080 x 3072 still and of a pre-capture shift image lands where the cut
// region puts it, also when the region misses most blocks (their copies give
// 0, and the still completes all the same). Each block's pixels are painted
// with their place in the captured image before the model copies them, so
// every application pixel tells where it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz610.h"
#include "framegrabber/cameraqz620.h"
#include "framegrabber/cameraqz630.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

// The place (x, y) of a captured-image pixel, as the BGR bytes of the block
// pixel: x and y modulo 4096, which no block misplacement can hide.
uint32_t placeWord(long x, long y) {
  return static_cast<uint32_t>((x & 0xFF) | (y & 0xFF) << 8 | (((x >> 8) & 0xF) | ((y >> 8) & 0xF) << 4) << 16);
}

// Blocks painted, and blocks whose copy the model answered with 0.
struct Tally {
  std::atomic<int> painted{0}, refused{0};
};

// Paints each block of a shift still before the model's own copy takes it.
// Blocks fill the captured image top to bottom in bands `bandHeight` high,
// band after band.
template <class Model>
class Painted final : public Model, public Tally {
 public:
  Painted(long headerBytes, long bandHeight) : headerBytes_(headerBytes), bandHeight_(bandHeight) {}
  ~Painted() override { this->Exit(); }

  int CopySIAImageData(tagE_IMAGETYPE type) override {
    if ((type == ID_IMGTYP_SHIFT_HALF || type == ID_IMGTYP_SHIFT_NORMAL) && this->m_kSIACCDImageType == 0) {
      const long w = this->GetSIATransSizeXPixel(type), h = this->GetSIATransSizeYPixel(type);
      const long k = this->m_lSIAShiftIndex - 1;
      const long left = h * k / bandHeight_ * w, top = h * k % bandHeight_;
      uint8_t* pixels = this->m_pvDMATransBuf.get() + headerBytes_;
      for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
          const uint32_t word = placeWord(left + x, top + y);
          std::memcpy(pixels + (y * w + x) * 4, &word, 4);
        }
      painted.fetch_add(1);
    }
    const int copied = Model::CopySIAImageData(type);
    if (!copied) refused.fetch_add(1);
    return copied;
  }

 private:
  const long headerBytes_, bandHeight_;
};

struct Report {
  int id;
  uint64_t wParam;
  int error;
};

// The application: keeps the still reports; may continue a pre-capture capture
// from inside the callback.
class App {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<App*>(user);
    if (id == kCAM_SIA_CAPTUREEX && wParam == kCAM_SIA_PRECAPTURE && self->continueInto)
      self->continued = CAM_SIA_ContinueCaptureEx(static_cast<CAM_HANDLE>(handle), 0, self->continueInto);
    std::lock_guard l(self->lock_);
    self->reports_.push_back(Report{id, wParam, error});
    self->wake_.notify_all();
  }
  // The count-th still report, waiting for it.
  bool waitForStills(size_t count, std::chrono::seconds limit = 60s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return stillsLocked().size() >= count; });
  }
  std::vector<Report> stills() {
    std::lock_guard l(lock_);
    return stillsLocked();
  }
  bool initialised(std::chrono::seconds limit = 30s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] {
      return std::any_of(reports_.begin(), reports_.end(), [](const Report& r) { return r.id == kCAM_INITCAMERAEX; });
    });
  }
  uint8_t* continueInto = nullptr;  // set before the capture starts
  std::atomic<int> continued{-1};

 private:
  std::vector<Report> stillsLocked() const {
    std::vector<Report> out;
    for (const Report& r : reports_)
      if (r.id == kCAM_SIA_CAPTUREEX) out.push_back(r);
    return out;
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> reports_;
};

// Where the application image should have come from: pixel (X, Y) of a
// width x height image (BGR, rows padded to whole words) is pixel
// (X + left, Y + top) of the captured image. Describes the first misplaced
// pixels; empty when all are in place.
std::string misplaced(const std::vector<uint8_t>& image, long width, long height, long left, long top) {
  const size_t pitch = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  std::ostringstream out;
  long wrong = 0;
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x) {
      const uint8_t* p = image.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 3;
      const uint32_t got = p[0] | p[1] << 8 | p[2] << 16;
      const uint32_t want = placeWord(x + left, y + top);
      if (got == want) continue;
      if (++wrong <= 3) {
        const long gx = p[0] | (p[2] & 0xF) << 8, gy = p[1] | (p[2] >> 4) << 8;
        out << "(" << x << ", " << y << ") holds (" << gx << ", " << gy << ") not (" << (x + left) % 4096 << ", "
            << (y + top) % 4096 << "); ";
      }
    }
  if (wrong) out << wrong << " pixels misplaced";
  return out.str();
}

struct Case {
  const char* name;
  const char* head;
  // The painted model: header bytes before the pixels, band height of the blocks.
  std::function<std::unique_ptr<CCameraCore>(CCameraCore** made, Tally** tally)> make;
  // The trimming region set by the application (none: the model cuts its own).
  bool setRegion;
  tagCAM_RECTANGLE_EX region;
  // Where the application image lies in the captured image, and its size.
  long left, top, width, height;
};

template <class Model>
std::function<std::unique_ptr<CCameraCore>(CCameraCore**, Tally**)> painted(long headerBytes, long bandHeight) {
  return [=](CCameraCore** made, Tally** tally) -> std::unique_ptr<CCameraCore> {
    auto model = std::make_unique<Painted<Model>>(headerBytes, bandHeight);
    *made = model.get();
    *tally = model.get();
    return model;
  };
}

// The QZ610 and QZ620 cut the region the application sets in the 1360 x 1024
// live image (a live pixel is 3 x 3 still pixels) out of the 4080 x 3072
// image (blocks of 1360 x 768, four to a band); the QZ630 cuts 4080 x 3072
// out of the middle of its 4140 x 3096 image (blocks of 1380 x 774) by itself.
// The corner region touches only the first two blocks of the first band: the
// blocks it misses copy nothing, and the still still completes.
const tagCAM_RECTANGLE_EX kRegion{40, 20, 1319, 999};
const tagCAM_RECTANGLE_EX kCorner{100, 50, 399, 299};

std::vector<Case> cases() {
  return {
      Case{"QZ610", "QZ610", painted<CCameraQZ610>(0, 3072), true, kRegion, 120, 60, 3840, 2940},
      Case{"QZ620", "QZ620", painted<CCameraQZ620>(0, 3072), true, kRegion, 120, 60, 3840, 2940},
      Case{"QZ630", "QZ630", painted<CCameraQZ630>(4096, 3096), false, {}, 30, 12, 4080, 3072},
      Case{"QZ610Corner", "QZ610", painted<CCameraQZ610>(0, 3072), true, kCorner, 300, 150, 900, 750},
      Case{"QZ620Corner", "QZ620", painted<CCameraQZ620>(0, 3072), true, kCorner, 300, 150, 900, 750},
      // The QZ630's region lies in its larger image at the origin of the 4080 x 3072 cut.
      Case{"QZ630Corner", "QZ630", painted<CCameraQZ630>(4096, 3096), true, kCorner, 330, 162, 900, 750},
  };
}

class TrimmedStill : public SdkTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    c = cases().at(GetParam());
    settings(std::string("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:") + c.head +
             "\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    // The factory makes every head of this lineage under the QZ630's name.
    setCameraConstructor(CameraClass::QZ630, [this](uint32_t) { return c.make(&model, &tally); });
    camera = CAM_CreateCameraEx("QZ630:1", 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &App::Callback, &app), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1);
    ASSERT_TRUE(app.initialised());
    ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera, 1, 4080, 3072), 1) << lastError();
    if (c.setRegion) {
      ASSERT_EQ(CAM_LV_SetImageSizeEx(camera, 1, 1360, 1024), 1) << lastError();
      ASSERT_EQ(CAM_SIA_SetTrimmingRegionEx(camera, 1, &c.region), 1) << lastError();
    }
  }
  void TearDown() override {
    if (camera) CAM_DeleteCameraEx(camera, 1);
    setCameraConstructor(CameraClass::QZ630, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  int lastError() {
    tagCAM_ERROR error{};
    CAM_GetLastErrorEx(camera, 1, &error);
    return error;
  }
  // The corner region misses most blocks; the others cover every block.
  void expectMissedBlocksOnlyForTheCorner() const {
    EXPECT_GT(tally->painted.load(), 0);
    if (c.width < 1000)
      EXPECT_GT(tally->refused.load(), 0) << "the region missed no block: the case shows nothing";
    else
      EXPECT_EQ(tally->refused.load(), 0);
  }
  std::vector<uint8_t> image() const {
    return std::vector<uint8_t>((static_cast<size_t>(c.width) * 3 + 3) / 4 * 4 * static_cast<size_t>(c.height), 0xCD);
  }
  Case c;
  CCameraCore* model = nullptr;
  Tally* tally = nullptr;
  CAM_HANDLE camera = nullptr;
  App app;
};

TEST_P(TrimmedStill, EveryBlockOfTheStillLandsInItsPlace) {
  auto still = image();
  ASSERT_EQ(CAM_SIA_CaptureEx(camera, 0, still.data()), 1) << lastError();
  ASSERT_TRUE(app.waitForStills(1));
  const auto reports = app.stills();
  EXPECT_EQ(reports[0].wParam, 0u);
  ASSERT_EQ(reports[0].error, 0) << c.head;
  EXPECT_EQ(misplaced(still, c.width, c.height, c.left, c.top), "") << c.head;
  expectMissedBlocksOnlyForTheCorner();
}

TEST_P(TrimmedStill, ThePreCaptureShiftImageLandsInItsPlace) {
  ASSERT_EQ(CAM_SIA_SetPreCaptureModeEx(camera, 1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1) << lastError();
  int32_t w = 0, h = 0, dw = 0, dh = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera, 1, &w, &h, &dw, &dh), 1);
  std::vector<uint8_t> pre((static_cast<size_t>(dw) * 3 + 3) / 4 * 4 * static_cast<size_t>(dh), 0xCD);
  auto shift = image();
  app.continueInto = shift.data();
  ASSERT_EQ(CAM_SIA_CaptureEx(camera, 0, pre.data()), 1) << lastError();
  ASSERT_TRUE(app.waitForStills(2));
  const auto reports = app.stills();
  EXPECT_EQ(reports[0].wParam, static_cast<uint64_t>(kCAM_SIA_PRECAPTURE));
  EXPECT_EQ(reports[0].error, 0);
  EXPECT_EQ(app.continued.load(), 1);
  EXPECT_EQ(reports[1].wParam, 0u);
  ASSERT_EQ(reports[1].error, 0) << c.head;
  EXPECT_EQ(misplaced(shift, c.width, c.height, c.left, c.top), "") << c.head;
  expectMissedBlocksOnlyForTheCorner();
}

INSTANTIATE_TEST_SUITE_P(Heads, TrimmedStill, ::testing::Range(size_t{0}, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(cases().at(info.param).name);
                         });

}  // namespace
