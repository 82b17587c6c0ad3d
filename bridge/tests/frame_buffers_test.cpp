// Frames hand their pixel storage back to the pool it came from.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qzbridge/camera.h"

namespace qzbridge {
namespace {

Frame pooledFrame(const std::shared_ptr<FrameBufferPool>& pool, std::size_t bytes) {
  Frame f;
  f.pixels = pool->take(bytes);
  f.recycleTo = pool;
  return f;
}

TEST(FrameBufferPool, FramesGiveTheirStorageBackOnceWhenDestroyedOrReplaced) {
  auto pool = std::make_shared<FrameBufferPool>(2);
  const std::uint8_t* storage = nullptr;
  {
    Frame f = pooledFrame(pool, 100);
    ASSERT_EQ(f.pixels.size(), 100u);
    storage = f.pixels.data();
    Frame moved(std::move(f));  // the duty goes with the pixels
    Frame other;
    other = std::move(moved);
    EXPECT_EQ(pool->kept(), 0u);
    EXPECT_EQ(other.pixels.data(), storage);
  }
  EXPECT_EQ(pool->kept(), 1u);

  // Taken again for a smaller frame: the same storage, exactly the size asked.
  Frame a = pooledFrame(pool, 60);
  EXPECT_EQ(a.pixels.data(), storage);
  EXPECT_EQ(a.pixels.size(), 60u);
  EXPECT_EQ(pool->kept(), 0u);

  // A frame moved onto another gives the other's storage back.
  Frame b = pooledFrame(pool, 20);
  b = std::move(a);
  EXPECT_EQ(pool->kept(), 1u);
  EXPECT_EQ(b.pixels.data(), storage);
  EXPECT_EQ(b.pixels.size(), 60u);

  // Larger than anything kept: fresh storage of exactly that size; the small one is let go.
  Frame big = pooledFrame(pool, 1000);
  EXPECT_EQ(big.pixels.size(), 1000u);
  EXPECT_EQ(pool->kept(), 0u);

  // A frame without a pool frees its pixels.
  {
    Frame plain;
    plain.pixels.assign(10, 1);
  }
  EXPECT_EQ(pool->kept(), 0u);
}

TEST(FrameBufferPool, KeepsNoMoreThanItsCount) {
  auto pool = std::make_shared<FrameBufferPool>(2);
  {
    std::vector<Frame> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(pooledFrame(pool, 64));
  }
  EXPECT_EQ(pool->kept(), 2u);
  pool->setKeep(0);
  EXPECT_EQ(pool->kept(), 0u);
  { Frame late = pooledFrame(pool, 64); }
  EXPECT_EQ(pool->kept(), 0u) << "a pool told to keep nothing keeps nothing";
  pool->setKeep(3);
  {
    std::vector<Frame> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(pooledFrame(pool, 64));
  }
  EXPECT_EQ(pool->kept(), 3u);
}

}  // namespace
}  // namespace qzbridge
