#include "recording/vqueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(VQueue, CreateNeedsAFrameSizeAndMoreThanOneSlot) {
  CVQueue queue;
  EXPECT_EQ(queue.Create(0, 4), 0);
  EXPECT_EQ(queue.Create(16, 1), 0);
  EXPECT_EQ(queue.Create(16, 2), 1);
  EXPECT_EQ(queue.Stride(), 20u);
  EXPECT_EQ(queue.SlotCount(), 2u);
}

TEST(VQueue, FramesComeOutInOrderWithTheirStampsUntilTheRingIsFull) {
  CVQueue queue;
  ASSERT_EQ(queue.Create(8, 3), 1);
  EXPECT_FALSE(queue.CanDequeue());
  for (uint8_t i = 1; i <= 3; ++i) {
    const std::vector<uint8_t> frame(8, i);
    queue.SetFixedTime(100 * i);
    EXPECT_EQ(queue.Enqueue(frame.data()), 1);
  }
  EXPECT_FALSE(queue.CanEnqueue());
  const std::vector<uint8_t> extra(8, 9);
  EXPECT_EQ(queue.Enqueue(extra.data()), 0);
  EXPECT_EQ(queue.CommitEnqueue(), 0);
  for (uint8_t i = 1; i <= 3; ++i) {
    const uint8_t* slot = queue.AskDequeue();
    EXPECT_EQ(slot[0], i);
    EXPECT_EQ(slot[7], i);
    EXPECT_EQ(CVQueue::SlotTime(slot), 100 * i);
    EXPECT_EQ(queue.CommitDequeue(), 1);
  }
  EXPECT_EQ(queue.CommitDequeue(), 0);
  // The ring wraps: the next write slot is the first one again.
  EXPECT_EQ(queue.Enqueue(extra.data()), 1);
  EXPECT_EQ(queue.AskDequeue()[0], 9);
}

TEST(VQueue, AZeroFixedTimeStampsTheCommit) {
  CVQueue queue;
  ASSERT_EQ(queue.Create(4, 2), 1);
  queue.SetFixedTime(0);
  ASSERT_EQ(queue.CommitEnqueue(), 1);
  EXPECT_NE(CVQueue::SlotTime(queue.AskDequeue()), 0);
}

TEST(VQueue, DiscardDropsEveryQueuedFrame) {
  CVQueue queue;
  EXPECT_EQ(queue.Discard(), 0);  // no buffer yet
  ASSERT_EQ(queue.Create(4, 4), 1);
  queue.CommitEnqueue();
  queue.CommitEnqueue();
  EXPECT_EQ(queue.Queued(), 2u);
  EXPECT_EQ(queue.Discard(), 1);
  EXPECT_EQ(queue.Queued(), 0u);
  EXPECT_TRUE(queue.CanEnqueue());
}

TEST(VQueue, AnOutsideBufferIsUsedAndLeftToItsOwner) {
  std::vector<uint8_t> outside(2 * 12, 0xEE);
  {
    CVQueue queue;
    queue.SetBuffer(outside.data());
    ASSERT_EQ(queue.Create(8, 2), 1);
    EXPECT_EQ(queue.AskEnqueue(), outside.data() + 4);
    const std::vector<uint8_t> frame(8, 5);
    queue.SetFixedTime(7);
    queue.Enqueue(frame.data());
    EXPECT_EQ(outside[4], 5);
    int32_t stamp;
    std::memcpy(&stamp, outside.data(), 4);
    EXPECT_EQ(stamp, 7);
  }
  EXPECT_EQ(outside[23], 0xEE);  // still ours after the queue went
}
