// BMP files: the layouts written per format, reading back, foreign 24-bit files and
// refused headers.
#include <gtest/gtest.h>

#include <cstring>

#include "core/status.h"
#include "file_support.h"
#include "io/bmp/bmp_format.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::io;
using pxcore::internal::ImgStatusCode;
using pxtest::ExpectModuleError;
using pxtest::Factory;
using pxtest::LE32;
using pxtest::MakeImage;
using pxtest::Pixels;
using pxtest::ReadBytes;
using pxtest::ScratchDir;
using pxtest::WriteBytes;

constexpr ImageOutputOptions kBmp{1, 0};

TEST(BmpFiles, Mono8LayoutWithGreyTableAndPaddedRows) {
  ScratchDir dir;
  auto image = MakeImage(pf::Mono8, 5, 2, 1, 1);
  ImageWriter::writeImage(image, dir / "m.bmp", kBmp);
  const auto b = ReadBytes(dir / "m.bmp");
  ASSERT_EQ(b.size(), 1094u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(LE32(b, 2), 1094u);
  EXPECT_EQ(LE32(b, 10), 1078u);
  EXPECT_EQ(LE32(b, 34), 16u);
  EXPECT_EQ(LE32(b, 46), 256u);
  EXPECT_EQ(LE32(b, 54 + 4 * 200), 0x00C8C8C8u);  // grey table entry 200
  // Bottom row first, three zero bytes behind each row.
  const std::vector<uint8_t> rows(b.begin() + 1078, b.end());
  EXPECT_EQ(rows, (std::vector<uint8_t>{6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
  const auto back = ImageReader::readImage(dir / "m.bmp", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::Mono8);
  EXPECT_EQ(Pixels(*back), Pixels(*image));
}

TEST(BmpFiles, Rgb8IsStoredBgrWithItsMasks) {
  ScratchDir dir;
  auto image = MakeImage(pf::RGB8, 3, 1, 10, 10);  // R G B = 10 20 30, 40 50 60, ...
  ImageWriter::writeImage(image, dir / "c.bmp", kBmp);
  const auto b = ReadBytes(dir / "c.bmp");
  EXPECT_EQ(LE32(b, 10), 66u);
  EXPECT_EQ(LE32(b, 30), 0u);
  EXPECT_EQ(LE32(b, 54), 0xFFu);
  EXPECT_EQ(LE32(b, 62), 0xFF0000u);
  ASSERT_EQ(b.size(), 66u + 12u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 66, b.end()),
            (std::vector<uint8_t>{30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0}));
  const auto back = ImageReader::readImage(dir / "c.bmp", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::RGB8);
  EXPECT_EQ(Pixels(*back), Pixels(*image));
  // The same bytes as BGR8 keep their order and come back as BGR8.
  auto bgr = MakeImage(pf::BGR8, 3, 1, 10, 10);
  ImageWriter::writeImage(bgr, dir / "b.bmp", kBmp);
  EXPECT_EQ(LE32(ReadBytes(dir / "b.bmp"), 54), 0xFF0000u);
  const auto backBgr = ImageReader::readImage(dir / "b.bmp", Factory());
  EXPECT_EQ(backBgr->PixelFormat(), pf::BGR8);
  EXPECT_EQ(Pixels(*backBgr), Pixels(*bgr));
}

TEST(BmpFiles, SupportedFormatsReadBackAsTheyWere) {
  ScratchDir dir;
  const struct {
    PixelFormatId written, read;
  } cases[] = {
      {pf::BGR8, pf::BGR8},     {pf::RGBa8, pf::RGBa8},     {pf::BGRa8, pf::BGRa8},
      {pf::BGR10p32, pf::BGR10p32}, {pf::Mono10, pf::Mono10}, {pf::Mono12, pf::Mono12},
      {pf::BayerRG8, pf::Mono8}, {pf::BayerGB10, pf::Mono10}, {pf::BayerBG12, pf::Mono12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.written));
    auto image = MakeImage(c.written, 3, 3);
    ImageWriter::writeImage(image, dir / "s.bmp");
    const auto back = ImageReader::readImage(dir / "s.bmp", Factory());
    EXPECT_EQ(back->PixelFormat(), c.read);
    EXPECT_EQ(Pixels(*back), Pixels(*image));
  }
  // Mono10 of width 3: 6 pixel bytes and 2 padding bytes per row.
  EXPECT_EQ(ReadBytes(dir / "s.bmp").size(), 66u + 3 * 8u);
}

TEST(BmpFiles, Rgb10p32ExchangesItsFieldsAndDropsTheTopBits) {
  ScratchDir dir;
  auto image = MakeImage(pf::RGB10p32, 1, 1);
  const uint32_t pixel = 0xC0000001u;
  std::memcpy(image->Buffer()->Data(), &pixel, 4);
  ImageWriter::writeImage(image, dir / "p.bmp", kBmp);
  EXPECT_EQ(LE32(ReadBytes(dir / "p.bmp"), 66), 0x100000u);
  const auto back = ImageReader::readImage(dir / "p.bmp", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::RGB10p32);
  EXPECT_EQ(LE32(Pixels(*back), 0), 0x1u);
}

TEST(BmpFiles, DesiredFormatsAndRefusedWrites) {
  ScratchDir dir;
  ImageWriter::writeImage(MakeImage(pf::BayerRG8, 4, 2), dir / "bayer.bmp");
  EXPECT_EQ(ImageReader::readImage(dir / "bayer.bmp", Factory(), pf::BayerRG8)->PixelFormat(),
            pf::BayerRG8);
  ExpectModuleError([&] { ImageReader::readImage(dir / "bayer.bmp", Factory(), pf::Mono10); },
                    ImgStatusCode::ImageFormatInterpretationError,
                    "Can not interpret image with this pixel format");
  for (PixelFormatId f : {pf::BayerRG10p, pf::RGBa12, pf::Mono12g24VRN, pf::RGB10}) {
    SCOPED_TRACE(PixelFormatInfo_Name(f));
    const auto e = ExpectModuleError([&] { ImageWriter::writeImage(MakeImage(f, 2, 2), dir / "no.bmp"); },
                                     ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
    EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::io::bmp::BMPHeader::getColorTableAndAdjustHeader()@"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no.bmp"));
  }
}

// A plain 24-bit bitmap as other programs write it: 54-byte header, B G R rows.
std::vector<uint8_t> Plain24(int32_t width, int32_t height, uint32_t compression = 0) {
  const uint32_t stride = (3 * static_cast<uint32_t>(std::abs(width)) + 3) / 4 * 4;
  const uint32_t image = stride * static_cast<uint32_t>(std::abs(height));
  std::vector<uint8_t> b;
  const auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b.push_back(static_cast<uint8_t>(v));
  };
  put(0x4D42, 2), put(54 + image, 4), put(0, 4), put(54, 4), put(40, 4);
  put(static_cast<uint32_t>(width), 4), put(static_cast<uint32_t>(height), 4);
  put(1, 2), put(24, 2), put(compression, 4), put(image, 4), put(0, 16);
  for (uint32_t i = 0; i < image; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

TEST(BmpFiles, PlainFilesOfOtherProgramsReadAsRgb8) {
  ScratchDir dir;
  WriteBytes(dir / "plain.bmp", Plain24(2, 2));
  const auto back = ImageReader::readImage(dir / "plain.bmp", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::RGB8);
  // Bottom row first in the file (bytes 0..5, then 2 padding bytes); B G R to R G B.
  EXPECT_EQ(Pixels(*back), (std::vector<uint8_t>{10, 9, 8, 13, 12, 11, 2, 1, 0, 5, 4, 3}));
}

void Patch(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) b[at + i] = static_cast<uint8_t>(v);
}

TEST(BmpFiles, MalformedHeadersAreClearErrorsBeforeAnyBuffer) {
  ScratchDir dir;
  auto limited = std::make_shared<pxtest::LimitedFactory>(uint64_t{1} << 20);
  const std::shared_ptr<buffer::IfcBufferFactory> factory = limited;
  const auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    Patch(b, at, v);
    return b;
  };
  const auto good = Plain24(4, 4);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    ImgStatusCode status;
  } cases[] = {
      {"under 54 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 53), ImgStatusCode::Io},
      {"zero width", Plain24(0, 4), ImgStatusCode::ImageFormatNotSupported},
      {"negative width", Plain24(-4, 4), ImgStatusCode::ImageFormatNotSupported},
      {"top-down rows", Plain24(4, -4), ImgStatusCode::ImageFormatNotSupported},
      {"run-length compression", Plain24(4, 4, 1), ImgStatusCode::ImageFormatNotSupported},
      {"bit fields without masks", Plain24(4, 4, 3), ImgStatusCode::ImageFormatNotSupported},
      {"rows cut off", std::vector<uint8_t>(good.begin(), good.end() - 1), ImgStatusCode::Io},
      {"huge size", with(with(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), ImgStatusCode::Io},
      {"rows behind the end", with(good, 10, 1078), ImgStatusCode::Io},
      {"masks behind the end", with(std::vector<uint8_t>(good.begin(), good.begin() + 60), 10, 66),
       ImgStatusCode::Io},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "bad.bmp", c.bytes);
    try {
      ImageReader::readImage(dir / "bad.bmp", factory);
      ADD_FAILURE() << "accepted";
    } catch (const pxcore::internal::ModuleException& e) {
      EXPECT_EQ(e.Status(), c.status) << e.what();
    }
  }
  EXPECT_EQ(limited->created, 0);
}

}  // namespace
