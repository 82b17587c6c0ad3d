// The two pipe drivers: the kernel driver's pipes (played by the device door)
// and the simulator's named pipes and shared memory (played by the test itself
// or by the CoreSim door).
#include <cstring>

#include "CUsbDriver.h"
#include "CUsbDriverSim.h"
#include "platform/named_pipe.h"
#include "wirelink_fixture.h"

namespace wirelink_test {
namespace {

std::vector<std::uint8_t> containerOf(std::uint32_t length, std::uint8_t fill) {
  std::vector<std::uint8_t> c(length, fill);
  std::memcpy(c.data(), &length, 4);
  return c;
}

TEST(UsbDriver, EnumListsTheCamerasOfTheDriverClassOnly) {
  std::vector<std::string> list;
  EXPECT_FALSE(CUsbDriver().Enum(list));
  EXPECT_TRUE(list.empty());
  SimCamera camera(Door::Device);
  ASSERT_TRUE(camera.ready());
  EXPECT_TRUE(CUsbDriver().Enum(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], coresim::devicePath(*camera.installed));
}

TEST(UsbDriver, OpensThePipesAndAsksThePacketSizeWhichMustAnswer) {
  SimCamera camera(Door::Device);
  const std::string path = coresim::devicePath(*camera.installed);
  CUsbDriver driver;
  EXPECT_FALSE(driver.Open(path + "x"));
  camera.device->injectFault(coresim::Fault::PacketSizeQuery);
  EXPECT_FALSE(driver.Open(path));
  EXPECT_FALSE(driver.IsOpen());
  ASSERT_TRUE(driver.Open(path));  // nothing was left open by the refusal
  EXPECT_EQ(driver.PacketSize(), 1024u);
  EXPECT_FALSE(CUsbDriver().Open(path));  // opened without sharing
}

TEST(UsbDriver, ReadsTimeOutOrEndOnCancelAndThePipeStaysUsable) {
  SimCamera camera(Door::Device);
  CUsbDriver driver;
  ASSERT_TRUE(driver.Open(coresim::devicePath(*camera.installed)));
  std::uint8_t buffer[1024];
  std::uint32_t got = 99;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(driver.Read(buffer, sizeof buffer, &got, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_EQ(got, 0u);
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    driver.Cancel();
  });
  EXPECT_FALSE(driver.ReadEvent(buffer, sizeof buffer, &got, 60000));
  canceller.join();
  // OpenSession through the pipes: the timed-out read took nothing away.
  const std::uint32_t open[4] = {16, core::kTypeCommand | (core::kOpenSession << 16), 0, 1};
  std::uint32_t written = 0;
  ASSERT_TRUE(driver.Write(open, sizeof open, &written, 1000));
  EXPECT_EQ(written, 16u);
  ASSERT_TRUE(driver.Read(buffer, sizeof buffer, &got, 5000));
  EXPECT_EQ(got, 12u);
  camera.device->raiseEvent(0x1234, 9);
  ASSERT_TRUE(driver.ReadEvent(buffer, sizeof buffer, &got, 5000));
  EXPECT_EQ(got, 24u);
}

// The test plays the simulator's stream pipe end.
struct SimLink : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(kOwnNamespace);
    stream = platform::NamedPipe::create(core::kSimStreamPipe);
    ASSERT_TRUE(stream);
  }
  void TearDown() override { platform::SharedMemory::remove(core::kSimDownStreamMemory); }
  void accept() {
    platform::Event connected(platform::Event::Reset::Manual);
    platform::Overlapped ov{&connected, nullptr};
    stream->connect(ov);
    ASSERT_TRUE(connected.wait(10s));
  }
  std::vector<std::uint8_t> readFromHost(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::size_t have = 0;
    while (have < n) {
      std::size_t got = 0;
      if (stream->read(bytes.data() + have, n - have, &got, 5000ms) != platform::IoStatus::Success) break;
      have += got;
    }
    bytes.resize(have);
    return bytes;
  }
  std::unique_ptr<platform::NamedPipe> stream;
};

TEST(SimDriver, WithoutASimulatorOpenFailsAtOnce) {
  ASSERT_TRUE(kOwnNamespace);
  CUsbDriverSim driver;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(driver.Open("SIM"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  std::vector<std::string> list;
  EXPECT_TRUE(driver.Enum(list));
  EXPECT_EQ(list, std::vector<std::string>{"SIM"});
}

TEST_F(SimLink, OpenWaitsForABusyStreamPipe) {
  auto other = platform::NamedPipe::open(core::kSimStreamPipe);  // another host holds the instance
  ASSERT_TRUE(other);
  accept();
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    other.reset();
    stream->disconnect();
  });
  CUsbDriverSim driver;
  EXPECT_TRUE(driver.Open("SIM"));
  release.join();
  EXPECT_TRUE(driver.IsOpen());
}

TEST_F(SimLink, LongHostContainersGoWholeThroughTheSharedMemoryAndTheirStartThroughThePipe) {
  CUsbDriverSim driver;
  ASSERT_TRUE(driver.Open("SIM"));
  accept();
  // A smaller section left from before must not be written past: it is grown.
  ASSERT_TRUE(platform::SharedMemory::create(core::kSimDownStreamMemory, 100));
  const auto container = containerOf(3000, 0x5A);
  std::uint32_t written = 0;
  ASSERT_TRUE(driver.Write(container.data(), 3000, &written, 5000));
  EXPECT_EQ(written, 3000u);
  EXPECT_EQ(readFromHost(1024), std::vector<std::uint8_t>(container.begin(), container.begin() + 1024));
  std::size_t more = 0;
  std::uint8_t byte;
  EXPECT_EQ(stream->read(&byte, 1, &more, 100ms), platform::IoStatus::Pending);  // nothing past 1024
  auto memory = platform::SharedMemory::open(core::kSimDownStreamMemory);
  ASSERT_TRUE(memory);
  ASSERT_GE(memory->size(), 3000u);
  EXPECT_TRUE(std::equal(container.begin(), container.end(), memory->data()));

  // In parts: the pipe gets the container once it is complete.
  const auto parts = containerOf(2000, 0x33);
  ASSERT_TRUE(driver.Write(parts.data(), 500, &written, 5000));
  ASSERT_TRUE(driver.Write(parts.data() + 500, 1500, &written, 5000));
  EXPECT_EQ(readFromHost(1024), std::vector<std::uint8_t>(parts.begin(), parts.begin() + 1024));
  // Parts past the announced length are refused, and the next container starts afresh.
  const auto twenty = containerOf(20, 7);
  ASSERT_TRUE(driver.Write(twenty.data(), 16, &written, 5000));
  EXPECT_FALSE(driver.Write(twenty.data(), 10, &written, 5000));
  ASSERT_TRUE(driver.Write(twenty.data(), 20, &written, 5000));
  EXPECT_EQ(readFromHost(20), twenty);
}

TEST_F(SimLink, ReadsTakeWholeContainersFromThePipeAndHonourTimeOutAndCancel) {
  CUsbDriverSim driver;
  ASSERT_TRUE(driver.Open("SIM"));
  accept();
  std::vector<std::uint8_t> buffer(8000);
  std::uint32_t got = 0;
  EXPECT_FALSE(driver.Read(buffer.data(), 1024, &got, 50));
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    driver.Cancel();
  });
  EXPECT_FALSE(driver.Read(buffer.data(), 1024, &got, 60000));
  canceller.join();

  // 5000 bytes: the first read gets a packet's worth, the second the rest, all from the pipe.
  auto frame = containerOf(5000, 0);
  for (std::size_t i = 12; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(stream->write(frame.data(), frame.size()), platform::IoStatus::Success);
  ASSERT_TRUE(driver.Read(buffer.data(), 1024, &got, 5000));
  EXPECT_EQ(got, 1024u);
  ASSERT_TRUE(driver.Read(buffer.data() + 1024, 5000 - 1024, &got, 5000));
  EXPECT_EQ(got, 5000u - 1024);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
}

TEST_F(SimLink, EventsSentBackToBackAreHandedOutOneContainerEach) {
  CUsbDriverSim driver;
  ASSERT_TRUE(driver.Open("SIM"));
  accept();
  ASSERT_TRUE(platform::NamedPipe::waitForInstance(core::kSimEventPipe, 5000ms));
  auto events = platform::NamedPipe::open(core::kSimEventPipe);
  ASSERT_TRUE(events);
  std::vector<std::uint8_t> two = containerOf(24, 1);
  const auto second = containerOf(28, 2);
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_EQ(events->write(two.data(), two.size()), platform::IoStatus::Success);
  std::uint8_t buffer[1024];
  std::uint32_t got = 0;
  ASSERT_TRUE(driver.ReadEvent(buffer, sizeof buffer, &got, 5000));
  EXPECT_EQ(got, 24u);
  ASSERT_TRUE(driver.ReadEvent(buffer, sizeof buffer, &got, 5000));
  EXPECT_EQ(got, 28u);
  EXPECT_EQ(buffer[27], 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(driver.ReadEvent(buffer, sizeof buffer, &got, 50));  // waits, does not spin
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
}

}  // namespace
}  // namespace wirelink_test
