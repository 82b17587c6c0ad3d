// Areas, hot pixels and calibration file names of the RB/TK cameras.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rbtk_geometry.h"

namespace {

using namespace cmos;

TEST(RbTkGeometry, BinningAreas) {
  struct Case {
    std::uint32_t sensor;
    int b;
    bool clipping;
    int pass;
    int x, y, w, h;
  };
  for (const Case c : {Case{45, 1, false, 0, 0, 2, 2048, 1532}, Case{45, 3, false, 0, 0, 0, 680, 512},
                       Case{45, 4, false, 0, 0, 0, 508, 384}, Case{37, 2, false, 0, 0, 0, 800, 600},
                       Case{65, 2, true, 0, 160, 0, 960, 960}, Case{91, 2, false, 10000, 4, 34, 960, 540}}) {
    const int w = c.sensor == 45 ? 2048 : c.sensor == 37 ? 1600 : c.sensor == 65 ? 2560 : 1936;
    const int h = c.sensor == 45 ? 1536 : c.sensor == 37 ? 1200 : c.sensor == 65 ? 1920 : 1216;
    const BinningArea a = GetBinningArea(c.sensor, w, h, c.b, c.clipping, c.pass);
    EXPECT_EQ(a.x, c.x) << c.sensor << " " << c.b;
    EXPECT_EQ(a.y, c.y) << c.sensor << " " << c.b;
    EXPECT_EQ(a.width, c.w) << c.sensor << " " << c.b;
    EXPECT_EQ(a.height, c.h) << c.sensor << " " << c.b;
  }
}

TEST(RbTkGeometry, BinnedHotPixelsKeepTheirBayerParity) {
  EXPECT_EQ(BinHotPixels({{101, 51}, {100, 50}, {7, 6}}, 2), (std::vector<HotPixel>{{51, 25}, {50, 24}, {3, 2}}));
  EXPECT_EQ(BinHotPixels({{9, 8}, {13, 14}}, 4), (std::vector<HotPixel>{{3, 2}, {3, 2}}));
  EXPECT_EQ(BinHotPixels({{9, 8}}, 3), (std::vector<HotPixel>{{3, 2}}));
}

// A frame of `bytes` per sample, every sample `level`, with one hot sample.
struct Frame {
  Frame(int w, int h, int bytes, unsigned level) : width(w), height(h), bytesPerSample(bytes), data(w * h * bytes) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Put(x, y, level + static_cast<unsigned>(x + 3 * y));
  }
  void Put(int x, int y, unsigned v) { std::memcpy(&data[(y * width + x) * bytesPerSample], &v, bytesPerSample); }
  unsigned At(int x, int y) const {
    unsigned v = 0;
    std::memcpy(&v, &data[(y * width + x) * bytesPerSample], bytesPerSample);
    return v;
  }
  void Repair(const std::vector<HotPixel>& pixels) {
    RepairHotPixels(data.data(), width, height, width * bytesPerSample, bytesPerSample, pixels);
  }
  int width, height, bytesPerSample;
  std::vector<std::uint8_t> data;
};

TEST(RbTkGeometry, HotPixelRepairInTheFramesSampleWidth) {
  for (const int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    const unsigned level = bytes == 2 ? 1000 : 10;
    const Frame clean(10, 8, bytes, level);
    Frame f = clean;
    const unsigned hot = bytes == 2 ? 4095 : 255;
    f.Put(4, 4, hot);  // red or blue site: the same colour two away
    f.Put(5, 4, hot);  // green site: the diagonals
    f.Put(1, 4, hot);  // border columns and rows stay
    f.Put(4, 7, hot);
    f.Repair({{4, 4}, {5, 4}, {1, 4}, {4, 7}});
    EXPECT_EQ(f.At(4, 4), (clean.At(4, 2) + clean.At(4, 6) + clean.At(2, 4) + clean.At(6, 4)) / 4);
    EXPECT_EQ(f.At(4, 4), level + 16);
    EXPECT_EQ(f.At(5, 4), (clean.At(4, 3) + clean.At(6, 3) + clean.At(4, 5) + clean.At(6, 5)) / 4);
    EXPECT_EQ(f.At(1, 4), hot);
    EXPECT_EQ(f.At(4, 7), hot);
    // The neighbours of the repaired samples are untouched, also in the upper byte of wide samples.
    EXPECT_EQ(f.At(3, 4), level + 3 + 12);
    EXPECT_EQ(f.At(6, 4), level + 6 + 12);
  }
}

TEST(RbTkGeometry, CalibrationFileNameReadsEachFieldBounded) {
  quvi::CameraListEntry entry{};
  std::memcpy(entry.model, "TK340-ABCDEFGHIJKLMNO", 20);  // no terminator inside the field
  std::memcpy(entry.serial, "4103000000000001", 16);
  entry.status = 0xffffffff;  // what follows the model field is not text
  EXPECT_EQ(CalibrationFilePath("/cfg/", entry).string(), "/cfg/TK340-ABCDEFGHIJKLMN_4103000000000001_3.dat");
  std::memcpy(entry.model, "TK340\0", 6);
  EXPECT_EQ(CalibrationFilePath("/cfg/", entry).string(), "/cfg/TK340_4103000000000001_3.dat");
}

}  // namespace
