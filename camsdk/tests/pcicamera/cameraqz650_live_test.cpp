// The PCI camera's live view through the exported functions over the Korvel64
// stand-in's moving picture: delivery and re-arming, the live settings and
// formats, frame errors and time-outs, a camera error during live view, calls
// from inside the frame callback; the access layer's live commands; the
// Bayer conversion of the development mode.
#include <thread>

#include "pcicamera/qz650_fixture.h"
#include "processing/bayer14.h"

namespace {

using namespace qz650test;

class Qz650Live : public Qz650Test {
 protected:
  // Room for the largest live frame (3840 x 2400 x 8 bytes) and a sentinel behind every delivery.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(3840u * 2400u * 8u + 64u, 0xA5);
  unsigned char* live() { return buffer_.data(); }
  // Starts live view and waits for its first frame.
  Notice firstFrame() {
    EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
    EXPECT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
    return callbacks_.of(kCAM_1FRAMETRANSFEREX).at(0);
  }
  // Re-arms and waits for frame n (counted from 1).
  Notice nextFrame(std::size_t n) {
    EXPECT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, live()), 1);
    EXPECT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, n));
    return callbacks_.of(kCAM_1FRAMETRANSFEREX).at(n - 1);
  }
  bool untouchedFrom(std::size_t at) const {
    for (std::size_t i = at; i < at + 64 && i < buffer_.size(); ++i)
      if (buffer_[i] != 0xA5) return false;
    return true;
  }
  std::size_t liveCommands(uint64_t command) const {
    std::size_t n = 0;
    for (uint64_t c : commands()) n += c == command ? 1 : 0;
    return n;
  }
};

TEST_F(Qz650Live, FramesComeOneForEachArmedBuffer) {
  ctl_->PresentBoard(0, board());
  start();
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 1, live()), 0);
  EXPECT_EQ(lastError(), 7);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), 2);
  const Notice first = firstFrame();
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(first.width, 1920u);
  EXPECT_EQ(first.height, 1200u);
  EXPECT_EQ(first.exposure, 10000u);  // the stand-in's automatic exposure
  EXPECT_EQ(first.denominator, 1000000u);
  ASSERT_NE(first.header, 0u);
  EXPECT_EQ(U32(first.header, 0) + 1, first.frameNumber);  // the header copy leads with the frame counter
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_LV);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 0);
  EXPECT_EQ(lastError(), 4);
  tagCAM_LV_MOVIE_STATE state{};
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &state), 1);
  EXPECT_EQ(state, 0);
  // Nothing more until the buffer is armed again.
  const std::vector<uint8_t> picture(buffer_.begin(), buffer_.begin() + 1920 * 1200 * 4);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).size(), 1u);
  EXPECT_TRUE(untouchedFrom(1920u * 1200u * 4u));
  const Notice second = nextFrame(2);
  EXPECT_GT(second.frameNumber, first.frameNumber);
  // The picture moves.
  EXPECT_NE(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 1920 * 1200 * 4), picture);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &state), 1);
  EXPECT_EQ(state, 1);
}

TEST_F(Qz650Live, ExposureAndGainsShapeThePicture) {
  ctl_->PresentBoard(0, board());
  start();
  auto meanOfFrame = [&](std::size_t n) {
    if (n == 1) firstFrame();
    else nextFrame(n);
    uint64_t sum[3] = {};
    for (std::size_t i = 0; i < 1920u * 1200u; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += buffer_[i * 4 + c];
    return std::vector<uint64_t>{sum[0] / 1920 / 1200, sum[1] / 1920 / 1200, sum[2] / 1920 / 1200};
  };
  const auto automatic = meanOfFrame(1);
  // Manual exposure of 5 ms: a quarter of the stand-in's 20 ms reference.
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x1104, std::vector<uint16_t>{0, 0}.data(), 4), 1);
  uint16_t times[20] = {5000};
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x1108, times, sizeof times), 1);
  meanOfFrame(2);  // a frame may already be on its way
  const auto darker = meanOfFrame(3);
  for (int c = 0; c < 3; ++c) EXPECT_LT(darker[c] * 2, automatic[c]) << c;
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).back().exposure, 5000u);
  // Red gain doubled (BGRx: red is byte 2), blue offset raised.
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x1204, std::vector<uint16_t>{256, 128, 128, 0}.data(), 8), 1);
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x1304, std::vector<uint16_t>{0, 0, 512, 0}.data(), 8), 1);
  meanOfFrame(4);
  const auto balanced = meanOfFrame(5);
  EXPECT_GT(balanced[2], darker[2] * 3 / 2);
  EXPECT_NEAR(static_cast<double>(balanced[1]), static_cast<double>(darker[1]), 3.0);
  EXPECT_LT(balanced[0], darker[0]);
}

TEST_F(Qz650Live, SettingsAndTheirFormats) {
  ctl_->PresentBoard(0, board());
  start();
  firstFrame();
  ctl_->ClearCallLog();
  // The size it has: no pause.
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1920, 1200), 1);
  EXPECT_EQ(liveCommands(ID_QZ650_CMD_LV_STOP), 0u);
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1280, 1024), 0);
  EXPECT_EQ(lastError(), 66);
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(2)), 0);
  EXPECT_EQ(lastError(), 67);
  EXPECT_EQ(CAM_LV_SetShiftBitsFor16Ex(camera_, 1, -6), 1);
  EXPECT_EQ(CAM_LV_SetShiftBitsFor16Ex(camera_, 1, 6), 1);
  EXPECT_EQ(CAM_LV_SetShiftBitsFor16Ex(camera_, 1, 7), 0);
  EXPECT_EQ(lastError(), 148);
  std::size_t n = 1;
  for (const auto& [width, height] : {std::pair{960u, 600u}, std::pair{3840u, 2400u}}) {
    ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, static_cast<int32_t>(width), static_cast<int32_t>(height)), 1);
    nextFrame(++n);  // one may have been taken at the old size
    std::fill(buffer_.begin(), buffer_.end(), 0xA5);
    const Notice f = nextFrame(++n);
    EXPECT_EQ(f.width, width);
    EXPECT_EQ(f.height, height);
    EXPECT_TRUE(untouchedFrom(std::size_t{width} * height * 4));
  }
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1920, 1200), 1);
  EXPECT_GT(liveCommands(ID_QZ650_CMD_LV_STOP), 0u);  // those changes paused the transfer
  // Binned 16-bit colour: mode 9, shifted 48-bit pixels at the output size.
  ASSERT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 1);
  ASSERT_EQ(CAM_LV_SetBytesAChannelEx(camera_, 1, 2), 1);
  EXPECT_EQ(readBack32(0x0602), 9u);
  nextFrame(++n);
  std::fill(buffer_.begin(), buffer_.end(), 0xA5);
  Notice f = nextFrame(++n);
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(f.bytes, 2u);
  EXPECT_EQ(f.binning, 1u);
  EXPECT_TRUE(untouchedFrom(1920u * 1200u * 6u));
  bool anyHigh = false;
  for (std::size_t i = 0; i < 1920u * 1200u * 3u && !anyHigh; ++i) anyHigh = buffer_[i * 2 + 1] >= 0x40;
  EXPECT_TRUE(anyHigh);  // 10-bit samples shifted left by 6
  // Raw, chosen while idle: mode 15 binned, 7 whole; 1936 x 1226 samples of two bytes, as the camera sent them.
  EXPECT_EQ(CAM_LV_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(1)), 0);
  EXPECT_EQ(lastError(), 4);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  ASSERT_EQ(CAM_LV_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(1)), 1);
  EXPECT_EQ(readBack32(0x0602), 15u);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  EXPECT_EQ(readBack32(0x0602), 15u);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, ++n));
  f = callbacks_.of(kCAM_1FRAMETRANSFEREX).at(n - 1);
  EXPECT_EQ(f.width, 968u);
  EXPECT_EQ(f.height, 608u);
  ASSERT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)), 1);
  EXPECT_EQ(readBack32(0x0602), 7u);
  std::fill(buffer_.begin(), buffer_.end(), 0xA5);
  nextFrame(++n);
  f = nextFrame(++n);
  EXPECT_EQ(f.width, 1936u);
  EXPECT_EQ(f.height, 1226u);
  EXPECT_TRUE(untouchedFrom(1936u * 1226u * 2u));
  uint16_t sample;
  std::memcpy(&sample, buffer_.data(), 2);
  EXPECT_LE(sample, 16383);
  EXPECT_GT(sample, 0);
}

TEST_F(Qz650Live, RegionOfInterestAndBinning) {
  ctl_->PresentBoard(0, board());
  start();
  firstFrame();
  const tagCAM_RECTANGLE_EX roi{100, 100, 739, 579};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  std::size_t n = 1;
  nextFrame(++n);
  Notice f = nextFrame(++n);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 480u);
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_LV_GetROI(camera_, 1, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &roi, sizeof roi), 0);
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, nullptr), 1);
  ASSERT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 1);
  nextFrame(++n);
  f = nextFrame(++n);
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(f.height, 1200u);
  EXPECT_EQ(f.binning, 1u);
  EXPECT_EQ(readBack32(0x0602), 8u);
}

TEST_F(Qz650Live, TheDevelopmentModeConvertsTheRawFrame) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nLvSwDevFlg=1\n");
  start();
  const Notice f = firstFrame();
  EXPECT_EQ(f.error, 0);
  EXPECT_EQ(readBack32(0x0602), 7u);
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(buffer_[3], 0xA5);  // the fourth byte of each pixel is left alone
  EXPECT_NE(buffer_[1], 0xA5);
  EXPECT_TRUE(untouchedFrom(1920u * 1200u * 4u));
}

TEST_F(Qz650Live, LiveStartSetsTheShadingSwitches) {
  ctl_->PresentBoard(0, board());
  start();
  // Switches left otherwise by the application: shading mode 0 turns the first on and the second off.
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x1520, std::vector<uint16_t>{7, 0, 1, 5}.data(), 8), 1);
  firstFrame();
  EXPECT_EQ(readBack(0x520, 8), (std::vector<uint16_t>{7, 1, 0, 5}));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  // A switch word that cannot be read leaves the camera idle, with no live command and no time-out.
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 300), 1);
  ctl_->ClearCallLog();
  ctl_->InjectStatus(ID_QZ650_CMD_PARAM_READ, 0x520, 0x00020000, 1);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 0);
  EXPECT_EQ(lastError(), 106);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  EXPECT_EQ(liveCommands(ID_QZ650_CMD_LV_START), 0u);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).size(), 1u);
}

TEST_F(Qz650Live, AStalledCameraTimesOutOnce) {
  korvel::BoardSetup b = board();
  b.stall = true;
  ctl_->PresentBoard(0, b);
  start();
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX)[0].error, 74);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).size(), 1u);
}

// The camera unit stops answering during live view: the first command that
// times out (a setting's, 2 s) marks the camera lost, so the live stop and the
// delete after it send nothing more and come back at once, and the
// application hears of the loss once (kCAM_ERROREX with kCAM_COM_TIMEOUT),
// then of live view's end with the same code.
TEST_F(Qz650Live, AfterTheFirstCommandTimesOutTheSilentUnitIsLostAndSentNothingMore) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nMonitorErrorTimeInterval=0\n");
  start();
  firstFrame();
  ctl_->SetSilent(0, true);
  ctl_->ClearCallLog();
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 800), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t, 3s);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX, 1, 3s));
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX)[0].error, kCAM_COM_TIMEOUT);
  const auto endedBy = [&] {
    const auto frames = callbacks_.of(kCAM_1FRAMETRANSFEREX);
    return frames.empty() ? 0 : frames.back().error;
  };
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (endedBy() != kCAM_COM_TIMEOUT && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(endedBy(), kCAM_COM_TIMEOUT) << "live view did not end with the loss";
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_ERROR);
  const auto stopAt = std::chrono::steady_clock::now();
  CAM_LV_StopMovieEx(camera_, 1);
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s);
  const auto calls = ctl_->CallLog();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const korvel::Call& c) { return c.function == "Korvel_CmdCtl"; }),
            1);
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).size(), 1u);
}

// The live thread's own command after a frame is the one that times out: the
// application hears of the loss once, and live view ends with the loss's code
// after it, not with a frame error of its own before it.
TEST_F(Qz650Live, ALossTheLiveThreadMeetsIsReportedOnceWithItsCode) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nMonitorErrorTimeInterval=0\n");
  start();
  firstFrame();
  ctl_->InjectResult("Korvel_CmdCtl", 0, 1208, 0xE0000008, 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX, 1, 5s));
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX)[0].error, kCAM_COM_TIMEOUT);
  const auto endedBy = [&] { return callbacks_.of(kCAM_1FRAMETRANSFEREX).back().error; };
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (endedBy() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(endedBy(), kCAM_COM_TIMEOUT) << "live view did not end with the loss";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).size(), 1u);
  const auto frames = callbacks_.of(kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const Notice& n) { return n.error != 0; }), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_ERROR);
}

TEST_F(Qz650Live, AFailedTransferEndsLiveView) {
  korvel::BoardSetup b = board();
  b.dmaReadFails = true;
  ctl_->PresentBoard(0, b);
  start();
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX)[0].error, 73);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).size(), 1u);
}

TEST_F(Qz650Live, ACameraErrorStopsLiveView) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nMonitorErrorTimeInterval=20\n");
  start();
  firstFrame();
  ctl_->SetError(0, 0x2002);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX));
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX)[0].error, 115);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_ERROR);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).size(), 1u);
  EXPECT_EQ(ctl_->Register(0, 1, 0x1008), 0u);  // no scan left running
}

TEST_F(Qz650Live, StopAndDeleteFromInsideTheFrameCallback) {
  ctl_->PresentBoard(0, board());
  start();
  std::vector<int> inside;
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
    if (n.id != kCAM_1FRAMETRANSFEREX || !inside.empty()) return;
    inside.push_back(CAM_DeleteCameraEx(handle, 1));
    inside.push_back(CAM_LV_StopMovieEx(handle, 1));
    inside.push_back(CAM_LV_StartMovieEx(handle, 0, live()));
  };
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  EXPECT_EQ(inside, (std::vector<int>{0, 1, 1}));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  callbacks_.onNotice = nullptr;
}

TEST(Qz650Link, LiveCommandsOfTheAccessLayer) {
  auto* ctl = KorvelStandin_Control();
  ctl->Reset();
  korvel::BoardSetup b;
  b.status = 2;
  ctl->PresentBoard(0, b);
  {
    CCommunicationKorvel link;
    ASSERT_EQ(link.Initialize(0, CCameraQZ650::kDmaBufferSize), kCAM_NO_ERROR);
    ctl->ClearCallLog();
    EXPECT_EQ(link.InstructCamera(18), kCAM_NO_ERROR);
    EXPECT_EQ(link.InstructCamera(99), kCAM_NO_ERROR);
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_STOP), kCAM_NO_ERROR);  // no thread: nothing sent
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON), kCAM_NO_ERROR);
    EXPECT_TRUE(ctl->CallLog().empty());
    ASSERT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_START), kCAM_NO_ERROR);
    EXPECT_TRUE(link.LiveThreadRunning());
    auto sent = [&](uint64_t command) {
      std::size_t n = 0;
      for (const auto& c : ctl->CallLog()) n += c.function == "Korvel_CmdCtl" && c.args[1] == command ? 1 : 0;
      return n;
    };
    ctl->ClearCallLog();
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_START), kCAM_NO_ERROR);
    EXPECT_EQ(sent(ID_QZ650_CMD_LV_START), 0u);
    for (const auto& c : ctl->CallLog()) EXPECT_NE(c.function, "Korvel_ClearDMAST_INT");
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON), kCAM_NO_ERROR);
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF), kCAM_NO_ERROR);
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_STOP), kCAM_NO_ERROR);
    EXPECT_FALSE(link.LiveThreadRunning());
    EXPECT_EQ(ctl->Register(0, 1, 0x1008), 0u);
    // A live thread that failed is collected by the pause, which does not wait for it.
    ctl->ClearCallLog();
    ctl->InjectResult("Korvel_ImgDataDmaRead", 0, 31, 0, 1);
    ASSERT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_START), kCAM_NO_ERROR);
    for (int i = 0; i < 300 && sent(ID_QZ650_CMD_LV_STOP) == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sent(ID_QZ650_CMD_LV_STOP), 1u);  // the failed thread stopped the camera itself
    EXPECT_EQ(ctl->Register(0, 1, 0x1008), 0u);
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON), kCAM_NO_ERROR);
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_DMA_CANCEL), kCAM_NO_ERROR);
    EXPECT_FALSE(link.LiveThreadRunning());
  }
  ctl->Reset();
}

TEST(Qz650Bayer, ConversionBySite) {
  constexpr int W = 8, H = 6;
  std::vector<uint16_t> source(W * H, 16383);
  std::vector<uint8_t> out(4 * 4 * 4, 0x77);
  pixroutines::ConvertBayer14ToRgb8(out.data(), 4, 4, 4, 16, 1, source.data(), W, 2, 1, 0);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 4 == 3 ? 0x77 : 255) << i;
  // A red site at (2, 2): centre 6400, diagonal mean of 1000, 2000, 3000, 30000 clamped to 16383.
  for (int i = 0; i < W * H; ++i) source[i] = static_cast<uint16_t>(100 * i);
  auto at = [&](int x, int y) -> uint16_t& { return source[y * W + x]; };
  at(2, 2) = 6400;
  at(1, 1) = 1000;
  at(3, 1) = 2000;
  at(1, 3) = 3000;
  at(3, 3) = 30000;
  uint8_t bgr[4] = {0, 0, 0, 0x77}, rgb[4] = {0, 0, 0, 0x77};
  pixroutines::ConvertBayer14ToRgb8(bgr, 1, 1, 4, 4, 1, source.data(), W, 2, 2, 0);
  pixroutines::ConvertBayer14ToRgb8(rgb, 1, 1, 4, 4, 0, source.data(), W, 2, 2, 0);
  EXPECT_EQ(bgr[2], 6400 >> 6);
  EXPECT_EQ(bgr[0], std::min((1000 + 2000 + 3000 + 30000) >> 2, 16383) >> 6);
  EXPECT_EQ(bgr[1], ((at(1, 2) + at(3, 2) + at(2, 1) + at(2, 3)) >> 2) >> 6);
  EXPECT_EQ(rgb[0], bgr[2]);
  EXPECT_EQ(rgb[2], bgr[0]);
  EXPECT_EQ(rgb[1], bgr[1]);
  EXPECT_EQ(rgb[3], 0x77);
  // Green site on a red row at (3, 2): red from left and right, blue from above and below.
  pixroutines::ConvertBayer14ToRgb8(rgb, 1, 1, 4, 4, 0, source.data(), W, 3, 2, 0);
  EXPECT_EQ(rgb[0], ((at(2, 2) + at(4, 2)) >> 1) >> 6);
  EXPECT_EQ(rgb[2], ((at(3, 1) + at(3, 3)) >> 1 > 16383 ? 16383 : (at(3, 1) + at(3, 3)) >> 1) >> 6);
  EXPECT_EQ(pixroutines::GetBayerColor(3, 0, 0), 3);
  EXPECT_EQ(pixroutines::GetBayerColor(1, 1, 1), 2);
}

}  // namespace
