#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_io.h"

using namespace std::chrono_literals;
using platform::DeviceHandle;
using platform::IoStatus;

namespace {

// A device that decides about sharing itself: it admits one writer and
// refuses unshared opens while any handle is open; it logs what it sees.
class SharedDevice : public platform::DeviceObject {
 public:
  bool sharesHandles() const override { return true; }
  std::int32_t create(const platform::FileOpen& open) override {
    std::lock_guard lock(mutex);
    log.push_back("create " + std::to_string(open.access) + " " + std::to_string(open.shareMode));
    const bool writer = (open.access & platform::kFileGenericWrite) == platform::kFileGenericWrite;
    if ((open.shareMode == 0 && handles > 0) || (writer && writers > 0))
      return static_cast<std::int32_t>(0xC0000022u);
    if (open.access == 0) return static_cast<std::int32_t>(0xC000000Du);
    ++handles;
    if (writer) {
      ++writers;
      writerFiles.push_back(open.file);
    }
    return 0;
  }
  void cleanup(std::uint64_t file) override {
    std::lock_guard lock(mutex);
    log.push_back("cleanup");
    lastFile = file;
  }
  void close(std::uint64_t file) override {
    std::lock_guard lock(mutex);
    log.push_back("close");
    --handles;
    if (std::erase(writerFiles, file)) --writers;
  }
  // Code 1: finished with the status in the input; code 2: parked with a
  // cancel routine that completes it as cancelled; code 3: parked with one
  // that keeps it for the device to complete.
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    if (r->code() == 1) {
      std::int32_t status = 0;
      std::memcpy(&status, r->input().data(), 4);
      r->completeStatus(status, r->input());
      return false;
    }
    std::weak_ptr<platform::IoRequest> weak = r;
    if (r->code() == 3) {
      r->setHoldingCancelRoutine([this] {
        ++cancelRoutines;
        return true;
      });
    } else {
      r->setCancelRoutine([this, weak] {
        ++cancelRoutines;
        if (auto request = weak.lock()) request->completeStatus(static_cast<std::int32_t>(0xC0000120u));
      });
    }
    std::lock_guard lock(mutex);
    parked.push_back(r);
    return true;
  }
  std::mutex mutex;

  std::vector<std::string> log;
  std::vector<std::uint64_t> writerFiles;
  std::vector<std::shared_ptr<platform::IoRequest>> parked;
  int handles = 0, writers = 0;
  std::uint64_t lastFile = 0;
  std::atomic<int> cancelRoutines{0};
};

struct DeviceAccess : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(platform::registerDevice("\\\\.\\SharedTest", device)); }
  void TearDown() override { platform::unregisterDevice("\\\\.\\SharedTest"); }
  std::shared_ptr<SharedDevice> device = std::make_shared<SharedDevice>();
};

TEST_F(DeviceAccess, GenericRightsArriveAsFileRightsAndTheDeviceAdmits) {
  using namespace platform;
  EXPECT_EQ(mapGenericAccess(kGenericRead), 0x120089u);
  EXPECT_EQ(mapGenericAccess(kGenericWrite), 0x120116u);
  EXPECT_EQ(mapGenericAccess(kGenericRead | kGenericWrite), 0x12019Fu);
  EXPECT_EQ(mapGenericAccess(0x1234), 0x1234u);

  std::uint32_t error = 99;
  auto reader1 = DeviceHandle::open("\\\\.\\SharedTest", kGenericRead, kFileShareRead, &error);
  ASSERT_TRUE(reader1);
  EXPECT_EQ(error, 0u);
  auto reader2 = DeviceHandle::open("\\\\.\\SharedTest", kGenericRead, kFileShareRead, &error);
  ASSERT_TRUE(reader2);
  auto writer = DeviceHandle::open("\\\\.\\SharedTest", kGenericRead | kGenericWrite, kFileShareRead, &error);
  ASSERT_TRUE(writer);
  const struct {
    std::uint32_t access, share, error;
  } refused[] = {{kGenericRead | kGenericWrite, kFileShareRead, kErrorAccessDenied},  // second writer
                 {kGenericRead, 0, kErrorAccessDenied},                              // unshared while open
                 {0, kFileShareRead, kErrorInvalidParameter}};
  for (const auto& c : refused) {
    EXPECT_FALSE(DeviceHandle::open("\\\\.\\SharedTest", c.access, c.share, &error));
    EXPECT_EQ(error, c.error);
  }
  {
    std::lock_guard lock(device->mutex);
    EXPECT_EQ(device->log.front(), "create 1179785 1");  // 0x120089, FILE_SHARE_READ
    device->log.clear();
  }
  writer.reset();
  {
    std::lock_guard lock(device->mutex);
    EXPECT_EQ(device->log, (std::vector<std::string>{"cleanup", "close"}));
    EXPECT_EQ(device->writers, 0);
  }
  EXPECT_TRUE(DeviceHandle::open("\\\\.\\SharedTest", kGenericRead | kGenericWrite, kFileShareRead, &error));
  EXPECT_FALSE(DeviceHandle::open("\\\\.\\NotThere", kGenericRead, 0, &error));
  EXPECT_EQ(error, kErrorFileNotFound);
}

TEST_F(DeviceAccess, FailedRequestsCarryTheirSystemError) {
  std::uint32_t error = 0;
  auto h = DeviceHandle::open("\\\\.\\SharedTest", platform::kGenericRead, platform::kFileShareRead, &error);
  ASSERT_TRUE(h);
  const struct {
    std::uint32_t status;
    IoStatus io;
    std::uint32_t error;
  } cases[] = {{0, IoStatus::Success, 0},
               {0xC0000022u, IoStatus::Failed, 5},
               {0xC000000Du, IoStatus::InvalidParameter, 87},
               {0xC00000BBu, IoStatus::Failed, 50},
               {0xC000000Eu, IoStatus::Failed, 2},
               {0xC0000120u, IoStatus::Cancelled, 995}};
  for (const auto& c : cases) {
    std::uint32_t record[2] = {c.status, 7};
    std::uint32_t out[2] = {};
    std::size_t n = 0;
    error = 1234;
    EXPECT_EQ(h->ioControl(1, record, sizeof record, out, sizeof out, &n, &error), c.io) << std::hex << c.status;
    EXPECT_EQ(error, c.error) << std::hex << c.status;
    EXPECT_EQ(platform::systemErrorOf(static_cast<std::int32_t>(c.status)), c.error);
  }
  EXPECT_EQ(platform::systemErrorOf(static_cast<std::int32_t>(0xC0123456u)), 317u);
}

TEST_F(DeviceAccess, CancelRunsTheDevicesRoutineAndEndsWith995) {
  std::uint32_t error = 0;
  auto h = DeviceHandle::open("\\\\.\\SharedTest", platform::kGenericRead, platform::kFileShareRead, &error);
  ASSERT_TRUE(h);
  platform::Event e1(platform::Event::Reset::Manual), e2(platform::Event::Reset::Manual);
  platform::Overlapped a{&e1, nullptr}, b{&e2, nullptr};
  std::uint8_t buf[8];
  ASSERT_EQ(h->ioControl(2, nullptr, 0, buf, sizeof buf, a), IoStatus::Pending);
  ASSERT_EQ(h->ioControl(2, nullptr, 0, buf, sizeof buf, b), IoStatus::Pending);
  EXPECT_EQ(DeviceHandle::systemError(a), 0u);
  EXPECT_TRUE(DeviceHandle::cancel(a));
  EXPECT_TRUE(e1.isSet());
  EXPECT_EQ(DeviceHandle::result(a, nullptr, false), IoStatus::Cancelled);
  EXPECT_EQ(DeviceHandle::systemError(a), platform::kErrorOperationAborted);
  EXPECT_EQ(device->cancelRoutines.load(), 1);
  EXPECT_FALSE(DeviceHandle::cancel(a));
  h.reset();  // closing cancels the other one through the routine as well
  EXPECT_EQ(device->cancelRoutines.load(), 2);
  EXPECT_EQ(DeviceHandle::systemError(b), platform::kErrorOperationAborted);
  for (auto& r : device->parked) EXPECT_FALSE(r->setCancelRoutine([] {}));  // ended
}

// A request the device keeps through a cancel ends with the device's own
// completion, and what it completes it with reaches the caller; the cancel,
// and the close, return only once the device has completed it.
TEST_F(DeviceAccess, ARequestKeptThroughACancelEndsWithTheDevicesCompletion) {
  std::uint32_t error = 0;
  auto h = DeviceHandle::open("\\\\.\\SharedTest", platform::kGenericRead, platform::kFileShareRead, &error);
  ASSERT_TRUE(h);
  platform::Event e1(platform::Event::Reset::Manual), e2(platform::Event::Reset::Manual);
  platform::Overlapped a{&e1, nullptr}, b{&e2, nullptr};
  std::uint8_t bufA[4] = {}, bufB[4] = {};
  ASSERT_EQ(h->ioControl(3, nullptr, 0, bufA, sizeof bufA, a), IoStatus::Pending);
  ASSERT_EQ(h->ioControl(3, nullptr, 0, bufB, sizeof bufB, b), IoStatus::Pending);
  const std::uint8_t data[4] = {1, 2, 3, 4};
  std::atomic<int> completed{0};
  // The device completes each request a while after its cancel routine ran.
  std::thread completer([&] {
    for (auto* o : {&a, &b}) {
      for (int i = 0; i < 5000 && !o->request->cancelRequested(); ++i) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(DeviceHandle::result(*o, nullptr, false), IoStatus::Pending);
      EXPECT_FALSE(o->request->setCancelRoutine([] {}));  // a cancel came already
      ++completed;
      EXPECT_TRUE(o->request->complete(IoStatus::Success, data));
    }
  });
  EXPECT_TRUE(DeviceHandle::cancel(a));
  EXPECT_EQ(completed.load(), 1);
  std::size_t n = 0;
  EXPECT_EQ(DeviceHandle::result(a, &n, false), IoStatus::Success);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::memcmp(bufA, data, 4), 0);
  h.reset();  // cancels the other one
  EXPECT_EQ(completed.load(), 2);
  completer.join();
  EXPECT_EQ(device->cancelRoutines.load(), 2);
  EXPECT_EQ(DeviceHandle::result(b, nullptr, false), IoStatus::Success);
  EXPECT_EQ(std::memcmp(bufB, data, 4), 0);
}

}  // namespace
