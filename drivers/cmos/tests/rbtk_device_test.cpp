// The RB/TK cameras' device part against the quvi stand-in: opening, binning,
// gains, exposure and clock, capture with hot-pixel repair, and closing.
#include <cstring>
#include <memory>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/text_sink.h"
#include "rbtk_device.h"

namespace {

using namespace cmostest;
using namespace cmos;

class RbTkDeviceTest : public ModelTest {
 protected:
  void TearDown() override {
    if (device) device->CloseDevice();
    device.reset();
    ModelTest::TearDown();
  }
  // Plugs a camera of the sensor in and opens it as the model.
  bool Open(std::uint32_t sensor, int model, quvi::CameraSetup setup = {}) {
    if (setup.sensorId != sensor) setup = quvi::SensorSetup(sensor);
    id = quvi->AddCamera(setup);
    device = std::make_unique<Ccmosdrv::Hidden>();
    return device->OpenDevice(1, model);
  }
  void SetClock(int model, const char* key, int value) {
    platform::ini::writeString(Qynwv(), ModelSection(model), key, std::to_string(value));
  }
  bool StoredClockPresent(int model) {
    return platform::ini::getInt(Qynwv(), ModelSection(model), "MaximumPixelClock", -1) != -1;
  }
  std::unique_ptr<Ccmosdrv::Hidden> device;
};

TEST_F(RbTkDeviceTest, OpensAtFullResolutionWithItsTablesAndOneGain) {
  ASSERT_TRUE(Open(91, kTK320));
  EXPECT_EQ(device->BitDepth(), 12);
  EXPECT_EQ(quvi->Query(id, "colorMode"), 27);
  EXPECT_EQ(device->CurrentBinning(), 1);
  EXPECT_EQ(device->Timing().Table(1).size(), 12u);  // two passes of six clocks
  EXPECT_EQ(quvi->Query(id, "aoiW"), 1936);
  EXPECT_EQ(quvi->Query(id, "aoiH"), 1216);
  ASSERT_EQ(device->GainList().size(), 1u);
  EXPECT_FLOAT_EQ(device->GainList()[0], 1.0f);
  EXPECT_EQ(quvi->CountCalls("is_SetSensorValue 8 30"), 1);
  // The measured limit (the stand-in's maximum) is kept for the next open.
  EXPECT_EQ(platform::ini::getInt(Qynwv(), "TK320", "MaximumPixelClock", 0), 104);
  EXPECT_FALSE(device->PixelClockReset());

  std::uint16_t w = 0, h = 0;
  device->GetBinningImageSize(2, &w, &h);
  EXPECT_EQ(w, 968);
  EXPECT_EQ(h, 608);
}

TEST_F(RbTkDeviceTest, FailedOpensTellWhy) {
  auto slow = quvi::SensorSetup(91);
  slow.busSpeed = 4;
  EXPECT_FALSE(Open(91, kTK320, slow));
  EXPECT_EQ(device->OpenError(), 1);
  EXPECT_EQ(device->Handle(), 0u);
  EXPECT_EQ(quvi->Query(id, "open"), 0);

  quvi->Reset();
  quvi->InjectResult("is_GetSensorInfo", 3, 1);
  platform::CollectingTextSink sink;
  platform::TextSink* previous = platform::setDebugOutputSink(&sink);
  EXPECT_FALSE(Open(45, kTK310));
  platform::setDebugOutputSink(previous);
  EXPECT_EQ(device->OpenError(), 0);
  EXPECT_EQ(quvi->Query(id, "open"), 0);
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts().front(),
            "Error 3 (is_GetSensorInfo( m_hCam, &m_SensorInfo)) in file Platform\\Camera\\Driver\\cmosdrv\\VRNWrapper "
            "line: 96\n");

  quvi->Reset();
  EXPECT_FALSE(Open(45, kTK320));  // no camera of that model
}

TEST_F(RbTkDeviceTest, HwClippingOpensTheTk330AtBinning2) {
  platform::ini::writeString(Qynwv(), "TK330", "HWClipping", "1");
  ASSERT_TRUE(Open(65, kTK330));
  EXPECT_TRUE(device->HwClipping());
  EXPECT_FALSE(device->IsBinningSupported(1));
  EXPECT_TRUE(device->IsBinningSupported(2));
  EXPECT_EQ(device->CurrentBinning(), 2);
  EXPECT_EQ(quvi->Query(id, "binning"), 3);
  EXPECT_TRUE(device->Timing().Table(1).empty());
  EXPECT_EQ(device->Timing().Table(2).size(), 32u);
  // The centred square of 1920 rows at binning 2.
  EXPECT_EQ(quvi->Query(id, "aoiX"), 160);
  EXPECT_EQ(quvi->Query(id, "aoiW"), 960);
  EXPECT_FALSE(device->SelectBinning(1));
  EXPECT_FALSE(device->SelectBinning(3));  // not offered by the camera
}

TEST_F(RbTkDeviceTest, ExposureIsClampedAndTheClockStaysWithinTheLimit) {
  SetClock(kTK320, "MaximumPixelClockUser", 40);
  ASSERT_TRUE(Open(91, kTK320));
  EXPECT_EQ(device->PixelClockLimit(), 40);
  EXPECT_TRUE(device->PixelClockReset());  // 40 is below 80 % of 104
  EXPECT_EQ(device->FastestClock(), 40);

  struct Case {
    double asked;
    double set;
  };
  for (const Case c : {Case{0.0001, device->MinimumExposure()}, Case{1e9, device->MaximumExposure()},
                       Case{5.0, 5.0}, Case{500.0, 500.0}}) {
    ASSERT_TRUE(device->SetExposureAndClock(c.asked)) << c.asked;
    EXPECT_NEAR(device->CurrentExposure(), c.set, 1e-9) << c.asked;
    EXPECT_LE(device->CurrentPixelClock(), 40) << c.asked;
    EXPECT_EQ(quvi->Query(id, "clock"), device->CurrentPixelClock()) << c.asked;
  }
  // A long exposure takes the first clock whose records allow it: 10 MHz for 0.5 s.
  EXPECT_EQ(device->CurrentPixelClock(), 10);
}

TEST_F(RbTkDeviceTest, GainsAreSentOnlyWhenTheyChange) {
  auto setup = quvi::SensorSetup(45);
  setup.redGainFactor = 150;  // with the master factor 1.00: one list value, 1.5
  ASSERT_TRUE(Open(45, kTK310, setup));
  ASSERT_EQ(device->GainList().size(), 1u);
  EXPECT_FLOAT_EQ(device->GainList()[0], 1.5f);
  double r = 0.5, g = 1.7, b = 9.0;
  device->SnapGainsToList(&r, &g, &b);
  EXPECT_EQ(r, 1.5);
  EXPECT_EQ(g, 1.5);
  EXPECT_EQ(b, 1.5);

  platform::CollectingTextSink sink;
  platform::TextSink* previous = platform::setDebugOutputSink(&sink);
  quvi->ClearCallLog();
  device->SetHardwareGains(1.0, 2.0, 3.0, false);
  EXPECT_EQ(quvi->Query(id, "gainRed"), 150);
  EXPECT_EQ(quvi->Query(id, "gainGreen"), 150);
  EXPECT_EQ(quvi->Query(id, "gainBlue"), 150);
  EXPECT_EQ(quvi->CountCalls("is_GainFactor"), 3);
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_EQ(sink.texts()[0], "Set HW gains 1.50;1.50;1.50 into camera\n");

  // Factors that snap to the stored gains change nothing on the device.
  device->SetHardwareGains(1.2, 2.0, 3.0, false);
  device->SetHardwareGains(1.5, 1.5, 1.5, false);
  platform::setDebugOutputSink(previous);
  EXPECT_EQ(quvi->CountCalls("is_GainFactor"), 3);
  EXPECT_EQ(sink.texts().size(), 1u);
}

TEST_F(RbTkDeviceTest, FrameWaitRepairsTheCamerasHotPixelsInTheirSampleWidth) {
  auto setup = quvi::SensorSetup(91);
  // (100, 100) and (101, 100) inside, (1, 50) and (50, 1215) on the border rows and columns.
  for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{100, 100}, {101, 100}, {1, 50}, {50, 1215}})
    setup.cameraHotPixels.push_back(static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 16);
  ASSERT_TRUE(Open(91, kTK320, setup));
  ASSERT_EQ(device->CameraHotPixels().size(), 4u);
  ASSERT_TRUE(device->SetExposureAndClock(2.0));
  ASSERT_EQ(device->StartCapture(true, true), 0);
  const int w = 1936, h = 1216, pitch = w * 2;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(pitch) * h);
  ASSERT_TRUE(device->WaitForImage(frame.data(), frame.size(), 5000));
  const auto at = [&](int x, int y) {
    std::uint16_t v = 0;
    std::memcpy(&v, &frame[static_cast<std::size_t>(y) * pitch + x * 2], 2);
    return unsigned{v};
  };
  // A red site takes its colour two steps away, a green site its diagonal neighbours.
  EXPECT_EQ(at(100, 100), (at(100, 98) + at(100, 102) + at(98, 100) + at(102, 100)) / 4);
  EXPECT_EQ(at(101, 100), (at(100, 99) + at(102, 99) + at(100, 101) + at(102, 101)) / 4);
  EXPECT_LT(at(100, 100), 4095u);
  EXPECT_EQ(at(1, 50), 4095u);
  EXPECT_EQ(at(50, 1215), 4095u);
  device->StopCapture(true);
  EXPECT_FALSE(device->Capturing());

  // Binned, the pixels keep their Bayer colour.
  ASSERT_TRUE(device->SelectBinning(2));
  for (std::size_t i = 0; i < device->CameraHotPixels().size(); ++i) {
    EXPECT_EQ(device->BinnedHotPixels()[i].x & 1, device->CameraHotPixels()[i].x & 1);
    EXPECT_EQ(device->BinnedHotPixels()[i].y & 1, device->CameraHotPixels()[i].y & 1);
  }
}

TEST_F(RbTkDeviceTest, StoredClockLimitsWellBelowTheMaximumAreMeasuredAgain) {
  struct Case {
    std::uint32_t sensor;
    int model;
    int stored;
    bool removed;
  };
  // 70 % of 43 is 30.1 for the RB220, 80 % is 34.4 for the TK310.
  for (const Case c : {Case{39, kRB220, 30, true}, Case{39, kRB220, 31, false}, Case{45, kTK310, 34, true},
                       Case{45, kTK310, 35, false}}) {
    SCOPED_TRACE(c.stored);
    quvi->Reset();
    SetClock(c.model, "MaximumPixelClock", c.stored);
    ASSERT_TRUE(Open(c.sensor, c.model));
    EXPECT_EQ(device->PixelClockLimit(), c.stored);
    device->CloseDevice();
    EXPECT_EQ(StoredClockPresent(c.model), !c.removed);
  }
}

TEST_F(RbTkDeviceTest, NineTransferFailuresInARowRemoveTheStoredClock) {
  ASSERT_TRUE(Open(45, kTK310));
  ASSERT_TRUE(StoredClockPresent(kTK310));
  ASSERT_TRUE(device->SetExposureAndClock(2.0));
  // Triggered frames: one transfer, and one failure, per wait.
  ASSERT_EQ(device->StartCapture(false, true), 0);
  std::vector<std::uint8_t> frame(2048 * 1536);
  quvi->FailTransfers(9);
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(device->WaitForImage(frame.data(), frame.size(), 5000)) << i;
  EXPECT_TRUE(device->PixelClockReset());
  EXPECT_TRUE(device->WaitForImage(frame.data(), frame.size(), 5000));
  device->StopCapture(true);
  device->CloseDevice();
  EXPECT_FALSE(StoredClockPresent(kTK310));
}

}  // namespace
