// The camera-stored hot-pixel list in "UserData1": reading and checking the
// record, publishing it, writing a new one and cutting it to the region.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "camera_stored_hot_pixels.h"
#include "crest_camera.h"
#include "fake_camera_file.h"
#include "fake_features.h"

namespace {

using namespace kvi::cdk;

std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) { return x | (y << 16); }

std::vector<std::uint32_t> Pixels(std::size_t count) {
  std::vector<std::uint32_t> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(Pixel(static_cast<std::uint32_t>(i % 3000), 7));
  return list;
}

// The record as the camera keeps it; a count of -1 takes the list's.
std::string Record(std::uint64_t key, const std::vector<std::uint32_t>& entries, std::int64_t count = -1,
                   std::uint32_t checksum = 0) {
  StoredHotPixelsHeader header;
  header.tag = kStoredHotPixelsTag;
  header.writeCount = 4;
  header.count = count < 0 ? static_cast<std::uint32_t>(entries.size()) : static_cast<std::uint32_t>(count);
  header.repositoryKey = key;
  header.checksum = checksum != 0 ? checksum : StoredHotPixelsCrc32(entries);
  std::string bytes(sizeof header + entries.size() * 4, '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  if (!entries.empty()) std::memcpy(bytes.data() + sizeof header, entries.data(), entries.size() * 4);
  return bytes;
}

class Repository : public ICameraHotPixelsRepository {
 public:
  int GetInterfaceVersion() const override { return 2; }
  ResultCode SetHotPixels(std::uint64_t key, std::uint32_t, const std::vector<std::int32_t>& list) override {
    lists[key] = list;
    return Ok;
  }
  std::vector<std::int32_t> GetHotPixels(std::uint64_t key) const override {
    auto found = lists.find(key);
    return found == lists.end() ? std::vector<std::int32_t>{} : found->second;
  }
  std::map<std::uint64_t, std::vector<std::int32_t>> lists;
};

class StoredList : public fakecamera::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    file = std::make_unique<fakecamera::FakeCameraFile>(*features, 4096);
    camera = std::make_shared<CVRN_CrestCamera>(0, kModelQZ430, GetModelDescription(kModelQZ430));
    camera->Hidden().remoteNodeMap = features->Map();
  }
  void TearDown() override {
    camera.reset();
    file.reset();
    CameraTest::TearDown();
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> CameraPixels() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels;
    for (const auto& p : camera->Hidden().storedHotPixels)
      pixels.emplace_back(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
    return pixels;
  }

  std::unique_ptr<fakecamera::FakeCameraFile> file;
  std::shared_ptr<CVRN_CrestCamera> camera;
};

TEST_F(StoredList, RecordsAreCheckedBeforeTheirListCounts) {
  struct Case {
    const char* what;
    std::string content;
    std::uint32_t maximum;
    std::int32_t count;
  };
  const auto three = std::vector<std::uint32_t>{Pixel(1, 2), Pixel(30, 40), Pixel(500, 600)};
  const Case cases[] = {
      {"a file shorter than a header", std::string(20, '\x7f'), 16000, -1},
      {"no repository key", Record(0, three), 16000, -1},
      {"a wrong checksum", Record(9, three, -1, 0x12345678), 16000, 0},
      {"three entries", Record(9, three), 16000, 3},
      {"the maximum", Record(9, Pixels(16000)), 16000, 16000},
      {"one past the maximum", Record(9, Pixels(16001)), 16000, 0},
      {"one past the QZ460's maximum", Record(9, Pixels(4049)), 4048, 0},
      {"more entries counted than the file holds", Record(9, three, 1000), 16000, 0},
  };
  for (const auto& c : cases) {
    file->content = c.content;
    file->reads.clear();
    CCameraStoredHotPixels list(camera.get(), c.maximum);
    EXPECT_EQ(list.GetCount(), c.count) << c.what;
    if (c.count == 0) {
      EXPECT_TRUE(list.FullList().empty()) << c.what;
    }
    for (const auto& [offset, length] : file->reads) EXPECT_LE(offset + length, c.content.size()) << c.what;
  }
  file->content = Record(9, three);
  camera->SetStoredHotPixelList(std::make_unique<CCameraStoredHotPixels>(camera.get(), 16000));
  EXPECT_EQ(camera->GetStoredHotPixelCount(), 3);
  EXPECT_EQ(features->Find("FileOpenStatus").current, "EnumEntry_FileOpenStatus_Close");
}

TEST_F(StoredList, BeforeAnyListTheCountIsMinusOneAndTheRB250AnswersZero) {
  EXPECT_EQ(camera->GetStoredHotPixelCount(), -1);
  CVRN_CrestCamera rb250(0, kModelRB250, GetModelDescription(kModelRB250));
  EXPECT_EQ(rb250.GetStoredHotPixelCount(), 0);
}

TEST_F(StoredList, TheRecordIsReadInChunksOfTheFileAccessLength) {
  file->content = Record(9, Pixels((10000 - 32) / 4));
  CCameraStoredHotPixels list(camera.get(), 16000);
  EXPECT_EQ(list.GetCount(), 2492);
  EXPECT_EQ(file->reads, (std::vector<std::pair<size_t, size_t>>{{0, 32}, {32, 4096}, {4128, 4096}, {8224, 1776}}));
}

TEST_F(StoredList, APublishedListReachesTheRepositoryAndTheCorrection) {
  file->content = Record(9, {Pixel(10, 20), Pixel(11, 21)});
  CCameraStoredHotPixels list(camera.get(), 16000);
  EXPECT_EQ(list.HalfResolutionList(), (std::vector<std::uint32_t>{Pixel(5, 10), Pixel(5, 10)}));
  Repository repository;
  EXPECT_EQ(list.PublishToRepository(repository), Ok);
  EXPECT_EQ(repository.lists[9], (std::vector<std::int32_t>{static_cast<std::int32_t>(Pixel(10, 20)),
                                                            static_cast<std::int32_t>(Pixel(11, 21))}));
  EXPECT_EQ(CameraPixels(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 20}, {11, 21}}));
}

TEST_F(StoredList, TheActiveListIsCutToTheRegion) {
  file->content = Record(9, {Pixel(100, 120), Pixel(299, 120), Pixel(150, 149), Pixel(150, 101)});
  CCameraStoredHotPixels list(camera.get(), 16000);
  ASSERT_EQ(list.ApplyRegion(1, 1, {100, 100, 200, 50}), Ok);
  EXPECT_EQ(list.ActiveList(), (std::vector<std::uint32_t>{Pixel(199, 20), Pixel(50, 1)}));
  EXPECT_EQ(CameraPixels(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{199, 20}, {50, 1}}));
  // Binning or subsampling 2 takes the half-resolution list: (50, 60), (149, 60), (75, 74), (75, 50);
  // of them only (149, 60) lies inside past the first column and row and before the last row.
  for (auto [binning, subsampling] : {std::pair{2, 1}, std::pair{1, 2}}) {
    ASSERT_EQ(list.ApplyRegion(binning, subsampling, {50, 50, 100, 25}), Ok);
    EXPECT_EQ(list.ActiveList(), std::vector<std::uint32_t>{Pixel(99, 10)}) << binning << subsampling;
  }
}

TEST_F(StoredList, ANewListIsWrittenOnlyForAnotherKey) {
  file->content = Record(9, {Pixel(1, 1)});
  CCameraStoredHotPixels list(camera.get(), 16000);
  Repository repository;
  repository.lists[12] = {static_cast<std::int32_t>(Pixel(3, 4)), static_cast<std::int32_t>(Pixel(5, 6))};
  EXPECT_EQ(list.StoreFromRepository(repository, 9), Ok);
  EXPECT_TRUE(file->writes.empty());

  EXPECT_EQ(list.StoreFromRepository(repository, 12), Ok);
  EXPECT_EQ(file->content, Record(12, {Pixel(3, 4), Pixel(5, 6)}).replace(4, 1, "\x05"));
  EXPECT_EQ(list.Header().writeCount, 5);
  EXPECT_EQ(CameraPixels(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 4}, {5, 6}}));
  EXPECT_EQ(CCameraStoredHotPixels(camera.get(), 16000).GetCount(), 2);  // read back as written

  file->refuseWrites = true;
  EXPECT_EQ(list.StoreFromRepository(repository, 13), 0xFFFFu);
  EXPECT_EQ(list.Header().tag, 0u);
  EXPECT_EQ(list.GetCount(), -1);
  EXPECT_EQ(CameraPixels().size(), 2u);  // the camera keeps what it had
}

// A camera that stops answering at the file's data, as the record is read or a new one written: it
// is asked that once, and the file's close asks it nothing more.
class SilentStoredList : public StoredList, public ::testing::WithParamInterface<bool> {};

TEST_P(SilentStoredList, TheCameraIsAskedTheDataOnceAndTheCloseNothing) {
  const bool write = GetParam();
  file->content = Record(9, {Pixel(1, 1)});
  CCameraStoredHotPixels list(camera.get(), 16000);
  Repository repository;
  repository.lists[12] = {static_cast<std::int32_t>(Pixel(3, 4))};
  features->SilenceFrom("FileAccessBuffer");
  if (write) {
    EXPECT_EQ(list.StoreFromRepository(repository, 12), 0xFFFFu);
  } else {
    EXPECT_EQ(CCameraStoredHotPixels(camera.get(), 16000).GetCount(), -1);
  }
  EXPECT_EQ(features->UnansweredCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(StoredList, SilentStoredList, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Write" : "Read"); });

}  // namespace
