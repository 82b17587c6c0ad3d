// Pictures that other threads save in place while they are read: a read sees
// the earlier picture whole or the new one whole, and a writer that holds the
// file past the readers' bound makes the read fail, not hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capi/frame.h"
#include "core/pixel_format.h"
#include "file_support.h"
#include "platform/testkit/held_file.h"
#include "pxcore/pxcore.h"

namespace {

using pxtest::LastText;
using pxtest::ScratchDir;

// What a read gave: the size and the pixel bytes.
struct Picture {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Picture&) const = default;
};

// The picture behind a handle, which is destructed.
Picture TakePicture(pxcore_IMAGE_HANDLE image) {
  Picture p;
  void* data = nullptr;
  uint64_t bytes = 0;
  EXPECT_EQ(pxcore_Image_GetWidth(image, &p.width), 0);
  EXPECT_EQ(pxcore_Image_GetHeight(image, &p.height), 0);
  EXPECT_EQ(pxcore_Image_GetData(image, &data), 0);
  EXPECT_EQ(pxcore_Image_GetByteCount(image, &bytes), 0);
  if (data) p.pixels.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
  return p;
}

// An RGB8 image of noise of its own: files of every format are large, and no
// two pictures share a row.
pxcore_IMAGE_HANDLE MakePicture(uint64_t width, uint64_t height, unsigned seed) {
  pxcore_IMAGE_HANDLE image = 0;
  EXPECT_EQ(pxcore_Image_Construct(img::pf::RGB8, width, height, &image), 0);
  void* data = nullptr;
  EXPECT_EQ(pxcore_Image_GetData(image, &data), 0);
  std::mt19937 noise(seed);
  for (uint64_t i = 0; i < width * height * 3; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(noise());
  return image;
}

int32_t Save(pxcore_IMAGE_HANDLE image, const std::string& path) {
  return pxcore_ImageWriter_Write(image, path.data(), path.size());
}

int32_t Read(const std::string& path, Picture* picture) {
  pxcore_IMAGE_HANDLE image = 0;
  const int32_t rc = pxcore_ImageReader_Read(path.data(), path.size(), &image);
  if (rc == 0) *picture = TakePicture(image);
  return rc;
}

class PicturesSavedInPlace : public ::testing::TestWithParam<const char*> {};

// A picture with a second name is saved in place. One thread reads it 1,000
// times while four threads save their own pictures (two sizes, four
// patterns) over it: every read answers 0 with one of the four pictures.
TEST_P(PicturesSavedInPlace, EveryReadIsOneOfTheSavedPicturesWhole) {
  ScratchDir dir;
  const std::string ext = GetParam();
  const std::string path = dir / ("picture." + ext);
  constexpr int kWriters = 4, kReads = 1000;
  std::vector<pxcore_IMAGE_HANDLE> images;
  std::vector<Picture> saved;
  for (int i = 0; i < kWriters; ++i) {
    images.push_back(i % 2 ? MakePicture(160, 120, 5 + i) : MakePicture(224, 168, 3 + i));
    // What a read of this picture gives (a JPEG reads back as its codec left it).
    const std::string alone = dir / ("alone" + std::to_string(i) + "." + ext);
    ASSERT_EQ(Save(images.back(), alone), 0) << LastText();
    saved.emplace_back();
    ASSERT_EQ(Read(alone, &saved.back()), 0) << LastText();
  }
  ASSERT_EQ(Save(images[0], path), 0) << LastText();
  std::filesystem::create_hard_link(path, dir / ("other." + ext));

  std::atomic<bool> done{false};
  std::atomic<int> saves{0}, failedSaves{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      while (!done) {
        if (Save(images[i], path) != 0) ++failedSaves;
        ++saves;
      }
    });
  int torn = 0, refused = 0;
  std::string firstRefusal;
  for (int n = 0; n < kReads; ++n) {
    Picture got;
    if (const int32_t rc = Read(path, &got); rc != 0) {
      if (refused++ == 0) firstRefusal = std::to_string(rc) + " " + LastText();
      continue;
    }
    bool known = false;
    for (const Picture& p : saved) known = known || got == p;
    torn += known ? 0 : 1;
  }
  done = true;
  for (auto& w : writers) w.join();
  EXPECT_EQ(torn, 0) << "of " << kReads << " reads beside " << saves << " saves";
  EXPECT_EQ(refused, 0) << "of " << kReads << " reads, the first: " << firstRefusal;
  EXPECT_EQ(failedSaves, 0) << "of " << saves << " saves";
  EXPECT_GT(saves, kWriters);
  EXPECT_EQ(std::filesystem::hard_link_count(path), 2u);
  for (auto image : images) EXPECT_EQ(pxcore_Image_Destruct(image), 0);
}

// A writer in place that holds a picture (another program stalled halfway
// through its save): two readers of each format wait for it at most the
// writers' bound. Held past the bound, each read fails with the I/O status
// saying why and registers nothing, and the next read once it lets go gives
// the picture; let go while they wait, each read gives the picture then.
TEST(PicturesAWriterHolds, AreReadOnceItLetsGoAndRefusedPastTheBound) {
  ScratchDir dir;
  const std::vector<std::string> exts = {"bmp", "raw", "png", "jpg"};
  const pxcore_IMAGE_HANDLE image = MakePicture(64, 48, 11);
  std::vector<std::string> paths;
  std::vector<Picture> saved;
  for (const std::string& ext : exts) {
    paths.push_back(dir / ("held." + ext));
    ASSERT_EQ(Save(image, paths.back()), 0) << LastText();
    saved.emplace_back();
    ASSERT_EQ(Read(paths.back(), &saved.back()), 0) << LastText();
  }
  std::vector<std::filesystem::path> files(paths.begin(), paths.end());
  constexpr std::size_t kReadersEach = 2;
  for (const auto& how : platform::testkit::holdCases()) {
    SCOPED_TRACE(how.name);
    struct Result {
      int32_t rc = -1;
      std::string text;
      Picture got;
      pxcore_IMAGE_HANDLE handle = 0;
    };
    std::vector<Result> results(paths.size() * kReadersEach);
    const auto took = platform::testkit::readBesideAHold(files, how, results.size(), [&](std::size_t i) {
      Result& r = results[i];
      const std::string& path = paths[i / kReadersEach];
      r.rc = pxcore_ImageReader_Read(path.data(), path.size(), &r.handle);
      if (r.rc == 0)
        r.got = TakePicture(r.handle);
      else
        r.text = LastText();
    });
    ASSERT_EQ(took.size(), results.size()) << "the pictures could not be held";
    for (std::size_t i = 0; i < results.size(); ++i) {
      const Result& r = results[i];
      const std::string& path = paths[i / kReadersEach];
      SCOPED_TRACE(path);
      const double seconds = std::chrono::duration<double>(took[i]).count();
      if (how.pastTheBound()) {
        EXPECT_EQ(r.rc, 3);
        EXPECT_EQ(r.text, "ImageReader: File is being written, not read: " + path);
        EXPECT_EQ(r.handle, 0u);
        // The writers' bound is 10 s; a loaded machine may add to it, never take from it.
        EXPECT_GE(seconds, 9.5);
        EXPECT_LT(seconds, 30.0);
      } else {
        EXPECT_EQ(r.rc, 0) << r.text;
        EXPECT_EQ(r.got, saved[i / kReadersEach]);
        EXPECT_LT(seconds, 9.0);
      }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Picture got;
      EXPECT_EQ(Read(paths[i], &got), 0) << LastText();
      EXPECT_EQ(got, saved[i]);
    }
  }
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PicturesSavedInPlace, ::testing::Values("bmp", "raw", "png", "jpg"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
