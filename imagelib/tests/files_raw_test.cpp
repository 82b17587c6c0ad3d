// Image file front ends and RAW files: the choice of codec, the directory test, the
// RAW layout, reinterpretation on reading and refused headers.
#include <gtest/gtest.h>

#include "core/format_dispatch.h"
#include "core/status.h"
#include "file_support.h"
#include "io/bmp/bmp_format.h"
#include "io/jpeg/jpeg_format.h"
#include "io/png/png_format.h"
#include "io/raw/raw_format.h"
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

constexpr ImageOutputOptions kRaw{4, 0};

TEST(ImageReaderFront, ChoosesTheInputByLowerCasedExtension) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "dir.d");
  const struct {
    std::string name;
    const std::type_info& input;
  } cases[] = {
      {"IMAGE.JPG", typeid(jpeg::JPEGInput)},   {"image.Jpeg", typeid(jpeg::JPEGInput)},
      {"image.jpg", typeid(jpeg::JPEGInput)},   {"dir.d/picture.PNG", typeid(png::PNGInput)},
      {"archive.tar.raw", typeid(raw::RAWInput)}, {"x.bmp", typeid(bmp::BMPInput)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / c.name, {1});
    auto input = ImageReader::createImageReader(dir / c.name, Factory());
    ASSERT_TRUE(input);
    EXPECT_EQ(typeid(*input), c.input);
    EXPECT_EQ(input->filePath, dir / c.name);
  }
  // A folder passes the existence test and reaches its reader.
  std::filesystem::create_directories(dir.path() / "frames.bmp");
  auto input = ImageReader::createImageReader(dir / "frames.bmp", Factory());
  EXPECT_EQ(typeid(*input), typeid(bmp::BMPInput));
}

TEST(ImageReaderFront, RefusesMissingFilesAndUnknownExtensions) {
  ScratchDir dir;
  for (const char* name : {".raw", "picture", "picture.", "picture.tif", "picture.jpe"}) {
    SCOPED_TRACE(name);
    WriteBytes(dir / name, {1});
    const auto e = ExpectModuleError([&] { ImageReader::readImage(dir / name, Factory()); },
                                     ImgStatusCode::Io, "ImageReader: Unknown file format!");
    EXPECT_EQ(e.ModuleId(), 9000);
    EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::io::ImageReader::createImageReader()@"));
  }
  ExpectModuleError([&] { ImageReader::readImage(dir / "missing.raw", Factory()); },
                    ImgStatusCode::Io, "ImageReader: Filename invalid!");
  ExpectModuleError([&] { ImageReader::readImage(dir / "missing.tif", Factory(), pf::Mono8); },
                    ImgStatusCode::Io, "ImageReader: Filename invalid!");
}

TEST(ImageWriterFront, ChoosesTheFormatByExtensionWithItsDefaults) {
  ScratchDir dir;
  auto image = MakeImage(pf::Mono8, 16, 8);
  for (const char* name : {"frame.jpg", "frame.JPEG", "frame.Jpg"}) {
    ImageWriter::writeImage(image, dir / name);
    const auto bytes = ReadBytes(dir / name);
    ASSERT_GE(bytes.size(), 2u) << name;
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
  }
  // Quality 75 is what a write by extension uses: the same bytes as asked for directly.
  ImageWriter::writeImage(image, dir / "q75.jpg", {3, 75});
  EXPECT_EQ(ReadBytes(dir / "frame.jpg"), ReadBytes(dir / "q75.jpg"));
  ImageWriter::writeImage(image, dir / "frame.PNG");
  ImageWriter::writeImage(image, dir / "level0.png", {2, 100});
  EXPECT_EQ(ReadBytes(dir / "frame.PNG"), ReadBytes(dir / "level0.png"));
  ImageWriter::writeImage(image, dir / "frame.bmp");
  EXPECT_EQ(ReadBytes(dir / "frame.bmp")[0], 'B');
  ImageWriter::writeImage(image, dir / "frame.RAW");
  EXPECT_EQ(ReadBytes(dir / "frame.RAW").size(), 28u + 128u);
}

TEST(ImageWriterFront, RefusalsComeBeforeAnyFileIsMade) {
  ScratchDir dir;
  auto image = MakeImage(pf::Mono8, 4, 4);
  for (const char* name : {"frame.tif", "frame.jpe", "frame", "frame.", ".png"}) {
    SCOPED_TRACE(name);
    ExpectModuleError([&] { ImageWriter::writeImage(image, dir / name); }, ImgStatusCode::Io,
                      "ImageWriter: Unknown file format invalid!");
    EXPECT_FALSE(std::filesystem::exists(dir / name));
  }
  for (int32_t code : {0, 5, -1})
    ExpectModuleError([&] { ImageWriter::writeImage(image, dir / "frame.png", {code, 90}); },
                      ImgStatusCode::Io, "ImageWriter: Unknown file format invalid!");
  ExpectModuleError([&] { ImageWriter::writeImage(image, dir / "frame.png", {3, 40}); },
                    ImgStatusCode::Io, "ImageWriter: FileFormat is incorrect to file ending!");
  EXPECT_FALSE(std::filesystem::exists(dir / "frame.png"));
  // The directory test comes first, whatever the extension.
  for (const char* name : {"missing/frame.png", "missing/frame.tif"})
    ExpectModuleError([&] { ImageWriter::writeImage(image, dir / name); }, ImgStatusCode::Io,
                      "ImageWriter: FileDirectory invalid!");
  // Only absolute paths are tested; a parent that is a regular file passes.
  EXPECT_TRUE(ImageWriter::isFileDirectoryValid("C:/missing/x.png"));
  EXPECT_TRUE(ImageWriter::isFileDirectoryValid("frame.png"));
  WriteBytes(dir / "plain", {1});
  EXPECT_TRUE(ImageWriter::isFileDirectoryValid(dir / "plain/x.png"));
  EXPECT_FALSE(ImageWriter::isFileDirectoryValid(dir / "missing/x.png"));
  // A relative path in a missing folder reaches the writer, which cannot open it.
  ExpectModuleError([&] { ImageWriter::writeImage(image, "pxcore_missing_folder/frame.png"); },
                    ImgStatusCode::Io, "Error opening file. Check name and file permissions.");
}

TEST(ImageWriterFront, EveryFamilyMakesAllFiftyClassesAndRefusesOtherIds) {
  for (PixelFormatId f : kTemplateFormats) {
    EXPECT_TRUE((MakeFormatClass<raw::RAWOutput, IfcImageOutput>(f, std::string("a.raw"))));
    EXPECT_TRUE((MakeFormatClass<bmp::BMPOutput, IfcImageOutput>(f, std::string("a.bmp"))));
    EXPECT_TRUE((MakeFormatClass<png::PNGOutput, IfcImageOutput>(f, std::string("a.png"), kRaw)));
    EXPECT_TRUE((MakeFormatClass<jpeg::JPEGOutput, IfcImageOutput>(f, std::string("a.jpg"), kRaw)));
  }
  const auto e = ExpectModuleError(
      [] { MakeFormatClass<raw::RAWOutput, IfcImageOutput>(pf::RawUnpacked1Ch8, std::string("a.raw")); },
      ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294902024");
  EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::MakeFormatClass()@"));
}

TEST(OutputExtensions, EachFamilyMatchesItsOwn) {
  const struct {
    std::unique_ptr<IfcImageOutput> output;
    bool matches;
  } cases[] = {
      {std::make_unique<raw::RAWOutput<pf::Mono8>>("frame.raw"), true},
      {std::make_unique<raw::RAWOutput<pf::Mono8>>("FRAME.RAW"), true},
      {std::make_unique<raw::RAWOutput<pf::Mono8>>("frame.raw2"), false},
      {std::make_unique<raw::RAWOutput<pf::Mono8>>("frame.bin"), false},
      {std::make_unique<raw::RAWOutput<pf::Mono8>>(".raw"), false},
      {std::make_unique<bmp::BMPOutput<pf::RGB8>>("a/b.BMP"), true},
      {std::make_unique<png::PNGOutput<0>>("x.Png", kRaw), true},
      {std::make_unique<png::PNGOutput<0>>("x.jpg", kRaw), false},
      {std::make_unique<jpeg::JPEGOutput<0>>("x.JPEG", kRaw), true},
      {std::make_unique<jpeg::JPEGOutput<0>>("x.jpg", kRaw), true},
      {std::make_unique<jpeg::JPEGOutput<0>>("x.jpe", kRaw), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.output->MatchesFileExtension(), c.matches) << c.output->filePath;
}

TEST(RawFiles, LayoutOfAMono8FileAndPackedByteCounts) {
  ScratchDir dir;
  auto image = MakeImage(pf::Mono8, 3, 2, 10, 1);
  ImageWriter::writeImage(image, dir / "m.raw", kRaw);
  const std::vector<uint8_t> expected = {0x01, 0x00, 0x08, 0x01, 6, 0, 0, 0, 0, 0, 0, 0,
                                         3,    0,    0,    0,    0, 0, 0, 0, 2, 0, 0, 0,
                                         0,    0,    0,    0,    10, 11, 12, 13, 14, 15};
  EXPECT_EQ(ReadBytes(dir / "m.raw"), expected);
  ImageWriter::writeImage(MakeImage(pf::Mono10p, 5, 3), dir / "p.raw");
  const auto packed = ReadBytes(dir / "p.raw");
  ASSERT_EQ(packed.size(), 28u + 19u);
  EXPECT_EQ(packed[4], 19);
}

TEST(RawFiles, EveryImageFormatRoundTrips) {
  ScratchDir dir;
  for (PixelFormatId f : kImageFormats) {
    SCOPED_TRACE(PixelFormatInfo_Name(f));
    auto image = MakeImage(f, 7, 3, static_cast<uint8_t>(f), 13);
    ImageWriter::writeImage(image, dir / "f.raw");
    EXPECT_EQ(ReadBytes(dir / "f.raw").size(), 28u + image->ByteCount());
    const auto back = ImageReader::readImage(dir / "f.raw", Factory());
    EXPECT_EQ(back->PixelFormat(), f);
    EXPECT_EQ(back->Format().GetSize(), (Size{7, 3}));
    EXPECT_EQ(Pixels(*back), Pixels(*image));
    EXPECT_EQ(ImageReader::readImage(dir / "f.raw", Factory(), f)->PixelFormat(), f);
  }
}

TEST(RawFiles, DesiredFormatsAreReinterpretationsOfTheSameStorage) {
  ScratchDir dir;
  const struct {
    PixelFormatId stored, desired;
    ImgStatusCode status;  // Success when accepted
  } cases[] = {
      {pf::Mono8, pf::BayerRG8, ImgStatusCode::Success},
      {pf::Mono8, pf::RGB8, ImgStatusCode::ImageFormatInterpretationError},
      {pf::BayerGR8, pf::Mono8, ImgStatusCode::ImageFormatInterpretationError},
      {pf::Mono12p, pf::BayerGR12p, ImgStatusCode::Success},
      {pf::Mono12p, pf::BayerGR12, ImgStatusCode::ImageFormatInterpretationError},
      {pf::Mono10, pf::BayerBG10, ImgStatusCode::Success},
      {pf::Mono10p, pf::BayerRG10p, ImgStatusCode::Success},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.stored) + " as " + PixelFormatInfo_Name(c.desired));
    auto image = MakeImage(c.stored, 4, 2);
    ImageWriter::writeImage(image, dir / "r.raw");
    if (c.status == ImgStatusCode::Success) {
      const auto back = ImageReader::readImage(dir / "r.raw", Factory(), c.desired);
      EXPECT_EQ(back->PixelFormat(), c.desired);
      EXPECT_EQ(Pixels(*back), Pixels(*image));
    } else {
      ExpectModuleError([&] { ImageReader::readImage(dir / "r.raw", Factory(), c.desired); },
                        c.status, "Can not interpret image with this pixel format");
    }
  }
  // The one-channel raw classes as stored formats.
  EXPECT_EQ(raw::RAWReader::reselectPixelFormat(uint32_t(pf::RawUnpacked1Ch12), uint32_t(pf::BayerBG12)),
            uint32_t(pf::BayerBG12));
  EXPECT_EQ(raw::RAWReader::reselectPixelFormat(uint32_t(pf::RawPackedNoAlignment1Ch10),
                                                uint32_t(pf::BayerGB10p)),
            uint32_t(pf::BayerGB10p));
}

// A RAW header in its stored layout.
std::vector<uint8_t> RawFile(uint32_t format, uint64_t byteCount, uint64_t width, uint64_t height,
                             size_t pixelBytes) {
  std::vector<uint8_t> b;
  const auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b.push_back(static_cast<uint8_t>(v));
  };
  put(format, 4);
  put(byteCount, 8);
  put(width, 8);
  put(height, 8);
  b.resize(b.size() + pixelBytes, 0x5A);
  return b;
}

TEST(RawFiles, HeadersTheFileCannotBackAreInvalidFiles) {
  ScratchDir dir;
  const auto path = dir / "bad.raw";
  auto limited = std::make_shared<pxtest::LimitedFactory>(uint64_t{1} << 20);
  const std::shared_ptr<buffer::IfcBufferFactory> factory = limited;
  const auto header = RawFile(pf::Mono8, 4, 2, 2, 0);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut header", std::vector<uint8_t>(header.begin(), header.begin() + 20)},
      {"cut pixels", RawFile(pf::Mono8, 4, 2, 2, 3)},
      {"byte count above the size", RawFile(pf::Mono8, 5, 2, 2, 5)},
      {"byte count below the size", RawFile(pf::Mono8, 3, 2, 2, 4)},
      {"huge size, small file", RawFile(pf::RGBa12, uint64_t{1} << 40, 1 << 20, 1 << 17, 16)},
      {"wrapping byte count", RawFile(pf::RGB8, 0, uint64_t{1} << 63, 2, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path, c.bytes);
    try {
      ImageReader::readImage(path, factory);
      ADD_FAILURE() << "accepted";
    } catch (const pxcore::internal::ModuleException& e) {
      EXPECT_TRUE(e.Text() == "ImageReader: Invalid file!" ||
                  e.Text() == "Image size is out of range!")
          << e.Text();
    }
  }
  EXPECT_EQ(limited->created, 0);
  // A longer file is read up to the header's count.
  WriteBytes(path, RawFile(pf::Mono8, 4, 2, 2, 9));
  EXPECT_EQ(ImageReader::readImage(path, factory)->ByteCount(), 4u);
}

TEST(RawFiles, FormatZeroIsRefusedOnBothSides) {
  ScratchDir dir;
  WriteBytes(dir / "zero.raw", RawFile(0, 4, 2, 2, 4));
  ExpectModuleError([&] { ImageReader::readImage(dir / "zero.raw", Factory(), pf::BayerRG8); },
                    ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
  // The existing file stays as it was.
  auto empty = Factory()->CreateBuffer(0, {2, 2})->CreateImage();
  const auto before = ReadBytes(dir / "zero.raw");
  const auto e = ExpectModuleError([&] { ImageWriter::writeImage(empty, dir / "zero.raw"); },
                                   ImgStatusCode::ImageFormatNotSupported, "Unsupported pixel format");
  EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::io::raw::RawWriter::writeImage()@"));
  EXPECT_EQ(ReadBytes(dir / "zero.raw"), before);
  ExpectModuleError([&] { raw::RawWriter::writeImage(dir / "missing/x.raw", *MakeImage(pf::Mono8, 1, 1)); },
                    ImgStatusCode::Io, "ImageWriter: Can't open file for writing!");
  // A file that exists but cannot be read as a file is an invalid file.
  std::filesystem::create_directories(dir.path() / "folder.raw");
  ExpectModuleError([&] { ImageReader::readImage(dir / "folder.raw", Factory()); },
                    ImgStatusCode::Io, "ImageReader: Invalid file!");
}

}  // namespace
