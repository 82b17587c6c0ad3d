// The CIF3 image-information reader: the record from the raw-frame module's
// header information, its averages, the raw header and footer, and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framegrabber/imageinfo.h"
#include "framegrabber/simframes.h"
#include "qeldunmo/qeldunmo.h"
#include "sdktest.h"

namespace {

namespace fs = std::filesystem;

class ImageInfo2 : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
  }
  // The simulated QZ640 frame, made once for the whole suite.
  static const std::vector<uint8_t>& Frame() {
    static const std::vector<uint8_t> frame = [] {
      const fs::path ini = fs::temp_directory_path() / ("qz-imageinfo2-" + std::to_string(::getpid()) + ".ini");
      auto made = fgtest::SimulatedQZ640RawLiveFrame(ini);
      fs::remove(ini);
      return made;
    }();
    return frame;
  }
};

// Runs in the test's folder, where the dumps go.
struct InFolder {
  explicit InFolder(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old); }
  fs::path old;
};

std::vector<fs::path> FilesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
  return out;
}

TEST(ImageInfo2Average, ScaleAverage8) {
  struct Case {
    uint64_t sum;
    uint32_t count, scale;
    uint8_t expected;
  };
  const Case cases[] = {
      {100, 0, 128, 0},                // no sites
      {64000, 10, 128, 100},           // 14-bit average 6400 to 8 bits
      {16777215, 2048, 128, 127},      // the last sum of the fine path
      {16777216, 2048, 128, 128},      // the first of the coarse path
      {16777216, 1024, 128, 255},      // 256 clamps
      {0xFFFFFFFFFFULL, 1, 128, 255},  // large sums do not wrap into small results
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleAverage8(c.sum, c.count, c.scale), c.expected) << c.sum << "/" << c.count;
}

TEST(ImageInfo2Average, AeBlockThreeAndWbAveragesOfTheirWindows) {
  CAM_IMAGE_INFO_CIF3 info{};
  // 4 x 2 windows at the origin: two sites of each colour.
  const uint16_t window[4] = {0, 0, 4, 2};
  std::memcpy(info.aeWindow, window, sizeof window);
  std::memcpy(info.block3Window, window, sizeof window);
  std::memcpy(info.wbWindow, window, sizeof window);
  info.aeScale = 16384;
  const uint64_t ae[4] = {200, 300, 401, 600};  // 300 x 1.0 saturates
  std::memcpy(info.aeSum, ae, sizeof ae);
  const uint64_t block3[4] = {12800, 0, 2 * 16383, 64};
  std::memcpy(info.block3Sum, block3, sizeof block3);
  const uint64_t wb[4] = {1000, 301, 4, 1000};
  std::memcpy(info.wbSum, wb, sizeof wb);
  info.GAINR = 192;  // 1.5
  info.GAINB = 129;
  CImageInfo2::CalcAverage(&info);
  EXPECT_EQ(std::vector<uint32_t>(info.aeAverage, info.aeAverage + 4), (std::vector<uint32_t>{100, 150, 201, 255}));
  EXPECT_EQ(std::vector<uint32_t>(info.block3Average, info.block3Average + 4),
            (std::vector<uint32_t>{100, 0, 255, 0}));
  // Red 500 x 1.5; blue 500 x 129 / 128 = 503.9 rounds up.
  EXPECT_EQ(std::vector<uint32_t>(info.wbAverage, info.wbAverage + 4), (std::vector<uint32_t>{750, 151, 2, 504}));

  // A window one column wide at an odd column: no red or Gb sum, no average.
  CAM_IMAGE_INFO_CIF3 narrow{};
  const uint16_t column[4] = {1, 0, 1, 4};
  std::memcpy(narrow.aeWindow, column, sizeof column);
  narrow.aeScale = 16384;
  const uint64_t sums[4] = {0, 40, 0, 60};
  std::memcpy(narrow.aeSum, sums, sizeof sums);
  CImageInfo2::CalcAverage(&narrow);
  EXPECT_EQ(std::vector<uint32_t>(narrow.aeAverage, narrow.aeAverage + 4), (std::vector<uint32_t>{0, 20, 0, 30}));
}

TEST_F(ImageInfo2, AFrameOfTheSimulatedQZ640FillsTheRecord) {
  const auto& frame = Frame();
  ASSERT_FALSE(frame.empty());
  CImageInfo2 reader;
  ASSERT_EQ(reader.Attach(frame.data(), frame.size()), 1);
  auto info = std::make_unique<CAM_IMAGE_INFO_CIF3>();
  std::memset(info.get(), 0, sizeof *info);
  ASSERT_EQ(reader.GetImageInfo(info.get()), 1);
  EXPECT_EQ(info->width, 800);
  EXPECT_EQ(info->height, 600);
  EXPECT_EQ(info->GAINR, 128);
  EXPECT_EQ(info->aeScale, 16384u);
  // The simulated exposure level of a long exposure in every AE sum.
  EXPECT_EQ(std::vector<uint64_t>(info->aeSum, info->aeSum + 4), (std::vector<uint64_t>{200, 200, 200, 200}));
  EXPECT_EQ(std::vector<uint16_t>(info->aeWindow, info->aeWindow + 4), (std::vector<uint16_t>{8, 6, 40, 20}));
  EXPECT_EQ(std::vector<uint16_t>(info->wbWindow, info->wbWindow + 4), (std::vector<uint16_t>{1, 3, 5, 7}));
  // 200 sites of each colour: averages 1.
  EXPECT_EQ(std::vector<uint32_t>(info->aeAverage, info->aeAverage + 4), (std::vector<uint32_t>{1, 1, 1, 1}));

  std::vector<uint8_t> header(4096), footer(4096);
  ASSERT_EQ(reader.GetHeaderFooter(header.data(), 4096, footer.data(), 4096), 1);
  EXPECT_EQ(0, std::memcmp(header.data(), frame.data(), 4096));
  EXPECT_EQ(0, std::memcmp(footer.data(), frame.data() + frame.size() - 8192, 4096));
  std::vector<uint8_t> longer(8193);
  EXPECT_EQ(reader.GetHeaderFooter(header.data(), 4096, longer.data(), 8193), 0);
  EXPECT_EQ(reader.GetHeaderFooter(nullptr, 4096, footer.data(), 4096), 0);
}

TEST_F(ImageInfo2, AttachDetachAndFailuresOfTheModule) {
  const auto& frame = Frame();
  ASSERT_FALSE(frame.empty());
  CImageInfo2 reader;
  auto info = std::make_unique<CAM_IMAGE_INFO_CIF3>();
  EXPECT_EQ(reader.GetImageInfo(info.get()), 0);  // nothing held
  ASSERT_EQ(reader.Attach(frame.data(), frame.size()), 1);
  EXPECT_EQ(reader.Attach(nullptr, frame.size()), 0);  // keeps what it holds
  EXPECT_EQ(reader.GetImageInfo(nullptr), 0);
  EXPECT_EQ(reader.GetImageInfo(info.get()), 1);

  // A block the module cannot give leaves its fields as they were.
  info->tableD[0] = 0xDEADBEEF;
  qeldunmo::testing::FailNext("block", qel::E_OUTOFMEMORY);
  EXPECT_EQ(reader.GetImageInfo(info.get()), 1);
  EXPECT_EQ(info->tableD[0], 0xDEADBEEFu);

  const std::vector<uint8_t> garbage(frame.size(), 0x55);
  EXPECT_EQ(reader.Attach(garbage.data(), garbage.size()), 0);
  EXPECT_EQ(reader.GetImageInfo(info.get()), 0);  // the old frame was let go
  ASSERT_EQ(reader.Attach(frame.data(), frame.size()), 1);
  qeldunmo::testing::FailNext("header interface", qel::E_NOINTERFACE);
  EXPECT_EQ(reader.Attach(frame.data(), frame.size()), 0);
  EXPECT_EQ(reader.GetImageInfo(info.get()), 0);
  ASSERT_EQ(reader.Attach(frame.data(), frame.size()), 1);
  reader.Detach();
  EXPECT_EQ(reader.GetImageInfo(info.get()), 0);
  EXPECT_EQ(qeldunmo::testing::LiveObjects(), 0);
}

TEST_F(ImageInfo2, DumpsUnderDmpNumberedToTheirWrap) {
  const auto& frame = Frame();
  ASSERT_FALSE(frame.empty());
  InFolder here(dir_);
  struct Reader : CImageInfo2 {
    using CImageInfo2::m_dwDumpCount;
  } reader;
  ASSERT_EQ(reader.Attach(frame.data(), frame.size()), 1);
  for (const char* off : {"TEXT", "DMP ", "dmp"}) {
    settings(std::string("[DEBUG]\nImageInfoLog=\"") + off + "\"\n");
    reader.OutputDumpFile();
  }
  EXPECT_TRUE(FilesStartingWith(dir_, "HeaderDMP").empty());
  EXPECT_EQ(reader.DumpCount(), 0u);

  settings("[DEBUG]\nImageInfoLog=DMP\n");
  reader.OutputDumpFile();
  EXPECT_EQ(reader.DumpCount(), 1u);
  const auto headers = FilesStartingWith(dir_, "HeaderDMP");
  const auto footers = FilesStartingWith(dir_, "FooterDMP");
  ASSERT_EQ(headers.size(), 1u);
  ASSERT_EQ(footers.size(), 1u);
  EXPECT_NE(headers[0].filename().string().find("_00000.bin"), std::string::npos);
  EXPECT_EQ(fs::file_size(headers[0]), 4096u);
  EXPECT_EQ(fs::file_size(footers[0]), 4096u);
  fs::remove(headers[0]);
  fs::remove(footers[0]);

  // The 65537th dump is numbered 00000 again.
  reader.m_dwDumpCount = 65536;
  reader.OutputDumpFile();
  EXPECT_EQ(reader.DumpCount(), 1u);
  const auto wrapped = FilesStartingWith(dir_, "HeaderDMP");
  ASSERT_EQ(wrapped.size(), 1u);
  EXPECT_NE(wrapped[0].filename().string().find("_00000.bin"), std::string::npos);
}

}  // namespace
