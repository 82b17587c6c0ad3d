#pragma once
// What a host sees of a driver plug-in's getters given NULL for an output: every getter with an
// output pointer of the factory, the camera and its companions, each mode and its capabilities,
// and the settings of each mode with every sub-settings object answers the invalid-argument error
// (10) for each of its outputs in turn (a bool getter answers false), and writes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdk/interfaces.h"

namespace cdktest {

using kvi::cdk::InvalidArgument;

// Calls `call` once per output with that output NULL (the others pointing at room of their own):
// every call must answer 10.
template <std::size_t N, class Call>
void ExpectEachNullRefused(const std::string& what, Call call) {
  for (std::size_t i = 0; i < N; ++i) {
    std::array<bool, N> null{};
    null[i] = true;
    EXPECT_EQ(call(null), InvalidArgument) << what << ", output " << i;
  }
}

template <class T>
T* Room(bool null, T& room) {
  return null ? nullptr : &room;
}

inline void ExpectNullCapabilitiesRefused(const kvi::cdk::ICameraMode& mode, const std::string& where) {
  if (const auto wb = mode.GetWhiteBalanceCapabilities()) {
    std::int32_t language = 1033;
    std::uint16_t value = 0;
    std::size_t length = 8;
    wchar_t buffer[8];
    ExpectEachNullRefused<3>(where + " GetWhiteBalanceOption", [&](const auto& n) {
      return wb->GetWhiteBalanceOption(0, Room(n[0], language), Room(n[1], value), Room(n[2], length), buffer);
    });
  }
  if (const auto shading = mode.GetShadingCorrectionCapabilities()) {
    EXPECT_EQ(shading->GetFormatKind(nullptr), InvalidArgument) << where;
    std::uint16_t channels = 0, bytes = 0, bits = 0;
    std::int32_t a = 0, b = 0;
    ExpectEachNullRefused<5>(where + " GetDataFormat", [&](const auto& n) {
      return shading->GetDataFormat(Room(n[0], channels), Room(n[1], bytes), Room(n[2], a), Room(n[3], b),
                                    Room(n[4], bits));
    });
    EXPECT_EQ(shading->GetValueC(nullptr), InvalidArgument) << where;
    EXPECT_EQ(shading->GetValueD(nullptr), InvalidArgument) << where;
  }
  if (const auto hot = mode.GetHotPixelsCorrectionCapabilities()) {
    EXPECT_EQ(hot->GetFirstRecordValue(nullptr), InvalidArgument) << where;
  }
  if (const auto extended = mode.GetExtendedModeCapabilities()) {
    EXPECT_EQ(extended->GetValueH(nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->GetValueF(nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->GetValueE(nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->GetValueG(nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->GetValueBlock(nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->GetCapabilityIdAt(0, nullptr), InvalidArgument) << where;
  }
}

inline void ExpectNullModeOutputsRefused(const kvi::cdk::ICameraMode& mode, const std::string& where) {
  std::int32_t i[4] = {};
  std::uint16_t u[2] = {};
  std::uint64_t e[3] = {};
  std::int64_t r[3] = {};
  double d[3] = {};
  ExpectEachNullRefused<2>(where + " GetBinnedPixelSize",
                           [&](const auto& n) { return mode.GetBinnedPixelSize(Room(n[0], i[0]), Room(n[1], i[1])); });
  ExpectEachNullRefused<2>(where + " GetImageSize",
                           [&](const auto& n) { return mode.GetImageSize(Room(n[0], u[0]), Room(n[1], u[1])); });
  ExpectEachNullRefused<2>(where + " GetBinning",
                           [&](const auto& n) { return mode.GetBinning(Room(n[0], u[0]), Room(n[1], u[1])); });
  ExpectEachNullRefused<3>(where + " GetExposureLimits", [&](const auto& n) {
    return mode.GetExposureLimits(Room(n[0], e[0]), Room(n[1], e[1]), Room(n[2], e[2]));
  });
  mode.GetExposureLimits(&e[0], &e[1], &e[2]);
  for (const std::uint64_t value : {std::uint64_t{0}, e[0], e[1], e[1] + 1}) {
    EXPECT_EQ(mode.RoundExposureUp(value, nullptr), InvalidArgument) << where << " RoundExposureUp " << value;
    EXPECT_EQ(mode.RoundExposureDown(value, nullptr), InvalidArgument) << where << " RoundExposureDown " << value;
  }
  ExpectEachNullRefused<3>(where + " GetRangedValueLimits", [&](const auto& n) {
    return mode.GetRangedValueLimits(Room(n[0], r[0]), Room(n[1], r[1]), Room(n[2], r[2]));
  });
  for (std::int32_t type = 0; type <= 3; ++type) {
    ExpectEachNullRefused<4>(where + " GetParameterRange " + std::to_string(type), [&](const auto& n) {
      return mode.GetParameterRange(type, Room(n[0], d[0]), Room(n[1], d[1]), Room(n[2], d[2]), Room(n[3], i[0]));
    });
    EXPECT_EQ(mode.GetParameterListValue(type, 0.0, nullptr), InvalidArgument) << where << " list " << type;
  }
  ExpectEachNullRefused<4>(where + " GetPixelFormat", [&](const auto& n) {
    return mode.GetPixelFormat(Room(n[0], u[0]), Room(n[1], u[1]), Room(n[2], i[0]), Room(n[3], i[1]));
  });
  ExpectEachNullRefused<2>(where + " GetListedValueEntry", [&](const auto& n) {
    return mode.GetListedValueEntry(0, Room(n[0], i[0]), Room(n[1], i[1]));
  });
  wchar_t name[8];
  EXPECT_EQ(mode.GetName(nullptr, name), InvalidArgument) << where;
  EXPECT_EQ(mode.GetParameterBlock(nullptr), InvalidArgument) << where;
  for (std::int32_t key : {4, 5, 7, 13}) EXPECT_FALSE(mode.GetModeProperty(key, nullptr)) << where << " " << key;
  EXPECT_EQ(mode.GetTimingValue(nullptr), InvalidArgument) << where;
  ExpectNullCapabilitiesRefused(mode, where);
}

inline void ExpectNullSubSettingsRefused(const kvi::cdk::ICameraSettings& s, const std::string& where) {
  using namespace kvi::cdk;
  if (const auto wb = std::dynamic_pointer_cast<ICameraWhiteBalanceSettings>(s.GetSubSettings(SubSettingsWhiteBalance))) {
    EXPECT_EQ(wb->GetWhiteBalanceMode(nullptr), InvalidArgument) << where;
    EXPECT_EQ(wb->GetWhiteBalanceExtra(nullptr), InvalidArgument) << where;
    std::int32_t g[4] = {};
    ExpectEachNullRefused<4>(where + " GetWhiteBalanceGains", [&](const auto& n) {
      return wb->GetWhiteBalanceGains(Room(n[0], g[0]), Room(n[1], g[1]), Room(n[2], g[2]), Room(n[3], g[3]));
    });
  }
  if (const auto shading =
          std::dynamic_pointer_cast<ICameraShadingCorrectionSettings>(s.GetSubSettings(SubSettingsShadingCorrection))) {
    EXPECT_EQ(shading->GetReferenceKey(nullptr), InvalidArgument) << where;
  }
  if (const auto hot =
          std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(s.GetSubSettings(SubSettingsHotPixelsCorrection))) {
    EXPECT_EQ(hot->GetRepositoryKey(nullptr), InvalidArgument) << where;
  }
  if (const auto c =
          std::dynamic_pointer_cast<ICameraFrameCorrectionSettings>(s.GetSubSettings(SubSettingsFrameCorrection))) {
    for (std::int32_t index = 0; index <= 10; ++index) {
      EXPECT_EQ(c->GetCorrectionValue1(index, nullptr), InvalidArgument) << where << " value 1 " << index;
      EXPECT_EQ(c->GetCorrectionValue3(index, nullptr), InvalidArgument) << where << " value 3 " << index;
    }
    EXPECT_EQ(c->GetCorrectionValue2(nullptr), InvalidArgument) << where;
    EXPECT_EQ(c->GetCorrectionValue4(nullptr), InvalidArgument) << where;
    EXPECT_EQ(c->GetCorrectionValue5(nullptr), InvalidArgument) << where;
    EXPECT_EQ(c->GetCorrectionValue6(nullptr), InvalidArgument) << where;
    EXPECT_EQ(c->GetCorrectionValue7(nullptr), InvalidArgument) << where;
    EXPECT_EQ(c->GetCorrectionValue8(nullptr), InvalidArgument) << where;
    EXPECT_EQ(c->GetCorrectionValue9(nullptr), InvalidArgument) << where;
    EXPECT_EQ(c->GetCorrectionValue10(nullptr), InvalidArgument) << where;
  }
  if (const auto extended = std::dynamic_pointer_cast<IExtendedSettings>(s.GetSubSettings(SubSettingsExtended))) {
    EXPECT_EQ(extended->GetValueBlock(nullptr), InvalidArgument) << where;
    const std::int32_t id = 5;
    EXPECT_EQ(extended->AccessValue2(&id, nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->AccessValue3(&id, nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->AccessValue4(&id, nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->AccessValue5(&id, nullptr), InvalidArgument) << where;
    EXPECT_EQ(extended->AccessValue6(&id, nullptr), InvalidArgument) << where;
  }
}

inline void ExpectNullSettingsOutputsRefused(const kvi::cdk::ICameraSettings& s, const std::string& where) {
  using kvi::cdk::CamRect;
  for (std::int32_t type = 0; type <= 3; ++type)
    EXPECT_EQ(s.GetParameter(type, nullptr), InvalidArgument) << where << " GetParameter " << type;
  EXPECT_EQ(s.GetRangedValue(nullptr), InvalidArgument) << where;
  std::int32_t v[4] = {};
  ExpectEachNullRefused<4>(where + " GetRoi", [&](const auto& n) {
    return s.GetRoi(Room(n[0], v[0]), Room(n[1], v[1]), Room(n[2], v[2]), Room(n[3], v[3]));
  });
  ExpectEachNullRefused<4>(where + " GetMeasurementRegion", [&](const auto& n) {
    return s.GetMeasurementRegion(Room(n[0], v[0]), Room(n[1], v[1]), Room(n[2], v[2]), Room(n[3], v[3]));
  });
  std::uint32_t u[5] = {};
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  ExpectEachNullRefused<8>(where + " GetHardwareRoiGeometry", [&](const auto& n) {
    return s.GetHardwareRoiGeometry(Room(n[0], u[0]), Room(n[1], u[1]), Room(n[2], u[2]), Room(n[3], u[3]),
                                    Room(n[4], u[4]), Room(n[5], format), Room(n[6], bits), Room(n[7], total));
  });
  const CamRect rect{0, 0, 64, 64};
  CamRect out;
  EXPECT_EQ(s.RoiToSensor(nullptr, &out), InvalidArgument) << where;
  EXPECT_EQ(s.RoiToSensor(&rect, nullptr), InvalidArgument) << where;
  EXPECT_EQ(s.RoiFromSensor(nullptr, &out), InvalidArgument) << where;
  EXPECT_EQ(s.RoiFromSensor(&rect, nullptr), InvalidArgument) << where;
  ExpectNullSubSettingsRefused(s, where);
}

inline void ExpectNullTemperatureOutputsRefused(kvi::cdk::ICameraTemperatureCtrl& temperature) {
  double a = 0, b = 0;
  EXPECT_EQ(temperature.GetTemperature(0, nullptr), InvalidArgument);
  EXPECT_EQ(temperature.GetTargetTemperature(0, nullptr), InvalidArgument);
  ExpectEachNullRefused<2>("GetTemperatureRange", [&](const auto& n) {
    return temperature.GetTemperatureRange(0, Room(n[0], a), Room(n[1], b));
  });
  EXPECT_EQ(temperature.GetCoolingPower(0, nullptr), InvalidArgument);
  EXPECT_EQ(temperature.GetCoolingEnabled(0, nullptr), InvalidArgument);
  EXPECT_EQ(temperature.GetFanSpeed(0, nullptr), InvalidArgument);
  EXPECT_EQ(temperature.GetSensorCount(nullptr), InvalidArgument);
}

inline void ExpectNullCameraOutputsRefused(kvi::cdk::ICamera& camera) {
  std::uint16_t w = 0, h = 0;
  ExpectEachNullRefused<2>("GetPixelSize",
                           [&](const auto& n) { return camera.GetPixelSize(Room(n[0], w), Room(n[1], h)); });
  ExpectEachNullRefused<2>("GetSensorSize",
                           [&](const auto& n) { return camera.GetSensorSize(Room(n[0], w), Room(n[1], h)); });
  wchar_t text[8];
  for (std::int32_t type = 0; type <= 12; ++type)
    EXPECT_EQ(camera.GetInfoString(type, nullptr, text, nullptr), InvalidArgument) << "GetInfoString " << type;
  EXPECT_EQ(camera.GetAcquisitionState(nullptr), InvalidArgument);
  std::int32_t kind = 0, language = 1033;
  std::size_t length = 8;
  EXPECT_EQ(camera.GetDescription(&kind, nullptr, &length, text), InvalidArgument);
  EXPECT_EQ(camera.GetDescription(&kind, &language, nullptr, text), InvalidArgument);
  if (const auto temperature = camera.GetTemperatureCtrl()) ExpectNullTemperatureOutputsRefused(*temperature);
  if (const auto lamp = camera.GetStatusLampCtrl()) {
    EXPECT_EQ(lamp->GetLampState(nullptr), InvalidArgument);
  }
}

// Every getter of an initialised camera, of each of its modes, and of its settings switched to each
// mode in turn (the whole image of the mode as the region).
inline void ExpectNullOutputsRefused(kvi::cdk::ICamera& camera) {
  std::shared_ptr<kvi::cdk::ICameraSettings> current;
  ASSERT_EQ(camera.GetSettings(current), kvi::cdk::Ok);
  ASSERT_TRUE(current);
  ExpectNullCameraOutputsRefused(camera);
  ExpectNullSettingsOutputsRefused(*current, "current settings");
  const auto currentMode = camera.GetMode(-1);
  ASSERT_TRUE(currentMode);
  ExpectNullModeOutputsRefused(*currentMode, "current mode");
  ASSERT_GT(camera.GetModeCount(), 0u);
  for (std::uint32_t m = 0; m < camera.GetModeCount(); ++m) {
    const std::string where = "mode " + std::to_string(m);
    const auto mode = camera.GetMode(static_cast<std::int32_t>(m));
    ASSERT_TRUE(mode) << where;
    ExpectNullModeOutputsRefused(*mode, where);
    const auto s = current->Clone();
    ASSERT_TRUE(s) << where;
    s->SetModeIndex(m);
    std::uint16_t w = 0, h = 0;
    mode->GetImageSize(&w, &h);
    s->SetRoi(0, 0, w, h);
    ExpectNullSettingsOutputsRefused(*s, where + " settings");
  }
}

// The model names of the factory list, in list order, as a host reads them.
inline std::vector<std::wstring> FactoryModelNames(kvi::cdk::ICameraFactory& factory) {
  std::vector<std::wstring> names;
  for (std::uint32_t index = 0;; ++index) {
    wchar_t name[64];
    std::size_t length = 64;
    if (factory.GetCameraName(index, &length, name) != kvi::cdk::Ok) return names;
    names.emplace_back(name);
  }
}

// A host test's rows name every model of the factory list, each as often as the list does.
inline void ExpectRowsAreTheFactoryList(kvi::cdk::ICameraFactory& factory, std::vector<std::wstring> rows) {
  auto names = FactoryModelNames(factory);
  std::sort(rows.begin(), rows.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(rows, names);
}

// The factory's getters.
inline void ExpectNullFactoryOutputsRefused(kvi::cdk::ICameraFactory& factory) {
  wchar_t name[64];
  EXPECT_EQ(factory.GetCameraName(0, nullptr, name), InvalidArgument);
}

}  // namespace cdktest
