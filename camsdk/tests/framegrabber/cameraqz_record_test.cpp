// The recording support of the frame-grabber cameras: file names per format,
// the largest trimming region, the MPEG-1 bit rate and the recording
// information record of the QZ630.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framegrabber/cameraqz630.h"
#include "framegrabber/imageinfo.h"

namespace {

TEST(RecordingSupport, FileNamesFitTheirFormat) {
  struct Case {
    int32_t format;
    const char* name;
    int ok;
  } cases[] = {{2, "x.MPG", 1},  {1, "clip.mpeg", 1}, {3, "clip.avi", 0}, {0, "clip.avi", 1}, {4, "clip.AVI", 1},
               {6, "clip.mpg", 0}, {0, "clip", 0},     {3, "clip", 0},     {7, "clip.xyz", 1}, {7, "clip", 0}};
  for (const Case& c : cases) EXPECT_EQ(CCameraQZ::CheckRecordFileName(c.format, c.name), c.ok) << c.format << c.name;
  EXPECT_EQ(CCameraQZ::CheckRecordFileName(0, nullptr), 0);
}

TEST(RecordingSupport, MpegBitRateScalesWithThePictureWithinItsBounds) {
  EXPECT_EQ(CCameraQZ::RecBitRate(30000000, 1360, 1024), 30000000u);
  EXPECT_EQ(CCameraQZ::RecBitRate(5000000, 340, 256), 1250000u);
  EXPECT_EQ(CCameraQZ::RecBitRate(5000000, 100, 100), 143612u);
  EXPECT_EQ(CCameraQZ::RecBitRate(5000000, 10, 10), 100000u);
  EXPECT_EQ(CCameraQZ::RecBitRate(12000000, 680, 512), 12000000u);
}

struct RecordQZ630 final : CCameraQZ630 {
  using CCameraQZ630::m_kImageInfo;
  using CCameraQZ::m_lLVDestHeight;
  using CCameraQZ::m_lLVDestWidth;
  const int32_t* Record() const { return reinterpret_cast<const int32_t*>(m_abyRecInformation); }
};

TEST(RecordingSupport, TheQz630RecordRepeatsTheLiveWordsWithItsOwnPixelCodes) {
  RecordQZ630 camera;
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, nullptr), 1);
  tagCAM_RECTANGLE_EX largest{0, 0, 1359, 1023}, wide{0, 0, 1360, 100}, tall{10, 0, 20, 1024};
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, &largest), 1);
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, &wide), 0);
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, &tall), 0);

  camera.m_lLVDestWidth = 680;
  camera.m_lLVDestHeight = 512;
  CAM_IMAGE_INFO& info = camera.m_kImageInfo;
  info.SZW = 680;
  info.SZH = 512;
  info.MEEXP1 = 77;
  info.FRMCNT = 12;
  int32_t live[29] = {};
  struct Code {
    uint8_t header;
    int32_t recorded;
  } codes[] = {{0, 0}, {1, 1}, {4, 5}, {5, 0}};
  for (const Code& c : codes) {
    info.COL = c.header;
    ASSERT_EQ(camera.SetRecInformation(nullptr), 1);
    ASSERT_EQ(CImageInfo::BuildFrameWords(info, 680, 512, live), 1);
    live[3] = c.recorded;
    EXPECT_EQ(std::vector<int32_t>(camera.Record(), camera.Record() + 29), std::vector<int32_t>(live, live + 29))
        << int{c.header};
    EXPECT_EQ(camera.Record()[29], 0);
  }
  // A pixel format the record cannot name leaves it as it was.
  info.COL = 2;
  info.FRMCNT = 13;
  ASSERT_EQ(camera.SetRecInformation(nullptr), 1);
  EXPECT_EQ(camera.Record()[27], 12);
}

}  // namespace
