// CROIControllerQZ650 driven through the built library, as the PCI camera
// object and outside tools drive it.
#include <gtest/gtest.h>

#include "controllers/rectprint.h"
#include "controllers/roicontrollerqz650.h"

namespace {

using Rect = tagCAM_RECTANGLE_EX;

Rect corners(const tagSNK_RECT& r) { return {r.lLeft, r.lTop, r.lRight, r.lBottom}; }

constexpr tagSNK_IMAGESIZE kDevice{1920, 1200};

// The PCI camera's geometry: the whole sensor, a step of one pixel.
void setUp(CROIControllerQZ650& c, tagSNK_IMAGESIZE app, int orientation = 0) {
  const SNK_COORDINATE_PARAM p{kDevice, kDevice, {16, 8}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, app, 0, 0,
                               static_cast<tagCAM_LV_BINNING_MODE>(0), static_cast<tagCAM_IP_ORIENTATION>(orientation)};
  ASSERT_EQ(c.SetParam(&p), 1);
}

Rect devRoi(CROIControllerQZ650& c, tagSNK_IMAGESIZE size) {
  tagSNK_RECT r{};
  c.GetCovertedDevRoi(&r, &size);
  return corners(r);
}

TEST(CROIControllerQZ650, AllZeroRoiIsInactiveAndTheWholeDevice) {
  CROIControllerQZ650 c;
  setUp(c, kDevice);
  const Rect roi{100, 50, 199, 149}, zero{};
  ASSERT_EQ(c.SetROI(&roi), 1);
  ASSERT_EQ(c.SetROI(&zero), 1);
  EXPECT_EQ(c.IsActive(), 0);
  EXPECT_EQ(devRoi(c, kDevice), (Rect{0, 0, 1919, 1199}));
  EXPECT_EQ(devRoi(c, {960, 600}), (Rect{0, 0, 959, 599}));
  Rect r{1, 1, 1, 1};
  ASSERT_EQ(c.GetROI(&r), 1);
  EXPECT_EQ(r, zero);
}

// The ROI set at each application size and orientation: its device
// rectangle, its unoriented form at the application size, and the way back.
TEST(CROIControllerQZ650, RoiScalesToTheDeviceInEveryOrientation) {
  const struct {
    tagSNK_IMAGESIZE app;
    int orientation;
    Rect roi, device, unoriented;
  } cases[] = {
      {kDevice, 0, {100, 50, 199, 149}, {100, 50, 199, 149}, {100, 50, 199, 149}},
      {{960, 600}, 0, {50, 25, 99, 74}, {100, 50, 199, 149}, {50, 25, 99, 74}},
      {{960, 600}, 1, {50, 25, 99, 74}, {100, 1050, 199, 1149}, {50, 525, 99, 574}},
      {{960, 600}, 2, {50, 25, 99, 74}, {1720, 50, 1819, 149}, {860, 25, 909, 74}},
      {{960, 600}, 3, {50, 25, 99, 74}, {1720, 1050, 1819, 1149}, {860, 525, 909, 574}},
      {{640, 400}, 0, {10, 10, 19, 19}, {30, 30, 59, 59}, {10, 10, 19, 19}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.app.uWidth << "x" << k.app.uHeight << " orientation " << k.orientation);
    CROIControllerQZ650 c;
    setUp(c, k.app, k.orientation);
    ASSERT_EQ(c.SetROI(&k.roi), 1);
    EXPECT_EQ(c.IsActive(), 1);
    EXPECT_EQ(devRoi(c, kDevice), k.device);
    EXPECT_EQ(devRoi(c, k.app), k.unoriented);
    Rect back{};
    ASSERT_EQ(c.GetROI(&back), 1);
    EXPECT_EQ(back, k.roi);
  }
}

TEST(CROIControllerQZ650, EvaluationRegionsAreRelativeToTheRoiAndStayInsideIt) {
  using Set = int (CROIControllerQZ650::*)(const Rect*);
  using Get = int (CROIControllerQZ650::*)(Rect*);
  const struct {
    const char* name;
    Set set;
    Get get, area;
  } kinds[] = {
      {"AE", &CROIControllerQZ650::SetAeRegion, &CROIControllerQZ650::GetAeRegion,
       &CROIControllerQZ650::GetAeAreaOnRegister},
      {"AE histogram", &CROIControllerQZ650::SetAeHistRegion, &CROIControllerQZ650::GetAeHistRegion,
       &CROIControllerQZ650::GetAeHistAreaOnRegister},
      {"WB", &CROIControllerQZ650::SetWbRegion, &CROIControllerQZ650::GetWbRegion,
       &CROIControllerQZ650::GetWbAreaOnRegister},
      {"BB", &CROIControllerQZ650::SetBbRegion, &CROIControllerQZ650::GetBbRegion,
       &CROIControllerQZ650::GetBbAreaOnRegister},
      {"focus", &CROIControllerQZ650::SetFcsRegion, &CROIControllerQZ650::GetFcsRegion,
       &CROIControllerQZ650::GetFcsAreaOnRegister},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    CROIControllerQZ650 c;
    setUp(c, kDevice);
    const Rect roi{100, 50, 199, 149};
    ASSERT_EQ(c.SetROI(&roi), 1);
    const Rect region{0, 0, 9, 9};
    ASSERT_EQ((c.*k.set)(&region), 1);
    Rect r{};
    ASSERT_EQ((c.*k.area)(&r), 1);
    EXPECT_EQ(r, (Rect{100, 50, 109, 59}));
    ASSERT_EQ((c.*k.get)(&r), 1);
    EXPECT_EQ(r, region);

    for (const Rect& outside : {Rect{0, 0, 100, 9}, Rect{0, 0, 9, 100}}) {
      EXPECT_EQ((c.*k.set)(&outside), 0);
      EXPECT_EQ(c.GetError(), 200);
      ASSERT_EQ((c.*k.area)(&r), 1);
      EXPECT_EQ(r, (Rect{100, 50, 109, 59}));
    }
    const Rect narrow{0, 0, 2, 9};
    EXPECT_EQ((c.*k.set)(&narrow), 0);
    EXPECT_EQ(c.GetError(), 199);
    // All zero is the whole ROI, wherever the ROI lies.
    const Rect zero{};
    ASSERT_EQ((c.*k.set)(&zero), 1);
    ASSERT_EQ((c.*k.area)(&r), 1);
    EXPECT_EQ(r, roi);
    ASSERT_EQ((c.*k.get)(&r), 1);
    EXPECT_EQ(r, (Rect{0, 0, 99, 99}));

    EXPECT_EQ((c.*k.set)(nullptr), 0);
    EXPECT_EQ(c.GetError(), 192);
    EXPECT_EQ((c.*k.get)(nullptr), 0);
    EXPECT_EQ((c.*k.area)(nullptr), 0);
  }
}

// From orientation 0 with the ROI {100, 50, 199, 149} and an AE region at its
// origin: the ROI mirrors on the device, and an AE area no longer inside it
// moves onto it.
TEST(CROIControllerQZ650, OrientationMirrorsTheRoiAndMovesRegionsOntoIt) {
  const struct {
    int orientation;
    Rect device, aeArea;
  } cases[] = {
      {0, {100, 50, 199, 149}, {100, 50, 109, 59}},
      {1, {100, 1050, 199, 1149}, {100, 1050, 199, 1149}},
      {2, {1720, 50, 1819, 149}, {1720, 50, 1819, 149}},
      {3, {1720, 1050, 1819, 1149}, {1720, 1050, 1819, 1149}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << k.orientation);
    CROIControllerQZ650 c;
    setUp(c, kDevice);
    const Rect roi{100, 50, 199, 149}, ae{0, 0, 9, 9};
    ASSERT_EQ(c.SetROI(&roi), 1);
    ASSERT_EQ(c.SetAeRegion(&ae), 1);
    const auto o = static_cast<tagCAM_IP_ORIENTATION>(k.orientation);
    ASSERT_EQ(c.SetOrientationMode(&o), 1);
    EXPECT_EQ(devRoi(c, kDevice), k.device);
    Rect r{};
    ASSERT_EQ(c.GetAeAreaOnRegister(&r), 1);
    EXPECT_EQ(r, k.aeArea);
    ASSERT_EQ(c.GetAeHistAreaOnRegister(&r), 1);
    if (k.orientation != 0) {
      EXPECT_EQ(r, k.aeArea);
    }
    ASSERT_EQ(c.GetROI(&r), 1);
    EXPECT_EQ(r, roi);
  }
  CROIControllerQZ650 c;
  const auto bad = static_cast<tagCAM_IP_ORIENTATION>(4);
  EXPECT_EQ(c.SetOrientationMode(&bad), 0);
  EXPECT_EQ(c.GetError(), 198);
}

// Regions never set carry a zero recorded size: they read as the whole image
// instead of converting through an infinite scale.
TEST(CROIControllerQZ650, RegionsNeverSetReadAsTheWholeImage) {
  CROIControllerQZ650 c;
  Rect r{1, 1, 1, 1};
  ASSERT_EQ(c.GetAeRegion(&r), 1);  // nothing set at all: a 0 x 0 image
  EXPECT_EQ(r, (Rect{0, 0, -1, -1}));
  setUp(c, kDevice);
  for (auto get : {&CROIControllerQZ650::GetAeRegion, &CROIControllerQZ650::GetWbRegion,
                   &CROIControllerQZ650::GetBbRegion, &CROIControllerQZ650::GetFcsRegion,
                   &CROIControllerQZ650::GetAeHistRegion}) {
    r = {};
    ASSERT_EQ((c.*get)(&r), 1);
    EXPECT_EQ(r, (Rect{0, 0, 1919, 1199}));
  }
  EXPECT_EQ(devRoi(c, {0, 0}), (Rect{0, 0, -1, -1}));
  EXPECT_EQ(devRoi(c, {0, 600}), (Rect{0, 0, -1, 599}));
}

TEST(CROIControllerQZ650, RefusalsLeaveTheRoi) {
  CROIControllerQZ650 c;
  setUp(c, kDevice);
  const Rect roi{100, 50, 199, 149};
  ASSERT_EQ(c.SetROI(&roi), 1);
  EXPECT_EQ(c.SetROI(nullptr), 0);
  EXPECT_EQ(c.GetError(), 192);
  const Rect outside{100, 50, 1920, 149};
  EXPECT_EQ(c.SetROI(&outside), 0);
  EXPECT_EQ(c.GetError(), 199);
  EXPECT_EQ(c.GetROI(nullptr), 0);
  Rect r{};
  ASSERT_EQ(c.GetROI(&r), 1);
  EXPECT_EQ(r, roi);
  const tagSNK_IMAGESIZE tooBig{1921, 1200};
  EXPECT_EQ(c.SetImageSizeApp(&tooBig), 0);
  EXPECT_EQ(c.GetError(), 195);
}

}  // namespace
