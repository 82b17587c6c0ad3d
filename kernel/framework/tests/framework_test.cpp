#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kernel/support.h"
#include "kmdf/bus.h"
#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "scripted_bus.h"

using namespace std::chrono_literals;
using platform::DeviceHandle;
using platform::IoStatus;

namespace {

constexpr std::uint32_t kIoctlInfo = 0x222000;
constexpr std::uint32_t kIoctlEcho = 0x222004;
constexpr std::uint32_t kIoctlPark = 0x222008;
constexpr std::uint32_t kIoctlSend = 0x22200C;
constexpr std::uint32_t kIoctlWork = 0x222010;
constexpr std::uint32_t kIoctlHold = 0x222014;
const std::string kCamera1 = "\\\\.\\TAVREN_u3vcore-01";
const std::string kCamera2 = "\\\\.\\TAVREN_u3vcore-02";

struct Info {
  std::uint32_t number, opens, cleanups, closes, works;
  std::string log, product;
};

// A request that waits for camera data, sent overlapped.
struct Parked {
  IoStatus send(DeviceHandle& h) { return h.ioControl(kIoctlPark, record, sizeof record, record, sizeof record, ov); }
  platform::Event done{platform::Event::Reset::Manual};
  platform::Overlapped ov{&done, nullptr};
  std::uint8_t record[16] = {};
};

std::size_t poolBlocks() {
  std::size_t n = 0;
  for (const auto& e : kernel::poolLedger()) n += e.blocks;
  return n;
}

// The test driver installed in a system folder of the tests' own, and one
// scripted camera on the bus.
struct Framework : ::testing::Test {
  void SetUp() override {
    platform::unloadInstalledDrivers();
    setenv("QZ_SYSTEM_DIR", (platform::programFolder() / "kmdf_testsystem").c_str(), 1);
    blocksBefore = poolBlocks();
    camera = std::make_shared<kmdftest::ScriptedUsbDevice>();
    busId = kmdf::bus::attach(camera);
  }
  void TearDown() override {
    platform::unloadInstalledDrivers();
    if (busId) kmdf::bus::detach(busId);
    EXPECT_TRUE(platform::installedDrivers().empty());
    EXPECT_EQ(poolBlocks(), blocksBefore) << "the driver left pool blocks behind";
    unsetenv("QZ_SYSTEM_DIR");
  }

  static std::unique_ptr<DeviceHandle> open(const std::string& name, std::uint32_t access, std::uint32_t share,
                                            std::uint32_t* error = nullptr) {
    std::uint32_t e = 0;
    auto h = DeviceHandle::open(name, access, share, &e);
    if (error) *error = e;
    return h;
  }
  static std::unique_ptr<DeviceHandle> reader(const std::string& name = kCamera1) {
    return open(name, platform::kGenericRead, platform::kFileShareRead);
  }
  static Info info(DeviceHandle& h) {
    std::uint8_t record[88] = {};
    std::size_t n = 0;
    EXPECT_EQ(h.ioControl(kIoctlInfo, record, sizeof record, record, sizeof record, &n), IoStatus::Success);
    Info i{};
    std::memcpy(&i.number, record + 4, 4);
    std::memcpy(&i.opens, record + 8, 4);
    std::memcpy(&i.cleanups, record + 12, 4);
    std::memcpy(&i.closes, record + 16, 4);
    std::memcpy(&i.works, record + 20, 4);
    i.log = reinterpret_cast<const char*>(record + 24);
    i.product = std::string(reinterpret_cast<const char*>(record + 56), strnlen(reinterpret_cast<const char*>(record + 56), 32));
    return i;
  }

  std::size_t blocksBefore = 0;
  std::shared_ptr<kmdftest::ScriptedUsbDevice> camera;
  std::uint64_t busId = 0;
};

TEST_F(Framework, DeviceAddCreatesTheNumberedDeviceAndAdmitsByAccessAndSharing) {
  auto first = reader();  // the first open of the unknown name loads the driver
  ASSERT_TRUE(first);
  EXPECT_EQ(platform::installedDrivers(), std::vector<std::string>{"u3vtestdrv"});
  auto second = reader();
  ASSERT_TRUE(second);
  std::uint32_t error = 0;
  auto writer = open(kCamera1, platform::kGenericRead | platform::kGenericWrite, platform::kFileShareRead, &error);
  ASSERT_TRUE(writer) << error;
  const struct {
    std::uint32_t access, share, error;
  } refused[] = {
      {platform::kGenericRead | platform::kGenericWrite, platform::kFileShareRead, 5},  // a second writer
      {platform::kGenericRead | platform::kGenericWrite, 0, 5},                         // unshared while open
      {platform::kGenericRead, 0, 87},                                                  // read-only but unshared
      {0, platform::kFileShareRead, 87},                                                 // neither read nor write
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(open(kCamera1, c.access, c.share, &error));
    EXPECT_EQ(error, c.error);
  }
  const Info i = info(*first);
  EXPECT_EQ(i.number, 1u);
  EXPECT_EQ(i.opens, 3u);
  EXPECT_EQ(i.product, "Scripted camera");  // read through the string descriptor
  EXPECT_FALSE(open(kCamera2, platform::kGenericRead, platform::kFileShareRead, &error));
  EXPECT_EQ(error, 2u);
}

TEST_F(Framework, SynchronousAndOverlappedRequests) {
  auto h = reader();
  ASSERT_TRUE(h);
  const std::uint8_t in[6] = {1, 2, 3, 4, 5, 6};
  std::uint8_t out[4] = {};
  std::size_t n = 0;
  std::uint32_t error = 99;
  // Buffered: the answer is cut to the output buffer.
  EXPECT_EQ(h->ioControl(kIoctlEcho, in, sizeof in, out, sizeof out, &n, &error), IoStatus::Success);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(out[3], 4);

  platform::Event done(platform::Event::Reset::Manual);
  platform::Overlapped ov{&done, nullptr};
  std::uint8_t echo[6] = {};
  EXPECT_EQ(h->ioControl(kIoctlEcho, in, sizeof in, echo, sizeof echo, ov), IoStatus::Success);  // at once
  EXPECT_EQ(echo[5], 6);
  EXPECT_EQ(h->ioControl(0x222FFC, in, sizeof in, echo, sizeof echo, &n, &error), IoStatus::Failed);
  EXPECT_EQ(error, 1u);  // invalid device request

  std::uint8_t work[8] = {};
  ASSERT_NE(h->ioControl(kIoctlWork, work, sizeof work, work, sizeof work, ov), IoStatus::Failed);
  ASSERT_TRUE(DeviceHandle::wait(ov, 5000ms));  // completed by the work item on its own thread
  EXPECT_EQ(DeviceHandle::result(ov, &n, false), IoStatus::Success);
  std::uint32_t works = 0;
  std::memcpy(&works, work + 4, 4);
  EXPECT_EQ(works, 1u);
}

TEST_F(Framework, ParkedRequestCompletesAtTheNextPush) {
  auto h = reader();
  ASSERT_TRUE(h);
  Parked p;
  ASSERT_EQ(p.send(*h), IoStatus::Pending);
  auto& [done, ov, record] = p;
  EXPECT_FALSE(done.wait(30ms));
  camera->push({0xA1, 0xA2, 0xA3});
  ASSERT_TRUE(done.wait(5000ms));
  std::size_t n = 0;
  EXPECT_EQ(DeviceHandle::result(ov, &n, false), IoStatus::Success);
  EXPECT_EQ(n, sizeof record);
  std::uint32_t length = 0;
  std::memcpy(&length, record, 4);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(record[4], 0xA1);
  EXPECT_EQ(record[6], 0xA3);
}

TEST_F(Framework, CancelledParkedRequestEndsWith995AndLeavesTheQueue) {
  auto h = reader();
  ASSERT_TRUE(h);
  platform::Event e1(platform::Event::Reset::Manual), e2(platform::Event::Reset::Manual);
  platform::Overlapped a{&e1, nullptr}, b{&e2, nullptr};
  std::uint8_t r1[16] = {}, r2[16] = {};
  ASSERT_EQ(h->ioControl(kIoctlPark, r1, sizeof r1, r1, sizeof r1, a), IoStatus::Pending);
  ASSERT_EQ(h->ioControl(kIoctlPark, r2, sizeof r2, r2, sizeof r2, b), IoStatus::Pending);
  EXPECT_TRUE(DeviceHandle::cancel(a));
  EXPECT_EQ(DeviceHandle::result(a, nullptr, false), IoStatus::Cancelled);
  EXPECT_EQ(DeviceHandle::systemError(a), 995u);
  camera->push({7});  // goes to the one still parked
  ASSERT_TRUE(e2.wait(5000ms));
  EXPECT_EQ(DeviceHandle::result(b, nullptr, false), IoStatus::Success);
  EXPECT_EQ(r2[4], 7);
  EXPECT_EQ(r1[4], 0);
}

// A request the driver holds marked cancelable: a cancel runs the driver's
// routine, and the request ends with what the driver completes it with; a
// close cancels it the same way.
TEST_F(Framework, ACancelReachesTheDriverOfAHeldCancelableRequest) {
  auto h = reader();
  ASSERT_TRUE(h);
  platform::Event done(platform::Event::Reset::Manual);
  platform::Overlapped ov{&done, nullptr};
  std::uint8_t record[8] = {};
  ASSERT_EQ(h->ioControl(kIoctlHold, record, sizeof record, record, sizeof record, ov), IoStatus::Pending);
  EXPECT_FALSE(done.wait(30ms));
  EXPECT_TRUE(DeviceHandle::cancel(ov));
  std::size_t n = 0;
  EXPECT_EQ(DeviceHandle::result(ov, &n, false), IoStatus::Success);
  EXPECT_EQ(n, sizeof record);
  EXPECT_EQ(record[0], 1);  // the driver's routine ran
  std::uint8_t again[8] = {};
  ASSERT_EQ(h->ioControl(kIoctlHold, again, sizeof again, again, sizeof again, ov), IoStatus::Pending);
  h.reset();
  EXPECT_TRUE(done.isSet());
  EXPECT_EQ(again[0], 1);
}

TEST_F(Framework, CloseRunsCleanupThenClose) {
  auto a = reader();
  auto b = reader();
  ASSERT_TRUE(a && b);
  Parked p;
  ASSERT_EQ(p.send(*b), IoStatus::Pending);
  auto& [done, ov, record] = p;
  b.reset();  // its parked request is cancelled on the way
  EXPECT_TRUE(done.isSet());
  EXPECT_EQ(DeviceHandle::systemError(ov), 995u);
  const Info i = info(*a);
  EXPECT_EQ(i.log, "OOUC");
  EXPECT_EQ(i.cleanups, 1u);
  EXPECT_EQ(i.closes, 1u);
  EXPECT_EQ(i.opens, 1u);
}

TEST_F(Framework, RequestsGoOutOnTheBulkPipe) {
  auto h = open(kCamera1, platform::kGenericRead | platform::kGenericWrite, platform::kFileShareRead);
  ASSERT_TRUE(h);
  std::uint8_t record[8] = {0xFF, 0xFF, 0xFF, 0xFF, 'U', '3', 'V', '!'};
  ASSERT_EQ(h->ioControl(kIoctlSend, record, sizeof record, record, sizeof record), IoStatus::Success);
  std::int32_t status = -1;
  std::memcpy(&status, record, 4);
  EXPECT_EQ(status, 0);
  const auto written = camera->written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(std::string(written[0].begin(), written[0].end()), "U3V!");
}

TEST_F(Framework, SurpriseRemovalCancelsParkedRequestsAndTheNextCameraGetsTheNextNumber) {
  auto h = reader();
  ASSERT_TRUE(h);
  Parked p;
  ASSERT_EQ(p.send(*h), IoStatus::Pending);
  auto& [done, ov, record] = p;
  camera->unplug();
  kmdf::bus::detach(busId);
  busId = 0;
  EXPECT_TRUE(done.wait(5000ms));
  EXPECT_EQ(DeviceHandle::systemError(ov), 995u);
  EXPECT_EQ(info(*h).number, 1u);  // the open handle still reaches the removed device
  std::uint32_t error = 0;
  EXPECT_FALSE(open(kCamera1, platform::kGenericRead, platform::kFileShareRead, &error));
  EXPECT_EQ(error, 2u);  // its name went at once
  h.reset();

  auto again = std::make_shared<kmdftest::ScriptedUsbDevice>(u"Second camera");
  busId = kmdf::bus::attach(again);
  auto h2 = reader(kCamera2);
  ASSERT_TRUE(h2);
  EXPECT_EQ(info(*h2).product, "Second camera");
  h2.reset();
  kmdf::bus::detach(busId);
  busId = 0;
}

TEST_F(Framework, UnloadLeavesNothingBehind) {
  {
    auto h = reader();
    ASSERT_TRUE(h);
    Parked p;
    ASSERT_EQ(p.send(*h), IoStatus::Pending);
    auto& [done, ov, record] = p;
    EXPECT_GT(poolBlocks(), blocksBefore);
    platform::unloadInstalledDrivers();  // with a handle open and a request parked
    EXPECT_TRUE(done.isSet());
    EXPECT_EQ(DeviceHandle::systemError(ov), 995u);
    std::uint32_t error = 0;
    std::size_t n = 0;
    EXPECT_EQ(h->ioControl(kIoctlEcho, record, 4, record, 4, &n, &error), IoStatus::Failed);
  }
  EXPECT_TRUE(platform::installedDrivers().empty());
  EXPECT_EQ(poolBlocks(), blocksBefore);
  EXPECT_EQ(camera->waitingReads(), 0u);  // the read was taken back
}

TEST_F(Framework, ManyThreadsParkAndPushTogether) {
  auto h = reader();
  ASSERT_TRUE(h);
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> delivered{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        Parked p;
        if (p.send(*h) == IoStatus::Pending && !p.done.wait(50ms)) DeviceHandle::cancel(p.ov);
        if (DeviceHandle::result(p.ov, nullptr, false) == IoStatus::Success) ++delivered;
      }
    });
  }
  for (int i = 0; i < kThreads * kEach / 2; ++i) {
    camera->push({static_cast<std::uint8_t>(i)});
    std::this_thread::sleep_for(1ms);
  }
  for (auto& t : threads) t.join();
  EXPECT_GT(delivered.load(), 0);
  EXPECT_LE(delivered.load(), kThreads * kEach / 2);
}

}  // namespace
