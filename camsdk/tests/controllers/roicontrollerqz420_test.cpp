// ROIControllerQZ420 driven through the built library, as the camera objects
// and outside tools drive it.
#include <gtest/gtest.h>

#include <tuple>

#include "controllers/roicontrollerqz420.h"
#include "controllers/rectprint.h"

namespace {

using Rect = tagCAM_RECTANGLE_EX;


// Reaches the protected members the camera object's code uses.
class Probe : public ROIControllerQZ420 {
 public:
  using ROIControllerQZ420::CheckBinningMode;
};

auto binning(int m) { return static_cast<tagCAM_LV_BINNING_MODE>(m); }
auto orientation(int o) { return static_cast<tagCAM_IP_ORIENTATION>(o); }

struct Geometry {
  tagSNK_IMAGESIZE sensor, max, min, step;
  tagSNK_POINT offset;
  tagSNK_IMAGESIZE app;
  int threshold = 0, decision = 0, binning = 0, orientation = 0;
};

SNK_COORDINATE_PARAM param(const Geometry& g) {
  return {g.sensor, g.max, g.min, g.step, g.offset, {0, 0}, {0, 0}, g.app, g.threshold, g.decision,
          binning(g.binning), orientation(g.orientation)};
}

// The USB-direct camera's own geometry.
Geometry qz420(tagSNK_IMAGESIZE app) { return {{1940, 1456}, {1920, 1440}, {16, 8}, {4, 8}, {10, 8}, app, 50}; }

Rect cropped(ROIControllerQZ420& c) {
  Rect r{};
  c.GetCroppedArea(&r);
  return r;
}

TEST(ROIControllerQZ420, OffsetAdjustmentStaysInAQuarterOfTheSensorMargin) {
  const struct {
    int x, y, ok;
  } cases[] = {{-16, 0, 1}, {16, 0, 1}, {0, 0, 1}, {17, 0, 0}, {-17, 0, 0}, {0, 16, 1}, {0, -17, 0}};
  for (const auto& k : cases) {
    for (int draft = 0; draft < 2; ++draft) {
      SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " draft " << draft);
      ROIControllerQZ420 c;
      ASSERT_EQ(c.SetSensorSize({2112, 1600}), 1);
      ASSERT_EQ(c.SetFrameSizeRange({2048, 1536}, {16, 8}), 1);
      const tagSNK_POINT a{k.x, k.y};
      EXPECT_EQ(draft ? c.SetFrameOffsetAdjDrf(a) : c.SetFrameOffsetAdj2x2(a), k.ok);
      tagSNK_POINT got{-99, -99};
      draft ? c.GetFrameOffsetAdjDrf(&got) : c.GetFrameOffsetAdj2x2(&got);
      EXPECT_EQ(got.lX, k.ok ? k.x : 0);
      if (!k.ok) {
        EXPECT_EQ(c.GetError(), 196);
      }
    }
  }
}

TEST(ROIControllerQZ420, NegativeValuesFailTheUnsignedChecks) {
  ROIControllerQZ420 c;
  EXPECT_EQ(c.SetDraftThreshold(-1), 0);
  EXPECT_EQ(c.GetError(), 203);
  EXPECT_EQ(c.SetDecisionOfDrafting(-1), 0);
  EXPECT_EQ(c.SetDraftThreshold(101), 0);
  EXPECT_EQ(c.GetDraftThreshold(), 0);
  EXPECT_EQ(c.SetBinningMode(binning(-1)), 0);
  EXPECT_EQ(c.GetError(), 197);
  const auto o = orientation(-1);
  EXPECT_EQ(c.SetOrientationMode(&o), 0);
  EXPECT_EQ(c.GetError(), 198);
  EXPECT_EQ(c.SetFrameOffset({-1, 0}), 0);
  EXPECT_EQ(c.GetError(), 196);
  EXPECT_EQ(c.SetSensorSize({0, 10}), 0);
  EXPECT_EQ(c.GetError(), 193);
  EXPECT_EQ(c.SetFrameSizeRange({100, 100}, {101, 10}), 0);
  EXPECT_EQ(c.GetError(), 195);
}

TEST(ROIControllerQZ420, DraftDecisionByThresholdAndAxis) {
  const struct {
    int decision;
    uint32_t w, h;
    int draft;
  } cases[] = {{0, 1024, 768, 1}, {0, 1025, 768, 0}, {0, 1024, 769, 0}, {1, 1024, 769, 1},
               {1, 1025, 768, 0}, {2, 1025, 768, 1}, {2, 1024, 769, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "decision " << k.decision << " " << k.w << "x" << k.h);
    ROIControllerQZ420 c;
    Geometry g{{2112, 1600}, {2048, 1536}, {16, 8}, {16, 2}, {0, 0}, {k.w, k.h}, 50, k.decision};
    const auto p = param(g);
    ASSERT_EQ(c.SetParam(&p), 1);
    EXPECT_EQ(c.GetDraftMode(), k.draft);
  }
}

TEST(ROIControllerQZ420, DraftReadsFromHalfTheFrameOffset) {
  ROIControllerQZ420 c;
  const auto p = param({{2112, 1600}, {2048, 1536}, {16, 8}, {16, 2}, {5, 3}, {1024, 768}, 50});
  ASSERT_EQ(c.SetParam(&p), 1);
  ASSERT_EQ(c.GetDraftMode(), 1);
  EXPECT_EQ(cropped(c), (Rect{2, 1, 1025, 768}));
  SNK_COORDINATE_PARAM back{};
  ASSERT_EQ(c.GetParam(&back), 1);
  EXPECT_EQ(back.kFrameOffset.lX, 5);
  EXPECT_EQ(back.kImageSizeApp.uWidth, 1024u);
}

TEST(ROIControllerQZ420, BinningTwoPassesTheCheckButNotTheReadout) {
  Probe c;
  const auto p = param({{2112, 1600}, {2048, 1536}, {16, 8}, {16, 2}, {0, 0}, {2048, 1536}});
  ASSERT_EQ(c.SetParam(&p), 1);
  EXPECT_EQ(c.CheckBinningMode(binning(2)), 1);
  EXPECT_EQ(c.SetBinningMode(binning(2)), 0);
  EXPECT_EQ(c.GetError(), 197);
  EXPECT_EQ(c.GetBinningMode(), 2);
  EXPECT_EQ(c.SetBinningMode(binning(3)), 0);
  EXPECT_EQ(c.GetBinningMode(), 2);
}

// Step 16 x 2, minimum 64 x 2, application size = maximum (one application
// pixel per frame pixel): the ROI in every orientation.
TEST(ROIControllerQZ420, CropWindowOnTheStepGrid) {
  const struct {
    int orientation;
    Rect roi, crop;
    int32_t acqLeft;
  } cases[] = {
      {0, {10, 0, 29, 9}, {0, 0, 63, 9}, 10},       {1, {10, 0, 29, 9}, {0, 0, 63, 9}, 10},
      {2, {10, 0, 29, 9}, {0, 0, 63, 9}, 10},       {3, {10, 4, 29, 13}, {0, 4, 63, 13}, 10},
      // At the right edge the window moves left and the ROI's offset in it grows.
      {0, {236, 0, 255, 9}, {192, 0, 255, 9}, 44}, {2, {236, 0, 255, 9}, {192, 0, 255, 9}, 44},
      {0, {230, 0, 249, 9}, {192, 0, 255, 9}, 38},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << k.orientation << " roi " << k.roi);
    ROIControllerQZ420 c;
    const auto p = param({{256, 64}, {256, 64}, {64, 2}, {16, 2}, {0, 0}, {256, 64}, 0, 0, 0, k.orientation});
    ASSERT_EQ(c.SetParam(&p), 1);
    ASSERT_EQ(c.SetROI(&k.roi), 1);
    EXPECT_EQ(c.IsActive(), 1);
    EXPECT_EQ(cropped(c), k.crop);
    uint32_t w = 0, h = 0, iw = 0, ih = 0;
    int32_t left = -1, top = -1;
    c.GetAcqImageInfo(&w, &h, &left, &top, &iw, &ih);
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(h, 10u);
    EXPECT_EQ(left, k.acqLeft);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(iw, static_cast<uint32_t>(k.crop.right - k.crop.left + 1));
    Rect back{};
    ASSERT_EQ(c.GetROI(&back), 1);
    EXPECT_EQ(back, k.roi);
  }
}

// In every orientation: a region never set, and an all-zero one, are the
// whole ROI; an all-zero ROI is the whole frame.
TEST(ROIControllerQZ420, AllZeroRoiIsTheWholeFrameAndAllZeroRegionIsTheRoi) {
  for (int o = 0; o < 4; ++o) {
    SCOPED_TRACE(testing::Message() << "orientation " << o);
    ROIControllerQZ420 c;
    const auto p = param({{2112, 1600}, {2048, 1536}, {16, 8}, {16, 2}, {8, 4}, {2048, 1536}, 0, 0, 0, o});
    ASSERT_EQ(c.SetParam(&p), 1);
    const Rect roi{100, 100, 299, 199};
    ASSERT_EQ(c.SetROI(&roi), 1);
    Rect r{};
    ASSERT_EQ(c.GetFcsRegion(&r), 1);
    EXPECT_EQ(r, (Rect{0, 0, 199, 99}));
    const Rect zero{};
    ASSERT_EQ(c.SetAeRegion(&zero), 1);
    ASSERT_EQ(c.GetAeRegion(&r), 1);
    EXPECT_EQ(r, (Rect{0, 0, 199, 99}));
    ASSERT_EQ(c.GetAeAreaOnRegister(&r), 1);
    EXPECT_EQ(r, (Rect{108, 104, 307, 203}));

    ASSERT_EQ(c.SetROI(&zero), 1);
    EXPECT_EQ(c.IsActive(), 0);
    r = {1, 1, 1, 1};
    ASSERT_EQ(c.GetROI(&r), 1);
    EXPECT_EQ(r, zero);
    EXPECT_EQ(cropped(c), (Rect{8, 4, 2055, 1539}));
  }
}

TEST(ROIControllerQZ420, EvaluationRegionsStayInsideTheRoi) {
  using Set = int (ROIControllerQZ420::*)(const Rect*);
  using Get = int (ROIControllerQZ420::*)(Rect*);
  const struct {
    const char* name;
    Set set;
    Get get;
    int outside;
  } kinds[] = {{"AE", &ROIControllerQZ420::SetAeRegion, &ROIControllerQZ420::GetAeRegion, 200},
               {"focus", &ROIControllerQZ420::SetFcsRegion, &ROIControllerQZ420::GetFcsRegion, 202},
               {"WB", &ROIControllerQZ420::SetWbRegion, &ROIControllerQZ420::GetWbRegion, 201}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    ROIControllerQZ420 c;
    const auto p = param({{2112, 1600}, {2048, 1536}, {16, 8}, {16, 2}, {0, 0}, {2048, 1536}});
    ASSERT_EQ(c.SetParam(&p), 1);
    const Rect roi{100, 100, 299, 199};
    ASSERT_EQ(c.SetROI(&roi), 1);
    const Rect inside{10, 10, 199, 99};
    ASSERT_EQ((c.*k.set)(&inside), 1);
    const struct {
      Rect rect;
      int error;
    } refusals[] = {{{10, 10, 200, 99}, k.outside}, {{10, 10, 199, 100}, k.outside}, {{10, 10, 12, 99}, 199}};
    for (const auto& bad : refusals) {
      SCOPED_TRACE(testing::Message() << bad.rect);
      EXPECT_EQ((c.*k.set)(&bad.rect), 0);
      EXPECT_EQ(c.GetError(), bad.error);
      Rect kept{};
      ASSERT_EQ((c.*k.get)(&kept), 1);
      EXPECT_EQ(kept, inside);
    }
    EXPECT_EQ((c.*k.set)(nullptr), 0);
    EXPECT_EQ(c.GetError(), 192);
  }
}

TEST(ROIControllerQZ420, UsbDirectCameraGeometryReadsHalfSizeInDraft) {
  ROIControllerQZ420 c;
  const auto p = param(qz420({960, 720}));
  ASSERT_EQ(c.SetParam(&p), 1);
  EXPECT_EQ(c.GetDraftMode(), 1);
  EXPECT_EQ(cropped(c), (Rect{5, 4, 964, 723}));
  uint32_t w = 0, h = 0, iw = 0, ih = 0;
  int32_t left = -1, top = -1;
  c.GetAcqImageInfo(&w, &h, &left, &top, &iw, &ih);
  EXPECT_EQ(std::tie(w, h, left, top, iw, ih), std::make_tuple(960u, 720u, 0, 0, 960u, 720u));
}

// A frame step of 1 read at half resolution must not become a zero grid.
TEST(ROIControllerQZ420, UnitStepWithBinningKeepsAOnePixelGrid) {
  for (const int draft : {0, 1}) {
    SCOPED_TRACE(draft ? "draft" : "2x2");
    ROIControllerQZ420 c;
    Geometry g{{1920, 1440}, {1920, 1440}, {16, 8}, {1, 1}, {0, 0}, {1920, 1440}, 0, 0, 1};
    if (draft) g = {{1920, 1440}, {1920, 1440}, {16, 8}, {1, 1}, {0, 0}, {960, 720}, 50, 0, 0};
    const auto p = param(g);
    ASSERT_EQ(c.SetParam(&p), 1);
    const Rect roi = draft ? Rect{50, 50, 149, 99} : Rect{100, 100, 299, 199};
    EXPECT_EQ(c.SetROI(&roi), 1);
    EXPECT_EQ(cropped(c), (Rect{50, 50, 149, 99}));
  }
}

TEST(ROIControllerQZ420, ConversionsRefuseBeforeTheGeometryIsSet) {
  ROIControllerQZ420 c;
  const Rect roi{0, 0, 9, 9};
  EXPECT_EQ(c.SetROI(&roi), 0);
  EXPECT_EQ(c.GetError(), 199);
  EXPECT_EQ(c.SetROI(nullptr), 0);
  EXPECT_EQ(c.GetError(), 192);
  Rect r{1, 1, 1, 1};
  EXPECT_EQ(c.GetAeRegion(&r), 0);
  EXPECT_EQ(c.GetError(), 195);
}

}  // namespace
