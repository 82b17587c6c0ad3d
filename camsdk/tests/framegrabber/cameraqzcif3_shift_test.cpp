// Pixel-shift stills of the QZ640 against a scripted CIF3 head (the
// simulated board refuses the shift step): the groups and their shift steps,
// the development of the series, raw shift frames placed one after the
// other, accumulation of series and a stop during the series' development.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cif3still.h"
#include "entry/cameraregistry.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using cif3test::StillApp;
using cif3test::TestQZ640;

namespace {

// Raw shift frames of 340 x 256 16-bit samples (170 words a line).
constexpr long kWords = 170, kLines = 256;
constexpr long kPixelBytes = kWords * kLines * 4;
constexpr long kPacket = kPixelBytes + 4096 + 8192;

// The head: answers each shift group's start (instruction 60) with its
// frames, one capture-complete notification and one transfer each, and waits
// for the end-of-frame instruction (21) before the next. Everything else is
// the simulated board's.
class ScriptedHead final : public CCameraBoardQZSimulator {
 public:
  ScriptedHead() : worker_([this] { Run(); }) {}
  ~ScriptedHead() override { Stop(); }

  tagMALRESULT Exit() override {
    Stop();
    return CCameraBoardQZSimulator::Exit();
  }
  tagMALRESULT InstructCamera(tagE_INSID id) override {
    if (id != 60 && id != 21 && id != 61 && id != 17) return CCameraBoardQZSimulator::InstructCamera(id);
    std::function<void()> hook;
    {
      std::lock_guard l(lock_);
      instructions_.push_back(id);
      if (id == 60) {
        ++groups_;
        hook = onGroup;
      }
      if (id == 21) acked_ = true;
      if (id == 61 || id == 17) aborted_ = true;
    }
    if (hook) hook();
    wake_.notify_all();
    return MAL_OK;
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    if (id != 93) return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
    std::lock_guard l(lock_);
    steps_.push_back(data[0]);
    return MAL_OK;
  }
  tagMALRESULT PrepareToScan(tagMAL_MESSAGE, unsigned long packet, long, long, long, long, int) override {
    packet_ = packet;
    return MAL_OK;
  }
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) override {
    std::lock_guard l(lock_);
    buffer_ = static_cast<uint8_t*>(buffer);
    bufferBytes_ = size;
    if (data) *data = buffer;
    return MAL_OK;
  }
  tagMALRESULT StartScan(tagMAL_STARTSTOPMODES) override {
    {
      std::lock_guard l(lock_);
      armed_ = true;
    }
    wake_.notify_all();
    return MAL_OK;
  }
  tagMALRESULT StopScan(tagMAL_STARTSTOPMODES) override {
    std::lock_guard l(lock_);
    armed_ = false;
    return MAL_OK;
  }

  // The pixels of frame n (from 0): every sample n * 16 + (i % 16).
  static uint16_t Sample(long n, size_t i) { return static_cast<uint16_t>(n * 16 + i % 16); }

  size_t Count(int id) {
    std::lock_guard l(lock_);
    return static_cast<size_t>(std::count(instructions_.begin(), instructions_.end(), id));
  }
  std::vector<uint16_t> Steps() {
    std::lock_guard l(lock_);
    return steps_;
  }
  long FramesSent() const { return sent_.load(); }
  // Frames each group start delivers.
  std::atomic<long> framesPerGroup{9};
  // Runs on the caller's thread at each group start; and before each frame's
  // transfer is reported, on the head's, with the frame's number from 1.
  std::function<void()> onGroup;
  std::function<void(long)> beforeDelivery;

 private:
  void Stop() {
    {
      std::lock_guard l(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  }
  bool WaitFor(std::unique_lock<std::mutex>& l, const std::function<bool()>& ready) {
    return wake_.wait_for(l, 20s, [&] { return quit_ || aborted_ || ready(); }) && !quit_ && !aborted_;
  }
  void Run() {
    std::unique_lock l(lock_);
    while (!quit_) {
      wake_.wait(l, [&] { return quit_ || groups_ > served_; });
      if (quit_) break;
      ++served_;
      aborted_ = false;
      for (long i = 0; i < framesPerGroup.load() && !quit_ && !aborted_; ++i) {
        armed_ = false;
        l.unlock();
        CallbackFunc(CAM_SIA_CAPTURE_COMPLETE_SINGLE, 0, 0, nullptr, this);
        l.lock();
        if (!WaitFor(l, [&] { return armed_; })) break;
        const long n = sent_.load();
        if (buffer_ && packet_ == static_cast<unsigned long>(kPacket) && bufferBytes_ >= packet_) Write(n);
        armed_ = false;
        acked_ = false;
        ++sent_;
        l.unlock();
        if (beforeDelivery) beforeDelivery(n + 1);
        CallbackFunc(MM_READDATA_COMPLETE, 0, 0, nullptr, this);
        l.lock();
        if (!WaitFor(l, [&] { return acked_; })) break;
      }
    }
  }
  void Write(long n) {
    uint8_t* f = buffer_;
    std::memset(f, 0, 4096);
    std::memcpy(f, "DAEH", 4);
    const uint16_t header = 4096, footer = 8192;
    std::memcpy(f + 4, &header, 2);
    const uint32_t counter = static_cast<uint32_t>(n % 9 + 1);
    std::memcpy(f + 20, &counter, 4);
    auto* samples = reinterpret_cast<uint16_t*>(f + 4096);
    for (size_t i = 0; i < static_cast<size_t>(kPixelBytes / 2); ++i) samples[i] = Sample(n, i);
    uint8_t* foot = f + 4096 + kPixelBytes;
    std::memset(foot, 0, 8192);
    std::memcpy(foot, "TOOF", 4);
    std::memcpy(foot + 4, &footer, 2);
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<int> instructions_;
  std::vector<uint16_t> steps_;
  uint8_t* buffer_ = nullptr;
  unsigned long bufferBytes_ = 0;
  std::atomic<unsigned long> packet_{0};
  bool armed_ = false, acked_ = false, aborted_ = false, quit_ = false;
  long groups_ = 0, served_ = 0;
  std::atomic<long> sent_{0};
  std::thread worker_;
};

// A QZ640 whose raw shift frames are small, and whose raw shift output holds
// `rawFrames` of them.
class SmallShiftQZ640 final : public TestQZ640 {
 public:
  using TestQZ640::TestQZ640;
  void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override {
    if (type != 31) return TestQZ640::GetSIATransData(type, width, lines, packet, count);
    *width = kWords;
    *lines = kLines;
    *packet = kPacket;
    *count = 1;
  }
  int DetermineSIADestinationSizeForCopy(long* width, long* height) override {
    if (m_kSIACCDImageType != 8) return TestQZ640::DetermineSIADestinationSizeForCopy(width, height);
    *width = kWords * 2;
    *height = kLines * rawFrames;
    return 1;
  }
  long rawFrames = 4;
};

class QZ640Shift : public cif3test::StillFixture<SmallShiftQZ640, ScriptedHead> {
 protected:
  ScriptedHead& head() { return board(); }
};

TEST_F(QZ640Shift, ModeThreeStartsFourGroupsWithRisingStepsAndDevelopsOnce) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 2400, 1800, static_cast<tagCAM_SIA_SHIFT_MODE>(3)), 1) << error(h);
  std::vector<uint8_t> image(2400 * 1800 * 3 + 4096, 0xCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1, 120s));
  const auto reports = app_.stills();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, kCAM_SIA_NORMALCAPTURE);
  EXPECT_EQ(reports[0].error, 0);
  EXPECT_EQ(head().FramesSent(), 36);
  EXPECT_EQ(head().Count(60), 4u);
  EXPECT_EQ(head().Steps(), (std::vector<uint16_t>{2, 3, 4, 5}));
  EXPECT_EQ(head().Count(21), 36u);
  EXPECT_EQ(head().Count(61), 1u);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_GT(std::count_if(image.begin(), image.end() - 4096, [](uint8_t v) { return v != 0xCD; }), 1000);
  EXPECT_TRUE(std::all_of(image.end() - 4096, image.end(), [](uint8_t v) { return v == 0xCD; }));
  int32_t percent = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(h, 1, &percent, nullptr, nullptr), 1);
  EXPECT_EQ(percent, 100);
}

TEST_F(QZ640Shift, RawShiftFramesAreCopiedOneAfterTheOtherAndNotDeveloped) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1) << error(h);
  model(h)->SetRawCCDImageType(8);
  head().framesPerGroup = 4;
  int32_t w = 0, hh = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(h, 1, &w, &hh, nullptr, nullptr), 1);
  ASSERT_EQ(w, kWords * 2);
  ASSERT_EQ(hh, kLines * 4);
  std::vector<uint16_t> image(static_cast<size_t>(kPixelBytes / 2) * 4 + 2048, 0xCDCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1));
  EXPECT_EQ(app_.stills().back().error, 0);
  EXPECT_EQ(head().Steps(), std::vector<uint16_t>{1});
  for (long n = 0; n < 4; ++n) {
    const size_t base = static_cast<size_t>(n) * (kPixelBytes / 2);
    bool same = true;
    for (size_t i = 0; i < static_cast<size_t>(kPixelBytes / 2) && same; ++i)
      same = image[base + i] == ScriptedHead::Sample(n, i);
    EXPECT_TRUE(same) << "frame " << n;
  }
  EXPECT_TRUE(std::all_of(image.end() - 2048, image.end(), [](uint16_t v) { return v == 0xCDCD; }));
}

TEST_F(QZ640Shift, ARawShiftFramePastTheImageFailsTheCapture) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1) << error(h);
  model(h)->SetRawCCDImageType(8);
  model(h)->rawFrames = 3;  // room for three of the four frames
  head().framesPerGroup = 4;
  std::vector<uint16_t> image(static_cast<size_t>(kPixelBytes / 2) * 3 + 2048, 0xCDCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1));
  EXPECT_EQ(app_.stills().back().kind, kCAM_SIA_NORMALCAPTURE);
  EXPECT_EQ(app_.stills().back().error, kCAM_SIA_CAPTURE_ERROR);
  EXPECT_TRUE(std::all_of(image.end() - 2048, image.end(), [](uint16_t v) { return v == 0xCDCD; }));
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(head().Count(61), 1u);  // the abort stops the head
}

TEST_F(QZ640Shift, AccumulatedSeriesCorrectTheExpectedTimeAfterTheFirst) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(h, 1, 4), 1) << error(h);
  head().framesPerGroup = 4;
  std::mutex m;
  std::vector<std::pair<long, std::chrono::steady_clock::duration>> seen;  // expected time at each series start
  const auto started = std::chrono::steady_clock::now();
  auto* camera = model(h);
  head().onGroup = [&] {
    std::lock_guard l(m);
    seen.emplace_back(camera->ExpectedCaptureTime(), std::chrono::steady_clock::now() - started);
  };
  std::vector<uint8_t> image(1600 * 1200 * 3 + 4096, 0xCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1, 60s));
  EXPECT_EQ(app_.stills().back().error, 0);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 1u);
  EXPECT_EQ(head().Count(60), 4u);
  std::lock_guard l(m);
  ASSERT_EQ(seen.size(), 4u);
  // Set before the second series starts: the first series' time, four times over.
  const long expected = seen[1].first;
  const auto upTo = std::chrono::duration_cast<std::chrono::milliseconds>(seen[1].second).count();
  EXPECT_EQ(expected % 4, 0);
  EXPECT_GE(expected, 0);
  EXPECT_LE(expected, 4 * upTo + 4);
}

TEST_F(QZ640Shift, AStopDuringTheSeriesDevelopmentSendsNoReport) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 2400, 1800, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 1) << error(h);
  std::atomic<int> stopped{-1};
  std::thread stopper;
  head().beforeDelivery = [&](long n) {
    // The application stops as the last frame comes in: before it, or while the series develops.
    if (n == 9) stopper = std::thread([&] { stopped = CAM_SIA_StopEx(h, 1); });
  };
  std::vector<uint8_t> image(2400 * 1800 * 3 + 4096, 0xCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (stopped == -1 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
  if (stopper.joinable()) stopper.join();
  EXPECT_EQ(stopped.load(), 1) << error(h);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 0u);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_GE(head().Count(61), 1u);
}

}  // namespace
