// Device steps shared by every camera, and the pixel-clock limits.
#include <unistd.h>

#include <vector>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "convenience.h"
#include "platform/events.h"
#include "quvi_api.h"

namespace {

using namespace cmostest;
using namespace cmos;

// A device part opened on the first camera of the stand-in.
class Device : public VRNConvenience {
 public:
  bool Open(int kind, std::uint32_t deviceId) {
    m_kind = kind;
    quvi::HCAM camera = 0;
    if (OpenCameraWithRetry(&camera, deviceId) != 0) return false;
    m_hCam = camera;
    m_entry.deviceId = deviceId;
    uc::is_GetSensorInfo(m_hCam, &m_sensorInfo);
    m_binningMask = uc::is_SetBinningMode(m_hCam, quvi::IS_GET_SUPPORTED_BINNING);
    return true;
  }
};

class Convenience : public DriverTest {
 protected:
  std::uint32_t Plug(quvi::CameraSetup setup = CameraSetupOf(567, "4102000001")) { return id = quvi->AddCamera(setup); }
  Device device;
  std::uint32_t id = 0;
};

TEST_F(Convenience, ColorModeIsSentOncePerDepth) {
  Plug();
  ASSERT_TRUE(device.Open(kQZ430, id));
  quvi->ClearCallLog();
  EXPECT_TRUE(device.SetColorModeForDepth(12));
  EXPECT_TRUE(device.SetColorModeForDepth(12));
  EXPECT_EQ(quvi->CountCalls("is_SetColorMode 16411"), 1);  // 27 | 0x4000
  EXPECT_EQ(quvi->CountCalls("is_SetColorMode"), 1);
  quvi->InjectResult("is_SetColorMode", 125, 1);
  EXPECT_FALSE(device.SetColorModeForDepth(10));
  EXPECT_TRUE(device.SetColorModeForDepth(10));  // remembered even though refused
  EXPECT_EQ(device.ColorModeSent(), 33);
}

TEST_F(Convenience, ColorModeNeedsAColourOrMonochromeSensor) {
  auto setup = CameraSetupOf(567, "S");
  setup.colorFlags = 0;
  Plug(setup);
  ASSERT_TRUE(device.Open(kQZ430, id));
  quvi->ClearCallLog();
  EXPECT_FALSE(device.SetColorModeForDepth(8));
  EXPECT_TRUE(quvi->CallLog().empty());
}

TEST_F(Convenience, BinningCodesOutsideTheMaskAreRefusedWithoutACall) {
  Plug();  // mask 3: 2 x 2 only
  ASSERT_TRUE(device.Open(kRB220, id));
  quvi->ClearCallLog();
  EXPECT_FALSE(device.SetBinningIndex(3));
  EXPECT_FALSE(device.SetBinningIndex(0));
  EXPECT_FALSE(device.SetBinning(4, 1));
  EXPECT_TRUE(quvi->CallLog().empty());

  // An RB220 binning at the highest clock, then back at its own clock.
  EXPECT_TRUE(device.SetBinningIndex(2));
  EXPECT_EQ(quvi->Query(id, "binning"), 3);
  EXPECT_EQ(quvi->CountCalls("is_PixelClock 6 395"), 1);
  EXPECT_EQ(quvi->CountCalls("is_PixelClock 6 118"), 1);
  EXPECT_EQ(quvi->Query(id, "clock"), 118);
}

TEST_F(Convenience, BinningKeepsTheExposure) {
  Plug();
  ASSERT_TRUE(device.Open(kQZ430, id));
  double exposure = 25.0;
  ASSERT_EQ(uc::is_ExposureTime(device.Handle(), quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &exposure, 8u), 0);
  EXPECT_TRUE(device.SetBinning(2, 2));
  EXPECT_EQ(quvi->Query(id, "exposureUs"), 25000);
  EXPECT_EQ(quvi->Query(id, "binning"), 3);
  EXPECT_TRUE(device.SetSubsampling(2));
  EXPECT_EQ(quvi->Query(id, "subsampling"), 3);
  EXPECT_EQ(quvi->Query(id, "exposureUs"), 25000);
}

TEST_F(Convenience, CopyLastFrameCopiesHeightTimesPitchAndNeverMore) {
  auto setup = CameraSetupOf(567, "S");
  setup.width = 64;
  setup.height = 32;
  Plug(setup);
  ASSERT_TRUE(device.Open(kQZ430, id));
  char* addresses[2] = {};
  int numbers[2] = {};
  // Buffers wider than the image: the pitch, not the width, decides.
  ASSERT_TRUE(device.AllocBufferRing(2, 80, 32, 16, addresses, numbers));
  platform::Event frame(platform::Event::Reset::Auto);
  ASSERT_EQ(uc::is_SetEventHandle(device.Handle(), quvi::IS_SET_EVENT_FRAME, &frame), 0);
  ASSERT_EQ(uc::is_EnableEvent(device.Handle(), quvi::IS_SET_EVENT_FRAME), 0);
  ASSERT_EQ(uc::is_CaptureFrame(device.Handle(), 0), 0);
  ASSERT_TRUE(frame.wait(std::chrono::seconds(10)));

  std::vector<std::uint8_t> small(80 * 2 * 32 - 1, 0xEE);
  EXPECT_FALSE(device.CopyLastFrame(small.data(), small.size(), addresses, numbers, 2, nullptr));
  EXPECT_EQ(small[0], 0xEE);

  std::vector<std::uint8_t> out(80 * 2 * 32 + 16, 0xEE);
  FrameInfo info;
  ASSERT_TRUE(device.CopyLastFrame(out.data(), out.size(), addresses, numbers, 2, &info));
  EXPECT_EQ(info.pitch, 160);
  EXPECT_EQ(info.height, 32);
  EXPECT_EQ(info.bits, 16);
  EXPECT_EQ(out[80 * 2 * 32], 0xEE);
  EXPECT_NE(out[1], 0xEE);  // written
  // The buffer was unlocked again: a second copy works.
  EXPECT_TRUE(device.CopyLastFrame(out.data(), out.size(), addresses, numbers, 2, nullptr));
  EXPECT_TRUE(device.FreeBufferRing(2, addresses, numbers));
  EXPECT_EQ(addresses[0], nullptr);
}

TEST_F(Convenience, ClockFeatureNeedsItsCapability) {
  auto setup = CameraSetupOf(567, "S");
  setup.features = 0;
  Plug(setup);
  ASSERT_TRUE(device.Open(kQZ430, id));
  EXPECT_FALSE(device.SwitchClockFeature(1, true));
  EXPECT_EQ(quvi->Query(id, "open"), 1);
}

TEST_F(Convenience, ClockFeatureReopensTheCameraOnceItIsListedAgain) {
  Plug();
  ASSERT_TRUE(device.Open(kQZ430, id));
  EXPECT_TRUE(device.SwitchClockFeature(1, false));  // already off: nothing to do
  EXPECT_EQ(quvi->CountCalls("is_CloseCamera"), 0);
  EXPECT_TRUE(device.SwitchClockFeature(1, true));
  EXPECT_EQ(quvi->Query(id, "extendedClock"), 1);
  EXPECT_EQ(quvi->Query(id, "open"), 1);
  EXPECT_EQ(device.Handle(), id);
}

TEST_F(Convenience, ClockFeatureGivesUpWhenTheCameraStaysAway) {
  auto setup = CameraSetupOf(567, "S");
  setup.reenumerateMs = -1;
  Plug(setup);
  ASSERT_TRUE(device.Open(kQZ430, id));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(device.SwitchClockFeature(1, true));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(device.Handle(), 0u);
}

TEST_F(Convenience, UserPixelClockLimitWins) {
  Plug();
  ASSERT_TRUE(device.Open(kRB220, id));
  platform::ini::writeString(Qynwv(), "RB220", "MaximumPixelClockUser", "20");
  EXPECT_EQ(CCameraPixelClock(kRB220, device.Handle()).GetMaxPixClock(43), 20u);
  EXPECT_EQ(quvi->CountCalls("is_MeasureMaxPixelClock"), 0);
}

TEST_F(Convenience, MeasuredPixelClockIsClampedAndStored) {
  struct Case {
    int kind;
    const char* section;
    std::uint32_t expected;
  };
  for (const Case c : {Case{kRB220, "RB220", 21}, Case{kTK310, "TK310", 28}, Case{kHV640, "HV640", 15}}) {
    quvi->Reset();
    auto setup = CameraSetupOf(39, "S");
    setup.measuredClock = 15;
    setup.width = 64;
    setup.height = 32;
    Plug(setup);
    Device local;
    ASSERT_TRUE(local.Open(c.kind, id));
    EXPECT_EQ(CCameraPixelClock(c.kind, local.Handle()).GetMaxPixClock(43), c.expected) << c.section;
    EXPECT_EQ(platform::ini::getInt(Qynwv(), c.section, "MaximumPixelClock", 0), static_cast<int>(c.expected));
    // Stored: the next request measures nothing.
    quvi->ClearCallLog();
    EXPECT_EQ(CCameraPixelClock(c.kind, local.Handle()).GetMaxPixClock(43), c.expected);
    EXPECT_EQ(quvi->CountCalls("is_MeasureMaxPixelClock"), 0);
  }
}

TEST_F(Convenience, ColorModePixelClockIsMeasuredOncePerColourMode) {
  auto setup = CameraSetupOf(567, "S");
  setup.measuredClock = 300;
  setup.width = 64;
  setup.height = 32;
  Plug(setup);
  ASSERT_TRUE(device.Open(kQZ430, id));
  std::uint32_t clock = 0;
  ASSERT_TRUE(MeasureColorModePixelClock(device, 1, 27, &clock));
  EXPECT_EQ(clock, 300u);
  EXPECT_EQ(platform::ini::getInt(Qynwv(), "Tavren QZ430", "MaximumPixelClock27", 0), 300);
  quvi->ClearCallLog();
  ASSERT_TRUE(MeasureColorModePixelClock(device, 1, 27, &clock));
  EXPECT_EQ(quvi->CountCalls("is_MeasureMaxPixelClock"), 0);
  platform::ini::writeString(Qynwv(), "Tavren QZ430", "MaximumPixelClockUser27", "250");
  ASSERT_TRUE(MeasureColorModePixelClock(device, 1, 27, &clock));
  EXPECT_EQ(clock, 250u);

  quvi->InjectResult("is_SetColorMode", 125, 1);
  clock = 7;
  EXPECT_FALSE(MeasureColorModePixelClock(device, 1, 33, &clock));
  EXPECT_EQ(clock, 7u);
}

// The clock count is the camera's word: whatever it announces, at most the first 152
// entries are read, and the clocks found are those of its list.
TEST_F(Convenience, AnyAnnouncedClockCountReadsTheCamerasOwnClocks) {
  for (const std::uint32_t announced : {0xffffffffu, 1000000u, 153u}) {
    quvi->Reset();
    auto setup = CameraSetupOf(567, "S");
    setup.announcedClockCount = announced;
    setup.measuredClock = 0;  // the measurement answers the clock it starts from: the highest listed
    setup.width = 64;
    setup.height = 32;
    Plug(setup);
    Device local;
    ASSERT_TRUE(local.Open(kQZ430, id));
    EXPECT_EQ(ReadDiscreteClocks(local.Handle()), (std::vector<std::uint32_t>{118, 395})) << announced;
    std::uint32_t clock = 0;
    ASSERT_TRUE(MeasureColorModePixelClock(local, 1, 27, &clock)) << announced;
    EXPECT_EQ(clock, 395u) << announced;
    platform::ini::writeString(Qynwv(), "Tavren QZ430", "MaximumPixelClock27", std::nullopt);
  }
}

}  // namespace
