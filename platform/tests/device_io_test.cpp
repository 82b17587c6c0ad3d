#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device_io.h"
#include "platform/named_event.h"

using namespace std::chrono_literals;
using platform::DeviceHandle;
using platform::IoStatus;

namespace {

// Echoes code 1 at once, rejects code 2, keeps code 3 and reads pending until released.
class EchoDevice : public platform::DeviceObject {
 public:
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    if (r->kind() == platform::IoRequest::Kind::Control && r->code() == 1) {
      r->complete(IoStatus::Success, r->input());
      return false;
    }
    if (r->code() == 2) {
      r->complete(IoStatus::InvalidParameter);
      return false;
    }
    std::lock_guard lock(mutex);
    kept.push_back(r);
    return true;
  }
  void releaseAll(std::uint8_t fill) {
    std::vector<std::shared_ptr<platform::IoRequest>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(kept);
    }
    for (auto& r : now) {
      r->completeWith(IoStatus::Success, [&](void* out, std::size_t size) {
        std::memset(out, fill, size);
        return size;
      });
    }
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<platform::IoRequest>> kept;
};

struct DeviceIo : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(platform::registerDevice("EchoTest", device)); }
  void TearDown() override { platform::unregisterDevice("EchoTest"); }
  std::shared_ptr<EchoDevice> device = std::make_shared<EchoDevice>();
};

TEST_F(DeviceIo, OpensByNameWithoutSharing) {
  IoStatus why{};
  EXPECT_FALSE(DeviceHandle::open("NoSuchDevice", &why));
  EXPECT_EQ(why, IoStatus::NotFound);
  auto h = DeviceHandle::open("EchoTest");
  ASSERT_TRUE(h);
  EXPECT_FALSE(DeviceHandle::open("EchoTest", &why));
  EXPECT_EQ(why, IoStatus::Busy);
  h.reset();
  EXPECT_TRUE(DeviceHandle::open("EchoTest"));
  EXPECT_FALSE(platform::registerDevice("EchoTest", device));  // name taken
}

TEST_F(DeviceIo, SynchronousRequestsCopyAnswersAndReportRejections) {
  auto h = DeviceHandle::open("EchoTest");
  const std::uint32_t in[2] = {7, 8};
  std::uint32_t out[1] = {0};
  std::size_t returned = 99;
  EXPECT_EQ(h->ioControl(1, in, sizeof in, out, sizeof out, &returned), IoStatus::Success);
  EXPECT_EQ(returned, sizeof out);  // truncated to the output buffer
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(h->ioControl(2, nullptr, 0, nullptr, 0), IoStatus::InvalidParameter);
}

TEST_F(DeviceIo, OverlappedRequestsPendAndSignalTheirEvent) {
  auto h = DeviceHandle::open("EchoTest");
  platform::Event done(platform::Event::Reset::Manual);
  platform::Overlapped ov{&done, nullptr};
  std::uint8_t buf[16] = {};
  EXPECT_EQ(h->read(buf, sizeof buf, ov), IoStatus::Pending);
  EXPECT_EQ(DeviceHandle::result(ov, nullptr, false), IoStatus::Pending);
  std::thread t([&] { device->releaseAll(0xAB); });
  EXPECT_TRUE(done.wait(2000ms));
  t.join();
  std::size_t n = 0;
  EXPECT_EQ(DeviceHandle::result(ov, &n, true), IoStatus::Success);
  EXPECT_EQ(n, sizeof buf);
  EXPECT_EQ(buf[15], 0xAB);

  // Completed at once: Success without pending.
  std::uint8_t one = 5, echo = 0;
  EXPECT_EQ(h->ioControl(1, &one, 1, &echo, 1, ov), IoStatus::Success);
  EXPECT_EQ(echo, 5);
}

TEST_F(DeviceIo, ClosingCancelsPendingRequestsBeforeTheBufferGoes) {
  auto h = DeviceHandle::open("EchoTest");
  platform::Event done(platform::Event::Reset::Manual);
  platform::Overlapped ov{&done, nullptr};
  auto buffer = std::make_unique<std::uint8_t[]>(32);
  EXPECT_EQ(h->ioControl(3, nullptr, 0, buffer.get(), 32, ov), IoStatus::Pending);
  h.reset();
  EXPECT_TRUE(done.isSet());
  EXPECT_EQ(DeviceHandle::result(ov, nullptr, false), IoStatus::Cancelled);
  buffer.reset();
  device->releaseAll(1);  // a late completion touches nothing (ASan would tell)
}

// A synchronous request with a time-out: answered in time it is as without
// one; kept by the device it ends at the time-out, cancelled, and the device's
// late completion touches nothing of the caller's.
TEST_F(DeviceIo, ABoundedRequestThatTheDeviceKeepsEndsAtItsTimeOut) {
  auto h = DeviceHandle::open("EchoTest");
  ASSERT_TRUE(h);
  std::uint8_t in[2] = {7, 8}, out[2] = {};
  std::size_t returned = 0;
  EXPECT_EQ(h->ioControl(1, in, sizeof in, out, sizeof out, 1000ms, &returned), IoStatus::Success);
  EXPECT_EQ(returned, 2u);
  EXPECT_EQ(out[1], 8);

  auto buffer = std::make_unique<std::uint8_t[]>(32);
  std::uint32_t error = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h->ioControl(3, nullptr, 0, buffer.get(), 32, 200ms, &returned, &error), IoStatus::TimedOut);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(error, platform::kErrorSemTimeout);
  EXPECT_EQ(returned, 0u);
  buffer.reset();
  device->releaseAll(1);  // a late completion touches nothing (ASan would tell)
}

// A cancel of one thread's requests ends the synchronous request it waits
// in and its overlapped one, and leaves another thread's request pending.
TEST_F(DeviceIo, ACancelOfOneThreadEndsOnlyTheRequestsThatThreadStarted) {
  auto h = DeviceHandle::open("EchoTest");
  ASSERT_TRUE(h);
  platform::Event otherDone(platform::Event::Reset::Manual), ownDone(platform::Event::Reset::Manual);
  platform::Overlapped other{&otherDone, nullptr}, own{&ownDone, nullptr};
  std::uint8_t otherOut[4] = {}, ownOut[4] = {}, waitedOut[4] = {};
  ASSERT_EQ(h->ioControl(3, nullptr, 0, otherOut, sizeof otherOut, other), IoStatus::Pending);
  std::promise<std::thread::id> started;
  std::thread waiter([&] {
    started.set_value(std::this_thread::get_id());
    ASSERT_EQ(h->ioControl(3, nullptr, 0, ownOut, sizeof ownOut, own), IoStatus::Pending);
    EXPECT_EQ(h->ioControl(3, nullptr, 0, waitedOut, sizeof waitedOut), IoStatus::Cancelled);
  });
  const std::thread::id id = started.get_future().get();
  // Both of the thread's requests are kept by the device before the cancel.
  for (;;) {
    {
      std::lock_guard lock(device->mutex);
      if (device->kept.size() == 3) break;
    }
    std::this_thread::yield();
  }
  h->cancel(id);
  waiter.join();
  EXPECT_TRUE(ownDone.isSet());
  EXPECT_EQ(DeviceHandle::result(own, nullptr, false), IoStatus::Cancelled);
  EXPECT_FALSE(otherDone.isSet());
  EXPECT_EQ(DeviceHandle::result(other, nullptr, false), IoStatus::Pending);
  device->releaseAll(0x5A);
  EXPECT_EQ(DeviceHandle::result(other, nullptr, true), IoStatus::Success);
  EXPECT_EQ(otherOut[3], 0x5A);
  EXPECT_EQ(ownOut[0], 0);  // a cancelled request's buffer is not written
}

// A cancel of a thread's requests started before a time leaves the ones it
// started since pending, and those of other threads.
TEST_F(DeviceIo, ACancelOfOneThreadsOlderRequestsLeavesItsNewerOnes) {
  auto h = DeviceHandle::open("EchoTest");
  ASSERT_TRUE(h);
  platform::Event oldDone(platform::Event::Reset::Manual), newDone(platform::Event::Reset::Manual),
      otherDone(platform::Event::Reset::Manual);
  platform::Overlapped older{&oldDone, nullptr}, newer{&newDone, nullptr}, other{&otherDone, nullptr};
  std::uint8_t oldOut[4] = {}, newOut[4] = {}, otherOut[4] = {};
  std::chrono::steady_clock::time_point between;
  std::thread starter([&] {
    ASSERT_EQ(h->ioControl(3, nullptr, 0, oldOut, sizeof oldOut, older), IoStatus::Pending);
    // The clock moves past the first start before the time is taken, and past the time before the second.
    const auto first = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() == first) std::this_thread::yield();
    between = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() == between) std::this_thread::yield();
    ASSERT_EQ(h->ioControl(3, nullptr, 0, newOut, sizeof newOut, newer), IoStatus::Pending);
  });
  const std::thread::id id = starter.get_id();  // its requests stay pending after it has ended
  starter.join();
  ASSERT_EQ(h->ioControl(3, nullptr, 0, otherOut, sizeof otherOut, other), IoStatus::Pending);
  h->cancel(id, between);
  EXPECT_EQ(DeviceHandle::result(older, nullptr, false), IoStatus::Cancelled);
  EXPECT_EQ(DeviceHandle::result(newer, nullptr, false), IoStatus::Pending);
  EXPECT_EQ(DeviceHandle::result(other, nullptr, false), IoStatus::Pending);
  // A time after both ends the newer one too.
  h->cancel(id, std::chrono::steady_clock::now() + 1s);
  EXPECT_EQ(DeviceHandle::result(newer, nullptr, false), IoStatus::Cancelled);
  EXPECT_EQ(DeviceHandle::result(other, nullptr, false), IoStatus::Pending);
  device->releaseAll(0x5A);
  EXPECT_EQ(DeviceHandle::result(other, nullptr, true), IoStatus::Success);
  EXPECT_EQ(otherOut[0], 0x5A);
  EXPECT_EQ(oldOut[0], 0);
  EXPECT_EQ(newOut[0], 0);
}

// A device with two pipes: writes to PIPE00 are kept, reads of PIPE01 wait for them.
class PipeDevice : public platform::DeviceObject {
 public:
  bool hasPipe(const std::string& pipe) const override { return pipe == "PIPE00" || pipe == "PIPE01"; }
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    std::lock_guard lock(mutex);
    if (r->kind() == platform::IoRequest::Kind::Write && r->pipe() == "PIPE00") {
      written.push_back(r->input());
      r->finishWith([&](void*, std::size_t) { return std::pair{IoStatus::Success, r->input().size()}; });
      return false;
    }
    if (r->kind() == platform::IoRequest::Kind::Read && r->pipe() == "PIPE01") {
      reads.push_back(r);
      return true;
    }
    r->complete(IoStatus::InvalidParameter);
    return false;
  }
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> written;
  std::vector<std::shared_ptr<platform::IoRequest>> reads;
};

TEST(DevicePipes, OpenAsSubPathsEachWithoutSharingAndCarryTheirName) {
  auto device = std::make_shared<PipeDevice>();
  ASSERT_TRUE(platform::registerDevice("\\\\?\\usb#test", device));
  IoStatus why{};
  auto whole = DeviceHandle::open("\\\\?\\usb#test");
  auto out = DeviceHandle::open("\\\\?\\usb#test\\PIPE00");
  auto in = DeviceHandle::open("\\\\?\\usb#test\\PIPE01");
  ASSERT_TRUE(whole && out && in);
  EXPECT_FALSE(DeviceHandle::open("\\\\?\\usb#test\\PIPE01", &why));
  EXPECT_EQ(why, IoStatus::Busy);
  EXPECT_FALSE(DeviceHandle::open("\\\\?\\usb#test\\PIPE07", &why));
  EXPECT_EQ(why, IoStatus::NotFound);

  platform::Event done(platform::Event::Reset::Auto);
  platform::Overlapped ov{&done, nullptr};
  const std::uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(out->write(bytes, sizeof bytes, ov), IoStatus::Success);
  std::size_t n = 0;
  EXPECT_EQ(DeviceHandle::result(ov, &n, false), IoStatus::Success);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(device->written.size(), 1u);
  EXPECT_EQ(device->written[0], std::vector<std::uint8_t>(bytes, bytes + 3));
  EXPECT_EQ(whole->write(bytes, 1, ov), IoStatus::InvalidParameter);  // the device itself is no pipe
  platform::unregisterDevice("\\\\?\\usb#test");
}

TEST(DevicePipes, TimedWaitsAndCancelOfOneRequestOrAll) {
  auto device = std::make_shared<PipeDevice>();
  ASSERT_TRUE(platform::registerDevice("UsbCancelTest", device));
  auto in = DeviceHandle::open("UsbCancelTest\\PIPE01");
  ASSERT_TRUE(in);
  platform::Event e1(platform::Event::Reset::Auto), e2(platform::Event::Reset::Auto);
  platform::Overlapped a{&e1, nullptr}, b{&e2, nullptr};
  std::uint8_t buf1[8], buf2[8];
  ASSERT_EQ(in->read(buf1, sizeof buf1, a), IoStatus::Pending);
  ASSERT_EQ(in->read(buf2, sizeof buf2, b), IoStatus::Pending);
  EXPECT_FALSE(DeviceHandle::wait(a, 30ms));
  EXPECT_TRUE(DeviceHandle::cancel(a));
  EXPECT_FALSE(DeviceHandle::cancel(a));  // already ended
  EXPECT_TRUE(DeviceHandle::wait(a, 0ms));
  EXPECT_EQ(DeviceHandle::result(a, nullptr, false), IoStatus::Cancelled);
  EXPECT_EQ(DeviceHandle::result(b, nullptr, false), IoStatus::Pending);
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    in->cancel();
  });
  EXPECT_TRUE(DeviceHandle::wait(b, platform::kInfinite));
  late.join();
  EXPECT_EQ(DeviceHandle::result(b, nullptr, false), IoStatus::Cancelled);
  for (auto& r : device->reads) EXPECT_FALSE(r->complete(IoStatus::Success, std::vector<std::uint8_t>(8, 1)));
  platform::unregisterDevice("UsbCancelTest");
}

TEST(DeviceInterfaces, ListedByClassInRegistrationOrder) {
  const std::string cls = "{00873FDF-61A8-11D1-AA5E-00C04FB1728B}";
  EXPECT_TRUE(platform::registerDeviceInterface(cls, "dev-a"));
  EXPECT_TRUE(platform::registerDeviceInterface("{00873fdf-61a8-11d1-aa5e-00c04fb1728b}", "dev-b"));
  EXPECT_FALSE(platform::registerDeviceInterface(cls, "dev-a"));
  EXPECT_TRUE(platform::registerDeviceInterface("{11111111-0000-0000-0000-000000000000}", "other"));
  EXPECT_EQ(platform::deviceInterfaces(cls), (std::vector<std::string>{"dev-a", "dev-b"}));
  platform::unregisterDeviceInterface(cls, "dev-a");
  EXPECT_EQ(platform::deviceInterfaces(cls), (std::vector<std::string>{"dev-b"}));
  platform::unregisterDeviceInterface(cls, "dev-b");
  platform::unregisterDeviceInterface("{11111111-0000-0000-0000-000000000000}", "other");
  EXPECT_TRUE(platform::deviceInterfaces(cls).empty());
}

// A second process signals the event when started with this variable set.
const bool signalledAsChild = [] {
  if (const char* name = std::getenv("QZ_NAMED_EVENT_SIGNAL")) {
    auto e = platform::NamedEvent::open(name);
    std::_Exit(e && e->set() ? 0 : 3);
  }
  return false;
}();

TEST(NamedEvent, AnotherProcessCanSignalIt) {
  ASSERT_FALSE(signalledAsChild);
  const std::string name = "qz-test-" + std::to_string(::getpid());
  std::string error;
  auto ev = platform::NamedEvent::create(name, &error);
  ASSERT_TRUE(ev) << error;
  EXPECT_FALSE(ev->wait(0ms));
  const std::string cmd = "QZ_NAMED_EVENT_SIGNAL=" + name + " /proc/" + std::to_string(::getpid()) + "/exe";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(ev->wait(5000ms));
  EXPECT_FALSE(ev->wait(0ms));  // auto reset
  EXPECT_TRUE(platform::NamedEvent::remove(name));
  EXPECT_FALSE(platform::NamedEvent::open(name));
  EXPECT_TRUE(ev->set());  // the open handle goes on working
}

TEST(NamedEvent, SignalsDoNotAddUpAndBadNamesAreRefused) {
  const std::string name = "qz-test-b-" + std::to_string(::getpid());
  auto ev = platform::NamedEvent::create(name);
  ASSERT_TRUE(ev);
  auto second = platform::NamedEvent::create(name);  // the same event, not a new one
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->set());
  EXPECT_TRUE(ev->wait(0ms));
  platform::NamedEvent::remove(name);
  EXPECT_TRUE(ev->set());
  EXPECT_TRUE(ev->set());
  EXPECT_TRUE(ev->wait(0ms));
  EXPECT_FALSE(ev->wait(20ms));
  std::string error;
  EXPECT_FALSE(platform::NamedEvent::create("../etc/x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(platform::NamedEvent::create(""));
  EXPECT_FALSE(platform::NamedEvent::open("qz-never-created-" + std::to_string(::getpid())));
}

}  // namespace
