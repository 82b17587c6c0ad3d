// The two pipe drivers: the kernel driver's pipes (played by the device door)
// and the simulator's named pipes and shared memory (played by the test itself
// or by the CoreSim door).
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "CMtpComm.h"
#include "CUsbDriver.h"
#include "CUsbDriverSim.h"
#include "coresim/qz660_camera.h"
#include "platform/named_pipe.h"
#include "wirelink_fixture.h"

namespace wirelink_test {
namespace {

std::vector<std::uint8_t> containerOf(std::uint32_t length, std::uint8_t fill) {
  std::vector<std::uint8_t> c(length, fill);
  std::memcpy(c.data(), &length, 4);
  return c;
}

// A data container whose bytes all differ from their neighbours'.
std::vector<std::uint8_t> dataContainer(std::uint32_t length, std::uint32_t transactionId, std::uint8_t seed) {
  std::vector<std::uint8_t> c(length);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8));
  core::putHeader(c.data(), length, core::kTypeData, core::CORE_OP_GET_DATA, transactionId);
  return c;
}

core::SimUpStreamControl& controlOf(const platform::SharedMemory& memory) {
  return *reinterpret_cast<core::SimUpStreamControl*>(memory.data());
}

std::uint64_t load(std::uint64_t& word) { return std::atomic_ref(word).load(std::memory_order_acquire); }

// Reads a whole container through the driver in pieces of the given sizes
// (the last one repeated); false when a read fails or reports another count.
bool readInPieces(CUsbDriverSim& driver, std::vector<std::uint8_t>& out, std::uint32_t length,
                  std::vector<std::uint32_t> pieces) {
  out.assign(length, 0);
  std::uint32_t have = 0;
  for (std::size_t k = 0; have < length; ++k) {
    const std::uint32_t ask = std::min(pieces[std::min(k, pieces.size() - 1)], length - have);
    std::uint32_t got = 0;
    if (!driver.Read(out.data() + have, ask, &got, 5000) || got != ask) return false;
    have += got;
  }
  return true;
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

// A device that keeps every request unanswered, as one that hangs, until released.
class HungDevice : public platform::DeviceObject {
 public:
  bool submit(const std::shared_ptr<platform::IoRequest>& request) override {
    std::lock_guard lock(mutex_);
    kept_.push_back(request);
    return true;
  }
  void release() {
    std::vector<std::shared_ptr<platform::IoRequest>> kept;
    {
      std::lock_guard lock(mutex_);
      kept.swap(kept_);
    }
    for (auto& r : kept) r->complete(platform::IoStatus::Failed);
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<platform::IoRequest>> kept_;
};

TEST(UsbDriver, ADeviceThatNeverAnswersThePacketSizeIsNotOpened) {
  const std::string path = "\\\\?\\usb#vid_1a2e&pid_0660#hung";
  auto device = std::make_shared<HungDevice>();
  ASSERT_TRUE(platform::registerDevice(path, device));
  CUsbDriver driver;
  auto opened = std::async(std::launch::async, [&] { return driver.Open(path); });
  const bool returned = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  device->release();  // lets an unbounded query go
  ASSERT_TRUE(returned) << "the open waited for the device";
  EXPECT_FALSE(opened.get());
  EXPECT_FALSE(driver.IsOpen());
  platform::unregisterDevice(path);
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
    listen();
  }
  void TearDown() override {
    platform::SharedMemory::remove(core::kSimDownStreamMemory);
    platform::SharedMemory::remove(core::kSimUpStreamMemory);
  }
  // The simulator waits for a host, as CoreSim does between hosts: the host's open is taken.
  void listen() { stream->connect(overlapped); }
  void accept() { ASSERT_TRUE(connected.wait(10s)); }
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
  platform::Event connected{platform::Event::Reset::Manual};
  platform::Overlapped overlapped{&connected, nullptr};
  std::unique_ptr<platform::NamedPipe> stream;  // goes first: its pending connect uses the two above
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

// A simulator that takes no host (stopped by a signal before any connected):
// its name listens and its queue fills. Every open fails within its waits,
// however many come, and the first once it takes hosts again is taken.
TEST(SimDriver, OpenFailsWithinItsWaitsWhileTheSimulatorTakesNoOne) {
  ASSERT_TRUE(kOwnNamespace);
  auto stream = platform::NamedPipe::create(core::kSimStreamPipe);
  ASSERT_TRUE(stream);
  platform::Event connected(platform::Event::Reset::Manual);
  platform::Overlapped overlapped{&connected, nullptr};
  for (int attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    CUsbDriverSim driver;
    const auto start = std::chrono::steady_clock::now();
    auto open = std::async(std::launch::async, [&] { return driver.Open("SIM"); });
    if (open.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "Open still waits after 5 s";
      stream->connect(overlapped);  // lets it go
      open.wait();
      return;
    }
    EXPECT_FALSE(open.get());
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  }
  // The simulator started again: the next host is taken and its bytes arrive.
  stream.reset();
  stream = platform::NamedPipe::create(core::kSimStreamPipe);
  ASSERT_TRUE(stream);
  stream->connect(overlapped);
  CUsbDriverSim driver;
  ASSERT_TRUE(driver.Open("SIM"));
  ASSERT_TRUE(connected.wait(10s));
  const auto container = containerOf(16, 3);
  std::uint32_t written = 0;
  ASSERT_TRUE(driver.Write(container.data(), 16, &written, 5000));
  std::vector<std::uint8_t> got(16);
  std::size_t n = 0, have = 0;
  while (have < 16 && stream->read(got.data() + have, 16 - have, &n, 5000ms) == platform::IoStatus::Success) have += n;
  EXPECT_EQ(got, container);
}

TEST_F(SimLink, OpenWaitsForABusyStreamPipe) {
  auto other = platform::NamedPipe::open(core::kSimStreamPipe);  // another host holds the instance
  ASSERT_TRUE(other);
  accept();
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    other.reset();
    stream->disconnect();
    listen();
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

// The test plays a simulator that puts the rest of long containers in the
// up-stream section, and one whose section does not name the container.
TEST_F(SimLink, TheRestOfALongContainerComesFromTheSectionThatNamesIt) {
  CUsbDriverSim driver;
  ASSERT_TRUE(driver.Open("SIM"));
  accept();
  auto section = platform::SharedMemory::create(core::kSimUpStreamMemory, core::kSimUpStreamData + 8000);
  ASSERT_TRUE(section);
  std::uint64_t sequence = 0;
  auto put = [&](const std::vector<std::uint8_t>& c) {
    std::memcpy(section->data() + core::kSimUpStreamData, c.data() + 1024, c.size() - 1024);
    std::memcpy(controlOf(*section).header, c.data(), core::kHeaderBytes);
    std::atomic_ref(controlOf(*section).ready).store(++sequence, std::memory_order_release);
  };
  struct Case {
    std::uint32_t length;
    std::vector<std::uint32_t> pieces;
  } cases[] = {{1025, {1024, 1}}, {2048, {1024, 1024}}, {5000, {1024, 1, 7, 1000}}, {9000, {1024, 3976}},
               {7000, {100, 5000}}};
  std::uint32_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const auto container = dataContainer(c.length, id++, static_cast<std::uint8_t>(c.length));
    if (container.size() > section->size() - core::kSimUpStreamData) {
      // Grown for it: the driver maps it again.
      section = platform::SharedMemory::create(core::kSimUpStreamMemory, core::kSimUpStreamData + c.length);
      ASSERT_TRUE(section);
    }
    put(container);
    ASSERT_EQ(stream->write(container.data(), 1024), platform::IoStatus::Success);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(readInPieces(driver, got, c.length, c.pieces));
    EXPECT_TRUE(got == container);
    EXPECT_EQ(load(controlOf(*section).taken), sequence);
  }

  // A read that times out inside the first part keeps its place: the rest follows.
  const auto late = dataContainer(6000, id++, 3);
  put(late);
  ASSERT_EQ(stream->write(late.data(), 500), platform::IoStatus::Success);
  std::vector<std::uint8_t> buffer(6000);
  std::uint32_t got = 0;
  EXPECT_FALSE(driver.Read(buffer.data(), 1024, &got, 100));
  EXPECT_NE(load(controlOf(*section).taken), sequence);  // not taken yet
  ASSERT_EQ(stream->write(late.data() + 500, 524), platform::IoStatus::Success);
  ASSERT_TRUE(driver.Read(buffer.data(), 5500, &got, 5000));
  EXPECT_EQ(got, 5500u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 5500, late.begin() + 500));
  EXPECT_EQ(load(controlOf(*section).taken), sequence);

  // A section that does not name the container: the whole of it comes through the pipe.
  auto stale = dataContainer(4000, id++, 9);
  put(stale);
  enum Mismatch { OtherHeader, AlreadyTaken, BeingWritten, NoSection };
  for (Mismatch m : {OtherHeader, AlreadyTaken, BeingWritten, NoSection}) {
    SCOPED_TRACE(m);
    const auto container = dataContainer(4000, m == OtherHeader ? id++ : core::readU32(stale.data() + 8), 77);
    std::atomic_ref(controlOf(*section).ready).store(m == BeingWritten ? 0 : sequence, std::memory_order_release);
    std::atomic_ref(controlOf(*section).taken).store(m == AlreadyTaken ? sequence : sequence - 1, std::memory_order_release);
    if (m == NoSection) {
      section.reset();
      platform::SharedMemory::remove(core::kSimUpStreamMemory);
      driver.Close();  // a new link maps afresh
      stream->disconnect();
      listen();
      ASSERT_TRUE(driver.Open("SIM"));
      accept();
    }
    ASSERT_EQ(stream->write(container.data(), container.size()), platform::IoStatus::Success);
    std::vector<std::uint8_t> whole;
    ASSERT_TRUE(readInPieces(driver, whole, 4000, {1024, 2976}));
    EXPECT_TRUE(whole == container);
  }
}

// A simulator slow between an answer's header and its words (a starved
// CoreSim writes them apart), as the host reads with its short steps: the
// answer reaches the transport whole, and the frame request or setting it
// answers succeeds, instead of failing as an answer too long for one transfer.
TEST_F(SimLink, AnAnswerCutBetweenItsHeaderAndItsWordsReachesTheTransportWhole) {
  CUsbDriverSim driver;
  ASSERT_TRUE(driver.Open("SIM"));
  accept();
  CMtpComm mtp(driver);
  struct Case {
    const char* what;
    bool frame;  // a live frame request with its data phase, or a setting
  } cases[] = {{"frame request", true}, {"setting", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> run{true};
    std::vector<std::uint8_t> frame(4096);
    std::uint32_t received = 0;
    auto transaction = std::async(std::launch::async, [&] {
      if (c.frame) return mtp.GetDataAwaited(core::CORE_CMD_ID_LIVE_GET_IMAGE, frame.data(), 4096, &received, 5000, run);
      const std::uint32_t params[4] = {1, 2, 3, 4};
      return mtp.SetData(core::CORE_CMD_ID_PROP_SET, params, nullptr, 0, nullptr, 5000);
    });
    const auto command = readFromHost(core::kCommandBytes);
    ASSERT_EQ(command.size(), core::kCommandBytes);
    const std::uint32_t id = core::readU32(command.data() + 8);
    if (c.frame) {
      const auto data = dataContainer(300, id, 5);
      ASSERT_EQ(stream->write(data.data(), data.size()), platform::IoStatus::Success);
    }
    std::uint8_t answer[32] = {};
    core::putHeader(answer, sizeof answer, core::kTypeResponse, core::kResponseOk, id);
    ASSERT_EQ(stream->write(answer, core::kHeaderBytes), platform::IoStatus::Success);
    std::this_thread::sleep_for(300ms);  // several of the host's read steps
    ASSERT_EQ(stream->write(answer + core::kHeaderBytes, sizeof answer - core::kHeaderBytes), platform::IoStatus::Success);
    ASSERT_EQ(transaction.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(transaction.get());
    if (c.frame) {
      EXPECT_EQ(received, 300u - core::kHeaderBytes);
    }
  }
}

// The CoreSim door writes the next long container's rest only once the host
// took the last one: a host that holds its take keeps its bytes.
TEST(SimDriver, TheSimulatorNeverWritesOverARestTheHostHasNotTaken) {
  ASSERT_TRUE(kOwnNamespace);
  SimCamera camera(Door::CoreSim);
  ASSERT_TRUE(camera.ready());
  CUsbDriverSim driver;
  ASSERT_TRUE(driver.Open("SIM"));
  auto ask = [&](std::uint32_t transactionId, const std::vector<std::uint8_t>& data) {
    camera.device->setCommandData(core::CORE_CMD_ID_LOG_GET, data);
    std::uint8_t command[core::kCommandBytes] = {};
    core::putHeader(command, core::kCommandBytes, core::kTypeCommand, core::CORE_OP_GET_DATA, transactionId);
    const std::uint32_t id = core::CORE_CMD_ID_LOG_GET;
    std::memcpy(command + core::kHeaderBytes, &id, 4);
    std::uint32_t written = 0;
    return driver.Write(command, sizeof command, &written, 5000) && written == sizeof command;
  };
  auto payloadOf = [](std::uint32_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 11 + seed + (i >> 9));
    return p;
  };
  const auto first = payloadOf(50000, 1), second = payloadOf(60000, 2);
  ASSERT_TRUE(ask(1, first));
  std::vector<std::uint8_t> head(1024);
  std::uint32_t got = 0;
  ASSERT_TRUE(driver.Read(head.data(), 1024, &got, 5000));
  ASSERT_EQ(got, 1024u);
  auto section = platform::SharedMemory::open(core::kSimUpStreamMemory);
  ASSERT_TRUE(section);
  auto& control = controlOf(*section);
  EXPECT_EQ(load(control.ready), 1u);

  // The second container waits behind the first one's rest, which the host holds.
  ASSERT_TRUE(ask(2, second));
  ASSERT_TRUE(eventually([&] { return camera.device->countCalls(core::CORE_CMD_ID_LOG_GET) == 2; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(load(control.ready), 1u);
  EXPECT_EQ(core::readU32(control.header + 8), 1u);

  std::vector<std::uint8_t> rest(50012 - 1024);
  ASSERT_TRUE(readInPieces(driver, rest, static_cast<std::uint32_t>(rest.size()), {1, 7, 1000, 30000}));
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 1012, head.begin() + 12));
  EXPECT_TRUE(std::equal(first.begin() + 1012, first.end(), rest.begin()));
  EXPECT_EQ(load(control.taken), 1u);
  std::uint8_t response[1024];
  ASSERT_TRUE(driver.Read(response, sizeof response, &got, 5000));
  EXPECT_EQ(core::readU16(response + 4), core::kTypeResponse);

  // Taken: the second one's rest comes through the section, which grew for it.
  std::vector<std::uint8_t> whole;
  ASSERT_TRUE(readInPieces(driver, whole, 60012, {1024, 59000}));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), whole.begin() + 12));
  auto grown = platform::SharedMemory::open(core::kSimUpStreamMemory);
  ASSERT_TRUE(grown);
  EXPECT_EQ(load(controlOf(*grown).ready), 2u);
  EXPECT_EQ(load(controlOf(*grown).taken), 2u);
  EXPECT_GE(grown->size(), core::kSimUpStreamData + 60012 - 1024);
}

// A live frame is made as it is sent, in whatever pieces its reader takes:
// any cut gives the same bytes, for every sample layout.
TEST(SimulatedQz660, ALiveFrameReadInAnyPiecesIsTheSameFrame) {
  for (const std::uint32_t type : {0u, 1u, 2u}) {
    SCOPED_TRACE(type);
    coresim::UsbCoreDevice device(7);
    auto controls = coresim::playQz660(device, 7);
    device.setProperty(7, {0});                // 1920 x 1080
    device.setProperty(8, {type});             // 8 bits, 16 bits, 12-bit packed raw
    device.setProperty(9, {0, 100, 1920, 9});  // nine rows
    std::uint8_t command[core::kCommandBytes] = {};
    core::putHeader(command, core::kCommandBytes, core::kTypeCommand, core::CORE_OP_GET_DATA, 1);
    const std::uint32_t id = core::CORE_CMD_ID_LIVE_GET_IMAGE;
    std::memcpy(command + core::kHeaderBytes, &id, 4);
    ASSERT_TRUE(device.hostWrite(command, sizeof command));
    const auto frame = device.takeContainer(5s);
    ASSERT_TRUE(frame);
    const auto whole = frame->bytes();
    const std::uint32_t pitch = core::readU32(whole.data() + 12 + core::kFramePitch);
    ASSERT_EQ(whole.size(), 12u + 1024u + 9u * pitch);
    EXPECT_EQ(core::readU32(whole.data() + 12 + core::kFrameHeight), 9u);
    std::set<std::uint8_t> values(whole.begin() + 12 + 1024, whole.end());
    EXPECT_GT(values.size(), 16u);  // a picture, not a fill
    if (type == 0) {
      // Diagonal bands: each row is the one above moved by a pixel.
      const std::uint8_t* rows = whole.data() + 12 + 1024;
      for (std::uint32_t y = 0; y + 1 < 9; ++y)
        EXPECT_TRUE(std::equal(rows + (y + 1) * pitch, rows + (y + 2) * pitch - 3, rows + y * pitch + 3)) << y;
    }
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1000), std::size_t(4097)}) {
      std::vector<std::uint8_t> cut(frame->payloadSize(), 0xEE);
      for (std::size_t at = 0; at < cut.size(); at += piece)
        frame->copyPayload(cut.data() + at, at, std::min(piece, cut.size() - at));
      EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin() + 12)) << piece;
    }
  }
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
