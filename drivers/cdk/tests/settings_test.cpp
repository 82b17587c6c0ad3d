#include <gtest/gtest.h>

#include <stdexcept>

#include "cdk/settings_base.h"
#include "cdk/sub_settings.h"
#include "host/null_outputs.h"
#include "scripted_camera.h"

namespace {

using namespace kvi::cdk;
using cdktest::CScriptedCamera;
using cdktest::CScriptedSettings;
using cdktest::kMillisecond;

// A camera with the scripted modes ("Full" 64 x 48, "Binned" 32 x 24).
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(camera->Initialize(), Ok); }
  std::shared_ptr<CScriptedSettings> Make(std::uint32_t mode = 0) {
    const CamRect roi{0, 0, mode == 0 ? cdktest::kWidth : cdktest::kWidth / 2,
                      mode == 0 ? cdktest::kHeight : cdktest::kHeight / 2};
    return std::make_shared<CScriptedSettings>(*camera, mode, roi);
  }
  std::shared_ptr<CScriptedCamera> camera = std::make_shared<CScriptedCamera>(L"Local", 0);
};

CamRect Roi(const ICameraSettings& s) {
  CamRect r;
  s.GetRoi(&r.x, &r.y, &r.width, &r.height);
  return r;
}

TEST_F(SettingsTest, RegionsAreCheckedAgainstTheImage) {
  auto s = Make();
  struct Case {
    CamRect rect;
    ResultCode result;
  };
  const Case cases[] = {
      {{0, 0, 0, 10}, InvalidArgument},   {{-1, 0, 10, 10}, InvalidArgument}, {{55, 0, 10, 10}, InvalidArgument},
      {{0, 40, 10, 9}, InvalidArgument},  {{0, 0, 10, 0}, InvalidArgument},   {{54, 38, 10, 10}, Ok},
      {{0x7fffffff, 0, 0x7fffffff, 1}, InvalidArgument},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s->SetRoi(1, 2, 3, 4), Ok);
    EXPECT_EQ(s->SetRoi(c.rect.x, c.rect.y, c.rect.width, c.rect.height), c.result);
    EXPECT_EQ(Roi(*s), (c.result == Ok ? c.rect : CamRect{1, 2, 3, 4}));
    EXPECT_EQ(s->SetMeasurementRegion(c.rect.x, c.rect.y, c.rect.width, c.rect.height), c.result);
  }
}

TEST_F(SettingsTest, ValuesPassingValidationAreStoredEvenWhenInconsistent) {
  auto s = Make();
  s->SetConsistent(false);
  EXPECT_EQ(s->SetRoi(1, 1, 10, 10), SettingsInconsistent);
  EXPECT_FALSE(s->IsValid());
  EXPECT_EQ(Roi(*s), (CamRect{1, 1, 10, 10}));
  EXPECT_EQ(s->SetTriggerMode(2), Ok);  // no consistency test
  EXPECT_EQ(s->GetTriggerMode(), 2);
  EXPECT_EQ(s->SetTriggerMode(4), InvalidArgument);
  s->SetConsistent(true);
  EXPECT_EQ(s->SetExposureTime(20 * kMillisecond), Ok);
  EXPECT_TRUE(s->IsValid());
}

TEST_F(SettingsTest, ExposureIsClampedToTheModesLimits) {
  auto s = Make();
  EXPECT_EQ(s->SetExposureTime(5000 * kMillisecond), Ok);
  EXPECT_EQ(s->GetExposureTime(), 1000 * kMillisecond);
  EXPECT_EQ(s->SetExposureTime(1), Ok);
  EXPECT_EQ(s->GetExposureTime(), kMillisecond);
  s->SetConsistent(false);
  EXPECT_EQ(s->SetExposureTime(3 * kMillisecond), SettingsInconsistent);
  EXPECT_EQ(s->GetExposureTime(), 3 * kMillisecond);
}

TEST_F(SettingsTest, ModeWithoutFlagValuesStoresNoExposure) {
  auto mode = cdktest::MakeScriptedMode(false);
  mode->SetSupportedFlagValues(0);
  auto s = Make();
  // Replace the shared list's entry: settings see the camera's list.
  (*camera->ModeListObject())[0] = mode;
  const std::uint64_t before = s->GetExposureTime();
  EXPECT_EQ(s->SetExposureTime(5 * kMillisecond), Ok);
  EXPECT_EQ(s->GetExposureTime(), before);
  EXPECT_EQ(s->SetFlagValue(1), InvalidArgument);
}

TEST_F(SettingsTest, ModeIndexPastTheList) {
  auto s = Make();
  EXPECT_EQ(s->SetModeIndex(2), InvalidArgument);
  EXPECT_EQ(s->GetMode(2), nullptr);
  EXPECT_THROW(CScriptedSettings(*camera, 5, CamRect{}), std::out_of_range);
}

TEST_F(SettingsTest, ParametersListedAndRangedValues) {
  auto s = Make();
  double value = 0;
  EXPECT_EQ(s->GetParameter(2, &value), Ok);
  EXPECT_EQ(value, 0.5);  // the minimum of parameter range 2
  EXPECT_EQ(s->SetParameter(1, 9.0), NotSupported);
  EXPECT_EQ(s->SetParameter(1, 4.0), Ok);
  EXPECT_EQ(s->GetParameter(1, &value), Ok);
  EXPECT_EQ(value, 4.0);
  EXPECT_EQ(s->SetParameter(3, 1.0), NotSupported);

  EXPECT_EQ(s->SetListedValue(0), Ok);
  EXPECT_EQ(s->SetListedValue(3), InvalidArgument);
  std::uint64_t ranged = 0;
  EXPECT_EQ(s->GetRangedValue(&ranged), NotSupported);  // the mode has no ranged value
  EXPECT_EQ(s->SetRangedValue(0), InvalidArgument);
  EXPECT_EQ(s->SetTriggerActivation(1), NotSupported);
  EXPECT_EQ(s->GetTriggerModeMask(), 3u);
}

TEST_F(SettingsTest, TransferToABinnedModeRoundsToTheNearerGridValue) {
  auto full = Make(0);
  auto binned = Make(1);
  struct Case {
    std::uint64_t exposure;
    std::uint64_t expected;
  };
  // 10 ms / 4 = 2.5 ms: half-way, the lower; 14 ms / 4 = 3.5 ms -> 3 ms; 15 ms -> 3.75 -> 4 ms; 8 ms -> 2 ms on the grid.
  for (const Case c : {Case{10, 2}, Case{14, 3}, Case{15, 4}, Case{8, 2}}) {
    ASSERT_EQ(full->SetExposureTime(c.exposure * kMillisecond), Ok);
    ASSERT_EQ(full->SetRoi(16, 12, 32, 24), Ok);
    EXPECT_EQ(full->TransferTo(binned), Ok);
    EXPECT_EQ(binned->GetExposureTime(), c.expected * kMillisecond) << c.exposure;
    EXPECT_EQ(Roi(*binned), (CamRect{8, 6, 16, 12}));
  }
}

TEST_F(SettingsTest, TransferCarriesTheRegionsAndAValidTriggerMode) {
  auto binned = Make(1);
  auto full = Make(0);
  ASSERT_EQ(binned->SetRoi(31, 23, 1, 1), Ok);
  ASSERT_EQ(binned->SetMeasurementRegion(1, 1, 30, 20), Ok);
  ASSERT_EQ(binned->SetExposureTime(2 * kMillisecond), Ok);
  EXPECT_EQ(binned->TransferTo(full), Ok);
  EXPECT_EQ(full->GetExposureTime(), 8 * kMillisecond);
  EXPECT_EQ(Roi(*full), (CamRect{62, 46, 2, 2}));
  CamRect m;
  full->GetMeasurementRegion(&m.x, &m.y, &m.width, &m.height);
  EXPECT_EQ(m, (CamRect{2, 2, 60, 40}));
}

TEST(ScaleRect, EdgesRoundIndependently) {
  struct Case {
    CamRect in;
    CamSize from, to;
    CamRect out;
  };
  const Case cases[] = {
      {{1, 1, 3, 3}, {4, 4}, {6, 6}, {2, 2, 4, 4}},
      {{0, 0, 4, 4}, {4, 4}, {6, 6}, {0, 0, 6, 6}},
      {{1, 1, 1, 1}, {3, 3}, {2, 2}, {1, 1, 0, 0}},  // 0.67 and 1.33 round to 1 and 1
      {{5, 5, 5, 5}, {0, 10}, {6, 6}, {5, 5, 5, 5}},  // no source size: unchanged
  };
  for (const Case& c : cases) {
    CamRect out;
    ScaleRect(&out, &c.in, c.from, c.to);
    EXPECT_EQ(out, c.out);
  }
}

TEST(ScaleRoiToResolution, KeepsTheRectangleInside) {
  struct Case {
    CamRect in;
    int fw, fh, tw, th;
    CamRect out;
  };
  const Case cases[] = {
      {{16, 12, 32, 24}, 64, 48, 32, 24, {8, 6, 16, 12}},
      {{63, 47, 1, 1}, 64, 48, 32, 24, {31, 23, 1, 1}},  // at least one pixel
      {{1, 1, 63, 47}, 64, 48, 128, 96, {2, 2, 126, 94}},
      {{3, 3, 61, 45}, 64, 48, 32, 24, {1, 1, 31, 23}},
      {{3, 3, 5, 5}, 0, 48, 32, 24, {3, 3, 5, 5}},
  };
  for (const Case& c : cases) {
    CamRect r = c.in;
    ScaleRoiToResolution(c.fw, c.fh, c.tw, c.th, &r);
    EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y;
  }
}

TEST_F(SettingsTest, HardwareRoiGeometry) {
  auto mode = cdktest::MakeScriptedMode(false);
  mode->SetBitDepth(12);
  mode->SetImageSize(100, 50);
  (*camera->ModeListObject())[0] = mode;
  auto s = Make();
  std::uint32_t x = 9, y = 9, w = 0, h = 0, line = 0;
  std::int32_t format = -1;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  ASSERT_EQ(s->SetRoi(0, 0, 100, 50), Ok);
  EXPECT_EQ(s->GetHardwareRoiGeometry(&x, &y, &w, &h, &line, &format, &bits, &total), PartialResult);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(h, 50u);
  EXPECT_EQ(line, 200u);
  EXPECT_EQ(total, 10000u);
  EXPECT_EQ(bits, 12);
  EXPECT_EQ(format, 0);

  const ShadingDataFormat rgb{0, 3, 2, 7, 10, 0, 0};
  mode->SetShadingCorrectionCapabilities(std::make_shared<CShadingCorrectionCapabilitiesBase>(1, &rgb, 0, 0));
  EXPECT_EQ(s->GetHardwareRoiGeometry(&x, &y, &w, &h, &line, &format, &bits, &total), PartialResult);
  EXPECT_EQ(line, 600u);
  EXPECT_EQ(format, 7);
  EXPECT_EQ(bits, 10);

  CamRect in{1, 2, 3, 4}, out;
  EXPECT_EQ(s->RoiToSensor(&in, &out), Ok);
  EXPECT_EQ(out, in);
}

TEST_F(SettingsTest, NoHardwareRoiMeansTheWholeImageIsAcquired) {
  class PlainMode : public CCameraModeBase {
   public:
    using CCameraModeBase::CCameraModeBase;
  };
  auto plain = std::make_shared<PlainMode>(std::vector<std::pair<std::int32_t, std::int32_t>>{{e_ShutterType, 1}});
  plain->SetImageSize(100, 50);
  plain->SetBitDepth(12);
  (*camera->ModeListObject())[0] = plain;
  auto s = Make();
  std::uint32_t v = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  EXPECT_EQ(s->GetHardwareRoiGeometry(&v, &v, &v, &v, &v, &format, &bits, &total), NotSupported);
  CamRect in{1, 2, 3, 4}, out;
  EXPECT_EQ(s->RoiToSensor(&in, &out), NotSupported);
  ASSERT_EQ(s->SetRoi(10, 10, 20, 20), Ok);
  s->SetHardwareRoi(false);
  CamRect area;
  s->GetAcquisitionRoi(&area.x, &area.y, &area.width, &area.height);
  EXPECT_EQ(area, (CamRect{0, 0, 100, 50}));
}

TEST_F(SettingsTest, SubSettingsByType) {
  auto s = Make();
  for (int type : {2, 4, 5, 7, 8, 9, 0}) EXPECT_EQ(s->GetSubSettings(type), nullptr) << type;
  EXPECT_NE(std::dynamic_pointer_cast<ICameraTimingSettings>(s->GetSubSettings(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ICameraWhiteBalanceSettings>(s->GetSubSettings(3)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ICameraShadingCorrectionSettings>(s->GetSubSettings(6)), nullptr);
}

TEST_F(SettingsTest, ClonesOwnTheirSubSettings) {
  auto s = Make();
  auto shading = std::dynamic_pointer_cast<ICameraShadingCorrectionSettings>(s->GetSubSettings(6));
  shading->SetShadingMode(1);
  shading->SetReferenceKey(77);
  auto clone = s->Clone();
  auto copied = std::dynamic_pointer_cast<ICameraShadingCorrectionSettings>(clone->GetSubSettings(6));
  ASSERT_NE(copied.get(), shading.get());
  std::uint64_t key = 0;
  copied->GetReferenceKey(&key);
  EXPECT_EQ(key, 77u);
  EXPECT_EQ(copied->GetShadingMode(), 1);
  copied->SetReferenceKey(5);
  shading->GetReferenceKey(&key);
  EXPECT_EQ(key, 77u);
}

TEST(SubSettings, WhiteBalanceBaseRefusesGainsUntilModeBit2) {
  class Balance : public CCameraWhiteBalanceSettingsBase {
   public:
    using CCameraWhiteBalanceSettingsBase::CCameraWhiteBalanceSettingsBase;
    void Mode(std::int32_t m) { StoreMode(m); }
  };
  Balance balance(nullptr);
  std::int32_t mode = 0, g[4] = {};
  EXPECT_EQ(balance.GetWhiteBalanceMode(&mode), NotSupported);
  EXPECT_EQ(balance.SetWhiteBalanceMode(4), NotSupported);
  EXPECT_EQ(balance.SetWhiteBalanceGains(1, 2, 3, 4), NotSupported);
  balance.Mode(3);
  EXPECT_EQ(balance.SetWhiteBalanceGains(1, 2, 3, 4), NotSupported);
  balance.Mode(4);
  EXPECT_EQ(balance.SetWhiteBalanceGains(1, 2, 3, 4), Ok);
  EXPECT_EQ(balance.GetWhiteBalanceGains(&g[0], &g[1], &g[2], &g[3]), Ok);
  EXPECT_EQ(g[3], 4);
  const Balance copy(nullptr, balance);
  EXPECT_EQ(copy.GetWhiteBalanceGains(&g[0], &g[1], &g[2], &g[3]), Ok);
  EXPECT_EQ(g[0], 1);
}

TEST(SubSettings, HotPixelsAndFrameCorrectionBases) {
  CHotPixelsCorrectionSettingsBase hot(nullptr);
  EXPECT_EQ(hot.GetInterfaceVersion(), 2);
  EXPECT_EQ(hot.SetHotPixelsMode(2), Ok);
  EXPECT_EQ(hot.SetRepositoryKey(11), Ok);
  const CHotPixelsCorrectionSettingsBase copy(nullptr, hot);
  std::uint64_t key = 0;
  copy.GetRepositoryKey(&key);
  EXPECT_EQ(key, 11u);
  EXPECT_EQ(copy.GetHotPixelsMode(), 2);

  CCameraFrameCorrectionSettingsBase frame(nullptr);
  double d = 0;
  EXPECT_EQ(frame.GetInterfaceVersion(), 3);
  EXPECT_EQ(frame.GetCorrectionValue1(0, &d), NotSupported);
  EXPECT_EQ(frame.SetCorrectionValue7(1), NotSupported);
}

// An extended capability and its value, as a driver could supply them.
class Value : public IExtendedValue {
 public:
  explicit Value(std::vector<std::string>* log) : log_(log) {}
  IExtendedValue* Clone() const override { return new Value(*this); }
  ResultCode Access(int operation, void*) override {
    log_->push_back("access " + std::to_string(operation));
    return operation == 3 ? Ok : WrongValueKind;
  }
  ResultCode Store(int operation, const void*) override {
    log_->push_back("store " + std::to_string(operation));
    return Ok;
  }

 private:
  std::vector<std::string>* log_;
};

class Description : public IExtendedCapabilityDescription {
 public:
  explicit Description(std::vector<std::string>* log) : log_(log) {}
  ResultCode Invoke(int operation, void*, void*) override {
    log_->push_back("check " + std::to_string(operation));
    return Ok;
  }
  IExtendedValue* CreateValue() const override { return new Value(log_); }

 private:
  std::vector<std::string>* log_;
};

TEST_F(SettingsTest, ExtendedSettingsAskTheCapabilitiesBeforeStoring) {
  std::vector<std::string> log;
  const std::uint8_t block[16] = {};
  auto caps = std::make_shared<CExtendedModeCapabilitiesBase>(
      CExtendedModeCapabilitiesBase::DescriptionMap{{42, std::make_shared<Description>(&log)}}, 0, block, 0.0, 0, 0);
  auto mode = cdktest::MakeScriptedMode(false);
  mode->SetExtendedModeCapabilities(caps);
  (*camera->ModeListObject())[0] = mode;
  auto s = Make();
  CCameraExtendedSettingsBase extended(s.get());
  const std::int32_t id = 42, unknown = 7;

  EXPECT_EQ(extended.SetBooleanValue(&id, true), Ok);
  EXPECT_EQ(log, std::vector<std::string>{"store 9"});
  log.clear();
  EXPECT_EQ(extended.SetDoubleValue(&id, 1.5), Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"check 17", "store 8"}));
  log.clear();
  EXPECT_EQ(extended.SetIntegerValue(&id, 3), Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"check 19", "store 10"}));
  EXPECT_EQ(extended.SetUnsignedValue(&unknown, 1), NotSupported);
  EXPECT_EQ(extended.SetBooleanValue(&unknown, true), NotSupported);
  log.clear();
  EXPECT_EQ(extended.CheckValue(&id, nullptr), Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"access 5", "access 6", "access 3", "check 22"}));

  // A clone has its own value objects.
  CCameraExtendedSettingsBase copy(s.get(), extended);
  log.clear();
  EXPECT_EQ(copy.SetBooleanValue(&id, false), Ok);
  EXPECT_EQ(log, std::vector<std::string>{"store 9"});
}

}  // namespace

namespace {

// Settings with every sub-settings base of the kit, over the scripted camera whose modes carry every
// capability base.
class EveryBase : public CCameraSettingsBase {
 public:
  EveryBase(const CCameraBase& camera, const CamRect& roi)
      : CCameraSettingsBase(camera, 0, 10 * kMillisecond, 1, 1.0, 0, &roi, 1),
        balance_(std::make_shared<CCameraWhiteBalanceSettingsBase>(this)),
        shading_(std::make_shared<CCameraShadingCorrectionSettingsBase>(this)),
        hot_(std::make_shared<CHotPixelsCorrectionSettingsBase>(this)),
        correction_(std::make_shared<CCameraFrameCorrectionSettingsBase>(this)),
        extended_(std::make_shared<CCameraExtendedSettingsBase>(this)) {}
  std::shared_ptr<ICameraSettings> CloneImpl() const override { return {}; }
  bool IsConsistent() const override { return true; }
  std::shared_ptr<ICameraWhiteBalanceSettings> GetWhiteBalanceSettings() const override { return balance_; }
  std::shared_ptr<ICameraShadingCorrectionSettings> GetShadingCorrectionSettings() const override { return shading_; }
  std::shared_ptr<IHotPixelsCorrectionSettings> GetHotPixelsCorrectionSettings() const override { return hot_; }
  std::shared_ptr<ICameraFrameCorrectionSettings> GetFrameCorrectionSettings() const override { return correction_; }
  std::shared_ptr<IExtendedSettings> GetExtendedSettings() const override { return extended_; }

 private:
  std::shared_ptr<CCameraWhiteBalanceSettingsBase> balance_;
  std::shared_ptr<CCameraShadingCorrectionSettingsBase> shading_;
  std::shared_ptr<CHotPixelsCorrectionSettingsBase> hot_;
  std::shared_ptr<CCameraFrameCorrectionSettingsBase> correction_;
  std::shared_ptr<CCameraExtendedSettingsBase> extended_;
};

// The kit's own bases, which every driver's getters fall back on: 10 for each NULL output.
TEST_F(SettingsTest, EveryGetterOfTheKitsBasesAnswersInvalidArgumentForANullOutput) {
  for (std::uint32_t m = 0; m < camera->GetModeCount(); ++m) {
    auto* mode = dynamic_cast<CCameraModeBase*>(camera->GetMode(static_cast<std::int32_t>(m)).get());
    ASSERT_NE(mode, nullptr);
    std::vector<WhiteBalanceOption> options(1);
    options[0].names[1033] = L"Daylight";
    mode->SetWhiteBalanceCapabilities(std::make_shared<CWhiteBalanceCapabilitiesBase>(1, std::move(options)));
    const ShadingDataFormat format{};
    mode->SetShadingCorrectionCapabilities(std::make_shared<CShadingCorrectionCapabilitiesBase>(3, &format, 1, 1));
    const std::uint8_t record[32] = {7};
    mode->SetHotPixelsCorrectionCapabilities(std::make_shared<CHotPixelsCorrectionCapabilitiesBase>(8, record));
    const std::uint8_t block[16] = {1};
    mode->SetExtendedModeCapabilities(std::make_shared<CExtendedModeCapabilitiesBase>(1.0, 1, 5, block, 1));
    cdktest::ExpectNullModeOutputsRefused(*mode, "mode " + std::to_string(m));
    std::uint16_t w = 0, h = 0;
    mode->GetImageSize(&w, &h);
    EveryBase settings(*camera, {0, 0, w, h});
    ASSERT_EQ(settings.SetModeIndex(m), Ok);
    cdktest::ExpectNullSettingsOutputsRefused(settings, "settings of mode " + std::to_string(m));
  }
  struct Temperature : CTempCtrlBase {
    ResultCode GetTemperature(std::int32_t, double* degrees) override { return degrees ? Ok : InvalidArgument; }
  } temperature;
  ICameraTemperatureCtrl& t = temperature;
  cdktest::ExpectNullTemperatureOutputsRefused(t);
  double a = 0;
  EXPECT_EQ(t.GetTargetTemperature(0, &a), NotSupported);  // what it serves it still refuses
  cdktest::ExpectNullCameraOutputsRefused(*camera);
}

}  // namespace
