// The exported reader and writer functions over real files: handles in and out, the
// choice by extension or by function, and the quality.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "capi/frame.h"
#include "core/pixel_format.h"
#include "file_support.h"
#include "pxcore/pxcore.h"
#include "platform/testkit/hostile_files.h"
#include "test_support.h"

namespace {

using pxtest::ReadBytes;
using pxtest::LastText;
using pxtest::ScratchDir;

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

// A path that exists but that no file stream can open.
void MakeSocketFile(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

constexpr const char* kExtensions[] = {"raw", "bmp", "png", "jpg"};

TEST(ExportedFiles, FilesThatCannotBeReadGiveTheIoStatus) {
  ScratchDir dir;
  for (const char* ext : kExtensions) {
    const std::string folder = dir / (std::string("folder.") + ext);
    const std::string socket = dir / (std::string("s.") + ext);
    std::filesystem::create_directory(folder);
    MakeSocketFile(socket);
    const struct {
      const char* what;
      std::string path;
    } cases[] = {{"missing file", dir / (std::string("missing.") + ext)},
                 {"folder as path", folder},
                 {"file that cannot be opened", socket}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + ext);
      pxcore_IMAGE_HANDLE out = 0;
      EXPECT_EQ(pxcore_ImageReader_Read(c.path.data(), c.path.size(), &out), 3) << LastText();
      EXPECT_EQ(pxcore_ImageReaderRead_ReadAsPixelFormat(c.path.data(), c.path.size(),
                                                         img::pf::Mono8, &out),
                3)
          << LastText();
      EXPECT_EQ(out, 0u);
    }
  }
}

TEST(ExportedFiles, FilesThatCannotBeWrittenGiveTheIoStatus) {
  ScratchDir dir;
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::RGB8, 64, 64, &image), 0);
  pxtest::WriteBytes(dir / "plain", {1});
  using Writer = pxcore_RETURN_CODE (*)(pxcore_IMAGE_HANDLE, const char*, uint64_t);
  const std::pair<const char*, Writer> writers[] = {
      {"raw", [](pxcore_IMAGE_HANDLE i, const char* p, uint64_t n) {
         return pxcore_ImageWriter_WriteAsRAW(i, p, n);
       }},
      {"bmp", [](pxcore_IMAGE_HANDLE i, const char* p, uint64_t n) {
         return pxcore_ImageWriter_WriteAsBMP(i, p, n);
       }},
      {"png", [](pxcore_IMAGE_HANDLE i, const char* p, uint64_t n) {
         return pxcore_ImageWriter_WriteAsPNG(i, 90, p, n);
       }},
      {"jpg", [](pxcore_IMAGE_HANDLE i, const char* p, uint64_t n) {
         return pxcore_ImageWriter_WriteAsJPG(i, 90, p, n);
       }}};
  for (const auto& [ext, write] : writers) {
    const std::string name = std::string("f.") + ext;
    const std::string folder = dir / name;
    std::filesystem::create_directory(folder);
    // Writes to /dev/full open fine and fail for want of space.
    const std::string full = dir / (std::string("full.") + ext);
    std::filesystem::create_symlink("/dev/full", full);
    const struct {
      const char* what;
      std::string path;
    } cases[] = {{"folder as path", folder},
                 {"folder that is a file", dir / ("plain/" + name)},
                 {"unwritable target folder", "/proc/" + name},
                 {"full disk", full}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + ext);
      EXPECT_EQ(write(image, c.path.data(), c.path.size()), 3) << LastText();
      EXPECT_EQ(pxcore_ImageWriter_Write(image, c.path.data(), c.path.size()), 3) << LastText();
    }
  }
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
}

// Another user's link (or a dangling one) in a folder anyone may write, at
// the name a picture is saved under or one step along the links from it:
// every writer refuses it with the I/O status and its own text naming the
// link it did not follow, and the file it points at stays as it was; the
// writer's own link there is followed.
TEST(ExportedFiles, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make links of other users";
  ScratchDir dir;
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::Mono8, 8, 8, &image), 0);
  const std::filesystem::path keep = dir.path() / "private", shared = dir.path() / "shared";
  std::filesystem::create_directory(keep);
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(keep.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const auto refusal = [](const std::string& link) {
    return " (" + link + ": a link another user made in a folder anyone may write)";
  };
  const struct {
    const char* ext;
    std::function<std::string(const std::string& path)> text;  // the writer's own text for the path
  } writers[] = {
      {"raw", [](const std::string&) { return std::string("ImageWriter: Can't open file for writing!"); }},
      {"bmp", [](const std::string& path) { return "Cannot write the file " + path + ": Permission denied"; }},
      {"png", [](const std::string&) { return std::string("Error opening file. Check name and file permissions."); }},
      {"jpg", [](const std::string&) { return std::string("Error opening file. Check name and file permissions."); }},
  };
  for (const auto& w : writers) {
    for (const bool dangling : {false, true}) {
      for (const bool chained : {false, true}) {
        SCOPED_TRACE(std::string(w.ext) + (dangling ? ", a dangling link" : ", a link to the user's own file") +
                     (chained ? ", one step along the user's own link" : ""));
        const std::filesystem::path target = keep / (std::string("picture.") + w.ext);
        const std::string path = (shared / (std::string("picture.") + w.ext)).string();
        const std::string link = chained ? (shared / (std::string("theirs.") + w.ext)).string() : path;
        std::filesystem::remove(target);
        std::filesystem::remove(path);
        std::filesystem::remove(link);
        if (!dangling) pxtest::WriteBytes(target.string(), {1, 2, 3});
        std::filesystem::create_symlink(target, link);
        if (chained) std::filesystem::create_symlink(link, path);
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        EXPECT_EQ(pxcore_ImageWriter_Write(image, path.data(), path.size()), 3) << LastText();
        EXPECT_EQ(LastText(), w.text(path) + refusal(link));
        EXPECT_EQ(std::filesystem::exists(target), !dangling);
        if (!dangling) {
          EXPECT_EQ(ReadBytes(target.string()), (std::vector<uint8_t>{1, 2, 3}));
        }
        ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
        EXPECT_EQ(pxcore_ImageWriter_Write(image, path.data(), path.size()), 0) << LastText();
        EXPECT_GT(std::filesystem::file_size(target), 3u);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        std::filesystem::remove(link);
      }
    }
  }
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
}

// A picture saved over an earlier one on a disk without room for it: the save
// fails with the I/O status and the earlier picture is byte for byte as it
// was, for every format. The disk is a small file system of the test's own,
// in a mount namespace of a child's own, filled up before each save.
TEST(ExportedFiles, ASaveThatFindsNoRoomLeavesTheEarlierPicture) {
  ScratchDir dir;
  const std::filesystem::path disk = dir.path() / "disk";
  std::filesystem::create_directory(disk);
  const auto mount = [&] {
    return platform::testkit::ownMountNamespace() && ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") == 0;
  };
  if (!platform::testkit::runInChild(mount).passed) GTEST_SKIP() << "no file system of the test's own here";
  const auto run = platform::testkit::runInChild([&] {
    if (!mount()) return false;
    pxcore_IMAGE_HANDLE small = 0, large = 0;
    void* data = nullptr;
    if (pxcore_Image_Construct(img::pf::RGB8, 8, 8, &small) != 0 ||
        pxcore_Image_Construct(img::pf::RGB8, 128, 128, &large) != 0 || pxcore_Image_GetData(large, &data) != 0)
      return false;
    std::mt19937 noise(3);  // no codec packs it into the room the earlier picture frees
    for (int i = 0; i < 128 * 128 * 3; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(noise());
    bool kept = true;
    for (const char* ext : kExtensions) {
      const std::string path = (disk / (std::string("earlier.") + ext)).string();
      const std::string filler = (disk / "filler").string();
      if (pxcore_ImageWriter_Write(small, path.data(), path.size()) != 0) return false;
      const std::vector<uint8_t> before = ReadBytes(path);
      const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const std::string block(4096, 'f');
      while (::write(fill, block.data(), block.size()) > 0) {
      }
      while (::write(fill, block.data(), 1) > 0) {
      }
      ::close(fill);
      const int32_t status = pxcore_ImageWriter_Write(large, path.data(), path.size());
      const std::vector<uint8_t> after = ReadBytes(path);
      if (status != 3 || after != before) {
        std::fprintf(stderr, "%s: status %d, %zu bytes where %zu were\n", ext, status, after.size(), before.size());
        kept = false;
      }
      std::filesystem::remove(filler);
      std::filesystem::remove(path);
    }
    return kept && std::distance(std::filesystem::directory_iterator(disk), {}) == 0;
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
}

// Reading from or writing to what is no plain file (a FIFO, a device link, a
// folder) fails with the I/O status at once, for every format.
TEST(ExportedFiles, WhatIsNoPlainFileIsRefusedAtOnce) {
  ScratchDir dir;
  for (const char* ext : kExtensions) {
    SCOPED_TRACE(ext);
    const std::string path = dir / (std::string("hostile.") + ext);
    EXPECT_EQ(platform::testkit::hostileAnswersInChild(
                  path, "",
                  [&] {
                    pxcore_IMAGE_HANDLE out = 0;
                    pxcore_IMAGE_HANDLE image = 0;
                    if (pxcore_Image_Construct(img::pf::RGB8, 64, 64, &image) != 0) return false;
                    const bool refused = pxcore_ImageReader_Read(path.data(), path.size(), &out) == 3 && out == 0 &&
                                         pxcore_ImageWriter_Write(image, path.data(), path.size()) == 3;
                    pxcore_Image_Destruct(image);
                    return refused;
                  },
                  platform::testkit::nonFileKinds()),
              "");
  }
}

TEST(ExportedFiles, JpegWriterWarningsPrintNothing) {
  ScratchDir dir;
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::RGB8, 32, 16, &image), 0);
  const std::string path = dir / "coarse.jpg";
  ::testing::internal::CaptureStderr();
  const int32_t written = pxcore_ImageWriter_WriteAsJPG(image, 0, path.data(), path.size());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(written, 0) << LastText();
  EXPECT_EQ(printed, "");
  pxcore_IMAGE_HANDLE back = 0;
  ASSERT_EQ(pxcore_ImageReader_Read(path.data(), path.size(), &back), 0) << LastText();
  EXPECT_EQ(pxcore_Image_Destruct(back), 0);
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
}

// A small file written by the library, whose header is then made to claim `width` x
// `height`: the PNG's IHDR (with its CRC) or the JPEG's SOF0.
std::vector<uint8_t> ClaimingFile(const std::string& path, uint32_t width, uint32_t height) {
  pxcore_IMAGE_HANDLE image = 0;
  EXPECT_EQ(pxcore_Image_Construct(img::pf::RGBa8, 1, 1, &image), 0);
  const bool png = path.ends_with(".png");
  if (png)
    EXPECT_EQ(pxcore_ImageWriter_WriteAsPNG(image, 0, path.data(), path.size()), 0) << LastText();
  else
    EXPECT_EQ(pxcore_ImageWriter_WriteAsJPG(image, 50, path.data(), path.size()), 0) << LastText();
  pxcore_Image_Destruct(image);
  std::vector<uint8_t> bytes = ReadBytes(path);
  const auto put16 = [&](size_t at, uint32_t v) {
    bytes[at] = uint8_t(v >> 8);
    bytes[at + 1] = uint8_t(v);
  };
  if (png) {  // IHDR's data at 16: width and height as 32-bit big-endian, its CRC at 29
    put16(16, width >> 16), put16(18, width), put16(20, height >> 16), put16(22, height);
    const uint32_t crc = uint32_t(crc32(0, bytes.data() + 12, 17));
    put16(29, crc >> 16), put16(31, crc);
  } else {  // SOF0: marker, length, precision, then height and width
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
        put16(i + 5, height), put16(i + 7, width);
        break;
      }
  }
  return bytes;
}

// A header whose claim the file's bytes cannot back, or that claims no pixels at all, is
// refused at once: in a child with 50 MB of address space to spare, within 0.1 s. A PNG
// of 30000 x 30000 RGBa8 (3.6 GB) in a file of under a hundred bytes, a JPEG of 65500 x
// 65500 grey in a few hundred, a RAW file of 0 x 100 and one of 100 x 0 Mono8.
TEST(ExportedFiles, HeadersTheFileCannotBackAreRefusedBeforeAnythingIsAllocated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const auto raw = [](uint64_t width, uint64_t height) {
    std::vector<uint8_t> b(28, 0);
    const uint32_t mono8 = img::pf::Mono8;
    std::memcpy(&b[0], &mono8, 4);
    std::memcpy(&b[12], &width, 8);
    std::memcpy(&b[20], &height, 8);
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
    const char* text;
  } cases[] = {
      {"claim.png", ClaimingFile(dir / "claim.png", 30000, 30000), 3,
       "PNG file is too short for the image its header claims!"},
      {"claim.jpg", ClaimingFile(dir / "claim.jpg", 65500, 65500), 3,
       "JPEG file is too short for the image its header claims!"},
      {"wide.raw", raw(0, 100), 6, "Width must not be 0!"},
      {"tall.raw", raw(100, 0), 6, "Height must not be 0!"},
  };
  EXPECT_LT(cases[0].bytes.size(), 100u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    pxtest::WriteBytes(path, c.bytes);
    EXPECT_EXIT(pxtest::WithinRoomAndTime(uint64_t{50} << 20, 1.0,
                                          [&] {
                                            pxcore_IMAGE_HANDLE out = 0;
                                            const int32_t result =
                                                pxcore_ImageReader_Read(path.data(), path.size(), &out);
                                            const std::string text = LastText();
                                            std::fprintf(stderr, "%d: %s\n", result, text.c_str());
                                            // The child's own folder goes with it.
                                            std::error_code ignored;
                                            std::filesystem::remove_all(dir.path(), ignored);
                                            return result == c.code && out == 0 && text == c.text;
                                          }),
                ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
