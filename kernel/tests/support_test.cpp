#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/support.h"

using namespace std::chrono_literals;

namespace {

// Every test leaves the pool as it found it.
struct Kernel : ::testing::Test {
  void SetUp() override { before = total(); }
  void TearDown() override { EXPECT_EQ(total(), before) << "pool blocks leaked"; }
  static std::size_t total() {
    std::size_t n = 0;
    for (const auto& e : kernel::poolLedger()) n += e.blocks;
    return n;
  }
  std::size_t before = 0;
};

TEST_F(Kernel, PoolBlocksAreZeroFilledAndCountedPerTag) {
  EXPECT_TRUE(kernel::queryPoolZeroing());
  EXPECT_EQ(kernel::allocate(0), nullptr);
  kernel::free(nullptr);
  auto* a = static_cast<std::uint8_t*>(kernel::allocate(100));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
  const auto general = kernel::poolBlocks(kernel::kTagGeneral);
  void* b = kernel::poolAllocate(24, kernel::kTagEvent);
  EXPECT_EQ(kernel::poolBlocks(kernel::kTagEvent), 1u);
  EXPECT_EQ(kernel::poolBlocks(kernel::kTagGeneral), general);
  kernel::poolFree(b);
  EXPECT_EQ(kernel::poolBlocks(kernel::kTagEvent), 0u);
  kernel::poolFailNext(1);
  EXPECT_EQ(kernel::allocate(8), nullptr);
  kernel::free(a);
}

TEST_F(Kernel, MemoryHelpersIgnoreNullAndZeroCounts) {
  std::uint8_t buf[4] = {1, 2, 3, 4};
  kernel::copy(nullptr, buf, 4);
  kernel::copy(buf, nullptr, 4);
  kernel::fill(nullptr, 4, 7);
  kernel::fill(buf, 0, 7);
  EXPECT_EQ(buf[0], 1);
  kernel::fill(buf, 2, 7);
  kernel::zero(buf + 2, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), (std::vector<std::uint8_t>{7, 7, 0, 4}));
}

TEST_F(Kernel, TextLengthsStopAt512Characters) {
  struct Case {
    std::size_t chars;
    bool terminated;
    std::uint32_t narrow, wide;
  } cases[] = {
      {0, true, 0, 0}, {511, true, 511, 1022}, {512, true, 0xFFFF, 0xFFFF}, {600, false, 0xFFFF, 0xFFFF}};
  for (const auto& c : cases) {
    std::string narrow(c.chars, 'a');
    std::u16string wide(c.chars, u'a');
    if (!c.terminated) {
      narrow.resize(c.chars + 10, 'b');  // still terminated by std::string, far beyond 512
      wide.resize(c.chars + 10, u'b');
    }
    EXPECT_EQ(kernel::narrowLength(narrow.c_str()), c.narrow) << c.chars;
    EXPECT_EQ(kernel::wideLengthBytes(wide.c_str()), c.wide) << c.chars;
  }
  EXPECT_EQ(kernel::narrowLength(nullptr), 0xFFFFu);
  EXPECT_EQ(kernel::wideLengthBytes(nullptr), 0xFFFFu);
}

TEST_F(Kernel, CountedStringsKeepTwoSpareBytes) {
  kernel::CountedString s{};
  ASSERT_EQ(kernel::countedStringCreate(&s, u"Vendor", 0), STATUS_SUCCESS);
  EXPECT_EQ(s.length, 12);
  EXPECT_EQ(s.capacity, 12);
  EXPECT_EQ(std::u16string(s.buffer), u"Vendor");
  kernel::countedStringFree(&s);
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.capacity, 0);

  ASSERT_EQ(kernel::countedStringCreate(&s, u"Vendor", 4), STATUS_SUCCESS);  // cut to the capacity
  EXPECT_EQ(std::u16string(s.buffer), u"Ve");
  EXPECT_EQ(s.length, 4);
  kernel::countedStringFree(&s);

  ASSERT_EQ(kernel::countedStringCreate(&s, nullptr, 64), STATUS_SUCCESS);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.buffer[0], 0);
  kernel::countedStringFree(&s);

  EXPECT_EQ(kernel::countedStringCreate(&s, nullptr, 0), STATUS_INVALID_PARAMETER);
  const std::u16string tooLong(600, u'x');
  EXPECT_EQ(kernel::countedStringCreate(&s, tooLong.c_str(), 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::countedStringCreate(nullptr, u"x", 0), STATUS_INVALID_PARAMETER);
  kernel::poolFailNext(1);
  EXPECT_EQ(kernel::countedStringCreate(&s, u"x", 0), STATUS_NO_MEMORY);
}

TEST_F(Kernel, FormattingIsBoundedAndAlwaysTerminated) {
  char buf[13];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(kernel::format(buf, sizeof buf, "%s", "abcdefghijklmnopqrst"), STATUS_BUFFER_OVERFLOW);
  EXPECT_STREQ(buf, "abcdefghijkl");  // 12 characters and the terminator

  EXPECT_EQ(kernel::format(buf, sizeof buf, "%u-%02u %x", 7u, 3u, 0xABu), STATUS_SUCCESS);
  EXPECT_STREQ(buf, "7-03 ab");
  char field[64];
  EXPECT_EQ(kernel::format(field, sizeof field, "%S", u"Wide name"), STATUS_SUCCESS);
  EXPECT_STREQ(field, "Wide name");

  buf[0] = 'z';
  EXPECT_EQ(kernel::format(buf, 0, "x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(buf[0], 'z');  // size 0: nothing written
  EXPECT_EQ(kernel::format(buf, 0x80000001u, "x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(buf[0], 0);

  char16_t link[32];
  EXPECT_EQ(kernel::formatWide(link, sizeof link, u"\\DosDevices\\%ws-%02u", u"TAVREN_u3vcore", 1u), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(link), u"\\DosDevices\\TAVREN_u3vcore-01");
  char16_t small[8];
  EXPECT_EQ(kernel::formatWide(small, sizeof small, u"%ws", u"0123456789"), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(small), u"0123456");
  EXPECT_EQ(kernel::formatWide(small, 1, u"x"), STATUS_INVALID_PARAMETER);
}

TEST_F(Kernel, ZeroWaitPollsWithoutConsuming) {
  for (std::uint32_t type : {kernel::kNotificationEvent, kernel::kSynchronizationEvent}) {
    kernel::KEvent* e = kernel::eventCreate();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(kernel::poolBlocks(kernel::kTagEvent), 1u);
    ASSERT_EQ(kernel::eventInitialize(e, type, kernel::kSignalled), STATUS_SUCCESS);
    EXPECT_EQ(kernel::eventWait(e, 0), STATUS_SUCCESS);
    EXPECT_TRUE(kernel::eventIsSignalled(e)) << type;
    EXPECT_EQ(kernel::eventWait(e, 0), STATUS_SUCCESS);
    kernel::eventClear(e);
    EXPECT_EQ(kernel::eventWait(e, 0), STATUS_DEVICE_BUSY);
    EXPECT_EQ(kernel::eventWait(e, 20), STATUS_IO_TIMEOUT);
    kernel::eventSet(e);
    EXPECT_EQ(kernel::eventWait(e, 20), STATUS_SUCCESS);
    // A timed wait consumes a synchronization event only.
    EXPECT_EQ(kernel::eventIsSignalled(e), type == kernel::kNotificationEvent);
    kernel::eventFree(e);
  }
}

TEST_F(Kernel, EventsRefuseBadArgumentsAndReleaseWaiters) {
  EXPECT_EQ(kernel::eventSet(nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::eventClear(nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::eventWait(nullptr, 0), STATUS_INVALID_PARAMETER);
  kernel::KEvent* e = kernel::eventCreate();
  EXPECT_EQ(kernel::eventInitialize(nullptr, 1, 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::eventInitialize(e, 3, 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::eventInitialize(e, 1, 0), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(kernel::eventInitialize(e, kernel::kSynchronizationEvent, kernel::kNotSignalled), STATUS_SUCCESS);
  std::thread setter([e] {
    std::this_thread::sleep_for(20ms);
    kernel::eventSet(e);
  });
  EXPECT_EQ(kernel::eventWait(e, 5000), STATUS_SUCCESS);
  setter.join();
  kernel::eventFree(e);
}

TEST_F(Kernel, SpinLocksSerialiseAndRefuseNull) {
  EXPECT_EQ(kernel::spinLockAcquire(nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::spinLockRelease(nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::spinLockInitialize(nullptr), STATUS_INVALID_PARAMETER);
  kernel::SpinLock* lock = kernel::spinLockCreate();
  ASSERT_EQ(kernel::spinLockInitialize(lock), STATUS_SUCCESS);
  EXPECT_EQ(kernel::poolBlocks(kernel::kTagLock), 1u);
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        kernel::spinLockAcquire(lock);
        ++counter;
        kernel::spinLockRelease(lock);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
  kernel::spinLockFree(lock);
}

TEST_F(Kernel, KernelMutexIsReentrant) {
  kernel::KMutex* m = kernel::mutexCreate();
  ASSERT_EQ(kernel::mutexAcquire(m), STATUS_SUCCESS);
  ASSERT_EQ(kernel::mutexAcquire(m), STATUS_SUCCESS);
  std::atomic<bool> got{false};
  std::thread other([&] {
    kernel::mutexAcquire(m);
    got = true;
    kernel::mutexRelease(m);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got);
  kernel::mutexRelease(m);
  kernel::mutexRelease(m);
  other.join();
  EXPECT_TRUE(got);
  kernel::mutexFree(m);
}

struct Item {
  int value;
  kernel::ListEntry link;
};

TEST_F(Kernel, ListsKeepOrder) {
  kernel::ListEntry head;
  kernel::listInitialize(&head);
  EXPECT_FALSE(kernel::listIsNotEmpty(&head));
  EXPECT_EQ(kernel::listRemoveHead(&head), nullptr);
  EXPECT_EQ(kernel::listFirst(&head), nullptr);
  Item items[3] = {{1, {}}, {2, {}}, {3, {}}};
  for (auto& i : items) ASSERT_EQ(kernel::listInsertTail(&head, &i.link), STATUS_SUCCESS);
  EXPECT_EQ(kernel::listFirst(&head), &items[0].link);
  ASSERT_EQ(kernel::listRemoveEntry(&head, &items[1].link), STATUS_SUCCESS);
  EXPECT_EQ(items[1].link.flink, &items[1].link);  // a removed entry points to itself
  EXPECT_EQ(kernel::listRemoveHead(&head), &items[0].link);
  EXPECT_EQ(kernel::listRemoveHead(&head), &items[2].link);
  EXPECT_FALSE(kernel::listIsNotEmpty(&head));
  EXPECT_EQ(kernel::listInsertTail(nullptr, &items[0].link), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::listRemoveEntry(&head, nullptr), STATUS_INVALID_PARAMETER);
  kernel::listClear(&head);
  EXPECT_EQ(head.flink, nullptr);
}

TEST(KernelDeathTest, BrokenListLinkStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto corruptRemove = [] {
    kernel::ListEntry head, a, b;
    kernel::listInitialize(&head);
    kernel::listInsertTail(&head, &a);
    kernel::listInsertTail(&head, &b);
    b.blink = &head;  // b no longer points back at a
    kernel::listRemoveEntry(&head, &a);
  };
  EXPECT_DEATH(corruptRemove(), "list entry corrupted");
  auto corruptInsert = [] {
    kernel::ListEntry head, a, other;
    kernel::listInitialize(&head);
    kernel::listInsertTail(&head, &a);
    a.flink = &other;
    kernel::listInsertTail(&head, &other);
  };
  EXPECT_DEATH(corruptInsert(), "list entry corrupted");
}

TEST_F(Kernel, LookasidePoolsHandOutZeroedElementsInBothModes) {
  for (std::uint32_t mode : {1u, 0u}) {
    kernel::LookasidePool* pool = kernel::lookasideCreate();
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(kernel::lookasideInitialize(pool, 48, mode), STATUS_SUCCESS);
    EXPECT_EQ(kernel::poolBlocks(kernel::kTagLock), mode == 1 ? 1u : 0u);
    void* e = nullptr;
    ASSERT_EQ(kernel::lookasideAllocate(pool, &e), STATUS_SUCCESS);
    EXPECT_EQ(kernel::lookasideOutstanding(pool), 1);
    std::memset(e, 0xAA, 48);
    void* kept = e;
    ASSERT_EQ(kernel::lookasideFree(pool, &e), STATUS_SUCCESS);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(kernel::lookasideOutstanding(pool), 0);
    EXPECT_EQ(kernel::lookasideFree(pool, &e), STATUS_ACCESS_DENIED);  // empty slot
    ASSERT_EQ(kernel::lookasideAllocate(pool, &e), STATUS_SUCCESS);
    EXPECT_EQ(e, kept);  // reused from the list, cleared again
    for (int i = 0; i < 48; ++i) ASSERT_EQ(static_cast<std::uint8_t*>(e)[i], 0);
    EXPECT_EQ(kernel::lookasideAllocate(pool, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(kernel::lookasideFree(nullptr, &e), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(kernel::lookasideFree(pool, &e), STATUS_SUCCESS);
    EXPECT_EQ(kernel::lookasideReset(pool), STATUS_SUCCESS);
    kernel::lookasideDestroy(pool);
    EXPECT_EQ(kernel::poolBlocks(kernel::kTagLookaside), 0u);
    EXPECT_EQ(kernel::poolBlocks(kernel::kTagElement), 0u);
  }
  EXPECT_EQ(kernel::lookasideInitialize(nullptr, 8, 1), STATUS_NO_MEMORY);
  EXPECT_EQ(kernel::lookasideReset(nullptr), STATUS_INVALID_PARAMETER);
  kernel::lookasideDestroy(nullptr);
  kernel::LookasidePool* pool = kernel::lookasideCreate();
  kernel::poolFailNext(1);
  EXPECT_EQ(kernel::lookasideInitialize(pool, 8, 1), STATUS_NO_MEMORY);
  kernel::lookasideDestroy(pool);
}

TEST_F(Kernel, UserBuffersRefuseNullAndWrappingRanges) {
  std::vector<std::uint8_t> memory(64);
  struct Case {
    void* address;
    std::size_t length;
    NTSTATUS status;
  } cases[] = {
      {memory.data(), memory.size(), STATUS_SUCCESS},
      {nullptr, 64, STATUS_NO_MEMORY},
      {reinterpret_cast<void*>(~std::uintptr_t{0} - 15), 64, STATUS_NO_MEMORY},
  };
  for (const auto& c : cases) {
    kernel::Mdl* mdl = kernel::mdlDescribe(c.address, c.length);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(kernel::mdlMap(mdl), nullptr);  // not locked yet
    EXPECT_EQ(kernel::mdlProbeAndLock(mdl), c.status);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(kernel::mdlMap(mdl), c.address);
      EXPECT_EQ(kernel::mdlLength(mdl), c.length);
      kernel::mdlUnlock(mdl);
      EXPECT_EQ(kernel::mdlMap(mdl), nullptr);
    }
    kernel::mdlRelease(mdl);
  }
}

TEST_F(Kernel, SleepAndThreadIdentity) {
  const auto t0 = std::chrono::steady_clock::now();
  kernel::sleep(0);
  kernel::sleep(15);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 15ms);
  const auto self = kernel::currentThreadId();
  EXPECT_TRUE(kernel::isCurrentThread(self));
  std::uint64_t other = 0;
  std::thread([&] { other = kernel::currentThreadId(); }).join();
  EXPECT_NE(other, self);
  EXPECT_FALSE(kernel::isCurrentThread(other));
}

// ---- worker thread ----------------------------------------------------------

struct Recorder {
  std::mutex mutex;
  std::vector<std::uint32_t> codes;
  kernel::WorkerThread* worker = nullptr;
  std::atomic<NTSTATUS> stopFromInside{1};

  static void callback(void* context, std::uint32_t code) {
    auto* self = static_cast<Recorder*>(context);
    if (code == kernel::kWorkerSignalled && self->worker) self->stopFromInside = kernel::workerStop(self->worker);
    std::lock_guard lock(self->mutex);
    self->codes.push_back(code);
  }
  std::vector<std::uint32_t> seen() {
    std::lock_guard lock(mutex);
    return codes;
  }
  bool waitFor(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen().size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
};

TEST_F(Kernel, WorkerWithoutPeriodDeliversStartAndStopOnly) {
  Recorder r;
  kernel::WorkerThread* w = kernel::workerCreate();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(kernel::poolBlocks(kernel::kTagWorker), 1u);
  ASSERT_EQ(kernel::workerInitialize(w, kernel::kNoPeriod, &Recorder::callback, &r), STATUS_SUCCESS);
  ASSERT_EQ(kernel::workerStart(w), STATUS_SUCCESS);
  EXPECT_EQ(kernel::workerStart(w), STATUS_ACCESS_DENIED);
  ASSERT_TRUE(r.waitFor(1));
  std::this_thread::sleep_for(60ms);
  ASSERT_EQ(kernel::workerStop(w), STATUS_SUCCESS);
  EXPECT_EQ(r.seen(), (std::vector<std::uint32_t>{11, 13}));
  EXPECT_EQ(kernel::workerStop(w), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(kernel::workerFree(w), STATUS_SUCCESS);
}

TEST_F(Kernel, WorkerDeliversSignalsAndPeriods) {
  Recorder r;
  kernel::WorkerThread* w = kernel::workerCreate();
  ASSERT_EQ(kernel::workerInitialize(w, 10, &Recorder::callback, &r), STATUS_SUCCESS);
  ASSERT_EQ(kernel::workerStart(w), STATUS_SUCCESS);
  ASSERT_TRUE(r.waitFor(4));  // started and at least three periods
  ASSERT_EQ(kernel::workerStop(w), STATUS_SUCCESS);
  auto codes = r.seen();
  EXPECT_EQ(codes.front(), 11u);
  EXPECT_EQ(codes.back(), 13u);
  for (std::size_t i = 1; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], 10u);
  EXPECT_EQ(kernel::workerFree(w), STATUS_SUCCESS);
}

TEST_F(Kernel, WorkerStopFromItsOwnCallbackIsRefused) {
  Recorder r;
  kernel::WorkerThread* w = kernel::workerCreate();
  r.worker = w;
  ASSERT_EQ(kernel::workerInitialize(w, kernel::kNoPeriod, &Recorder::callback, &r), STATUS_SUCCESS);
  ASSERT_EQ(kernel::workerStart(w), STATUS_SUCCESS);
  ASSERT_EQ(kernel::workerSignal(w), STATUS_SUCCESS);
  ASSERT_TRUE(r.waitFor(2));
  EXPECT_EQ(r.stopFromInside.load(), STATUS_ACCESS_DENIED);  // instead of waiting for itself
  ASSERT_EQ(kernel::workerStop(w), STATUS_SUCCESS);
  EXPECT_EQ(r.seen(), (std::vector<std::uint32_t>{11, 12, 13}));
  EXPECT_EQ(kernel::workerFree(w), STATUS_SUCCESS);
}

TEST_F(Kernel, WorkerPriorityAndArgumentChecks) {
  Recorder r;
  kernel::WorkerThread* w = kernel::workerCreate();
  EXPECT_EQ(kernel::workerInitialize(w, 0, &Recorder::callback, &r), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::workerInitialize(w, 5, nullptr, &r), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kernel::workerInitialize(nullptr, 5, &Recorder::callback, &r), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(kernel::workerInitialize(w, kernel::kNoPeriod, &Recorder::callback, &r), STATUS_SUCCESS);
  EXPECT_EQ(kernel::workerSetPriority(w, 50), STATUS_INSUFFICIENT_RESOURCES);  // no thread yet
  EXPECT_EQ(kernel::workerStop(w), STATUS_INSUFFICIENT_RESOURCES);
  ASSERT_EQ(kernel::workerStart(w), STATUS_SUCCESS);
  const struct {
    std::uint32_t percent;
    NTSTATUS status;
    std::int32_t priority;
  } cases[] = {{1, STATUS_SUCCESS, 1}, {90, STATUS_SUCCESS, 27}, {100, STATUS_SUCCESS, 31},
               {0, STATUS_INVALID_PARAMETER, 31}, {101, STATUS_INVALID_PARAMETER, 31}};
  for (const auto& c : cases) {
    EXPECT_EQ(kernel::workerSetPriority(w, c.percent), c.status) << c.percent;
    EXPECT_EQ(kernel::workerPriority(w), c.priority) << c.percent;
  }
  EXPECT_EQ(kernel::workerFree(w), STATUS_SUCCESS);  // stops the running thread first
  EXPECT_EQ(r.seen(), (std::vector<std::uint32_t>{11, 13}));
  EXPECT_EQ(kernel::workerFree(nullptr), STATUS_INVALID_PARAMETER);
}

}  // namespace
