// Information, trigger and image-processing settings of the QZ660 through the
// exported functions and the camera object: codes written, refusals, and the
// tone curve a level adjustment sends.
#include <gtest/gtest.h>

#include "qz660test.h"
#include "usbcore/coreproperties.h"

namespace qz660test {
namespace {

using namespace usbcore;

class Qz660ImagingTest : public Qz660Test {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    attach();
    ASSERT_EQ(open(), 0);
  }
  std::vector<uint32_t> prop(uint32_t id) const { return device_->property(id); }
  // The parameter words of the last command of that id.
  std::vector<uint32_t> lastParams(uint32_t commandId) const {
    const auto calls = device_->calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->params[0] == commandId) return {it->params[1], it->params[2], it->params[3], it->params[4]};
    return {};
  }
};

TEST_F(Qz660ImagingTest, InformationAndTemperature) {
  double temperature = 0;
  ASSERT_EQ(CAM_GetCCDTemperatureEx(camera_, 1, &temperature), 1);
  EXPECT_DOUBLE_EQ(temperature, 25.34);

  device_->setResponseWords(core::CORE_CMD_ID_SERIAL_GET, {0x36365A51, 0x00313030});  // "QZ66", "001"
  char serial[8];
  std::memset(serial, 'x', sizeof serial);
  ASSERT_EQ(CAM_GetSerialNumberEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(0), serial), 1);
  EXPECT_EQ(std::string(serial, 8), std::string("QZ66001\0", 8));

  char name[8];
  std::memset(name, 'x', sizeof name);
  tagCAM_VIRTUAL_LEVEL level{};
  EXPECT_EQ(camera_->GetVirtualCameraName(1, name, 5, &level), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(std::string(name, 8), "xxxxxxxx");  // nothing written into a short buffer
  ASSERT_EQ(camera_->GetVirtualCameraName(1, name, 6, &level), 1);
  EXPECT_STREQ(name, "QZDIO");
}

TEST_F(Qz660ImagingTest, ExternalTriggerOutput) {
  const auto live = static_cast<tagCAM_EXT_TRG_LIVE_MODE>(1);
  ASSERT_EQ(camera_->SetExternalTriggerCondition(1, 0, 0, 2.0, 2, 1, live), 1);
  EXPECT_EQ(lastParams(core::CORE_CMD_ID_EXTTRG_SET), (std::vector<uint32_t>{0, 1, 1, 2000000}));
  EXPECT_EQ(camera_->SetExternalTriggerCondition(1, 0, 0, 2.0000001, 1, 1, live), 0);
  EXPECT_EQ(lastError(), kCAM_INVALID_OPEN_DELAY);
  // The stored enable (2, nonzero) makes a state change send state + 1.
  ASSERT_EQ(camera_->SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(1)), 1);
  EXPECT_EQ(lastParams(core::CORE_CMD_ID_EXTTRG_SET)[0], 2u);
  EXPECT_EQ(camera_->SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(3)), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  // With the output disabled any state is stored, and the mode sent is 0.
  ASSERT_EQ(camera_->SetExternalTriggerCondition(1, 0, 0, 0.5, 0, 0, live), 1);
  ASSERT_EQ(camera_->SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(3)), 1);
  EXPECT_EQ(lastParams(core::CORE_CMD_ID_EXTTRG_SET)[0], 0u);
  tagCAM_EXTERNAL_TRIGGER_STATE_EX state{};
  ASSERT_EQ(camera_->GetExternalTriggerState(1, &state), 1);
  EXPECT_EQ(state, 3);
}

TEST_F(Qz660ImagingTest, RandomTriggerCapture) {
  std::vector<uint8_t> buffer(4096 * 3000 * 3);
  EXPECT_EQ(camera_->StartRandomTriggerCapture(1, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  device_->setResponseWords(core::CORE_CMD_ID_EXTTRG_GET, {1});
  EXPECT_EQ(camera_->StartRandomTriggerCapture(0, buffer.data()), 0);  // trigger output on
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  device_->setResponseWords(core::CORE_CMD_ID_EXTTRG_GET, {0});

  device_->queueFrame(coresim::makeQz660Frame(640, 480, 3));
  ASSERT_EQ(camera_->StartRandomTriggerCapture(0, buffer.data()), 1);
  EXPECT_EQ(state(), DIO_STATE_TRIGGER);
  device_->raiseEvent(core::CORE_EVENT_ID_TRIG_READY, 0);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  const Notice triggered = callbacks_.of(kCAM_SIA_CAPTUREEX)[0];
  EXPECT_EQ(triggered.wParam, 3u);
  EXPECT_EQ(triggered.error, 0);
  EXPECT_EQ(buffer[0], coresim::makeQz660Frame(640, 480, 3)[1024]);

  controls_->failCommand(core::CORE_CMD_ID_TRIG_STOP);
  EXPECT_EQ(camera_->StopRandomTriggerCapture(1), 1);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
}

TEST_F(Qz660ImagingTest, SettingsWriteTheirCameraCodes) {
  struct Case {
    const char* what;
    std::function<int(int)> set;
    int value;
    uint32_t property;
    int code;  // -1: refused
    int error;
  };
  CCameraCore* c = camera_;
  const Case cases[] = {
      {"sharpness", [c](int v) { return c->SetIPSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(v)); }, 3,
       CORE_PROPERTY_ID_IMG_SHARPNESS, -1, kCAM_IP_INVALID_SHARPNESS},
      {"sharpness", [c](int v) { return c->SetIPSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(v)); }, 6,
       CORE_PROPERTY_ID_IMG_SHARPNESS, 4, 0},
      {"colour", [c](int v) { return c->SetIPColor(1, static_cast<tagCAM_IP_COLOR_MODE>(v)); }, 5,
       CORE_PROPERTY_ID_IMG_COLOR_MODE, 2, 0},
      {"colour", [c](int v) { return c->SetIPColor(1, static_cast<tagCAM_IP_COLOR_MODE>(v)); }, 2,
       CORE_PROPERTY_ID_IMG_COLOR_MODE, -1, kCAM_IP_INVALID_COLOR_MODE},
      {"contrast", [c](int v) { return c->SetIPContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(v)); }, 1,
       CORE_PROPERTY_ID_IMG_CONTRAST, 0, 0},
      {"noise", [c](int v) { return c->SetIPNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(v)); }, 5,
       CORE_PROPERTY_ID_IMG_NOISE_REDUCTION, -1, kCAM_IP_INVALID_NOISE_REDUCTION},
      {"noise", [c](int v) { return c->SetIPNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(v)); }, 0,
       CORE_PROPERTY_ID_IMG_NOISE_REDUCTION, 2, 0},
      {"bleach", [c](int v) { return c->SetBleachCorrectionMode(1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(v)); },
       7, CORE_PROPERTY_ID_IMG_SHIFT_BC, 0, 0},
      {"detection", [c](int v) { return c->SetIPObjectDetectionMode(1, static_cast<tagCAM_IP_OBJECT_DETECTION_MODE>(v)); },
       1, CORE_PROPERTY_ID_IMG_DETECT_MODE, 2, 0},
  };
  for (const auto& k : cases) {
    const auto before = prop(k.property);
    const int ok = k.set(k.value);
    EXPECT_EQ(ok, k.code >= 0) << k.what << " " << k.value;
    if (k.code >= 0) {
      EXPECT_EQ(prop(k.property), std::vector<uint32_t>{static_cast<uint32_t>(k.code)}) << k.what << " " << k.value;
    } else {
      EXPECT_EQ(lastError(), k.error) << k.what;
      EXPECT_EQ(prop(k.property), before) << k.what;
    }
  }
  tagCAM_IP_BLEACH_CORRECTION_MODE bleach{};
  ASSERT_EQ(c->GetBleachCorrectionMode(1, &bleach), 1);
  EXPECT_EQ(bleach, 7);

  // Linear colour space: four properties, not the colour-space one.
  device_->setProperty(CORE_PROPERTY_ID_IMG_COLOR_SPACE, {9});
  ASSERT_EQ(c->SetIPColorSpace(1, static_cast<tagCAM_IP_COLOR_SPACE_MODE>(2)), 1);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_CMX_MODE), std::vector<uint32_t>{2});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_FPNR_MODE), std::vector<uint32_t>{0});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_COLOR_SPACE), std::vector<uint32_t>{9});

  uint32_t size = 0;
  ASSERT_EQ(c->GetIPCustomBandEnhanceParam(1, static_cast<tagCAM_IP_BAND_ENHANCE_PARAM_TYPE>(0), nullptr, &size), 1);
  EXPECT_EQ(size, 72u);
}

// A level adjustment becomes a tone curve sent through the camera's tables.
TEST_F(Qz660ImagingTest, LevelAdjustmentSendsACustomCurve) {
  tagCAM_IP_LEVEL_ADJUST_EX level{0, 0, 16383, 1.0005, 0, 4095};
  ASSERT_EQ(camera_->SetIPLuminanceLevel(1, &level), 1);  // identity
  EXPECT_EQ(device_->countCalls(core::CORE_CMD_ID_CLUT_SET), 0u);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST), std::vector<uint32_t>{0});

  level = {0, 8192, 16383, 1.0, 0, 4095};
  ASSERT_EQ(camera_->SetIPLuminanceLevel(1, &level), 1);
  ASSERT_EQ(device_->countCalls(core::CORE_CMD_ID_CLUT_SET), 2u);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST), std::vector<uint32_t>{1});
  // Colour block: three planes of 320 entries, entry i = curve[colour table[64 i]];
  // the simulated colour table rises 16 per 64 entries, so entry i reads curve[16 i].
  const auto colour = device_->lastData(core::CORE_CMD_ID_CLUT_SET);
  ASSERT_EQ(colour.size(), 1920u);
  auto entry = [&](std::size_t i) {
    uint16_t v = 0;
    std::memcpy(&v, colour.data() + 2 * i, 2);
    return v;
  };
  EXPECT_EQ(entry(0), 0);
  EXPECT_EQ(entry(127), 0);     // curve[2032]: below the shadow 2047
  EXPECT_EQ(entry(255), 4095);  // the table's last coarse value reads the top
  EXPECT_EQ(entry(320 + 255), 4095);

  level.ch = 1;
  EXPECT_EQ(camera_->SetIPLuminanceLevel(1, &level), 0);
  EXPECT_EQ(lastError(), kCAM_IP_INVALID_LEVEL_ADJUST);
}

}  // namespace
}  // namespace qz660test
