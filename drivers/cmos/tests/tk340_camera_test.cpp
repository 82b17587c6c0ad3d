// The TK340 camera through the plug-in's factory and the quvi stand-in.
#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "frame_processor.h"
#include "hr_settings.h"
#include "rbtk_camera.h"
#include "test_frames.h"
#include "tk340_camera.h"
#include "tk340_modes.h"

extern "C" int VRNGetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size);

namespace {

using namespace cmostest;
using namespace cmos;
using namespace kvi::cdk;

class TK340CameraTest : public ModelTest {
 protected:
  void Open() { OpenModel(L"TK340", quvi::SensorSetup(547)); }
  std::shared_ptr<CVRNSettingsHR> Current() { return std::dynamic_pointer_cast<CVRNSettingsHR>(Settings()); }
  std::int32_t BalanceState() {
    std::int32_t s = 0;
    camera->GetAcquisitionState(&s);
    return s;
  }
};

TEST_F(TK340CameraTest, FirstSettingsSerialAndProcessedFrames) {
  Open();
  auto s = Current();
  ASSERT_TRUE(s);
  EXPECT_EQ(Mode(static_cast<int>(s->GetModeIndex())), "Standard mode; Bin 1; Normal; 8bit");
  EXPECT_EQ(s->GetExposureTime(), 12'000'000u);
  std::uint16_t pw = 0, ph = 0;
  camera->GetPixelSize(&pw, &ph);
  EXPECT_EQ(pw, 1250);

  auto* serial = dynamic_cast<ISerialNumber*>(camera.get());
  ASSERT_NE(serial, nullptr);
  char out[32];
  std::memset(out, 'x', sizeof out);
  EXPECT_FALSE(serial->GetCompleteSerialNumber("02000001", out, 15));
  EXPECT_EQ(out[0], 'x');
  ASSERT_TRUE(serial->GetCompleteSerialNumber("02000001", out, 16));
  EXPECT_STREQ(out, "4102000001");
  // The same through the plug-in's export, which asks every open camera.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(VRNGetCompleteSerialNumber("02000001", out, 15), 0);
  EXPECT_EQ(out[0], 'x');
  ASSERT_EQ(VRNGetCompleteSerialNumber("02000001", out, 16), 1);
  EXPECT_STREQ(out, "4102000001");

  ASSERT_EQ(s->SetRoi(0, 0, 256, 128), Ok);
  ASSERT_EQ(camera->SetSettings(s), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  BgrFrame bgr(256, 128);
  ASSERT_EQ(camera->AcquireFrame(&bgr.frame, 2'000'000'000, nullptr), Ok);
  std::uint64_t sums[3] = {};
  for (std::size_t p = 0; p < bgr.memory.size(); p += 3)
    for (int c = 0; c < 3; ++c) sums[c] += bgr.memory[p + c];
  EXPECT_GT(sums[2], sums[1]);
  EXPECT_GT(sums[1], sums[0]);

  // Another mode while acquiring is refused and changes nothing.
  auto other = std::dynamic_pointer_cast<CVRNSettingsHR>(s->Clone());
  ASSERT_EQ(other->SetModeIndex(3), Ok);
  EXPECT_EQ(camera->SetSettings(other), RestartRequired);
  EXPECT_EQ(Settings()->GetModeIndex(), s->GetModeIndex());
}

TEST_F(TK340CameraTest, EightBitReadoutDeliversTwelveBitSamples) {
  Open();
  auto s = Current();
  // The first fast (8-bit readout) entry of the table: a 4K Preview mode.
  ASSERT_EQ(s->SetModeIndex(8), Ok);
  ASSERT_NE(Mode(8).find("Preview"), std::string::npos);
  ASSERT_EQ(s->SetRoi(0, 0, 64, 32), Ok);
  ASSERT_EQ(camera->SetSettings(s), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  const CamRect hw = Current()->HardwareRoi();
  std::vector<std::uint16_t> raw(std::size_t(hw.width) * hw.height, 0xFFFF);
  CCamFrame frame;
  frame.SetSize(static_cast<std::uint16_t>(hw.width), static_cast<std::uint16_t>(hw.height));
  frame.SetBytesPerSample(2);
  frame.SetChannelCount(1);
  frame.SetLineStride(static_cast<std::uint16_t>(hw.width * 2));
  frame.SetData(reinterpret_cast<std::uint8_t*>(raw.data()), static_cast<std::uint32_t>(raw.size() * 2));
  ASSERT_EQ(camera->AcquireRawFrame(&frame, 2'000'000'000), Ok);
  const auto top = *std::max_element(raw.begin(), raw.end());
  EXPECT_LE(top, 4095);
  EXPECT_GT(top, 255);
}

TEST_F(TK340CameraTest, BalanceTakesTwoFramesAndLeavesTheHardwareGains) {
  Open();
  auto s = Current();
  ASSERT_EQ(s->GetWhiteBalanceSettings()->SetWhiteBalanceMode(4), Ok);
  ASSERT_EQ(s->SetRoi(0, 0, 64, 64), Ok);
  ASSERT_EQ(s->SetExposureTime(8'000'000), Ok);  // the stand-in's ramp below clipping
  ASSERT_EQ(camera->SetSettings(s), Ok);
  ASSERT_EQ(BalanceState(), kBalanceRunning);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  const int frames = quvi->CountCalls("is_GetActiveSequenceBuffer");
  const int gains = quvi->CountCalls("is_GainFactor") + quvi->CountCalls("is_SetHardwareGain");
  BgrFrame bgr(64, 64);
  ASSERT_EQ(camera->AcquireFrame(&bgr.frame, 2'000'000'000, nullptr), Ok);
  EXPECT_EQ(BalanceState(), kBalanceDone);
  EXPECT_GE(quvi->CountCalls("is_GetActiveSequenceBuffer") - frames, 2);
  EXPECT_EQ(quvi->CountCalls("is_GainFactor") + quvi->CountCalls("is_SetHardwareGain"), gains);
  const double expected[3] = {1.0, 2.0, 4.0};
  for (int c = 0; c < 3; ++c) {
    double value = 0;
    Current()->FrameCorrection().GetCorrectionValue(c + 1, &value);
    EXPECT_NEAR(value, expected[c], 0.1 * expected[c]) << c;
  }
}

TEST_F(TK340CameraTest, AModesBlackLevelIsSpreadOutOfFramesWithoutReferences) {
  Open();
  auto s = Current();
  auto mode = std::dynamic_pointer_cast<CVRNModeHR>(s->GetMode(-1));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->BlackLevel(), 0);
  std::shared_ptr<ICameraFrameProcessor> processor;
  ASSERT_EQ(cdk_GetICameraFactory()->CreateFrameProcessor(L"TK340", 0, processor), Ok);
  auto* hr = dynamic_cast<CFrameProcessorHR*>(processor.get());
  ASSERT_NE(hr, nullptr);
  // A few rows (one band) and many (a band per worker); rows of 16 samples side by side, or padded
  // to 20 samples with nothing after the last row: the padding is no part of the frame and keeps
  // its mark, and nothing past the last row's samples is touched (the memory ends there).
  constexpr std::uint16_t kPadding = 0xFFFF;
  for (const std::uint16_t rows : {std::uint16_t{6}, std::uint16_t{1024}}) {
    for (const std::size_t stride : {std::size_t{16}, std::size_t{20}}) {
      for (const std::uint16_t black : {std::uint16_t{0}, std::uint16_t{100}}) {
        mode->SetBlackLevel(black);
        std::vector<std::uint16_t> samples((rows - 1) * stride + 16, kPadding);
        const auto value = [](std::size_t row, std::size_t column) {
          return static_cast<double>((row * 16 + column) * 37 % 4096);
        };
        for (std::size_t row = 0; row < rows; ++row)
          for (std::size_t column = 0; column < 16; ++column)
            samples[row * stride + column] = static_cast<std::uint16_t>(value(row, column));
        CCamRawFrame raw;
        raw.SetSize(16, rows);
        raw.SetBytesPerSample(2);
        raw.SetBitsPerSample(12);
        raw.SetChannelCount(1);
        raw.SetLineStride(static_cast<std::uint16_t>(stride * 2));
        raw.SetData(reinterpret_cast<std::uint8_t*>(samples.data()), static_cast<std::uint32_t>(samples.size() * 2));
        ASSERT_EQ(hr->CorrectRawFrame(s.get(), &raw), Ok);
        for (std::size_t i = 0; i < samples.size(); ++i) {
          const std::size_t row = i / stride, column = i % stride;
          if (column >= 16) {
            ASSERT_EQ(samples[i], kPadding) << rows << " " << stride << " " << black << " " << i;
            continue;
          }
          const double v = value(row, column);
          const double expected = black == 0 ? v : std::max(v - black, 0.0) * 4095.0 / (4095.0 - black);
          ASSERT_NEAR(samples[i], expected, 1.0) << rows << " " << stride << " " << black << " " << i;
        }
      }
    }
  }
}

// The first settings as the camera layer takes them, through the kit's interfaces only: their
// whole 4912 x 3684 frame is developed, and a one-shot balance on it converges.
TEST_F(TK340CameraTest, TheFirstSettingsDeliverTheWholeFrameAndBalanceOnIt) {
  Open();
  std::shared_ptr<ICameraSettings> s;
  ASSERT_EQ(camera->GetSettings(s), Ok);
  std::uint32_t x = 0, y = 0, width = 0, height = 0, line = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  ASSERT_EQ(s->GetHardwareRoiGeometry(&x, &y, &width, &height, &line, &format, &bits, &total), Ok);
  EXPECT_EQ(width, 4912u);
  EXPECT_EQ(height, 3684u);
  EXPECT_EQ(total, 4912u * 3684u * 2u);
  const auto balance = std::dynamic_pointer_cast<ICameraWhiteBalanceSettings>(s->GetSubSettings(3));
  ASSERT_NE(balance, nullptr);
  ASSERT_EQ(balance->SetWhiteBalanceMode(4), Ok);
  ASSERT_EQ(s->SetExposureTime(8'000'000), Ok);  // the stand-in's ramp below clipping
  ASSERT_EQ(camera->SetSettings(s), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  BgrFrame bgr(4912, 3684);
  ASSERT_EQ(camera->AcquireFrame(&bgr.frame, 5'000'000'000, nullptr), Ok);
  EXPECT_NE(bgr.memory.back(), 0xEE);
  std::int32_t state = 0;
  camera->GetAcquisitionState(&state);
  EXPECT_EQ(state, kBalanceDone);
  std::shared_ptr<ICameraSettings> balanced;
  ASSERT_EQ(camera->GetSettings(balanced), Ok);
  const auto correction = std::dynamic_pointer_cast<ICameraFrameCorrectionSettings>(balanced->GetSubSettings(5));
  ASSERT_NE(correction, nullptr);
  const double expected[3] = {1.0, 2.0, 4.0};
  for (int c = 0; c < 3; ++c) {
    double value = 0;
    ASSERT_EQ(correction->GetCorrectionValue1(c + 1, &value), Ok);
    EXPECT_NEAR(value, expected[c], 0.1 * expected[c]) << c;
  }
  // The next frame is developed with the balanced gains: the bars' channels come out alike.
  ASSERT_EQ(camera->AcquireFrame(&bgr.frame, 5'000'000'000, nullptr), Ok);
  std::uint64_t sums[3] = {};
  for (std::size_t p = 0; p < bgr.memory.size(); p += 3)
    for (int c = 0; c < 3; ++c) sums[c] += bgr.memory[p + c];
  for (int c = 0; c < 2; ++c) EXPECT_NEAR(double(sums[c]) / double(sums[2]), 1.0, 0.15) << c;
  EXPECT_EQ(camera->StopAcquisition(), Ok);
}

// Each entry brings its own pixel clock (216 normal, 432 for the 8-bit readouts); the camera is
// told only when it changes.
TEST_F(TK340CameraTest, ThePixelClockIsSetWhenTheEntryChangesIt) {
  Open();
  auto& device = dynamic_cast<CVRNCameraHR&>(*camera).Device();
  EXPECT_TRUE(device.IsBinningSupported(1));
  EXPECT_TRUE(device.IsBinningSupported(2));
  EXPECT_TRUE(device.IsBinningSupported(4));
  EXPECT_FALSE(device.IsBinningSupported(3));
  auto s = Current();
  ASSERT_EQ(camera->SetSettings(s), Ok);  // forced: the first entry's clock
  struct Step {
    std::uint32_t mode;
    int sets216, sets432;  // is_PixelClock set calls it adds
  };
  const Step steps[] = {
      {3, 0, 0},  // the 12-bit twin of the standard mode: same clock
      {8, 0, 1},  // 4K Preview, an 8-bit readout
      {9, 0, 0},
      {2, 1, 0},
      {12, 0, 0},  // binning 2
  };
  for (const auto& step : steps) {
    const int before216 = quvi->CountCalls("is_PixelClock 6 216");
    const int before432 = quvi->CountCalls("is_PixelClock 6 432");
    const int beforeAreas = quvi->CountCalls("is_AOI 1");
    auto next = std::dynamic_pointer_cast<CVRNSettingsHR>(s->Clone());
    ASSERT_EQ(next->SetModeIndex(step.mode), Ok);
    ASSERT_EQ(camera->SetSettings(next), Ok) << step.mode;
    EXPECT_EQ(quvi->CountCalls("is_PixelClock 6 216") - before216, step.sets216) << step.mode;
    EXPECT_EQ(quvi->CountCalls("is_PixelClock 6 432") - before432, step.sets432) << step.mode;
    EXPECT_EQ(quvi->CountCalls("is_AOI 1") - beforeAreas, 1) << step.mode;  // the entry's area
    s = next;
  }
}

TEST_F(TK340CameraTest, FactoryProcessorIsSizedForTheFullSensor) {
  std::shared_ptr<ICameraFrameProcessor> processor;
  ASSERT_EQ(cdk_GetICameraFactory()->CreateFrameProcessor(L"TK340", 0, processor), Ok);
  auto* hr = dynamic_cast<CFrameProcessorHR*>(processor.get());
  ASSERT_NE(hr, nullptr);
  EXPECT_EQ(hr->ResizeBufferSize(), std::size_t{4912} * 3684 * 6);
  EXPECT_EQ(hr->Engine().Kind(), kTK340);
}

}  // namespace
