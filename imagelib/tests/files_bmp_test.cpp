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

void Patch(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) b[at + i] = static_cast<uint8_t>(v);
}

// A bitmap of another program's layout: an info header of `infoSize` bytes (masks at
// its end for bit fields, a colour table behind it) and width x height rows of bytes 0, 1, ...
struct Layout {
  const char* what;
  uint32_t infoSize;
  uint16_t bits;
  uint32_t compression;
  std::vector<uint32_t> masks;
  uint32_t colours;      // biClrUsed; the table holds that many grey entries
  int32_t rowsBack = 0;  // bfOffBits moved back into what precedes the rows
  int32_t width = 2;     // as stored; the rows are those of its magnitude
  int32_t height = 2;
};

std::vector<uint8_t> Foreign(const Layout& l) {
  const uint32_t stride = (uint32_t{l.bits} * static_cast<uint32_t>(std::abs(l.width)) + 31) / 32 * 4;
  const uint32_t image = stride * static_cast<uint32_t>(std::abs(l.height));
  std::vector<uint8_t> b;
  const auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b.push_back(static_cast<uint8_t>(v));
  };
  put(0x4D42, 2), put(0, 4), put(0, 4), put(0, 4), put(l.infoSize, 4);
  put(static_cast<uint32_t>(l.width), 4), put(static_cast<uint32_t>(l.height), 4);
  put(1, 2), put(l.bits, 2), put(l.compression, 4), put(image, 4);
  put(0, 8), put(l.colours, 4), put(l.colours, 4);
  for (uint32_t m : l.masks) put(m, 4);
  b.resize(std::max<size_t>(b.size(), 14 + l.infoSize));
  for (uint32_t i = 0; i < l.colours; ++i) put(i * 0x010101u, 4);
  Patch(b, 10, static_cast<uint32_t>(static_cast<int32_t>(b.size()) - l.rowsBack));
  for (uint32_t i = 0; i < image; ++i) b.push_back(static_cast<uint8_t>(i));
  Patch(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

// A plain 24-bit bitmap as other programs write it: 54-byte header, B G R rows.
std::vector<uint8_t> Plain24(int32_t width, int32_t height, uint32_t compression = 0) {
  return Foreign({"", 40, 24, compression, {}, 0, 0, width, height});
}

// The pictures ffmpeg and PIL write of one source (data/bmp/make_fixtures.sh), in every
// layout each writes: each reads as the source's pixels or is refused as a layout the
// reader does not have. A 32-bit file was read as 24-bit RGB8 and a colour-palette file
// as its palette indexes, both with success.
TEST(BmpFiles, FilesOfOtherWritersReadAsTheirPixelsOrAreRefused) {
  const std::string folder = std::string(PXCORE_TEST_DATA_DIR) + "/bmp/";
  const auto rgba = ReadBytes(folder + "source.rgba");
  const auto grey = ReadBytes(folder + "source.gray");
  ASSERT_EQ(rgba.size(), 13u * 7 * 4);
  ASSERT_EQ(grey.size(), 13u * 7);
  std::vector<uint8_t> rgb, bgra;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    bgra.insert(bgra.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  }
  const struct {
    const char* file;
    PixelFormatId format;  // 0: refused
    const std::vector<uint8_t>* pixels;
  } cases[] = {
      {"ffmpeg_bgr24.bmp", pf::RGB8, &rgb},  {"pil_rgb.bmp", pf::RGB8, &rgb},
      {"ffmpeg_bgra.bmp", pf::BGRa8, &bgra}, {"pil_rgba.bmp", pf::BGRa8, &bgra},
      {"ffmpeg_gray.bmp", pf::Mono8, &grey}, {"pil_l.bmp", pf::Mono8, &grey},
      {"ffmpeg_rgb565.bmp", 0, nullptr},     {"ffmpeg_rgb555.bmp", 0, nullptr},
      {"ffmpeg_rgb444.bmp", 0, nullptr},     {"ffmpeg_pal8.bmp", 0, nullptr},
      {"ffmpeg_rgb8.bmp", 0, nullptr},       {"pil_p.bmp", 0, nullptr},
      {"ffmpeg_monob.bmp", 0, nullptr},      {"pil_1.bmp", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.format == 0) {
      ExpectModuleError([&] { ImageReader::readImage(folder + c.file, Factory()); },
                        ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
      continue;
    }
    try {
      const auto image = ImageReader::readImage(folder + c.file, Factory());
      EXPECT_EQ(image->PixelFormat(), c.format);
      EXPECT_EQ(Pixels(*image), *c.pixels);
    } catch (const pxcore::internal::ModuleException& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(BmpFiles, PlainFilesOfOtherProgramsReadAsRgb8) {
  ScratchDir dir;
  WriteBytes(dir / "plain.bmp", Plain24(2, 2));
  const auto back = ImageReader::readImage(dir / "plain.bmp", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::RGB8);
  // Bottom row first in the file (bytes 0..5, then 2 padding bytes); B G R to R G B.
  EXPECT_EQ(Pixels(*back), (std::vector<uint8_t>{10, 9, 8, 13, 12, 11, 2, 1, 0, 5, 4, 3}));
}

// The layout a header names decides how its rows are read: rows behind a larger info
// header were read from where a 40-byte one ends, and a bit count no format of the
// reader has was read as another's depth, both with success.
TEST(BmpFiles, LayoutsTheHeaderNamesAreReadOrRefused) {
  ScratchDir dir;
  // A 124-byte (version 5) info header: its 24-bit rows begin behind it.
  WriteBytes(dir / "v5.bmp", Foreign({"", 124, 24, 0, {}, 0}));
  const auto back = ImageReader::readImage(dir / "v5.bmp", Factory());
  EXPECT_EQ(back->PixelFormat(), pf::RGB8);
  EXPECT_EQ(Pixels(*back), (std::vector<uint8_t>{10, 9, 8, 13, 12, 11, 2, 1, 0, 5, 4, 3}));
  // A grey table of 256 entries behind a 108-byte header gives Mono8.
  WriteBytes(dir / "v4grey.bmp", Foreign({"", 108, 8, 0, {}, 256}));
  const auto grey = ImageReader::readImage(dir / "v4grey.bmp", Factory());
  EXPECT_EQ(grey->PixelFormat(), pf::Mono8);
  EXPECT_EQ(Pixels(*grey), (std::vector<uint8_t>{4, 5, 0, 1}));
  const Layout refused[] = {
      {"10-bit grey masks on 32-bit pixels", 40, 32, 3, {0x3FF, 0x3FF, 0x3FF}, 0},
      {"12-bit grey masks on 24-bit pixels", 40, 24, 3, {0xFFF, 0xFFF, 0xFFF}, 0},
      {"RGB10p32 masks on 16-bit pixels", 40, 16, 3, {0x3FF, 0xFFC00, 0x3FF00000}, 0},
      {"BGR8 masks on 16-bit pixels", 40, 16, 3, {0xFF0000, 0xFF00, 0xFF}, 0},
      {"16-bit pixels without masks", 40, 16, 0, {}, 0},
      {"48-bit pixels", 40, 48, 0, {}, 0},
      {"4-bit grey table", 40, 4, 0, {}, 16},
      {"8-bit with more colours than indexes", 40, 8, 0, {}, 300},
      {"a 12-byte core header", 12, 24, 0, {}, 0},
      {"a table that runs into the rows", 40, 8, 0, {}, 256, 8},
  };
  for (const auto& l : refused) {
    SCOPED_TRACE(l.what);
    WriteBytes(dir / "refused.bmp", Foreign(l));
    ExpectModuleError([&] { ImageReader::readImage(dir / "refused.bmp", Factory()); },
                      ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
  }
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
