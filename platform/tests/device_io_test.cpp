#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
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
