// Buffer pools: counters, limits, reuse order, waiting, lifetimes, clone and re-typing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buffer/buffer_pool.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::buffer;
using pxcore::internal::ImgStatusCode;
using pxtest::ExpectModuleError;

std::shared_ptr<MultiFormatBufferPool> Multi(uint64_t minimum) {
  return MultiFormatBufferPool::Create(FixedFormatVectorBufferPool::Factory::Create(), minimum);
}

std::shared_ptr<IfcFixedFormatBufferPool> Sized(uint64_t bytes, uint64_t minB, uint64_t maxB) {
  return FixedFormatVectorBufferPool::Factory::Create()->CreatePool(bytes, minB, maxB, nullptr);
}

TEST(MultiFormatPool, FirstRequestAllocatesTheMinimumAndCounts) {
  auto pool = Multi(5);
  EXPECT_EQ(pool->NumBuffers(), 0u);
  pool->WaitForAllBuffers();  // nothing to wait for
  auto b = pool->CreateBuffer(pf::Mono8, {640, 480});
  EXPECT_EQ(pool->NumBuffers(), 5u);
  EXPECT_EQ(pool->NumBuffersInUse(), 1u);
  EXPECT_EQ(pool->TotalBytes(), 1536000u);
  EXPECT_EQ(b->PixelFormat(), pf::Mono8);
  EXPECT_EQ(b->Size(), (Size{640, 480}));
  EXPECT_EQ(b->Factory(), pool);
  b.reset();
  EXPECT_EQ(pool->NumBuffersInUse(), 0u);
  EXPECT_EQ(pool->NumBuffers(), 5u);
}

TEST(MultiFormatPool, EqualByteCountsShareOneSizePool) {
  auto pool = Multi(0);
  auto mono8 = pool->CreateBuffer(pf::Mono8, {1280, 480});
  uint8_t* block = mono8->Data();
  std::memset(block, 0xAB, 16);
  EXPECT_EQ(pool->NumBuffers(), 1u);  // minimum 0: only on demand
  mono8.reset();
  auto mono10 = pool->CreateBuffer(pf::Mono10, {640, 480});
  EXPECT_EQ(mono10->Data(), block);  // the released block, old contents and all
  EXPECT_EQ(mono10->Data()[15], 0xAB);
  EXPECT_EQ(mono10->PixelFormat(), pf::Mono10);
  EXPECT_EQ(pool->NumBuffers(), 1u);
}

TEST(MultiFormatPool, ClearDropsSizePoolsWithoutWaiting) {
  auto pool = Multi(2);
  auto lent = pool->CreateBuffer(pf::RGB8, {4, 4});
  pool->Clear();
  EXPECT_EQ(pool->NumBuffers(), 0u);
  lent->Data()[0] = 1;  // still valid: the buffer keeps its size pool
  lent.reset();
  EXPECT_EQ(pool->NumBuffers(), 0u);
  pool->PreAllocate(pf::Mono8, {8, 8}, 3);
  EXPECT_EQ(pool->NumBuffers(), 3u);
  auto other = pool->CreateBuffer(pf::Mono8, {4, 4});  // later size pools get minimum 3
  EXPECT_EQ(pool->NumBuffers(), 6u);
}

TEST(MultiFormatPool, DroppedByItsCreatorWhileABufferLives) {
  std::weak_ptr<MultiFormatBufferPool> watchMulti;
  std::shared_ptr<IfcImageBuffer> buffer;
  {
    auto pool = Multi(1);
    watchMulti = pool;
    buffer = pool->CreateBuffer(pf::Mono8, {2, 2});
  }
  EXPECT_FALSE(watchMulti.expired());
  buffer->Data()[0] = 7;
  buffer.reset();
  EXPECT_TRUE(watchMulti.expired());
}

TEST(SizePool, LimitReuseOrderAndFormatCheck) {
  auto pool = Sized(307200, 2, 3);
  EXPECT_EQ(pool->NumBuffers(), 2u);
  auto a = pool->CreateBuffer(pf::Mono8, {640, 480});
  auto b = pool->CreateBuffer(pf::Mono8, {480, 640});
  auto c = pool->CreateBuffer(pf::Mono8, {640, 480});
  EXPECT_EQ(pool->NumBuffers(), 3u);
  EXPECT_EQ(pool->NumBuffersInUse(), 3u);
  EXPECT_EQ(pool->TotalBytes(), 921600u);
  auto e = ExpectModuleError([&] { pool->CreateBuffer(pf::Mono8, {640, 480}); },
                             ImgStatusCode::ResourceExhaustedZorpu,
                             "Buffer pool exhausted! (Reached buffer limit)");
  EXPECT_EQ(e.Location(), "img::buffer::FixedFormatVectorBufferPool::AllocBuffer()@121");
  EXPECT_EQ(e.ModuleId(), 9005);
  auto f = ExpectModuleError([&] { pool->CreateBuffer(pf::Mono10, {640, 480}); },
                             ImgStatusCode::InvalidParameterZorpu, "Pool: Invalid buffer format!");
  EXPECT_EQ(f.Location(), "img::buffer::FixedFormatVectorBufferPool::AllocBuffer()@84");
  uint8_t* aData = a->Data();
  uint8_t* bData = b->Data();
  a.reset();
  b.reset();
  auto next = pool->CreateBuffer(pf::Mono8, {640, 480});
  auto after = pool->CreateBuffer(pf::Mono8, {640, 480});
  EXPECT_EQ(next->Data(), bData);  // returned last, lent first
  EXPECT_EQ(after->Data(), aData);
  EXPECT_EQ(pool->NumBuffers(), 3u);
  EXPECT_EQ(next->Factory(), nullptr);  // no owner
}

TEST(SizePool, MinimumAboveTheLimitIsRefused) {
  ExpectModuleError([] { Sized(16, 4, 2); }, ImgStatusCode::ResourceExhaustedZorpu,
                    "Buffer pool exhausted! (Reached buffer limit)");
  auto empty = Sized(16, 0, 0);
  EXPECT_EQ(empty->NumBuffers(), 0u);
  ExpectModuleError([&] { empty->CreateBuffer(pf::Mono8, {4, 4}); },
                    ImgStatusCode::ResourceExhaustedZorpu,
                    "Buffer pool exhausted! (Reached buffer limit)");
  auto pool = Sized(16, 3, 3);
  pool->SetMinBuffers(1);
  EXPECT_EQ(pool->NumBuffers(), 3u);
  ExpectModuleError([&] { pool->SetMinBuffers(5); }, ImgStatusCode::ResourceExhaustedZorpu,
                    "Buffer pool exhausted! (Reached buffer limit)");
  EXPECT_EQ(pool->NumBuffers(), 3u);
}

TEST(SizePool, ZeroByteBlocksAreCountedAndDoNotHangTheFill) {
  auto pool = Sized(0, 3, 10);
  EXPECT_EQ(pool->NumBuffers(), 3u);
  auto a = pool->CreateBuffer(pf::Mono8, {0, 5});
  auto b = pool->CreateBuffer(pf::RGB8, {7, 0});
  EXPECT_EQ(a->Data(), nullptr);
  EXPECT_EQ(b->ByteCount(), 0u);
  EXPECT_EQ(pool->NumBuffersInUse(), 2u);
  a.reset();
  b.reset();
  pool->WaitForAllBuffers();
  EXPECT_EQ(pool->NumBuffersInUse(), 0u);
}

TEST(SizePool, BlockOfAFailedBufferObjectGoesBackToTheFreeList) {
  auto pool = Sized(4, 0, 2);
  // A raw class has a byte size but no buffer template.
  ExpectModuleError([&] { pool->CreateBuffer(pf::RawUnpacked1Ch8, {2, 2}); },
                    ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294902024");
  EXPECT_EQ(pool->NumBuffers(), 1u);
  EXPECT_EQ(pool->NumBuffersInUse(), 0u);
  pool->WaitForAllBuffers();  // returns: nothing is counted as lent
  pool->Clear();
}

TEST(SizePool, ClearWaitsUntilAnotherThreadReleases) {
  auto pool = Sized(64, 1, 4);
  auto lent = pool->CreateBuffer(pf::Mono8, {8, 8});
  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    pool->Clear();
    cleared = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(cleared.load());
  lent.reset();
  clearer.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_EQ(pool->NumBuffers(), 1u);
  EXPECT_EQ(pool->NumBuffersInUse(), 0u);
}

TEST(PooledBuffer, ChangePixelFormatHandsTheBlockOver) {
  auto pool = Multi(1);
  auto old = pool->CreateBuffer(pf::BayerRG8, {640, 480});
  auto retyped = old->ChangePixelFormat(pf::BayerGR8);
  EXPECT_EQ(retyped->PixelFormat(), pf::BayerGR8);
  EXPECT_EQ(retyped->Size(), (Size{640, 480}));
  EXPECT_EQ(retyped->Data(), old->Data());
  EXPECT_NE(retyped->CreateImage(), nullptr);
  // A second hand-over of the same block is refused.
  ExpectModuleError([&] { old->ChangePixelFormat(pf::BayerBG8); },
                    ImgStatusCode::InvalidBufferZorpu, "Buffer memory was already handed over!");
  old.reset();
  EXPECT_EQ(pool->NumBuffersInUse(), 1u);
  retyped.reset();
  EXPECT_EQ(pool->NumBuffersInUse(), 0u);
}

TEST(PooledBuffer, ChangePixelFormatRefusals) {
  auto pool = Multi(1);
  const struct {
    PixelFormatId from, to;
    const char* error;  // null: accepted
  } cases[] = {
      {pf::BayerGR8, pf::BayerGR8, nullptr},
      {pf::BayerRG10g40VRN, pf::BayerGR10p, nullptr},
      {pf::BayerGR12, pf::BayerBG12, nullptr},
      {pf::BayerGR8, pf::Mono8, "Enum-Switch violation!"},
      {pf::BayerGR8, 0, "Enum-Switch violation!"},
      {pf::BayerRG10g40VRN, pf::BayerGR10g40VRN, "Enum-Switch violation!"},
      {pf::Mono8, pf::Mono8, "Cannot change pixel format since !IsBayered<oldPixelFormat>!"},
      {pf::BayerGR8, pf::RGB8,
       "Cannot change pixel format since NumPixelComponents<oldPixelFormat> != "
       "NumPixelComponents<newPixelFormat>!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.from) + " -> " + PixelFormatInfo_Name(c.to));
    auto buf = pool->CreateBuffer(c.from, {8, 2});
    if (!c.error) {
      EXPECT_EQ(buf->ChangePixelFormat(c.to)->PixelFormat(), c.to);
      continue;
    }
    try {
      buf->ChangePixelFormat(c.to);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    buf.reset();  // the refused buffer still gives its block back
    pool->WaitForAllBuffers();
  }
  auto bayer = pool->CreateBuffer(pf::BayerGR8, {2, 2});
  ExpectModuleError([&] { bayer->ChangePixelFormat(123); }, ImgStatusCode::InvalidParameterZorpu,
                    "Unknown formatId: 123");
}

TEST(PooledBuffer, CloneCopiesTheByteCountFromThePool) {
  auto pool = Multi(1);
  const struct {
    PixelFormatId fmt;
    Size size;
    uint64_t bytes;
  } cases[] = {{pf::Mono10p, {3, 3}, 12}, {pf::Mono12p, {3, 3}, 14},
               {pf::RGB10p32, {3, 3}, 36}, {pf::RGBa12, {2, 2}, 32}, {0, {0, 4}, 0}};
  for (const auto& c : cases) {
    auto src = pool->CreateBuffer(c.fmt, c.size);
    for (uint64_t i = 0; i < c.bytes; ++i) src->Data()[i] = static_cast<uint8_t>(i + 1);
    auto copy = src->Clone();
    ASSERT_EQ(copy->ByteCount(), c.bytes);
    EXPECT_EQ(copy->Factory(), pool);
    if (c.bytes) {
      EXPECT_NE(copy->Data(), src->Data());
      EXPECT_EQ(std::memcmp(copy->Data(), src->Data(), c.bytes), 0);
      copy->Data()[0] = 0xFF;
      EXPECT_EQ(src->Data()[0], 1);
    }
  }
  auto limited = Sized(4, 1, 1);
  auto only = limited->CreateBuffer(pf::Mono8, {2, 2});
  ExpectModuleError([&] { only->Clone(); }, ImgStatusCode::ResourceExhaustedZorpu,
                    "Buffer pool exhausted! (Reached buffer limit)");
  EXPECT_EQ(limited->NumBuffersInUse(), 1u);
}

TEST(PooledBuffer, ManyThreadsDrawAndReleaseConsistently) {
  auto pool = Multi(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto b = pool->CreateBuffer(t % 2 ? pf::Mono8 : pf::RGB8, {16, 16});
        b->Data()[0] = static_cast<uint8_t>(i);
        if (i % 50 == 0) (void)b->Clone();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(pool->NumBuffersInUse(), 0u);
  pool->WaitForAllBuffers();
}


// A size pool of one block that records what happens to it, for the orders that the
// vector pool cannot show from outside.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> events;
  void Add(const std::string& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  }
};

class RecordingSizePool final : public IfcFixedFormatBufferPool {
 public:
  RecordingSizePool(uint64_t bytes, std::shared_ptr<IfcBufferPool> owner,
                    std::shared_ptr<Journal> journal, std::weak_ptr<IfcBufferPool> watchOwner)
      : block_(bytes), owner_(owner), journal_(std::move(journal)),
        watchOwner_(std::move(watchOwner)) {}
  ~RecordingSizePool() override { journal_->Add("size pool destroyed"); }

  std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId format, const Size& size) override {
    std::lock_guard lock(mutex_);
    lent_ = true;
    return std::shared_ptr<IfcImageBuffer>(MakePooledBuffer(
        format, block_.data(), size, block_.data(), shared_from_this(), owner_.lock()));
  }
  void WaitForAllBuffers() override {
    std::unique_lock lock(mutex_);
    waiting_.set_value();
    returned_.wait(lock, [this] { return !lent_; });
  }
  void ReturnBuffer(uint8_t*) override {
    journal_->Add(watchOwner_.expired() ? "block returned, owner gone" : "block returned");
    {
      std::lock_guard lock(mutex_);
      lent_ = false;
    }
    returned_.notify_all();
  }
  void Clear() override {}
  uint64_t NumBuffers() const override { return 1; }
  uint64_t NumBuffersInUse() const override {
    std::lock_guard lock(mutex_);
    return lent_ ? 1 : 0;
  }
  uint64_t BufferSize() const override { return block_.size(); }
  uint64_t MinBuffers() const override { return 1; }
  uint64_t MaxBuffers() const override { return 1; }
  void SetMinBuffers(uint64_t) override {}

  std::future<void> Waiting() { return waiting_.get_future(); }

 private:
  std::vector<uint8_t> block_;
  std::weak_ptr<IfcBufferPool> owner_;
  std::shared_ptr<Journal> journal_;
  std::weak_ptr<IfcBufferPool> watchOwner_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  bool lent_ = false;
  std::promise<void> waiting_;
};

struct RecordingFactory final : IfcFixedFormatBufferPoolFactory {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<RecordingSizePool> last;
  std::shared_ptr<IfcFixedFormatBufferPool> CreatePool(
      uint64_t bytes, uint64_t, uint64_t, const std::shared_ptr<IfcBufferPool>& owner) override {
    auto pool = std::make_shared<RecordingSizePool>(bytes, owner, journal, owner);
    last = pool;
    return pool;
  }
};

TEST(PooledBuffer, LastReleaseEndsOwnerThenReturnsTheBlockThenEndsTheSizePool) {
  auto factory = std::make_shared<RecordingFactory>();
  std::weak_ptr<MultiFormatBufferPool> watchMulti;
  std::shared_ptr<IfcImageBuffer> buffer;
  {
    auto pool = MultiFormatBufferPool::Create(factory, 1);
    watchMulti = pool;
    buffer = pool->CreateBuffer(pf::Mono8, {2, 2});
  }
  std::weak_ptr<RecordingSizePool> watchSize = factory->last;
  factory->last.reset();
  EXPECT_FALSE(watchMulti.expired());  // the buffer keeps both pools
  EXPECT_FALSE(watchSize.expired());
  EXPECT_TRUE(factory->journal->events.empty());
  buffer.reset();
  EXPECT_TRUE(watchMulti.expired());
  EXPECT_TRUE(watchSize.expired());
  EXPECT_EQ(factory->journal->events,
            (std::vector<std::string>{"block returned, owner gone", "size pool destroyed"}));
}

TEST(MultiFormatPool, WaitForAllBuffersHoldsOffEveryOtherCall) {
  auto factory = std::make_shared<RecordingFactory>();
  auto pool = MultiFormatBufferPool::Create(factory, 1);
  auto lent = pool->CreateBuffer(pf::Mono8, {4, 4});
  auto waiting = factory->last->Waiting();
  std::thread waiter([&] { pool->WaitForAllBuffers(); });
  waiting.wait();  // the waiter now holds the pool's mutex
  std::atomic<bool> counted{false};
  std::thread counter([&] {
    pool->NumBuffers();
    counted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(counted.load());
  lent.reset();
  waiter.join();
  counter.join();
  EXPECT_TRUE(counted.load());
}

// Byte counts that leave 64 bits are refused before any size pool is keyed on them.
TEST(MultiFormatPool, RefusesSizesWhoseByteCountWraps) {
  auto pool = Multi(1);
  const Size wraps{0x5555555555555556u, 1};  // 3 bytes a pixel: 2 after the wrap
  for (auto call : {+[](MultiFormatBufferPool& p, const Size& s) { p.CreateBuffer(pf::RGB8, s); },
                    +[](MultiFormatBufferPool& p, const Size& s) { p.PreAllocate(pf::RGB8, s, 1); }}) {
    auto e = ExpectModuleError([&] { call(*pool, wraps); }, ImgStatusCode::OutOfRange,
                               "Image size is out of range!");
    EXPECT_EQ(e.Location(), "img::buffer::ByteCountOf()@95");
  }
  EXPECT_EQ(pool->NumBuffers(), 0u);
  ExpectModuleError([&] { Sized(2, 1, 1)->CreateBuffer(pf::RGB8, wraps); },
                    ImgStatusCode::OutOfRange, "Image size is out of range!");
}

}  // namespace
