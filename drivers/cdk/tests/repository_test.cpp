#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "cdk/factory.h"
#include "cdk/repositories.h"

namespace {

using namespace kvi::cdk;

struct Source {
  explicit Source(std::uint16_t width, std::uint16_t height, std::uint8_t value, bool data = true)
      : buffer(static_cast<std::size_t>(width) * height * 2, value) {
    if (data) frame.SetData(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    frame.SetSize(width, height);
    frame.SetChannelCount(1);
    frame.SetBytesPerSample(2);
    frame.SetBitsPerSample(12);
  }
  std::vector<std::uint8_t> buffer;
  CCamFrame frame;
};

TEST(FrameRepository, StoresCopiesOnceperKey) {
  CCameraFrameRepository repository(L"/refs", 1);
  Source bright(10, 4, 200), dark(10, 4, 3);
  int frees = 0;
  EXPECT_EQ(repository.StoreReferenceFrames(7, 1, &bright.frame, &dark.frame, nullptr, nullptr), Ok);
  EXPECT_EQ(repository.StoreReferenceFrames(7, 2, &dark.frame, &bright.frame, nullptr, [&](void*) { ++frees; }),
            Failed);
  bright.buffer.assign(bright.buffer.size(), 0);  // the repository holds its own copy
  ICamFrame* stored = repository.GetBrightFrame(7);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored->GetData(), bright.buffer.data());
  EXPECT_EQ(stored->GetData()[0], 200);
  EXPECT_EQ(stored->GetWidth(), 10);
  EXPECT_EQ(stored->GetBitsPerSample(), 12);
  EXPECT_EQ(stored->GetLineStride(), 20);
  EXPECT_EQ(repository.GetDarkFrame(7)->GetData()[0], 3);
  EXPECT_EQ(repository.GetBrightFrame(8), nullptr);
  EXPECT_EQ(repository.Clear(), Ok);
  EXPECT_EQ(repository.GetBrightFrame(7), nullptr);
  EXPECT_EQ(frees, 0);
}

TEST(FrameRepository, FrameWithoutDataKeepsItsGeometry) {
  CCameraFrameRepository repository(L"/refs", 1);
  Source bright(10, 4, 200), dark(6, 2, 0, false);
  ASSERT_EQ(repository.StoreReferenceFrames(1, 0, &bright.frame, &dark.frame, nullptr, nullptr), Ok);
  EXPECT_EQ(repository.GetDarkFrame(1), nullptr);
  EXPECT_NE(repository.GetBrightFrame(1), nullptr);
}

TEST(FrameRepository, CallerAllocatorAndFreeFunction) {
  std::vector<void*> allocated, freed;
  auto allocate = [&](std::uint32_t bytes) {
    void* p = std::malloc(bytes);
    allocated.push_back(p);
    return p;
  };
  auto release = [&](void* p) {
    freed.push_back(p);
    std::free(p);
  };
  {
    CCameraFrameRepository repository(L"/refs", 1);
    Source bright(10, 4, 1), dark(10, 4, 2);
    ASSERT_EQ(repository.StoreReferenceFrames(1, 0, &bright.frame, &dark.frame, allocate, release), Ok);
    ASSERT_EQ(allocated.size(), 2u);
    EXPECT_EQ(repository.GetBrightFrame(1)->GetData(), allocated[0]);
  }
  EXPECT_EQ(freed, allocated);

  // An allocator that gives nothing: the repository allocates, and its buffers never reach the free function.
  freed.clear();
  {
    CCameraFrameRepository repository(L"/refs", 1);
    Source bright(10, 4, 1), dark(10, 4, 2);
    ASSERT_EQ(repository.StoreReferenceFrames(
                  1, 0, &bright.frame, &dark.frame, [](std::uint32_t) -> void* { return nullptr; }, release),
              Ok);
    ASSERT_NE(repository.GetBrightFrame(1), nullptr);
    EXPECT_EQ(repository.GetBrightFrame(1)->GetData()[0], 1);
  }
  EXPECT_TRUE(freed.empty());
}

TEST(FrameRepository, CachedPerPathWithItsFirstId) {
  auto a = GetReferenceFrameRepository(L"/cache/one", 1);
  auto b = GetReferenceFrameRepository(L"/cache/one", 2);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(static_cast<CCameraFrameRepository&>(*b).Id(), 1);
  EXPECT_NE(GetReferenceFrameRepository(L"/cache/two", 1).get(), a.get());
}

TEST(HotPixelsRepository, ListsByKey) {
  auto repository = CCameraHotPixelsRepository::Create(L"cam", 0);
  EXPECT_EQ(repository->GetInterfaceVersion(), 2);
  EXPECT_TRUE(repository->GetHotPixels(3).empty());
  EXPECT_EQ(repository->SetHotPixels(3, 0, {}), Ok);
  EXPECT_TRUE(repository->GetHotPixels(3).empty());
  EXPECT_EQ(repository->SetHotPixels(3, 0, {1, 2, 3}), Ok);
  EXPECT_EQ(repository->GetHotPixels(3), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(HotPixelsRepository, ReadersAlwaysSeeACompleteList) {
  auto repository = CCameraHotPixelsRepository::Create(L"cam", 0);
  const std::vector<std::int32_t> a(500, 1), b(300, 2);
  repository->SetHotPixels(1, 0, a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) repository->SetHotPixels(1, 0, i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    const auto list = repository->GetHotPixels(1);
    ASSERT_TRUE(list == a || list == b);
  }
  stop = true;
  writer.join();
}

}  // namespace
