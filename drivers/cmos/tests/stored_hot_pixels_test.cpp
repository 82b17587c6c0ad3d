// Hot-pixel lists stored in the QZ430M and QZ460, over the quvi stand-in's user memory.
#include <cstring>
#include <vector>

#include "cmos_fixture.h"
#include "qz430m.h"
#include "stored_hot_pixels.h"

namespace {

using namespace cmostest;
using namespace kvi::cdk;

std::uint32_t Pixel(std::uint16_t x, std::uint16_t y) { return std::uint32_t{x} | std::uint32_t{y} << 16; }

std::vector<std::uint32_t> Pixels(std::size_t count) {
  std::vector<std::uint32_t> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(Pixel(static_cast<std::uint16_t>(i % 3000), static_cast<std::uint16_t>(i / 3000)));
  return list;
}

// The record as the camera keeps it: header, then the entries.
std::vector<std::uint8_t> Record(std::uint64_t key, const std::vector<std::uint32_t>& entries,
                                 std::uint32_t counter = 1) {
  kvi::cdk::StoredHotPixelsHeader header;
  header.tag = kvi::cdk::kStoredHotPixelsTag;
  header.writeCount = counter;
  header.count = static_cast<std::uint32_t>(entries.size());
  header.repositoryKey = key;
  header.checksum = kvi::cdk::StoredHotPixelsCrc32(entries);
  std::vector<std::uint8_t> bytes(sizeof header + entries.size() * 4);
  std::memcpy(bytes.data(), &header, sizeof header);
  if (!entries.empty()) std::memcpy(bytes.data() + sizeof header, entries.data(), entries.size() * 4);
  return bytes;
}

kvi::cdk::StoredHotPixelsHeader StoredHeader(quvi::IQuviControl& quvi, std::uint32_t id) {
  kvi::cdk::StoredHotPixelsHeader header;
  std::memcpy(&header, quvi.UserMemory(id).data(), sizeof header);
  return header;
}

class StoredHotPixelsTest : public ModelTest {
 protected:
  // Plugs a camera holding `record` in its user memory and opens it.
  void OpenWith(const wchar_t* model, quvi::CameraSetup setup, const std::vector<std::uint8_t>& record) {
    const std::uint32_t device = quvi->AddCamera(setup);
    if (!record.empty()) quvi->SetUserMemory(device, 0, record);
    id = device;
    ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(model, 0, camera), Ok);
    ASSERT_EQ(camera->Initialize(), Ok);
  }
  int StoredCount() { return dynamic_cast<IHotPixelFuncs&>(*camera).GetStoredHotPixelCount(); }
  std::shared_ptr<ICameraHotPixelsRepository> Repository() {
    std::shared_ptr<ICameraHotPixelsRepository> repository;
    EXPECT_EQ(camera->GetHotPixelsRepository(repository), Ok);
    return repository;
  }
  static std::shared_ptr<IHotPixelsCorrectionSettings> HotPixels(const std::shared_ptr<ICameraSettings>& s) {
    return std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(s->GetSubSettings(8));
  }
};

TEST_F(StoredHotPixelsTest, RecordsReadAtOpen) {
  auto altered = Record(7, Pixels(3));
  altered.back() ^= 0x01;
  struct Case {
    const char* what;
    const wchar_t* model;
    std::uint32_t sensor, variant;
    std::vector<std::uint8_t> record;
    int count;
    int command;  // correction command after the first settings
  };
  const Case cases[] = {
      {"no record", L"Tavren QZ460", 575, 0, {}, -1, 2},
      {"empty list with a key", L"Tavren QZ460", 575, 0, Record(9, {}), 0, 2},
      {"altered entries", L"Tavren QZ460", 575, 0, altered, -1, 2},
      {"no key", L"Tavren QZ460", 575, 0, Record(0, Pixels(2)), -1, 2},
      {"QZ460 above its maximum", L"Tavren QZ460", 575, 0, Record(5, Pixels(4049)), -1, 2},
      {"QZ460 at its maximum", L"Tavren QZ460", 575, 0, Record(5, Pixels(4048)), 4048, 4},
      {"QZ430M at its maximum", L"Tavren QZ430M", 566, 1807, Record(5, Pixels(16000)), 16000, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quvi->Reset();
    OpenWith(c.model, quvi::SensorSetup(c.sensor, static_cast<std::uint16_t>(c.variant)), c.record);
    EXPECT_EQ(StoredCount(), c.count);
    ASSERT_EQ(camera->SetSettings(Settings()), Ok);
    EXPECT_EQ(quvi->Query(id, "hotPixelCommand"), c.command);
    if (c.count > 0) {
      EXPECT_EQ(HotPixels(Settings())->GetHotPixelsMode(), 1);
      EXPECT_EQ(Repository()->GetHotPixels(5).size(), static_cast<std::size_t>(c.count));
    }
    EXPECT_EQ(quvi->Query(id, "userMemoryWrites"), 0);
    camera->Uninitialize();
    camera.reset();
  }
}

TEST_F(StoredHotPixelsTest, SelectingAListStoresItInTheCamera) {
  quvi::CameraSetup setup = quvi::SensorSetup(575);
  setup.cameraHotPixelList = true;
  setup.cameraHotPixels = {Pixel(7, 8)};
  OpenWith(L"Tavren QZ460", setup, Record(3, {Pixel(1, 2)}, 41));
  ASSERT_EQ(StoredCount(), 1);
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  EXPECT_EQ(quvi->ProgrammedHotPixels(id), (std::vector<std::uint32_t>{Pixel(1, 2), Pixel(7, 8)}));

  const std::vector<std::int32_t> list{static_cast<std::int32_t>(Pixel(10, 20)), static_cast<std::int32_t>(Pixel(30, 40))};
  Repository()->SetHotPixels(77, 0, list);
  auto settings = Settings();
  HotPixels(settings)->SetRepositoryKey(77);
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  const auto header = StoredHeader(*quvi, id);
  EXPECT_EQ(header.tag, kvi::cdk::kStoredHotPixelsTag);
  EXPECT_EQ(header.writeCount, 42);
  EXPECT_EQ(header.count, 2u);
  EXPECT_EQ(header.repositoryKey, 77u);
  EXPECT_EQ(header.checksum, kvi::cdk::StoredHotPixelsCrc32({Pixel(10, 20), Pixel(30, 40)}));
  EXPECT_EQ(StoredCount(), 2);
  EXPECT_EQ(quvi->ProgrammedHotPixels(id), (std::vector<std::uint32_t>{Pixel(10, 20), Pixel(30, 40), Pixel(7, 8)}));
  EXPECT_EQ(quvi->Query(id, "hotPixelCommand"), 4);
  const int writes = static_cast<int>(quvi->Query(id, "userMemoryWrites"));
  EXPECT_EQ(writes, 2);  // header and entries

  // The same key again writes nothing.
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  EXPECT_EQ(quvi->Query(id, "userMemoryWrites"), writes);

  // Opened again, the first (forced) apply issues the command again and writes nothing.
  ASSERT_EQ(camera->Uninitialize(), Ok);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(StoredCount(), 2);
  quvi->ClearCallLog();
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  EXPECT_GE(quvi->CountCalls("is_HotPixel 4"), 1);
  EXPECT_EQ(quvi->Query(id, "userMemoryWrites"), writes);

  // Each store raises the counter.
  auto other = Settings();
  Repository()->SetHotPixels(78, 0, {});
  HotPixels(other)->SetRepositoryKey(78);
  ASSERT_EQ(camera->SetSettings(other), Ok);
  EXPECT_EQ(StoredHeader(*quvi, id).writeCount, 43);
  EXPECT_EQ(StoredCount(), 0);
  EXPECT_EQ(quvi->Query(id, "hotPixelCommand"), 2);
}

TEST_F(StoredHotPixelsTest, BinningProgramsTheHalvedList) {
  OpenWith(L"Tavren QZ430M", quvi::SensorSetup(566, 1807), Record(4, {Pixel(101, 51), Pixel(3000, 2000)}));
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  EXPECT_EQ(quvi->ProgrammedHotPixels(id), (std::vector<std::uint32_t>{Pixel(101, 51), Pixel(3000, 2000)}));
  auto binned = Settings();
  ASSERT_EQ(Mode(2), "2x2 Binning");
  binned->SetModeIndex(2);
  ASSERT_EQ(binned->SetRoi(0, 0, 1544, 1038), Ok);
  ASSERT_EQ(camera->SetSettings(binned), Ok);
  EXPECT_EQ(quvi->ProgrammedHotPixels(id), (std::vector<std::uint32_t>{Pixel(50, 25), Pixel(1500, 1000)}));

  // A smaller area in the binned image: the entries inside it, in its coordinates.
  auto cropped = Settings();
  ASSERT_EQ(cropped->SetRoi(40, 20, 200, 100), Ok);
  ASSERT_EQ(camera->SetSettings(cropped), Ok);
  EXPECT_EQ(quvi->ProgrammedHotPixels(id), (std::vector<std::uint32_t>{Pixel(10, 5)}));
}

TEST(StoredHotPixels, ChecksumIsZlibsCrc32) {
  // CRC-32 of the bytes 01 00 02 00: the standard check value of the reflected polynomial.
  EXPECT_EQ(kvi::cdk::StoredHotPixelsCrc32({Pixel(1, 2)}), 0xABCEDAFBu);
  EXPECT_EQ(kvi::cdk::StoredHotPixelsCrc32({}), 0u);
}

TEST_F(StoredHotPixelsTest, AnOversizedCameraListIsRefused) {
  quvi::CameraSetup setup = quvi::SensorSetup(575);
  setup.cameraHotPixelList = true;
  setup.cameraHotPixels = {Pixel(7, 8)};
  setup.cameraHotPixelCount = 70000;  // more than the list's 16-bit count can hold
  OpenWith(L"Tavren QZ460", setup, Record(3, {Pixel(1, 2)}));
  EXPECT_EQ(quvi->CountCalls("is_HotPixel 33032"), 0);  // the list itself is not read
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  EXPECT_EQ(quvi->ProgrammedHotPixels(id), (std::vector<std::uint32_t>{Pixel(1, 2)}));
}

}  // namespace
