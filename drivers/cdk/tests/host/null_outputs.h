#pragma once
// What a host sees of a driver plug-in's getters given NULL for an output: every getter of the
// camera, its current settings and each of its modes answers the invalid-argument error (10)
// for each of its outputs in turn, and writes nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "cdk/interfaces.h"

namespace cdktest {

inline void ExpectNullOutputsRefused(kvi::cdk::ICamera& camera) {
  using kvi::cdk::CamRect;
  using kvi::cdk::InvalidArgument;
  std::shared_ptr<kvi::cdk::ICameraSettings> s;
  ASSERT_EQ(camera.GetSettings(s), kvi::cdk::Ok);
  ASSERT_TRUE(s);
  std::uint16_t w = 0, h = 0;
  EXPECT_EQ(camera.GetPixelSize(nullptr, &h), InvalidArgument);
  EXPECT_EQ(camera.GetPixelSize(&w, nullptr), InvalidArgument);
  EXPECT_EQ(camera.GetSensorSize(nullptr, &h), InvalidArgument);
  EXPECT_EQ(camera.GetSensorSize(&w, nullptr), InvalidArgument);

  std::int32_t v[4] = {};
  for (int i = 0; i < 4; ++i) {
    std::int32_t* p[4] = {&v[0], &v[1], &v[2], &v[3]};
    p[i] = nullptr;
    EXPECT_EQ(s->GetRoi(p[0], p[1], p[2], p[3]), InvalidArgument) << "GetRoi " << i;
  }
  EXPECT_EQ(s->GetParameter(1, nullptr), InvalidArgument);
  for (int i = 0; i < 8; ++i) {
    std::uint32_t u[5] = {};
    std::int32_t format = 0;
    std::uint16_t bits = 0;
    std::uint64_t total = 0;
    std::uint32_t* p[5] = {&u[0], &u[1], &u[2], &u[3], &u[4]};
    std::int32_t* pf = &format;
    std::uint16_t* pb = &bits;
    std::uint64_t* pt = &total;
    if (i < 5) p[i] = nullptr;
    if (i == 5) pf = nullptr;
    if (i == 6) pb = nullptr;
    if (i == 7) pt = nullptr;
    EXPECT_EQ(s->GetHardwareRoiGeometry(p[0], p[1], p[2], p[3], p[4], pf, pb, pt), InvalidArgument)
        << "GetHardwareRoiGeometry " << i;
  }
  const CamRect rect{0, 0, 64, 64};
  CamRect out;
  EXPECT_EQ(s->RoiToSensor(nullptr, &out), InvalidArgument);
  EXPECT_EQ(s->RoiToSensor(&rect, nullptr), InvalidArgument);
  EXPECT_EQ(s->RoiFromSensor(nullptr, &out), InvalidArgument);
  EXPECT_EQ(s->RoiFromSensor(&rect, nullptr), InvalidArgument);

  for (std::uint32_t m = 0; m < camera.GetModeCount(); ++m) {
    const auto mode = camera.GetMode(static_cast<std::int32_t>(m));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->GetImageSize(nullptr, &h), InvalidArgument) << m;
    EXPECT_EQ(mode->GetImageSize(&w, nullptr), InvalidArgument) << m;
    EXPECT_EQ(mode->GetBinning(nullptr, &h), InvalidArgument) << m;
    EXPECT_EQ(mode->GetBinning(&w, nullptr), InvalidArgument) << m;
    std::uint64_t e[3] = {};
    EXPECT_EQ(mode->GetExposureLimits(nullptr, &e[1], &e[2]), InvalidArgument) << m;
    EXPECT_EQ(mode->GetExposureLimits(&e[0], nullptr, &e[2]), InvalidArgument) << m;
    EXPECT_EQ(mode->GetExposureLimits(&e[0], &e[1], nullptr), InvalidArgument) << m;
    wchar_t name[8];
    EXPECT_EQ(mode->GetName(nullptr, name), InvalidArgument) << m;
    EXPECT_EQ(mode->GetParameterBlock(nullptr), InvalidArgument) << m;
    mode->GetExposureLimits(&e[0], &e[1], &e[2]);
    EXPECT_EQ(mode->RoundExposureUp(e[0], nullptr), InvalidArgument) << m;
    EXPECT_EQ(mode->RoundExposureDown(e[1], nullptr), InvalidArgument) << m;
  }
}

}  // namespace cdktest
