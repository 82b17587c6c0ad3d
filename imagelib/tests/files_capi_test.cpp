// The exported reader and writer functions over real files: handles in and out, the
// choice by extension or by function, and the quality.
#include <gtest/gtest.h>

#include <cstring>

#include "capi/frame.h"
#include "core/pixel_format.h"
#include "file_support.h"
#include "pxcore/pxcore.h"

namespace {

using pxtest::ReadBytes;
using pxtest::ScratchDir;

// The message part of the thread's last error text.
std::string LastText() {
  const std::string text = pxcore::internal::ThreadLastError().text;
  const auto at = text.find("txt=");
  return at == std::string::npos ? text : text.substr(at + 4);
}

TEST(ExportedFiles, WrittenFilesReadBackIntoNewHandles) {
  ScratchDir dir;
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::Mono8, 6, 4, &image), 0);
  void* data = nullptr;
  ASSERT_EQ(pxcore_Image_GetData(image, &data), 0);
  for (int i = 0; i < 24; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(i * 9);
  for (const char* name : {"f.raw", "f.PNG", "f.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    ASSERT_EQ(pxcore_ImageWriter_Write(image, path.data(), path.size()), 0) << LastText();
    pxcore_IMAGE_HANDLE back = 0;
    ASSERT_EQ(pxcore_ImageReader_Read(path.data(), path.size(), &back), 0) << LastText();
    void* got = nullptr;
    ASSERT_EQ(pxcore_Image_GetData(back, &got), 0);
    EXPECT_EQ(std::memcmp(got, data, 24), 0);
    pxcore_IMAGE_HANDLE bayer = 0;
    ASSERT_EQ(pxcore_ImageReaderRead_ReadAsPixelFormat(path.data(), path.size(), img::pf::BayerRG8,
                                                       &bayer),
              0);
    int32_t format = 0;
    ASSERT_EQ(pxcore_Image_GetPixelFormat(bayer, &format), 0);
    EXPECT_EQ(format, img::pf::BayerRG8);
    EXPECT_EQ(pxcore_ImageReaderRead_ReadAsPixelFormat(path.data(), path.size(), img::pf::RGB8, &bayer),
              8);
    EXPECT_EQ(LastText(), "Can not interpret image with this pixel format");
    EXPECT_EQ(pxcore_Image_Destruct(back), 0);
    EXPECT_EQ(pxcore_Image_Destruct(bayer), 0);
  }
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
}

TEST(ExportedFiles, FunctionsFixTheTypeAndClampTheQuality) {
  ScratchDir dir;
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::RGB8, 16, 16, &image), 0);
  const std::string jpg = dir / "f.jpg", q100 = dir / "q100.jpeg", q250 = dir / "q250.jpg",
                    png = dir / "f.png", missing = dir / "no/f.png", tif = dir / "f.tif";
  EXPECT_EQ(pxcore_ImageWriter_WriteAsPNG(image, 90, jpg.data(), jpg.size()), 3);
  EXPECT_EQ(LastText(), "ImageWriter: FileFormat is incorrect to file ending!");
  EXPECT_FALSE(std::filesystem::exists(jpg));
  ASSERT_EQ(pxcore_ImageWriter_Write(image, jpg.data(), jpg.size()), 0);
  ASSERT_EQ(pxcore_ImageWriter_WriteAsJPG(image, 100, q100.data(), q100.size()), 0);
  ASSERT_EQ(pxcore_ImageWriter_WriteAsJPG(image, 250, q250.data(), q250.size()), 0);
  EXPECT_EQ(ReadBytes(q100), ReadBytes(q250));
  EXPECT_NE(ReadBytes(q100), ReadBytes(jpg));
  ASSERT_EQ(pxcore_ImageWriter_WriteAsPNG(image, -1, png.data(), png.size()), 0);
  EXPECT_EQ(pxcore_ImageWriter_WriteAsBMP(image, missing.data(), missing.size()), 3);
  EXPECT_EQ(LastText(), "ImageWriter: FileDirectory invalid!");
  pxcore_IMAGE_HANDLE out = 0;
  pxtest::WriteBytes(tif, {1});
  EXPECT_EQ(pxcore_ImageReader_Read(tif.data(), tif.size(), &out), 3);
  EXPECT_EQ(LastText(), "ImageReader: Unknown file format!");
  EXPECT_EQ(pxcore_ImageReader_Read(missing.data(), missing.size(), &out), 3);
  EXPECT_EQ(LastText(), "ImageReader: Filename invalid!");
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
}

}  // namespace
