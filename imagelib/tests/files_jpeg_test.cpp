// JPEG files: grey and colour layouts, quality, reinterpretation and libjpeg's failures.
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include "core/status.h"
#include "file_support.h"
#include "io/jpeg/jpeg_format.h"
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

// Smooth content, so that a decoded image stays close to what was encoded.
std::unique_ptr<IfcImage> Smooth(PixelFormatId format, uint64_t w, uint64_t h) {
  auto image = MakeImage(format, w, h);
  const uint64_t channels = image->BytesPerPixel();
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      for (uint64_t c = 0; c < channels; ++c)
        image->PixelPointer(x, y)[c] = static_cast<uint8_t>(40 + 2 * x + 3 * y + 50 * c);
  return image;
}

uint8_t MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint8_t worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    worst = std::max<uint8_t>(worst, static_cast<uint8_t>(std::abs(a[i] - b[i])));
  return worst;
}

TEST(JpegFiles, GreyAndBayerImagesAreGreyJpegs) {
  ScratchDir dir;
  auto mono = Smooth(pf::Mono8, 16, 16);
  ImageWriter::writeImage(mono, dir / "m.jpg", {3, 95});
  const auto back = ImageReader::readImage(dir / "m.jpg", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::Mono8);
  EXPECT_EQ(back->Format().GetSize(), (Size{16, 16}));
  EXPECT_LE(MaxDifference(Pixels(*back), Pixels(*mono)), 3);
  EXPECT_EQ(ImageReader::readImage(dir / "m.jpg", Factory(), pf::Mono8)->PixelFormat(), pf::Mono8);
  ImageWriter::writeImage(Smooth(pf::BayerRG8, 8, 8), dir / "b.jpeg");
  for (PixelFormatId f : {pf::BayerRG8, pf::BayerGB8})
    EXPECT_EQ(ImageReader::readImage(dir / "b.jpeg", Factory(), f)->PixelFormat(), f);
  for (PixelFormatId f : {pf::RGB8, pf::RGBa8})
    ExpectModuleError([&] { ImageReader::readImage(dir / "b.jpeg", Factory(), f); },
                      ImgStatusCode::ImageFormatInterpretationError,
                      "Can not interpret image with this pixel format");
}

TEST(JpegFiles, ColourOrdersGiveOneFileReadAsRgb8) {
  ScratchDir dir;
  auto rgb = Smooth(pf::RGB8, 16, 8);
  auto bgr = MakeImage(pf::BGR8, 16, 8);
  auto rgba = MakeImage(pf::RGBa8, 16, 8);
  for (uint64_t y = 0; y < 8; ++y)
    for (uint64_t x = 0; x < 16; ++x) {
      const uint8_t* p = rgb->PixelPointer(x, y);
      uint8_t* q = bgr->PixelPointer(x, y);
      uint8_t* r = rgba->PixelPointer(x, y);
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
      r[0] = p[0], r[1] = p[1], r[2] = p[2], r[3] = 99;
    }
  ImageWriter::writeImage(rgb, dir / "rgb.jpg");
  ImageWriter::writeImage(bgr, dir / "bgr.jpg");
  ImageWriter::writeImage(rgba, dir / "rgba.jpg");
  EXPECT_EQ(ReadBytes(dir / "rgb.jpg"), ReadBytes(dir / "bgr.jpg"));
  EXPECT_EQ(ReadBytes(dir / "rgb.jpg"), ReadBytes(dir / "rgba.jpg"));
  const auto back = ImageReader::readImage(dir / "bgr.jpg", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::RGB8);
  EXPECT_LE(MaxDifference(Pixels(*back), Pixels(*rgb)), 12);
  ExpectModuleError([&] { ImageReader::readImage(dir / "bgr.jpg", Factory(), pf::BGR8); },
                    ImgStatusCode::ImageFormatInterpretationError,
                    "Can not interpret image with this pixel format");
}

TEST(JpegFiles, QualityIsLimitedToOneHundred) {
  ScratchDir dir;
  auto image = Smooth(pf::RGB8, 32, 32);
  for (int32_t q : {100, 150, -1, 50, 0})
    ImageWriter::writeImage(image, dir / ("q" + std::to_string(q) + ".jpg"), {3, q});
  EXPECT_EQ(ReadBytes(dir / "q150.jpg"), ReadBytes(dir / "q100.jpg"));
  EXPECT_EQ(ReadBytes(dir / "q-1.jpg"), ReadBytes(dir / "q100.jpg"));
  EXPECT_NE(ReadBytes(dir / "q50.jpg"), ReadBytes(dir / "q100.jpg"));
  EXPECT_NE(ReadBytes(dir / "q0.jpg"), ReadBytes(dir / "q50.jpg"));
}

TEST(JpegFiles, UnwritableFormatsLeaveNoFile) {
  ScratchDir dir;
  for (PixelFormatId f : {pf::Mono10, pf::Mono12p, pf::RGB10p32, pf::RGBa12, pf::Mono10g40VRN,
                          PixelFormatId{0}}) {
    SCOPED_TRACE(PixelFormatInfo_Name(f));
    auto image = Factory()->CreateBuffer(f, {2, 2})->CreateImage();
    const auto e = ExpectModuleError([&] { ImageWriter::writeImage(image, dir / "no.jpg"); },
                                     ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
    EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::io::jpeg::JPEGHeader::imgToHeader()@"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no.jpg"));
  }
}

// An 8x8 JPEG written with libjpeg directly, all samples 77.
void WriteDirect(const std::string& path, int components, J_COLOR_SPACE space, bool progressive) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(8 * static_cast<size_t>(components), 77);
  JSAMPROW rows[1] = {row.data()};
  for (int y = 0; y < 8; ++y) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(file);
}

TEST(JpegFiles, ForeignAndBrokenFiles) {
  ScratchDir dir;
  WriteDirect(dir / "cmyk.jpg", 4, JCS_CMYK, false);
  ExpectModuleError([&] { ImageReader::readImage(dir / "cmyk.jpg", Factory()); },
                    ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
  ExpectModuleError([&] { ImageReader::readImage(dir / "cmyk.jpg", Factory(), pf::RGB8); },
                    ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");

  ImageWriter::writeImage(MakeImage(pf::Mono8, 4, 4), dir / "p.png");
  std::filesystem::rename(dir / "p.png", dir / "p.jpg");
  const auto e = ExpectModuleError([&] { ImageReader::readImage(dir / "p.jpg", Factory()); },
                                   ImgStatusCode::Io, "Not a JPEG file: starts with 0x%02x 0x%02x");
  EXPECT_EQ(e.ModuleId(), 9001);
  EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::io::jpeg::JPEGReader::JpegErrorExit()@"));

  auto limited = std::make_shared<pxtest::LimitedFactory>(uint64_t{1} << 20);
  ImageWriter::writeImage(Smooth(pf::RGB8, 64, 64), dir / "good.jpg", {3, 100});
  const auto good = ReadBytes(dir / "good.jpg");
  WriteBytes(dir / "cut.jpg", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
  try {
    ImageReader::readImage(dir / "cut.jpg", limited);
    ADD_FAILURE() << "a truncated file was read";
  } catch (const pxcore::internal::ModuleException& x) {
    EXPECT_EQ(x.Status(), ImgStatusCode::Io) << x.what();
  }
  ExpectModuleError([&] { jpeg::JPEGReader::readImage(dir / "missing.jpg", Factory()); },
                    ImgStatusCode::Io, "Error opening file. Check name and file permissions.");
}

// A progressive 8x8 grey JPEG whose frame header then claims 60000 x 60000 pixels.
std::vector<uint8_t> HugeProgressive(const std::string& path) {
  WriteDirect(path, 1, JCS_GRAYSCALE, true);
  auto bytes = ReadBytes(path);
  for (size_t at = 2; at + 9 < bytes.size(); ++at)
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xC2) {  // SOF2: length, precision, height, width
      bytes[at + 5] = bytes[at + 7] = 0xEA;
      bytes[at + 6] = bytes[at + 8] = 0x60;
      break;
    }
  return bytes;
}

TEST(JpegFiles, HugeProgressiveHeadersAreRefusedBeforeTheirCoefficients) {
  ScratchDir dir;
  pxtest::WriteBytes(dir / "huge.jpg", HugeProgressive(dir / "huge.jpg"));
  auto limited = std::make_shared<pxtest::LimitedFactory>(uint64_t{1} << 40);
  try {
    ImageReader::readImage(dir / "huge.jpg", limited);
    ADD_FAILURE() << "read";
  } catch (const pxcore::internal::ModuleException& e) {
    EXPECT_EQ(e.Status(), ImgStatusCode::Io) << e.what();
  }
  EXPECT_EQ(limited->created, 0);
}

TEST(JpegFiles, RegionsWriteTheirOwnRows) {
  ScratchDir dir;
  auto image = MakeImage(pf::Mono8, 16, 16, 0, 0);
  for (uint64_t y = 4; y < 12; ++y)
    for (uint64_t x = 4; x < 12; ++x) image->PixelPointer(x, y)[0] = 200;
  ImageWriter::writeImage(image->Region({4, 4}, {8, 8}), dir / "r.jpg");
  const auto back = ImageReader::readImage(dir / "r.jpg", Factory());
  EXPECT_EQ(back->Format().GetSize(), (Size{8, 8}));
  EXPECT_LE(MaxDifference(Pixels(*back), std::vector<uint8_t>(64, 200)), 1);
}

}  // namespace
