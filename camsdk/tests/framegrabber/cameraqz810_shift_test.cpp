// Pixel-shift stills of the QZ810's colour sensor against a scripted CIF3
// head, through the exported CAM_* functions: a nine-frame series developed
// at one and two bytes a channel and oriented while it is resized, its
// development progress with bleach correction, the combined raw image of a
// series, and a four-frame series that cannot be combined.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "cif3shifthead.h"
#include "cif3still.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz810.h"
#include "processing/rawprocmgr.h"
#include "qelfolva/qelfolva.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using cif3test::StillApp;

namespace {

// The QZ810's shift frames: 717 units of two 16-bit samples by 1050 lines.
using Head = cif3test::ScriptedHead<717, 1050>;

class ShiftQZ810 final : public CCameraQZ810 {
 public:
  using CCameraQZ810::CCameraQZ810;
  ~ShiftQZ810() override { Exit(); }
  int CreateCameraBoard(int32_t device) override {
    // The simulator plays the head the settings name; the scripted head plays its shift groups.
    char name[256] = {};
    ReadIniVirtualCameraHeadName(device, name, sizeof name);
    WriteIniVirtualCameraBoard(name);
    m_pCCameraDriver = new Head;
    return 1;
  }
  Head& head() const { return *static_cast<Head*>(m_pCCameraDriver); }
  using CCameraQZCIF3::m_pRawProcMgr;
};

class QZ810Shift : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ810\n[Simulator]\nNoise=0\nBoard=QZ810\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    setCameraConstructor(CameraClass::QZ810, [](uint32_t size) {
      return std::unique_ptr<CCameraCore>(size ? new ShiftQZ810(size) : new ShiftQZ810());
    });
    qelfolva::testing::ClearCalls();
  }
  void TearDown() override {
    if (h_) {
      EXPECT_EQ(CAM_DeleteCameraEx(h_, 1), 1);
    }
    SdkTest::TearDown();
    setCameraConstructor(CameraClass::QZ810, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
  }
  // The QZ810 created, initialised with its defaults and idle, its colour sensor active.
  void open() {
    h_ = CAM_CreateCameraEx("QZ810:1", 1);
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(h_, &StillApp::Callback, &app_), 1);
    ASSERT_EQ(CAM_InitCameraEx(h_, 0, reinterpret_cast<void*>(1)), 1) << error();
    ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX, 1));
  }
  void stillMode(int32_t width, int32_t height, int mode, int bytes) {
    ASSERT_EQ(CAM_SIA_SetBinningModeEx(h_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(0)), 1) << error();
    ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(h_, 1, bytes), 1) << error();
    ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h_, 1, width, height, static_cast<tagCAM_SIA_SHIFT_MODE>(mode)), 1)
        << error();
  }
  // Starts a still and waits for its report; the reports so far.
  std::vector<cif3test::StillReport> capture(std::vector<uint8_t>& image) {
    const size_t before = app_.count(kCAM_SIA_CAPTUREEX);
    EXPECT_EQ(CAM_SIA_CaptureEx(h_, 0, image.data()), 1) << error();
    EXPECT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, before + 1, 120s));
    return app_.stills();
  }
  std::string error() const {
    tagCAM_ERROR last{}, detail{};
    CAM_EST_GetDetailErrorEx(h_, 1, &last, &detail);
    return std::to_string(last) + "/" + std::to_string(detail);
  }
  ShiftQZ810& camera() const { return *dynamic_cast<ShiftQZ810*>(static_cast<CCameraCore*>(h_)); }
  Head& head() const { return camera().head(); }

  // Every row of a still of `rowBytes` written, and the `tail` bytes after it not.
  static void expectWritten(const std::vector<uint8_t>& image, size_t rowBytes, size_t rows, size_t tail) {
    ASSERT_EQ(image.size(), rowBytes * rows + tail);
    size_t untouched = 0;
    for (size_t r = 0; r < rows; ++r) {
      const auto* p = image.data() + r * rowBytes;
      untouched += std::all_of(p, p + rowBytes, [](uint8_t b) { return b == 0xCD; }) ? 1 : 0;
    }
    EXPECT_EQ(untouched, 0u);
    EXPECT_TRUE(std::all_of(image.end() - static_cast<std::ptrdiff_t>(tail), image.end(),
                            [](uint8_t b) { return b == 0xCD; }));
  }

  // Takes the application's and the head's hooks back before what they use goes.
  struct Hooks {
    QZ810Shift* test;
    ~Hooks() {
      test->app_.onStill({});
      if (test->h_) test->head().beforeDelivery = nullptr;
    }
  };

  // Mean sample of columns [from, to) of a W x H still of `bytes` a channel.
  static double meanOf(const std::vector<uint8_t>& image, int bytes, size_t W, size_t H, size_t from, size_t to) {
    double sum = 0;
    for (size_t y = 0; y < H; ++y)
      for (size_t x = from; x < to; ++x)
        for (size_t c = 0; c < 3; ++c) {
          const size_t at = (y * W + x) * 3 + c;
          if (bytes == 1) {
            sum += image[at];
          } else {
            uint16_t v = 0;
            std::memcpy(&v, image.data() + at * 2, 2);
            sum += v;
          }
        }
    return sum / static_cast<double>(H * (to - from) * 3);
  }

  CAM_HANDLE h_ = nullptr;
  StillApp app_;
};

constexpr size_t kTail = 4096;

TEST_F(QZ810Shift, ModeOneDevelopsOnceAndTheMirrorIsAppliedWhileResizing) {
  open();
  ASSERT_NE(h_, nullptr);
  constexpr int32_t W = 2040, H = 1536;
  head().sameEachGroup = true;  // both stills of a pair see the same frames
  for (int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    stillMode(W, H, 1, bytes);
    ASSERT_EQ(CAM_IP_SetOrientationEx(h_, 1, static_cast<tagCAM_IP_ORIENTATION>(0), 0), 1) << error();
    const size_t pixel = bytes == 2 ? 6 : 3, row = W * pixel;
    std::vector<uint8_t> plain(row * H + kTail, 0xCD), mirrored(row * H + kTail, 0xCD);
    // The application asks for the mirrored still from inside the plain one's report.
    std::atomic<int> second{-1};
    const Hooks hooks{this};
    app_.onStill([&](const cif3test::StillReport& r) {
      if (second != -1 || r.error != 0) return;
      second = CAM_IP_SetOrientationEx(h_, 1, static_cast<tagCAM_IP_ORIENTATION>(2), 0) == 1 &&
               CAM_SIA_CaptureEx(h_, 0, mirrored.data()) == 1;
    });
    const size_t reports = app_.count(kCAM_SIA_CAPTUREEX);
    const size_t groups = head().Count(60), steps = head().Steps().size();
    const long sent = head().FramesSent();
    qelfolva::testing::ClearCalls();
    ASSERT_EQ(CAM_SIA_CaptureEx(h_, 0, plain.data()), 1) << error();
    ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, reports + 2, 120s));
    EXPECT_EQ(second.load(), 1) << error();
    const auto stills = app_.stills();
    ASSERT_EQ(stills.size(), reports + 2);
    for (size_t i = reports; i < stills.size(); ++i) {
      EXPECT_EQ(stills[i].kind, uint64_t{kCAM_SIA_NORMALCAPTURE});
      EXPECT_EQ(stills[i].error, 0);
    }
    // Each still: one group of nine frames with shift step 0, one development.
    EXPECT_EQ(head().Count(60) - groups, 2u);
    EXPECT_EQ(head().FramesSent() - sent, 18);
    const auto written = head().Steps();
    EXPECT_EQ(std::vector<uint16_t>(written.begin() + static_cast<std::ptrdiff_t>(steps), written.end()),
              (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(qelfolva::testing::CallCount("command"), 2u);
    // With the colour sensor's tables, at the depth of the still, the last of four strips of the
    // whole 4302 x 3150 combination.
    const auto last = qelfolva::testing::LastExecute();
    EXPECT_TRUE(last.hadTables);
    EXPECT_EQ(std::vector<int>({last.bits, last.mode, last.flag}), std::vector<int>({bytes == 2 ? 14 : 8, 1, 0}));
    EXPECT_EQ(std::vector<uint32_t>({last.regionX, last.regionY, last.regionWidth, last.regionHeight}),
              std::vector<uint32_t>({0, 2361, 4302, 789}));
    EXPECT_EQ(camera().CurrentState(), ID_CAMSTT_IDLE);
    int32_t percent = 0;
    ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(h_, 1, &percent, nullptr, nullptr), 1) << error();
    EXPECT_EQ(percent, 100);
    expectWritten(plain, row, H, kTail);
    expectWritten(mirrored, row, H, kTail);

    // The mirror of the plain still, column for column. The mirrored resize rounds its source
    // columns apart from the plain one's by under three hundredths of a pixel, so a few columns
    // take the source's neighbour; a mirror applied twice, or not at all, misses most of them.
    size_t asymmetric = 0, differing = 0;
    for (size_t y = 0; y < H; ++y) {
      const uint8_t* p = plain.data() + y * row;
      const uint8_t* m = mirrored.data() + y * row;
      for (size_t x = 0; x < W; ++x) {
        asymmetric += std::memcmp(p + x * pixel, p + (W - 1 - x) * pixel, pixel) != 0 ? 1 : 0;
        differing += std::memcmp(m + x * pixel, p + (W - 1 - x) * pixel, pixel) != 0 ? 1 : 0;
      }
    }
    EXPECT_GT(asymmetric, size_t{W} * H / 2);
    EXPECT_LT(differing, size_t{W} * H / 20);
    // The whole combined series is developed: the right half of each frame is the brighter.
    const double left = meanOf(plain, bytes, W, H, 0, W / 4), right = meanOf(plain, bytes, W, H, W - W / 4, W);
    EXPECT_GT(right, 1.5 * left) << left << " " << right;
  }
}

TEST_F(QZ810Shift, ModeOneWithBleachCorrectionCountsItsStepsAndDevelopsAfterTheNinthFrame) {
  open();
  ASSERT_NE(h_, nullptr);
  constexpr int32_t W = 2040, H = 1536;
  stillMode(W, H, 1, 1);
  ASSERT_EQ(CAM_IP_SetBleachCorrectionMode(h_, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(1)), 1) << error();
  // Nothing is developed before the last frame comes in.
  std::atomic<long> developedEarly{-1};
  head().beforeDelivery = [&](long n) {
    if (n == 9) developedEarly = static_cast<long>(qelfolva::testing::CallCount("command"));
  };
  // What the application sees from inside the report.
  std::atomic<int32_t> percent{-1};
  std::atomic<uint32_t> steps{0};
  const Hooks hooks{this};
  app_.onStill([&](const cif3test::StillReport&) {
    int32_t p = -1;
    if (CAM_SIA_GetCaptureProgressEx(h_, 1, &p, nullptr, nullptr) == 1) percent = p;
    steps = camera().m_pRawProcMgr->TotalSteps();
  });
  std::vector<uint8_t> image(static_cast<size_t>(W) * 3 * H + kTail, 0xCD);
  const auto stills = capture(image);
  ASSERT_EQ(stills.size(), 1u);
  EXPECT_EQ(stills[0].kind, uint64_t{kCAM_SIA_NORMALCAPTURE});
  EXPECT_EQ(stills[0].error, 0);
  EXPECT_EQ(camera().CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(head().FramesSent(), 9);
  EXPECT_EQ(head().Count(60), 1u);
  EXPECT_EQ(head().Count(21), 9u);
  EXPECT_EQ(head().Count(61), 1u);
  EXPECT_EQ(head().Steps(), std::vector<uint16_t>{0});
  EXPECT_EQ(developedEarly.load(), 0);
  // Ten steps and one for bleach correction, one for the end; the 27 MB image develops in four
  // strips, counting three more: fifteen, every one of them done.
  EXPECT_EQ(steps.load(), 15u);
  EXPECT_EQ(percent.load(), 100);
  EXPECT_EQ(qelfolva::testing::CallCount("command"), 1u);
  EXPECT_EQ(qelfolva::testing::CallCount("execute"), 4u);
  expectWritten(image, static_cast<size_t>(W) * 3, H, kTail);
}

TEST_F(QZ810Shift, AccumulatedSeriesRestartTheGroupAndCombineIntoOneImage) {
  open();
  ASSERT_NE(h_, nullptr);
  constexpr int32_t W = 1824, H = 1368;
  head().sameEachGroup = true;
  stillMode(W, H, 1, 1);
  const size_t row = size_t{W} * 3;
  std::vector<uint8_t> single(row * H + kTail, 0xCD);
  ASSERT_EQ(capture(single).back().error, 0);
  // Values an addition changes and does not saturate.
  EXPECT_GT(std::count_if(single.begin(), single.end() - kTail, [](uint8_t v) { return v > 0 && v < 128; }),
            static_cast<std::ptrdiff_t>(row * H / 4));

  // Two series of the same frames, added (saturating) or averaged; one report at the end.
  struct Case {
    int mode;
    int (*expected)(int);
  };
  for (const Case& c : {Case{1, [](int v) { return std::min(255, 2 * v); }}, Case{2, [](int v) { return v; }}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h_, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(c.mode)), 1) << error();
    ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(h_, 1, 2), 1) << error();
    const size_t groups = head().Count(60), reports = app_.count(kCAM_SIA_CAPTUREEX);
    const long sent = head().FramesSent();
    qelfolva::testing::ClearCalls();
    std::vector<uint8_t> accumulated(row * H + kTail, 0xCD);
    const auto stills = capture(accumulated);
    ASSERT_EQ(stills.size(), reports + 1);
    EXPECT_EQ(stills.back().kind, uint64_t{kCAM_SIA_NORMALCAPTURE});
    EXPECT_EQ(stills.back().error, 0);
    EXPECT_EQ(head().Count(60) - groups, 2u);
    EXPECT_EQ(head().FramesSent() - sent, 18);
    EXPECT_EQ(qelfolva::testing::CallCount("command"), 2u);
    EXPECT_EQ(camera().CurrentState(), ID_CAMSTT_IDLE);
    size_t wrong = 0;
    for (size_t i = 0; i < row * H; ++i) wrong += accumulated[i] != c.expected(single[i]) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(std::all_of(accumulated.end() - kTail, accumulated.end(), [](uint8_t b) { return b == 0xCD; }));
  }
}

TEST_F(QZ810Shift, CCDImageTypeOneCopiesTheCombinedSeriesUndeveloped) {
  open();
  ASSERT_NE(h_, nullptr);
  head().sameEachGroup = true;
  // What the series combines to: the head's nine frames through a raw manager of the test's own.
  CRawProcMgr reference;
  ASSERT_EQ(reference.Initialize(), 1);
  std::vector<uint8_t> frame(Head::kPacket);
  for (long n = 0; n < 9; ++n) {
    Head::Fill(frame.data(), n);
    ASSERT_EQ(reference.RawAddStitchImage(frame.data(), frame.size()), 1);
  }
  qel::Held<qel::IQelImage> combined;
  ASSERT_EQ(reference.RawCombineImages(combined.put(), 1), 1);
  const size_t bytes = static_cast<size_t>(combined->GetByteCount());
  ASSERT_EQ(bytes, size_t{4302} * 3150 * 2);
  const auto* expected = static_cast<const uint8_t*>(combined->GetData());

  stillMode(2040, 1536, 1, 2);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1) << error();
  int32_t w = 0, hh = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(h_, 1, &w, &hh, nullptr, nullptr), 1) << error();
  ASSERT_EQ(std::make_pair(w, hh), std::make_pair(4302, 3150));
  qelfolva::testing::ClearCalls();
  std::vector<uint8_t> image(bytes + kTail, 0xCD);
  const auto stills = capture(image);
  EXPECT_EQ(stills.back().error, 0);
  EXPECT_EQ(camera().CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(qelfolva::testing::CallCount("command"), 0u);
  EXPECT_EQ(std::memcmp(image.data(), expected, bytes), 0);
  EXPECT_TRUE(std::all_of(image.end() - kTail, image.end(), [](uint8_t b) { return b == 0xCD; }));
}

// The delivered image combination module has no SDZ conversion: a four-frame series is taken
// but cannot be combined, and the application hears of it.
TEST_F(QZ810Shift, AModeFourSeriesIsTakenAndReportedAsNotDeveloped) {
  open();
  ASSERT_NE(h_, nullptr);
  head().framesPerGroup = 4;
  struct Case {
    int ccd;
    size_t bytes;
  };
  for (const Case& c : {Case{0, size_t{1360} * 1024 * 6}, Case{1, size_t{1434} * 3150 * 2}}) {
    SCOPED_TRACE(c.ccd);
    stillMode(1360, 1024, 4, 2);
    ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(c.ccd)), 1) << error();
    const size_t groups = head().Count(60), steps = head().Steps().size();
    const long sent = head().FramesSent();
    qelfolva::testing::ClearCalls();
    std::vector<uint8_t> image(c.bytes + kTail, 0xCD);
    const auto stills = capture(image);
    EXPECT_EQ(stills.back().kind, uint64_t{kCAM_SIA_NORMALCAPTURE});
    EXPECT_EQ(stills.back().error, 174);
    EXPECT_EQ(camera().CurrentState(), ID_CAMSTT_IDLE);
    EXPECT_EQ(head().Count(60) - groups, 1u);
    EXPECT_EQ(head().FramesSent() - sent, 4);
    EXPECT_EQ(head().Steps().size(), steps + 1);
    EXPECT_EQ(head().Steps().back(), 1);
    EXPECT_EQ(qelfolva::testing::CallCount("command"), 0u);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0xCD; }));
  }
}

}  // namespace
