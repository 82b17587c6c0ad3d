// PNG files: formats written with their depth and sBIT, reading back, compression levels,
// files of other writers (palette, low depths, interlaced) and broken files.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/status.h"
#include "file_support.h"
#include "io/png/png_format.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::io;
using pxcore::internal::ImgStatusCode;
using pxtest::ExpectModuleError;
using pxtest::Factory;
using pxtest::MakeImage;
using pxtest::Pixels;
using pxtest::ReadBytes;
using pxtest::ScratchDir;
using pxtest::WriteBytes;

// A PNG as another program writes it: rows of packed samples as PNG stores them.
bool WriteForeignPng(const char* path, uint32_t width, uint32_t height, int depth, int colorType,
                     int interlace, const png_color_8* sbit, const uint8_t* rows, size_t rowBytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, depth, colorType, interlace, 0, 0);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_set_PLTE(png, info, palette, 2);
  }
  if (sbit) png_set_sBIT(png, info, sbit);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rows + y * rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return true;
}

png_color_8 Sbit(png_byte r, png_byte g, png_byte b, png_byte gray, png_byte alpha) {
  png_color_8 s{};
  s.red = r, s.green = g, s.blue = b, s.gray = gray, s.alpha = alpha;
  return s;
}

// Bytes 24 to 26 of a PNG: bit depth and colour type of its IHDR.
std::pair<int, int> DepthAndType(const std::vector<uint8_t>& b) { return {b[24], b[25]}; }

// The sBIT chunk's bytes, empty without one.
std::vector<uint8_t> SbitChunk(const std::vector<uint8_t>& b) {
  for (size_t at = 8; at + 8 <= b.size();) {
    const uint32_t length = uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 |
                            uint32_t{b[at + 2]} << 8 | b[at + 3];
    if (std::memcmp(&b[at + 4], "sBIT", 4) == 0)
      return std::vector<uint8_t>(b.begin() + at + 8, b.begin() + at + 8 + length);
    at += 12 + length;
  }
  return {};
}

TEST(PngFiles, TenAndTwelveBitDataTravelAsSixteenBitWithSbit) {
  ScratchDir dir;
  const struct {
    PixelFormatId written, read;
    uint32_t limit;
    int depth, type;
    std::vector<uint8_t> sbit;
  } cases[] = {
      {pf::Mono10, pf::Mono10, 1024, 16, 0, {10}},
      {pf::BayerRG12, pf::Mono12, 4096, 16, 0, {12}},
      {pf::RGB10, pf::RGB10, 1024, 16, 2, {10, 10, 10}},
      {pf::BGR12, pf::RGB12, 4096, 16, 2, {12, 12, 12}},
      {pf::RGBa12, pf::RGBa12, 4096, 16, 6, {12, 12, 12, 12}},
      {pf::BGRa10, pf::RGBa10, 1024, 16, 6, {10, 10, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.written));
    auto image = MakeImage(c.written, 5, 3);
    pxtest::FillSamples16(*image, c.limit);
    if (c.limit == 1024) reinterpret_cast<uint16_t*>(image->Buffer()->Data())[0] = 1023;
    ImageWriter::writeImage(image, dir / "d.png");
    const auto bytes = ReadBytes(dir / "d.png");
    EXPECT_EQ(DepthAndType(bytes), std::make_pair(c.depth, c.type));
    EXPECT_EQ(SbitChunk(bytes), c.sbit);
    const auto back = ImageReader::readImage(dir / "d.png", Factory());
    EXPECT_EQ(back->PixelFormat(), c.read);
    if (c.written == c.read) {
      EXPECT_EQ(Pixels(*back), Pixels(*image));
    }
  }
  // Other readers see the values scaled to 16 bits: 1023 becomes 0xFFFF, stored big-endian.
  auto mono = MakeImage(pf::Mono10, 1, 1);
  reinterpret_cast<uint16_t*>(mono->Buffer()->Data())[0] = 1023;
  ImageWriter::writeImage(mono, dir / "one.png", {2, 100});
  const auto bytes = ReadBytes(dir / "one.png");
  const std::vector<uint8_t> stored = {0, 0xFF, 0xFF};  // filter byte, sample
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end()), bytes.end());
}

TEST(PngFiles, ColourOrderAndReinterpretation) {
  ScratchDir dir;
  auto bgr = MakeImage(pf::BGR8, 4, 2, 3, 11);
  ImageWriter::writeImage(bgr, dir / "c.png");
  const auto back = ImageReader::readImage(dir / "c.png", Factory());
  ASSERT_EQ(back->PixelFormat(), pf::RGB8);
  const auto in = Pixels(*bgr), out = Pixels(*back);
  for (size_t i = 0; i < in.size(); i += 3) {
    EXPECT_EQ(out[i], in[i + 2]);
    EXPECT_EQ(out[i + 1], in[i + 1]);
    EXPECT_EQ(out[i + 2], in[i]);
  }
  ExpectModuleError([&] { ImageReader::readImage(dir / "c.png", Factory(), pf::BGR8); },
                    ImgStatusCode::ImageFormatInterpretationError,
                    "Can not interpret image with this pixel format");
  auto bayer = MakeImage(pf::BayerRG12, 4, 2);
  pxtest::FillSamples16(*bayer, 4096);
  ImageWriter::writeImage(bayer, dir / "b.png");
  const auto asBayer = ImageReader::readImage(dir / "b.png", Factory(), pf::BayerRG12);
  EXPECT_EQ(asBayer->PixelFormat(), pf::BayerRG12);
  EXPECT_EQ(Pixels(*asBayer), Pixels(*bayer));
  ExpectModuleError([&] { ImageReader::readImage(dir / "b.png", Factory(), pf::BayerRG8); },
                    ImgStatusCode::ImageFormatInterpretationError,
                    "Can not interpret image with this pixel format");
  auto rgba = MakeImage(pf::RGBa8, 3, 3);
  ImageWriter::writeImage(rgba, dir / "a.png");
  EXPECT_EQ(Pixels(*ImageReader::readImage(dir / "a.png", Factory())), Pixels(*rgba));
}

TEST(PngFiles, UnwritableFormatsLeaveNoFile) {
  ScratchDir dir;
  for (PixelFormatId f : {pf::Mono10p, pf::RGB10p32, pf::BayerGR10g40VRN, PixelFormatId{0}}) {
    SCOPED_TRACE(PixelFormatInfo_Name(f));
    auto image = Factory()->CreateBuffer(f, {2, 2})->CreateImage();
    ExpectModuleError([&] { ImageWriter::writeImage(image, dir / "no.png"); },
                      ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
    EXPECT_FALSE(std::filesystem::exists(dir / "no.png"));
  }
}

TEST(PngFiles, QualityGivesTheCompressionLevel) {
  const struct {
    int32_t quality;
    int level;
  } cases[] = {{100, 0}, {95, 1}, {55, 5}, {20, 8}, {19, 9}, {0, 9}, {-1, 0}, {250, 0}, {90, 1}};
  for (const auto& c : cases) EXPECT_EQ(png::CompressionLevel(c.quality), c.level) << c.quality;
  // Level 0 stores: the file is larger than at level 9.
  ScratchDir dir;
  auto image = MakeImage(pf::Mono8, 64, 64, 0, 0);
  ImageWriter::writeImage(image, dir / "0.png", {2, 100});
  ImageWriter::writeImage(image, dir / "9.png", {2, 0});
  EXPECT_GT(ReadBytes(dir / "0.png").size(), 4096u);
  EXPECT_LT(ReadBytes(dir / "9.png").size(), 200u);
}

TEST(PngFiles, FilesOfOtherWriters) {
  ScratchDir dir;
  const auto path = dir / "f.png";
  const uint8_t ones[64] = {0xB4, 0x1E, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78};
  // Grey of 1, 2 and 4 bits expands to Mono8 with the samples scaled to 8 bits.
  ASSERT_TRUE(WriteForeignPng(path.c_str(), 8, 1, 1, PNG_COLOR_TYPE_GRAY, 0, nullptr, ones, 1));
  auto grey = ImageReader::readImage(path, Factory());
  EXPECT_EQ(grey->PixelFormat(), pf::Mono8);
  EXPECT_EQ(Pixels(*grey), (std::vector<uint8_t>{255, 0, 255, 255, 0, 255, 0, 0}));
  ASSERT_TRUE(WriteForeignPng(path.c_str(), 3, 1, 4, PNG_COLOR_TYPE_GRAY, 0, nullptr, ones, 2));
  EXPECT_EQ(Pixels(*ImageReader::readImage(path, Factory())), (std::vector<uint8_t>{0xBB, 0x44, 0x11}));
  ASSERT_TRUE(WriteForeignPng(path.c_str(), 5, 1, 2, PNG_COLOR_TYPE_GRAY, 0, nullptr, ones, 2));
  EXPECT_EQ(ImageReader::readImage(path, Factory())->Format().GetSize(), (Size{5, 1}));
  // Interlaced 8-bit RGB reads with the right pixels.
  std::vector<uint8_t> rgb(7 * 5 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 3);
  ASSERT_TRUE(WriteForeignPng(path.c_str(), 7, 5, 8, PNG_COLOR_TYPE_RGB, 1, nullptr, rgb.data(), 21));
  EXPECT_EQ(Pixels(*ImageReader::readImage(path, Factory())), rgb);

  const png_color_8 mixed = Sbit(10, 10, 12, 0, 0), grey8 = Sbit(0, 0, 0, 8, 0);
  const std::vector<uint8_t> zeros(4096);
  const struct {
    const char* what;
    int depth, type;
    const png_color_8* sbit;
  } refused[] = {
      {"palette", 1, PNG_COLOR_TYPE_PALETTE, nullptr},
      {"grey with alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, nullptr},
      {"16-bit rgb, sBIT 10 10 12", 16, PNG_COLOR_TYPE_RGB, &mixed},
      {"8-bit grey with sBIT 8", 8, PNG_COLOR_TYPE_GRAY, &grey8},
      {"16-bit grey without sBIT", 16, PNG_COLOR_TYPE_GRAY, nullptr},
      {"16-bit rgba without sBIT", 16, PNG_COLOR_TYPE_RGB_ALPHA, nullptr},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteForeignPng(path.c_str(), 4, 4, c.depth, c.type, 0, c.sbit, zeros.data(), 32));
    ExpectModuleError([&] { ImageReader::readImage(path, Factory()); },
                      ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
  }
}

TEST(PngFiles, BrokenFilesGiveTheStepsTexts) {
  ScratchDir dir;
  auto image = MakeImage(pf::RGB8, 64, 64, 1, 77);
  ImageWriter::writeImage(image, dir / "good.png", {2, 100});
  const auto good = ReadBytes(dir / "good.png");
  const auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {"empty", {}, "Error reading header of png file."},
      {"seven bytes", cut(7), "Error reading header of png file."},
      {"jpeg bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, "Error reading header of png file."},
      {"cut before the data", cut(20), "Error during png io init."},
      {"cut inside the data", cut(good.size() / 2), "Error during png file read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "bad.png", c.bytes);
    const auto e = ExpectModuleError([&] { ImageReader::readImage(dir / "bad.png", Factory()); },
                                     ImgStatusCode::Io, c.text);
    EXPECT_EQ(e.ModuleId(), 9001);
  }
  ExpectModuleError([&] { png::PNGReader::readImage(dir / "missing.png", Factory(), 0); },
                    ImgStatusCode::Io, "Error opening file. Check name and file permissions.");
}

TEST(PngFiles, RegionsWriteTheirOwnRows) {
  ScratchDir dir;
  auto image = MakeImage(pf::Mono8, 8, 6, 0, 1);
  const auto region = image->Region({2, 1}, {3, 2});
  png::PNGWriter::writeImage(dir / "r.png", *region, {2, 50});
  const auto back = ImageReader::readImage(dir / "r.png", Factory());
  EXPECT_EQ(Pixels(*back), (std::vector<uint8_t>{10, 11, 12, 18, 19, 20}));
}

}  // namespace
