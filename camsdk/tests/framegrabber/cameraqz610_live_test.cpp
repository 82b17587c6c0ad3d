// Live view of the QZ610: the state machine and its refusals, the frame rules
// of the transfer, and end-to-end frames over the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "framegrabber/cameraqz610.h"
#include "processing/imageprocesserqz610.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

// The QZ610 with its live members in reach of the tests.
class LiveQZ610 final : public CCameraQZ610 {
 public:
  using CCameraQZ::CopyLVImageData;
  using CCameraQZ::ExecLVReadDataComplete;
  using CCameraQZ::m_bLVFrameSkipped;
  using CCameraQZ::m_bLVSetSizeTick;
  using CCameraQZ::m_kLVBinningMode;
  using CCameraQZ::m_kLVCCDImageType;
  using CCameraQZ::m_kLVImageType;
  using CCameraQZ::m_kSIABinningMode;
  using CCameraQZ::m_lCurrentState;
  using CCameraQZ::m_lLVBytesAChannel;
  using CCameraQZ::m_lLVDestHeight;
  using CCameraQZ::m_lLVDestWidth;
  using CCameraQZ::m_lLVNop;
  using CCameraQZ::m_lLVSoftZoomX;
  using CCameraQZ::m_lLVSoftZoomY;
  using CCameraQZ::m_lLVTransCount;
  using CCameraQZ::m_lLVZoomValue;
  using CCameraQZ::m_pbyLVBuffer;
  using CCameraQZ::m_pCImageProcesser;
  using CCameraQZ::ModifyLVImageData;
  using CCameraQZ::GetHighTickCount;
  using CCameraQZ::TickOr1;
  ~LiveQZ610() override { Exit(); }
};

struct Frame {
  int id;
  int error;
  uint32_t firstWord, lastWord;
};

// The application: records every report; with `keepGoing` it hands the same
// buffer back from inside the callback.
class Viewer {
 public:
  explicit Viewer(size_t pixels) : buffer(pixels, kUntouched) {}

  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Viewer*>(user);
    auto* camera = static_cast<CCameraQZ*>(static_cast<CCameraCore*>(handle));
    Frame f{id, error, self->buffer.front(), self->buffer.back()};
    {
      std::lock_guard l(self->lock_);
      self->frames_.push_back(f);
      if (self->onFrame) self->onFrame(self->buffer);
      self->wake_.notify_all();
    }
    if (id == kCAM_1FRAMETRANSFEREX && error == 0 && self->keepGoing)
      self->continued += camera->ContinueLVMovie(0, reinterpret_cast<unsigned char*>(self->buffer.data()));
  }
  bool waitFor(size_t count, std::chrono::milliseconds limit = 20s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return frames_.size() >= count; });
  }
  std::vector<Frame> frames() {
    std::lock_guard l(lock_);
    return frames_;
  }
  unsigned char* data() { return reinterpret_cast<unsigned char*>(buffer.data()); }

  static constexpr uint32_t kUntouched = 0xCDCDCDCDu;
  std::vector<uint32_t> buffer;
  std::atomic<bool> keepGoing{false};
  std::atomic<int> continued{0};
  std::function<void(const std::vector<uint32_t>&)> onFrame;  // under the viewer's lock

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Frame> frames_;
};

int lastError(CCameraQZ& camera) { return camera.LastError(); }

class QZ610Live : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ610\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
  }
  void TearDown() override {
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  // A QZ610 over the simulated board, initialised and idle.
  std::unique_ptr<LiveQZ610> idle(Viewer& viewer) {
    auto camera = std::make_unique<LiveQZ610>();
    EXPECT_EQ(camera->InitializeCamera(0, nullptr, 0), 1);
    EXPECT_EQ(camera->RegisterCallback(&Viewer::Callback, &viewer), 1);
    EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(0)), 1);
    EXPECT_TRUE(viewer.waitFor(1));
    EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
    return camera;
  }
  static size_t liveFrames(Viewer& viewer) {
    const auto f = viewer.frames();
    return static_cast<size_t>(std::count_if(f.begin(), f.end(), [](const Frame& x) {
      return x.id == kCAM_1FRAMETRANSFEREX && x.error == 0;
    }));
  }
};

TEST_F(QZ610Live, FramesOneAtATimeUntilStopped) {
  Viewer viewer(680 * 512);
  auto camera = idle(viewer);
  ASSERT_EQ(camera->StartLVMovie(0, viewer.data()), 1);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_MOVIE);
  ASSERT_TRUE(viewer.waitFor(2));
  // Without a continue the camera keeps the buffer the application owns.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(liveFrames(viewer), 1u);
  EXPECT_EQ(camera->LVState(), ID_CAMSTT_LV_PAUSE);
  const auto first = viewer.frames().back();
  EXPECT_NE(first.firstWord, Viewer::kUntouched);
  EXPECT_NE(first.lastWord, Viewer::kUntouched);  // the whole 680 x 512 image
  int32_t w = 0, h = 0;
  ASSERT_EQ(camera->GetLVImageSize(1, &w, &h), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(680, 512));
  tagCAM_LV_MOVIE_STATE state{};
  ASSERT_EQ(camera->GetLVMovieState(1, &state), 1);
  EXPECT_EQ(state, 0);

  EXPECT_EQ(camera->ContinueLVMovie(1, viewer.data()), 0);
  EXPECT_EQ(lastError(*camera), 7);
  ASSERT_EQ(camera->ContinueLVMovie(0, viewer.data()), 1);
  EXPECT_EQ(camera->ContinueLVMovie(0, viewer.data()), 0);  // already running
  EXPECT_EQ(lastError(*camera), 4);
  ASSERT_TRUE(viewer.waitFor(3));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(liveFrames(viewer), 2u);

  // From inside the callback the application hands the buffer back.
  viewer.keepGoing = true;
  ASSERT_EQ(camera->ContinueLVMovie(0, viewer.data()), 1);
  ASSERT_TRUE(viewer.waitFor(6));
  EXPECT_EQ(camera->StopLVMovie(0), 0);
  EXPECT_EQ(lastError(*camera), 7);
  ASSERT_EQ(camera->StopLVMovie(1), 1);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->LVState(), ID_CAMSTT_LV_IDLE);
  const size_t stopped = viewer.frames().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(viewer.frames().size(), stopped);
  for (const Frame& f : viewer.frames()) EXPECT_EQ(f.error, 0);
  EXPECT_EQ(camera->GetLVMovieState(1, &state), 1);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(camera->DeleteCamera(1), 1);
}

TEST_F(QZ610Live, FullFramesComeInTwoPacketsAndBinnedFramesAreEnlarged) {
  Viewer viewer(1360 * 1024);
  auto camera = idle(viewer);
  ASSERT_EQ(camera->SetLVImageSize(1, 1360, 1024), 1);
  ASSERT_EQ(camera->StartLVMovie(0, viewer.data()), 1);
  EXPECT_EQ(camera->m_kLVImageType, ID_IMGTYP_FULL);
  ASSERT_TRUE(viewer.waitFor(2));
  std::this_thread::sleep_for(100ms);
  Frame f = viewer.frames().back();
  EXPECT_EQ(f.error, 0);
  EXPECT_NE(f.firstWord, Viewer::kUntouched);
  EXPECT_NE(f.lastWord, Viewer::kUntouched);  // the second packet filled the bottom half
  ASSERT_EQ(camera->StopLVMovie(1), 1);

  // Binning 2 at 680 x 512: 340 x 256 transfers, each pixel doubled, and
  // the still binning 0 masks 6 lines at the top and the bottom.
  Viewer binned(680 * 512);
  ASSERT_EQ(camera->RegisterCallback(&Viewer::Callback, &binned), 1);
  ASSERT_EQ(camera->SetLVImageSize(1, 680, 512), 1);
  ASSERT_EQ(camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(2)), 1);
  std::vector<uint32_t> seen;
  binned.onFrame = [&](const std::vector<uint32_t>& b) { seen = b; };
  ASSERT_EQ(camera->StartLVMovie(0, binned.data()), 1);
  EXPECT_EQ(camera->m_kLVImageType, ID_IMGTYP_HALF);
  ASSERT_TRUE(binned.waitFor(1));
  ASSERT_EQ(camera->StopLVMovie(1), 1);
  ASSERT_EQ(seen.size(), 680u * 512u);
  for (int row = 0; row < 6; ++row) EXPECT_EQ(seen[static_cast<size_t>(row) * 680 + 100], 0u) << row;
  EXPECT_EQ(seen[static_cast<size_t>(511) * 680 + 100], 0u);
  int doubled = 0, differing = 0;
  for (size_t y = 100; y < 400; y += 2)
    for (size_t x = 0; x < 680; x += 2) {
      const uint32_t p = seen[y * 680 + x];
      doubled += p == seen[y * 680 + x + 1] && p == seen[(y + 1) * 680 + x];
      differing += p != seen[y * 680 + 340];
    }
  EXPECT_EQ(doubled, 150 * 340);
  EXPECT_GT(differing, 0);  // a picture, not a flat fill
}

TEST_F(QZ610Live, RefusalsLeaveTheStateAlone) {
  Viewer viewer(680 * 512);
  auto camera = std::make_unique<LiveQZ610>();
  ASSERT_EQ(camera->InitializeCamera(0, nullptr, 0), 1);
  camera->m_lCurrentState = ID_CAMSTT_IDLE;
  EXPECT_EQ(camera->StartLVMovie(1, viewer.data()), 0);
  EXPECT_EQ(lastError(*camera), 7);
  EXPECT_EQ(camera->StartLVMovie(0, viewer.data()), 0);
  EXPECT_EQ(lastError(*camera), 18);
  ASSERT_EQ(camera->RegisterCallback(&Viewer::Callback, &viewer), 1);
  EXPECT_EQ(camera->StartLVMovie(0, nullptr), 0);
  EXPECT_EQ(lastError(*camera), 2);
  EXPECT_EQ(camera->StopLVMovie(1), 0);  // not running
  EXPECT_EQ(lastError(*camera), 4);
  EXPECT_EQ(camera->SetLVBitAPixel(1, 12), 0);
  EXPECT_EQ(lastError(*camera), 75);
  EXPECT_EQ(camera->SetLVCCDImageType(1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(2)), 0);
  EXPECT_EQ(lastError(*camera), 72);
  EXPECT_EQ(camera->SetLVImageSize(1, 1360, 1023), 0);
  EXPECT_EQ(lastError(*camera), 66);
  EXPECT_EQ(camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(3)), 0);
  EXPECT_EQ(lastError(*camera), 67);

  struct Zoom {
    int32_t x, y;
    double rate;
    int result, error;
  };
  for (const Zoom z : {Zoom{0, 0, 3.0, 0, 69}, Zoom{680, 512, 2.0, 1, 0}, Zoom{681, 0, 2.0, 0, 70},
                       Zoom{0, 513, 2.0, 0, 70}, Zoom{-1, 0, 2.0, 0, 70}}) {
    EXPECT_EQ(camera->SetLVZoom(1, z.x, z.y, z.rate), z.result) << z.x << " " << z.rate;
    if (!z.result) {
      EXPECT_EQ(lastError(*camera), z.error);
    }
  }
  ASSERT_EQ(camera->SetLVZoom(1, 1020, 768, 4.0), 1);
  EXPECT_EQ(camera->m_lLVSoftZoomX, 340);
  EXPECT_EQ(camera->m_lLVSoftZoomY, 256);
  int32_t x = 0, y = 0;
  double rate = 0;
  ASSERT_EQ(camera->GetLVZoom(1, &x, &y, &rate), 1);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(680, 512));
  EXPECT_EQ(rate, 4.0);
  // Binning is refused under a zoom; a rate of 1 keeps the soft offsets.
  EXPECT_EQ(camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 0);
  EXPECT_EQ(lastError(*camera), 68);
  ASSERT_EQ(camera->SetLVZoom(1, 500, 500, 1.0), 1);
  EXPECT_EQ(camera->m_lLVSoftZoomX, 340);
  ASSERT_EQ(camera->GetLVZoom(1, &x, &y, &rate), 1);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
  EXPECT_EQ(rate, 1.0);
}

TEST_F(QZ610Live, ATimeOutShorterThanAFrameEndsLiveViewOnce) {
  Viewer viewer(680 * 512);
  auto camera = idle(viewer);
  ASSERT_EQ(camera->SetTimeout(1, 1), 1);
  ASSERT_EQ(camera->StartLVMovie(0, viewer.data()), 1);
  ASSERT_TRUE(viewer.waitFor(2));
  std::this_thread::sleep_for(300ms);
  const auto frames = viewer.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].id, kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(frames[1].error, 74);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->LVState(), ID_CAMSTT_LV_IDLE);
  // Live view starts again; without a time-out it never times out.
  ASSERT_EQ(camera->SetTimeout(1, 0), 1);
  ASSERT_EQ(camera->StartLVMovie(0, viewer.data()), 1);
  ASSERT_TRUE(viewer.waitFor(3));
  EXPECT_EQ(viewer.frames()[2].error, 0);
  ASSERT_EQ(camera->StopLVMovie(1), 1);
}

TEST_F(QZ610Live, SettingChangesDuringLiveViewRestartIt) {
  Viewer viewer(1360 * 1024);
  auto camera = idle(viewer);
  viewer.keepGoing = true;
  ASSERT_EQ(camera->SetTimeout(1, 2000), 1);
  ASSERT_EQ(camera->StartLVMovie(0, viewer.data()), 1);
  struct Size {
    int32_t w, h;
  };
  // Each change pauses live view, whatever frame is on its way, and restarts it.
  for (int round = 0; round < 3; ++round)
    for (const Size s : {Size{1360, 1024}, Size{680, 512}}) {
      ASSERT_EQ(camera->SetLVImageSize(1, s.w, s.h), 1);
      std::this_thread::sleep_for(30ms);
    }
  ASSERT_EQ(camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(2)), 1);
  const size_t before = viewer.frames().size();
  ASSERT_TRUE(viewer.waitFor(before + 3));
  ASSERT_EQ(camera->StopLVMovie(1), 1);
  for (const Frame& f : viewer.frames()) EXPECT_EQ(f.error, 0);
  EXPECT_EQ(camera->DeleteCamera(1), 1);
}

// ---- frame rules, without a board ---------------------------------------------------------

TEST(QZ610LiveRules, TransfersWithinTwoMillisecondsOfAStartArePassedOver) {
  LiveQZ610 camera;
  Viewer viewer(4);
  ASSERT_EQ(camera.RegisterCallback(&Viewer::Callback, &viewer), 1);
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  ASSERT_EQ(camera.StartLVMovie(0, viewer.data()), 1);
  EXPECT_NE(camera.m_bLVSetSizeTick, 0);  // the start notes its time
  // A loaded machine may take more than 2 ms from here to the transfer: the
  // start's time is taken again before each try, and a try that took longer
  // than 1 ms is not judged.
  bool judged = false;
  for (int attempt = 0; attempt < 100 && !judged; ++attempt) {
    camera.m_lLVNop = 0;
    camera.m_bLVFrameSkipped = 0;
    const double before = LiveQZ610::GetHighTickCount();
    camera.m_bLVSetSizeTick = LiveQZ610::TickOr1();
    EXPECT_EQ(camera.ExecLVReadDataComplete(0, 0, nullptr, nullptr, nullptr), MAL_OK);
    if (static_cast<int64_t>(LiveQZ610::GetHighTickCount()) - static_cast<int64_t>(before) > 1) continue;
    judged = true;
    EXPECT_EQ(camera.m_lLVNop, 1);  // this transfer and the next
    EXPECT_EQ(camera.m_bLVFrameSkipped, 1);
    EXPECT_EQ(camera.m_bLVSetSizeTick, 0);
  }
  ASSERT_TRUE(judged) << "no try came within 1 ms";
  camera.ExecLVReadDataComplete(0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(camera.m_lLVNop, 0);
  EXPECT_EQ(camera.m_lLVTransCount, 0);  // neither was counted as a packet
  // An old tick is dropped, and the transfer counts.
  camera.m_bLVSetSizeTick = 1;
  camera.ExecLVReadDataComplete(0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(camera.m_bLVSetSizeTick, 0);
  EXPECT_EQ(camera.m_lLVNop, 0);
  EXPECT_EQ(camera.LVState(), ID_CAMSTT_LV_MOVIE);
}

TEST(QZ610LiveRules, LackedHalvesOfTwoPacketFrames) {
  struct Case {
    long lacked, count;
    int error;
  };
  for (const Case k : {Case{1, 2, 10002}, Case{1, 1, 10003}, Case{-3, 2, 10002}, Case{4, 2, 10003}, Case{4, 1, 10002},
                       Case{0, 2, 0}}) {
    long count = k.count;
    EXPECT_EQ(CCameraQZ::CorrectLVMovieProcessFor2DividedDataInLacked(k.lacked, &count), k.error)
        << k.lacked << " " << k.count;
  }
}

TEST(QZ610LiveRules, MasksTopAndBottomOnlyForPlainUnzoomedFrames) {
  struct Case {
    int live, still, zoom, ccd;
    long height, lines;
  };
  for (const Case k : {Case{2, 0, 0, 0, 1024, 12}, Case{0, 0, 0, 0, 1024, 0}, Case{0, 1, 0, 0, 512, 1},
                       Case{3, 0, 0, 0, 512, 16}, Case{2, 0, 1, 0, 1024, 0}, Case{2, 0, 0, 1, 1024, 0}}) {
    LiveQZ610 camera;
    std::vector<uint32_t> image(static_cast<size_t>(8) * k.height, 0xFFFFFFFFu);
    camera.m_pbyLVBuffer = reinterpret_cast<unsigned char*>(image.data());
    camera.m_lLVDestWidth = 8;
    camera.m_lLVDestHeight = k.height;
    camera.m_kLVBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(k.live);
    camera.m_kSIABinningMode = k.still;
    camera.m_lLVZoomValue = static_cast<tagCAM_LV_ZOOM_RATE_VALUE>(k.zoom);
    camera.m_kLVCCDImageType = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(k.ccd);
    ASSERT_EQ(camera.ModifyLVImageData(), 1);
    const auto zeros = std::count(image.begin(), image.end(), 0u);
    EXPECT_EQ(zeros, 2 * 8 * k.lines) << k.live << " " << k.still << " " << k.zoom << " " << k.ccd;
    if (k.lines) {
      EXPECT_EQ(image[static_cast<size_t>(k.lines - 1) * 8], 0u);
      EXPECT_NE(image[static_cast<size_t>(k.lines) * 8], 0u);
    }
  }
}

TEST(QZ610LiveRules, PacketsLandInTheirBandAndNeverOutsideTheDestination) {
  LiveQZ610 camera;
  void* parts[kPartCount] = {};
  CImageProcesserQZ610 processer(parts);
  camera.m_pCImageProcesser = &processer;
  camera.m_kLVImageType = ID_IMGTYP_FULL;  // 1360 x 512, two packets
  std::vector<uint32_t> packet(1360 * 512);
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint32_t>(i);
  std::vector<uint32_t> image(1360 * 1024, 0);
  camera.m_pbyLVBuffer = reinterpret_cast<unsigned char*>(image.data());
  camera.m_lLVDestWidth = 1360;
  camera.m_lLVDestHeight = 1024;
  // Orientation 3: the packets are placed as they come, then the whole image turns.
  ASSERT_EQ(processer.SetOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(3), 0), 1);
  camera.m_lLVTransCount = 1;
  ASSERT_EQ(camera.CopyLVImageData(packet.data()), 1);
  EXPECT_EQ(image[0], 0u);
  EXPECT_EQ(image[512 * 1360], 0u);  // the second band is still empty
  camera.m_lLVTransCount = 2;
  std::vector<uint32_t> second(packet);
  for (auto& p : second) p += 1u << 24;
  ASSERT_EQ(camera.CopyLVImageData(second.data()), 1);
  EXPECT_EQ(image.back(), 0u);               // the first packet's first pixel, rotated
  EXPECT_EQ(image.front(), second.back());  // the second packet's last pixel
  // A count outside the frame, or a band below the destination, is refused.
  std::fill(image.begin(), image.end(), 7u);
  for (long count : {0L, 3L}) {
    camera.m_lLVTransCount = count;
    EXPECT_EQ(camera.CopyLVImageData(packet.data()), 0);
  }
  camera.m_lLVDestHeight = 600;
  camera.m_lLVTransCount = 2;
  EXPECT_EQ(camera.CopyLVImageData(packet.data()), 0);
  EXPECT_EQ(std::count(image.begin(), image.end(), 7u), static_cast<long>(image.size()));
  camera.m_pCImageProcesser = nullptr;
}

}  // namespace
