#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "boardlayer/TestPattern.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct Pattern : ::testing::Test {
  void SetUp() override { CTestPattern::SetPhase(0); }
};

TEST_F(Pattern, KindTwoAtWidthOneAndTheLastByteOfARow) {
  CTestPattern colour(0);
  CTestPattern::SetPhase(8);
  std::vector<uint8_t> buf(4 * 3, 0xAA);
  colour.DrawPattern(2, buf.data(), 1, 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(buf[4 * j + 0], 8 + 4 * j);
    EXPECT_EQ(buf[4 * j + 1], 1 + 8 + 4 * j);
    EXPECT_EQ(buf[4 * j + 2], 8 + 4 * j);
    EXPECT_EQ(buf[4 * j + 3], 0xAA);
  }
  EXPECT_EQ(CTestPattern::Phase(), 12);
}

TEST_F(Pattern, HeldFramesRepeatAndMovingFramesShiftByFour) {
  CTestPattern mono(1);
  std::vector<uint8_t> a(64 * 8), b(64 * 8), c(64 * 8);
  mono.DrawPatternHeld(1, a.data(), 64, 8, 0);
  mono.DrawPatternHeld(1, b.data(), 64, 8, 0);
  EXPECT_EQ(a, b);
  mono.DrawPattern(1, b.data(), 64, 8);
  mono.DrawPattern(1, c.data(), 64, 8);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 63; ++i) EXPECT_EQ(static_cast<uint8_t>(c[j * 64 + i] - b[j * 64 + i]), 4);
  // Unknown kinds and null buffers draw nothing and keep the phase.
  const uint8_t phase = CTestPattern::Phase();
  mono.DrawPattern(3, c.data(), 64, 8);
  mono.DrawPattern(0, nullptr, 64, 8);
  EXPECT_EQ(CTestPattern::Phase(), phase);
}

TEST_F(Pattern, BayerPatternsUseFourBytePixelsAndARunningBase) {
  CTestPattern mono(1);
  const int w = 2, h = 3;
  std::vector<uint8_t> buf(4 * w * h, 0x55);
  mono.DrawBayerPattern(0, buf.data(), w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < 4 * w - 1; ++i) EXPECT_EQ(buf[j * 4 * w + i], static_cast<uint8_t>(i * h + j + (i * j) / 2));
  EXPECT_EQ(buf[4 * w - 1], 0x55);
  EXPECT_EQ(CTestPattern::Phase(), static_cast<uint8_t>((4 * w - 1) * h + 4));
}

TEST_F(Pattern, EffectsWithNeutralSettingsKeepTheImage) {
  CTestPattern colour(0);
  std::vector<uint8_t> identity(256);
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> image(4 * 16 * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
  for (int mode : {0, 2, 4}) {
    auto copy = image;
    colour.ApplyEffects(copy.data(), 16, 4, mode, 0, 0, 0, CTestPattern::CBalance(), 0.3, 0.6, 0.1, identity.data(),
                        identity.data(), identity.data());
    EXPECT_EQ(copy, image) << mode;
  }
  // Grey conversion in mode 1.
  std::vector<uint8_t> px = {10, 20, 30, 99};
  colour.ApplyEffects(px.data(), 1, 1, 1, 0, 0, 0, CTestPattern::CBalance(), 0, 0, 0, identity.data(), identity.data(),
                      identity.data());
  const auto grey = static_cast<uint8_t>(30 * 0.299 + 20 * 0.587 + 10 * 0.114);
  EXPECT_EQ(px, (std::vector<uint8_t>{grey, grey, grey, 99}));
}

TEST_F(Pattern, NoiseIsAMaskAndNegativeSharpnessStopsAtZero) {
  CTestPattern mono(1);
  std::vector<uint8_t> identity(256);
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> image(4096, 100);
  mono.ApplyEffects(image.data(), 64, 64, 0, 0, 2, 0, CTestPattern::CBalance(), 0, 0, 0, identity.data(),
                    identity.data(), identity.data());
  std::set<int> added(image.begin(), image.end());
  EXPECT_EQ(added, (std::set<int>{100, 102}));

  // A dark pixel above a bright one, sharpened negatively: stays at 0.
  std::vector<uint8_t> two = {5, 5, 200, 200};
  mono.ApplyEffects(two.data(), 2, 2, 0, 0, 0, -3, CTestPattern::CBalance(), 0, 0, 0, identity.data(),
                    identity.data(), identity.data());
  EXPECT_EQ(two[0], 5);    // its neighbour one row down and one left is as dark
  EXPECT_EQ(two[1], 0);    // its neighbour is bright: -120 stops at 0
  EXPECT_EQ(two[2], 200);  // the last row is not sharpened
}

TEST_F(Pattern, ScaledCopiesPickPartsAndMarkThem) {
  CTestPattern colour(0);
  // A 6 x 4 source of 4-byte pixels.
  std::vector<uint8_t> source(24 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) source[y * 24 + x * 4] = static_cast<uint8_t>(10 * y + x);
  std::vector<uint8_t> target(4 * 2 * 2, 0xCC);
  colour.CopyScaled(target.data(), 2, 2, 4, source.data(), 6, 4, 6, 4, 6, 7, source.size());  // index 7 of 6 becomes 0
  EXPECT_EQ(target[3], 0);
  colour.CopyScaled(target.data(), 2, 2, 4, source.data(), 6, 4, 6, 4, 6, 1, source.size());
  EXPECT_EQ(target[3], 128);
  EXPECT_EQ(target[0], 20);  // column band 0, row band 1: starts at row 2
  // Parts outside the known counts copy nothing.
  std::vector<uint8_t> untouched(16, 0xCC);
  colour.CopyScaled(untouched.data(), 2, 2, 4, source.data(), 6, 4, 6, 4, 5, 0, source.size());
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xCC));
}

TEST_F(Pattern, BitmapFramesAreReadScaledAndMissingOnesFallBack) {
  const auto dir = fs::temp_directory_path() / ("boardex-bmp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto file = dir / "Picture.BMP";
  writeBitmap(file, 8, 4);
  CTestPattern colour(0);
  std::vector<uint8_t> frame(4 * 4 * 2, 0);
  colour.ReadFileFrame(file.c_str(), frame.data(), 4, 2, 0, 0, 1, 1, 0);
  // Every second source pixel and row, bottom row first.
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[4], 2);
  EXPECT_EQ(frame[1], 0);
  EXPECT_EQ(frame[16 + 1], 2);
  EXPECT_EQ(frame[2], 7);

  // A monochrome object's Bayer read writes four-byte pixels.
  CTestPattern mono(1);
  std::vector<uint8_t> bayer(4 * 4 * 2, 0);
  mono.ReadBayerFileFrame(file.c_str(), bayer.data(), 4, 2, 0, 0, 1, 1, 0);
  EXPECT_EQ(bayer[4], 2);
  EXPECT_EQ(bayer[6], 7);

  // Other extensions write nothing; missing files fall back to pattern 2.
  std::vector<uint8_t> untouched(8, 0xAB);
  mono.ReadFileFrame((dir / "x.png").c_str(), untouched.data(), 4, 2, 0, 0, 1, 1, 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xAB));
  CTestPattern::SetPhase(0);
  mono.ReadFileFrame((dir / "missing.bmp").c_str(), untouched.data(), 4, 2, 0, 0, 1, 1, 0);
  EXPECT_EQ(untouched[1], 1);  // kind 2: column 1 of row 0 is P + 1
  fs::remove_all(dir);
}

TEST(ImageInfo, HeaderAndTrailerOfTheFirstVersion) {
  CAM_IMAGE_INFO info{};
  info.startTag = 0x44414548;
  info.version = 0x31;
  info.width = 2;
  info.height = 3;
  info.liveFlag = 1;
  info.changed = 1;
  info.pixelType = 1;
  info.exposureNumerator = 0x0102;
  info.exposureLevel[0] = 0x11;
  info.exposureLevel[1] = 0x22;
  info.area0102[0] = 0xA1A2;
  info.area0102[1] = 0xB1B2;
  info.endTag = 0x544F4F46;
  info.imageNumber = 9;
  std::vector<uint8_t> frame(4096 + 6 + 4096, 0xEE);
  CImageInfo writer;
  ASSERT_EQ(writer.WriteImageInfo(frame.data(), info), 1);
  EXPECT_EQ(std::string(frame.begin(), frame.begin() + 4), "DAEH");
  EXPECT_EQ(frame[4], 0x00);
  EXPECT_EQ(frame[5], 0x10);
  EXPECT_EQ(frame[8], 1);
  EXPECT_EQ(frame[16], 2);
  EXPECT_EQ(frame[36], 0x01);
  EXPECT_EQ(frame[37], 0x02);
  EXPECT_EQ(frame[4096], 0xEE);  // pixels untouched
  const uint8_t* t = frame.data() + 4096 + 6;
  EXPECT_EQ(std::string(t, t + 4), "TOOF");
  EXPECT_EQ(t[12], 0x11);
  EXPECT_EQ(t[16], 0x11);
  EXPECT_EQ(t[20], 0x22);
  EXPECT_EQ(t[32], 0xB1);  // value 2 first, most significant byte first
  EXPECT_EQ(t[34], 0xA1);
  EXPECT_EQ(t[100], 9);
  EXPECT_EQ(t[108], 1);

  info.pixelType = 2;
  std::vector<uint8_t> none(16, 0xEE);
  EXPECT_EQ(writer.WriteImageInfo(none.data(), info), 0);
  EXPECT_EQ(none, std::vector<uint8_t>(16, 0xEE));
}

TEST(ImageInfo, SecondVersionCarriesTheBlocks) {
  auto info = std::make_unique<CAM_IMAGE_INFO_V2>();
  *info = {};
  info->width = 1;
  info->height = 1;
  info->pixelType = 0;
  info->frameCounter = 3;
  info->word1 = 0x1111;
  info->word2 = 0x2222;
  info->status = 0x01020304;
  info->liveFlag = 1;
  info->changed = 1;
  info->blocks[4][1023] = 0x5A;
  std::vector<uint8_t> frame(4096 + 4 + 8192, 0);
  CImageInfo writer;
  ASSERT_EQ(writer.WriteImageInfoV2(frame.data(), *info), 1);
  EXPECT_EQ(frame[8], 0x22);
  EXPECT_EQ(frame[10], 0x11);
  EXPECT_EQ(frame[20], 3);
  const uint8_t* t = frame.data() + 4100;
  EXPECT_EQ(t[4], 0x00);
  EXPECT_EQ(t[5], 0x20);
  EXPECT_EQ(t[144], 0x04);
  EXPECT_EQ(t[146], 0x03);  // 0x02 with bit 0 set by live AND changed
  EXPECT_EQ(t[256 + 5 * 1024 - 1], 0x5A);
}

TEST(ImageInfo, SecondVersionFramesTheCif3BayerFramesOfFourBytes) {
  auto info = std::make_unique<CAM_IMAGE_INFO_V2>();
  *info = {};
  info->width = 2;
  info->height = 1;
  info->startTag = 0x44414548;
  info->endTag = 0x544F4F46;
  CImageInfo writer;
  for (uint8_t type : {6, 7}) {
    info->pixelType = type;
    std::vector<uint8_t> frame(4096 + 2 * 4 + 8192, 0);
    ASSERT_EQ(writer.WriteImageInfoV2(frame.data(), *info), 1) << int(type);
    EXPECT_EQ(std::string(frame.begin(), frame.begin() + 4), "DAEH");
    EXPECT_EQ(std::string(frame.begin() + 4096 + 8, frame.begin() + 4096 + 12), "TOOF");
  }
  info->pixelType = 2;
  std::vector<uint8_t> none(16, 0xEE);
  EXPECT_EQ(writer.WriteImageInfoV2(none.data(), *info), 0);
}

}  // namespace
