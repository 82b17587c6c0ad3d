// The camera-layer camera's image settings through the exported functions:
// sizes and binning, ROIs with orientation, the regions that follow a new
// live ROI, still settings and the value conversions.
#include <gmock/gmock.h>

#include "qz430test.h"

namespace qz430test {
namespace {

using Qz430Settings = Qz430Test;

TEST_F(Qz430Settings, LiveSizesAndBinning) {
  KesaFakeState& s = useFake();
  open();
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 0);
  EXPECT_EQ(errorOf(), Pair(68, 1000));
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(2)), 0);
  EXPECT_EQ(errorOf(), Pair(67, 1000));
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 2000, 1000), 0);
  EXPECT_EQ(errorOf(), Pair(66, 1000));
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1544, 1038), 1);
  EXPECT_EQ(camera()->LvRoi(), (tagCAM_RECTANGLE_EX{0, 0, 1544, 1038}));
  EXPECT_EQ(rectOf(s.rects["LV_SetROI"]), (tagCAM_RECTANGLE_EX{0, 0, 1544, 1038}));
  ASSERT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 1);
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 3088, 2076), 0);
  EXPECT_EQ(errorOf(), Pair(66, 1000));
  // Every live change is made between the link's pause and resume.
  EXPECT_EQ(CAM_LV_SetBytesAChannelEx(camera_, 1, 3), 0);
  EXPECT_EQ(errorOf(), Pair(147, 1000));
  EXPECT_EQ(CAM_LV_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(2)), 0);
  EXPECT_EQ(errorOf(), Pair(72, 1000));
  ASSERT_EQ(CAM_LV_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(1)), 1);
  tagCAM_LV_CCD_IMAGE_TYPE type{};
  ASSERT_EQ(CAM_LV_GetCCDImageTypeEx(camera_, 1, &type), 1);
  EXPECT_EQ(static_cast<int>(type), 1);  // the object's value; the stand-in answers nothing
  EXPECT_EQ(s.Count("LV_GetCCDImageTypeEx"), 1);
}

TEST_F(Qz430Settings, AHalvedLiveSizeScalesTheRoiAndAFailingRoiKeepsTheOldValues) {
  KesaFakeState& s = useFake();
  open();
  const tagCAM_RECTANGLE_EX roi{100, 100, 1099, 699};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  EXPECT_EQ(camera()->LvRoi(), (tagCAM_RECTANGLE_EX{100, 100, 1100, 700}));
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1544, 1038), 1);
  EXPECT_EQ(camera()->LvRoi(), (tagCAM_RECTANGLE_EX{50, 50, 550, 350}));
  EXPECT_EQ(rectOf(s.rects["LV_SetROI"]), (tagCAM_RECTANGLE_EX{50, 50, 550, 350}));
  // A refused region: the object keeps its values, the pause is lifted all the same.
  s.results["AE_SetRegionEx"] = 0;
  s.errors["AE_SetRegionEx"] = 26;
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 3088, 2076), 0);
  EXPECT_EQ(errorOf(), Pair(26, 1000));
  EXPECT_EQ(camera()->LvRoi(), (tagCAM_RECTANGLE_EX{50, 50, 550, 350}));
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_LV_GetImageSizeEx(camera_, 1, &w, &h), 1);  // read from the wrapper
  EXPECT_EQ(s.Count("LV_GetImageSizeEx"), 1);
}

TEST_F(Qz430Settings, RegionsLeavingANewRoiFallBackToTheirDefaults) {
  KesaFakeState& s = useFake();
  open();
  struct Case {
    tagCAM_RECTANGLE_EX roi;  // as the application gives it
    tagCAM_RECTANGLE_EX ae, wb, focus;
  };
  for (const Case& c : {Case{{0, 0, 999, 599}, {200, 0, 800, 600}, {0, 0, 1000, 600}, {0, 0, 1000, 600}},
                        Case{{0, 0, 1004, 602}, {201, 0, 804, 603}, {0, 0, 1005, 603}, {2, 1, 1002, 601}},
                        Case{{100, 0, 199, 999}, {100, 450, 200, 550}, {100, 0, 200, 1000}, {102, 0, 198, 1000}}}) {
    // Whole ROI and regions first, so that each case starts from the whole picture.
    const tagCAM_RECTANGLE_EX whole{0, 0, 3088, 2076};
    ASSERT_EQ(camera()->UpdateLvSetting(3088, 2076, 3088, 2076, whole, whole, whole, whole), 1);
    ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &c.roi), 1) << c.roi;
    EXPECT_EQ(camera()->AeRegion(), c.ae) << c.roi;
    EXPECT_EQ(camera()->WbRegion(), c.wb) << c.roi;
    EXPECT_EQ(camera()->FcsRegion(), c.focus) << c.roi;
    // Sent relative to the ROI's origin.
    const tagCAM_RECTANGLE_EX origin{c.roi.left, c.roi.top, c.roi.left, c.roi.top};
    EXPECT_EQ(rectOf(s.rects["FCS_SetRegionEx"]),
              (tagCAM_RECTANGLE_EX{c.focus.left - origin.left, c.focus.top - origin.top, c.focus.right - origin.left,
                                   c.focus.bottom - origin.top}));
  }
}

TEST_F(Qz430Settings, RoiChecksAndOrientation) {
  KesaFakeState& s = useFake();
  open();
  struct Case {
    tagCAM_RECTANGLE_EX rect;
    bool accepted;
  };
  for (const Case& c : {Case{{0, 0, 3088, 99}, false}, Case{{0, 0, 14, 99}, false}, Case{{0, 0, 15, 0}, true},
                        Case{{-1, 0, 99, 99}, false}, Case{{50, 0, 49, 99}, false}, Case{{0, 0, 99, 2076}, false}, Case{{100, 0, 3088, 99}, false}}) {
    EXPECT_EQ(CAM_LV_SetROI(camera_, 1, &c.rect), c.accepted ? 1 : 0) << c.rect;
    if (!c.accepted) {
      EXPECT_EQ(errorOf(), Pair(192, 1000));
    }
  }
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1544, 1038), 1);
  const tagCAM_RECTANGLE_EX eight{0, 0, 7, 0};
  EXPECT_EQ(CAM_LV_SetROI(camera_, 1, &eight), 1);  // 8 wide suffices below the full size
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 3088, 2076), 1);

  camera()->SetOrientationForTests(2);
  const tagCAM_RECTANGLE_EX corner{0, 0, 99, 99};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &corner), 1);
  EXPECT_EQ(rectOf(s.rects["LV_SetROI"]), (tagCAM_RECTANGLE_EX{2988, 0, 3088, 100}));
  s.roi = s.rects["LV_SetROI"];  // what the wrapper holds now
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_LV_GetROI(camera_, 1, &back), 1);
  EXPECT_EQ(back, corner);
  EXPECT_EQ(CAM_LV_GetROI(camera_, 1, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(2, 1000));
}

TEST_F(Qz430Settings, StillSettings) {
  KesaFakeState& s = useFake();
  open();
  for (int type : {8, 2}) {
    EXPECT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(type)), 0);
    EXPECT_EQ(errorOf(), Pair(100, 1000));
  }
  EXPECT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(9)), 1);
  EXPECT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 0), 0);
  EXPECT_EQ(errorOf(), Pair(90, 1000));
  EXPECT_EQ(CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, 7), 0);
  EXPECT_EQ(errorOf(), Pair(91, 1000));
  EXPECT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1000, 1000), 0);
  EXPECT_EQ(errorOf(), Pair(92, 1000));
  EXPECT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(1)), 0);
  EXPECT_EQ(errorOf(), Pair(95, 1000));
  EXPECT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 0);
  EXPECT_EQ(errorOf(), Pair(94, 1000));
  // A part of the picture scales with the size; the whole picture stays whole.
  const tagCAM_RECTANGLE_EX part{100, 100, 1099, 699};
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, &part), 1);
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1544, 1038), 1);
  EXPECT_EQ(rectOf(s.rects["SIA_SetROI"]), (tagCAM_RECTANGLE_EX{50, 50, 550, 350}));
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, nullptr), 1);
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 3088, 2076), 1);
  EXPECT_EQ(rectOf(s.rects["SIA_SetROI"]), (tagCAM_RECTANGLE_EX{0, 0, 3088, 2076}));
  int32_t w = 0, h = 0;
  tagCAM_SIA_SHIFT_MODE mode{};
  ASSERT_EQ(CAM_SIA_GetImageSizeAndMode(camera_, 1, &w, &h, &mode), 1);
  EXPECT_EQ(w, 3088);
  EXPECT_EQ(h, 2076);
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &w, &h, nullptr, nullptr), 1);
  EXPECT_EQ(w, s.captureWidth);
}

TEST_F(Qz430Settings, ValueConversions) {
  useFake();
  CCameraQZ430 camera;
  int level = -1;
  EXPECT_EQ(camera.CvtSharpnessToQzVal(5.0, &level), 1);
  EXPECT_EQ(level, 1);
  level = -1;
  EXPECT_EQ(camera.CvtSharpnessToQzVal(4.99, &level), 0);
  EXPECT_EQ(level, -1);
  struct Gamma {
    double gamma;
    int mode;  // -1: refused
  };
  for (const Gamma& g : {Gamma{1.4459, 2}, Gamma{0.5999, 1}, Gamma{1.0, 4}, Gamma{0.7, -1}}) {
    int mode = -1;
    EXPECT_EQ(camera.CvtContrastToQzVal(g.gamma, &mode), g.mode >= 0 ? 1 : 0) << g.gamma;
    EXPECT_EQ(mode, g.mode) << g.gamma;
  }
  for (int refused : {0, 3, 5}) {
    double gamma = 9.0;
    EXPECT_EQ(camera.CvtContrastToKesaVal(refused, &gamma), 0);
    EXPECT_EQ(gamma, 9.0);
  }
  double sharpness = 0;
  EXPECT_EQ(camera.CvtSharpnessToKesaVal(3, &sharpness), 1);
  EXPECT_EQ(sharpness, 1.0);
  double gain = 7.5;
  EXPECT_EQ(camera.CvtIsoToGain(800, &gain), 0);
  EXPECT_EQ(gain, 7.5);
  EXPECT_EQ(camera.CvtIsoToGain(400, &gain), 1);
  EXPECT_EQ(gain, 8.0);
  // Shutter range with a driver other than cmosdrv.
  const tagCAM_RATIONAL s13{13, 1000000}, s29{29, 1000000}, s15{15, 1}, s16{16, 1};
  EXPECT_EQ(camera.CheckShutterSpeed(&s13), 0);
  EXPECT_EQ(camera.CheckShutterSpeed(&s29), 1);
  EXPECT_EQ(camera.CheckShutterSpeed(&s15), 1);
  EXPECT_EQ(camera.CheckShutterSpeed(&s16), 0);
}

}  // namespace
}  // namespace qz430test
