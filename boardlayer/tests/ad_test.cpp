#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "boardlayer/MalAd.h"
#include "platform/message_queue.h"
#include "sim_maldevice.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

template <class T>
T field(const std::vector<uint8_t>& in, size_t offset) {
  T value{};
  std::memcpy(&value, in.data() + offset, sizeof(T));
  return value;
}

// Reaches the line-scan worker's packet step directly.
class TestAd : public CMalAd {
 public:
  using CMalAd::m_pInput;
  using CMalAd::m_pOutputBase;
  using CMalAd::ProcessPacket;
};

struct AdBoard : ::testing::Test {
  void SetUp() override {
    device = SimMalDevice::install(0);
    ASSERT_TRUE(device);
    long board = 0;
    ASSERT_EQ(ad.Initialize(1, &board), MAL_OK);
    EXPECT_EQ(device->pendingNotifications(), 50u);
  }
  void TearDown() override {
    EXPECT_EQ(ad.Exit(), MAL_OK);
    EXPECT_EQ(device->liveAllocations(), 0u);
  }
  void OneChannelTwelveBits(long x, long y) {
    ASSERT_EQ(ad.SetNumberOfChannels(MAL_CHANNEL_1), MAL_OK);
    ASSERT_EQ(ad.SetBitsPerSample(12), MAL_OK);
    ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_X, x, 0), MAL_OK);
    ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_Y, y, 0), MAL_OK);
  }
  std::shared_ptr<SimMalDevice> device;
  TestAd ad;
  CallRecorder calls;
};

TEST(AdNoDevice, InitializeFailsWithoutTheDevice) {
  CMalAd ad;
  long board = 7;
  EXPECT_EQ(ad.Initialize(1, &board), MAL_ERR_FAILED);
  EXPECT_EQ(ad.FreeMemory(nullptr), MAL_ERR_NOT_READY);
  void* data = nullptr;
  EXPECT_EQ(ad.ReadData(nullptr, &data, 0), MAL_ERR_NOT_READY);
}

TEST_F(AdBoard, ChannelAndSampleSettings) {
  EXPECT_EQ(ad.SetActiveExtent(MAL_AXIS_X, 100, 0), MAL_ERR_NOT_READY);  // no channels yet
  EXPECT_EQ(ad.SetActiveExtent(static_cast<tagMAL_AXIS>(2), 100, 0), MAL_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ad.SetBitsPerSample(12), MAL_ERR_FAILED);  // channel count unknown: cleared
  ASSERT_EQ(ad.SetNumberOfChannels(MAL_CHANNEL_2), MAL_OK);
  EXPECT_EQ(ad.SetBitsPerSample(8), MAL_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ad.SetNumberOfChannels(static_cast<tagMAL_CHANNEL>(3)), MAL_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ad.SetBitsPerSample(10), MAL_ERR_NOT_SUPPORTED);
  tagMAL_CHANNEL n{};
  ASSERT_EQ(ad.GetNumberOfChannels(&n), MAL_OK);
  EXPECT_EQ(n, MAL_CHANNEL_2);
  ASSERT_EQ(ad.QueryNumberOfChannels(&n), MAL_OK);
  EXPECT_EQ(n, MAL_CHANNEL_6);
  EXPECT_EQ(field<uint32_t>(device->requestsOf(0x80002010).back().input, 0), 2u);

  ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_X, 1000, 20), MAL_OK);
  long length = 0, offset = 0;
  ASSERT_EQ(ad.GetActiveExtent(MAL_AXIS_X, &length, &offset), MAL_OK);
  EXPECT_EQ(length, 1000);
  EXPECT_EQ(offset, 20);
  // ((768 - 1) << 16) + (2 samples x 2 bytes x 1000 / 4 - 1)
  EXPECT_EQ(field<uint32_t>(device->requestsOf(0x80002038).back().input, 0), (767u << 16) + 999u);
  EXPECT_EQ(ad.SetActiveExtent(MAL_AXIS_X, 4096, 0), MAL_ERR_NOT_SUPPORTED);
}

TEST_F(AdBoard, SamplingClockDividers) {
  struct Case {
    int source;
    unsigned long hz;
    tagMALRESULT result;
    int divider;  // -1: no divider request
  } cases[] = {
      {1, 20000000, MAL_OK, 2048}, {1, 15000000, MAL_ERR_NOT_SUPPORTED, -1}, {1, 5000000, MAL_OK, 1},
      {1, 4000, MAL_ERR_NOT_SUPPORTED, -1}, {1, 0, MAL_ERR_INVALID_PARAM, -1}, {3, 1000, MAL_ERR_INVALID_PARAM, -1},
      {2, 0, MAL_OK, -1},
  };
  for (const auto& c : cases) {
    device->clearLog();
    EXPECT_EQ(ad.SetSamplingClock(static_cast<tagMAL_CLOCKSOURCE>(c.source), c.hz), c.result) << c.hz;
    const auto dividers = device->requestsOf(0x80002014);
    if (c.divider < 0) {
      EXPECT_TRUE(dividers.empty()) << c.hz;
    } else {
      ASSERT_EQ(dividers.size(), 1u);
      EXPECT_EQ(field<uint32_t>(dividers[0].input, 0), static_cast<uint32_t>(c.divider));
    }
  }
  EXPECT_EQ(field<uint32_t>(device->requestsOf(0x80002018).back().input, 0), 448u);
}

TEST_F(AdBoard, AmplifierGainInHundredthsOfADecibel) {
  EXPECT_EQ(ad.SetAmplifierGain(MAL_CHANNEL_1, 0), MAL_ERR_INVALID_PARAM);
  ASSERT_EQ(ad.SetAmplifierGain(MAL_CHANNEL_1, 100), MAL_OK);
  ASSERT_EQ(ad.SetAmplifierGain(MAL_CHANNEL_2, 10), MAL_OK);
  ASSERT_EQ(ad.SetBlackLevel(MAL_CHANNEL_1, 33), MAL_OK);
  const auto r = device->requestsOf(0x8000204C);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(field<uint32_t>(r[0].input, 12), 2000u);
  EXPECT_EQ(field<uint32_t>(r[1].input, 12), 0u);
  EXPECT_EQ(field<uint32_t>(r[2].input, 4), 2u);
  EXPECT_EQ(field<uint32_t>(r[2].input, 8), 33u);
  EXPECT_EQ(ad.SetLowPassFilter(MAL_CHANNEL_1, 4999), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(ad.SetLowPassFilter(MAL_CHANNEL_1, 5000), MAL_OK);
}

TEST_F(AdBoard, PacketLimitsAndTheScanSetupRecord) {
  OneChannelTwelveBits(1024, 768);
  EXPECT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 264192, 0, 0, 0, 1, 0), MAL_ERR_NOT_SUPPORTED);  // 129 lines
  EXPECT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 3000, 0, 0, 0, 1, 0), MAL_ERR_NOT_SUPPORTED);  // not whole lines
  EXPECT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 1000, 0, 0, 0, 1, 0), MAL_ERR_INVALID_PARAM);  // no line
  ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 262144, 0, 1, 0, 3, 1), MAL_OK);
  const auto setup = device->requestsOf(0x80002140).back().input;
  ASSERT_EQ(setup.size(), 16u);
  EXPECT_EQ(setup[0], 1);
  EXPECT_EQ(setup[1], 1);
  EXPECT_EQ(field<uint32_t>(setup, 4), 3u);
  EXPECT_EQ(field<uint32_t>(setup, 8), 262144u);
  EXPECT_EQ(field<uint32_t>(setup, 12), 127u);  // line count minus one
  tagMAL_PACKETINFO info{};
  ad.GetPacketInfo(&info);
  EXPECT_EQ(info.linesPerPacket, 128u);
  EXPECT_EQ(info.samplesPerPixel, 1u);
  EXPECT_EQ(info.bytesPerSample, 2u);
}

TEST_F(AdBoard, SynchronousReadWaitsForTheFrameInATransferSizedBuffer) {
  OneChannelTwelveBits(16, 8);
  ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 64, 0, 0, 1, 3, 0), MAL_OK);
  EXPECT_EQ(device->lastAllocation(), 3u * 64u);  // the whole transfer, not one packet
  ASSERT_EQ(ad.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  device->setAutoFrames(true);
  void* data = nullptr;
  ASSERT_EQ(ad.ReadData(nullptr, &data, 0), MAL_OK);
  ASSERT_NE(data, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(data);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[191], static_cast<uint8_t>(191 * 7 + 1));
  EXPECT_EQ(ad.StartScan(MAL_SCAN_NONE), MAL_ERR_NOT_SUPPORTED);
}

TEST_F(AdBoard, AsynchronousCompletionsReachThePrimaryCallbackUntilTheScanStops) {
  ad.RegisterCallback(&CallRecorder::First, &calls);
  OneChannelTwelveBits(16, 8);
  ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 32, 1, 0, 1, 1, 0), MAL_OK);
  ASSERT_EQ(ad.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  void* data = nullptr;
  ASSERT_EQ(ad.ReadData(nullptr, &data, 0), MAL_OK);
  ASSERT_TRUE(device->produceFrame([](size_t) { return uint8_t{9}; }));
  ASSERT_TRUE(calls.waitFor(1));
  const auto call = calls.snapshot()[0];
  EXPECT_EQ(call.message, MM_READDATA_COMPLETE);
  EXPECT_EQ(call.p2, &ad);
  EXPECT_EQ(call.thread, ad.WaitEventsThreadId());
  EXPECT_EQ(static_cast<uint8_t*>(data)[31], 9);

  ASSERT_EQ(ad.StopScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  ASSERT_EQ(ad.ReadData(nullptr, &data, 0), MAL_OK);
  ASSERT_TRUE(device->produceFrame([](size_t) { return uint8_t{1}; }));
  // Other notifications still arrive, so this one shows the stopped frame was dropped.
  device->notify(CAM_EXT_TRIGGER, 0, 0);
  ASSERT_TRUE(calls.waitFor(2));
  EXPECT_EQ(calls.snapshot()[1].message, CAM_EXT_TRIGGER);
}

TEST_F(AdBoard, RegistersFollowTheAccessSwitch) {
  unsigned long values[2] = {5, 6};
  ASSERT_EQ(ad.WriteRegister(MAL_SPACE_MEMORY, 0x100, 2, values), MAL_OK);
  unsigned long back[2] = {};
  ASSERT_EQ(ad.ReadRegister(MAL_SPACE_MEMORY, 0x100, 2, back), MAL_OK);
  EXPECT_EQ(back[1], 6u);
  EXPECT_EQ(device->requestsOf(0x800020F8).back().input[4], 0x04);  // address + 4
  int previous = -1;
  ASSERT_EQ(ad.SetDebugModeEx(0, &previous), MAL_OK);
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(ad.ReadRegister(MAL_SPACE_MEMORY, 0x100, 1, back), MAL_ERR_NOT_SUPPORTED);
  ad.SetDebugModeEx(1, nullptr);
  ASSERT_EQ(ad.SetDebugMode(CMalDriver::kDebugModeCode, 0, 0, nullptr), MAL_OK);  // today is after 2004
  EXPECT_EQ(ad.WriteRegister(MAL_SPACE_MEMORY, 0x100, 1, values), MAL_ERR_NOT_SUPPORTED);
}

// Two threads exit one A/D object with its line-scan worker running: the
// second waits for the first and both return.
TEST(AdLife, TwoThreadsExitingAtOnceBothReturn) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  expectBothExitsReturnEachRound([] {
    auto ad = std::make_unique<CMalAd>();
    long board = 0;
    // With the worker running.
    if (ad->Initialize(1, &board) != MAL_OK || ad->SetLineKalmanForLineScan(2, 0) != MAL_OK) ad.reset();
    return ad;
  });
}

// Two threads start one A/D object at once, or one starts it while another
// exits it: the calls take turns, and both return.
TEST(AdLife, TwoThreadsStartingAtOnceOrBesideAnExitBothReturn) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  expectStartsSerialisedEachRound([] { return std::make_unique<CMalAd>(); });
}

// The board's driver hangs on a register request: the request fails after
// its 2 s instead of holding the caller, and the board exits afterwards.
TEST(AdLife, ARequestTheDriverKeepsFailsAfterItsTimeOut) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  CMalAd ad;
  long board = 0;
  ASSERT_EQ(ad.Initialize(1, &board), MAL_OK);
  device->setHangs(true);
  unsigned long value = 0;
  const auto start = std::chrono::steady_clock::now();
  auto read = std::async(std::launch::async, [&] { return ad.ReadRegister(MAL_SPACE_MEMORY, 0x100, 1, &value); });
  const bool returned = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  device->setHangs(false);  // a read still kept is answered now
  ASSERT_TRUE(returned) << "the request held its caller";
  EXPECT_EQ(read.get(), MAL_ERR_IO);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(ad.ReadRegister(MAL_SPACE_MEMORY, 0x100, 1, &value), MAL_OK);
  EXPECT_EQ(ad.Exit(), MAL_OK);
}

TEST(CMalDriverRefs, CountWithoutTheServiceManager) {
  CMalAd a;
  const auto base = static_cast<long>(a.AddRef());
  EXPECT_EQ(static_cast<long>(a.AddRef()), base + 1);
  EXPECT_EQ(static_cast<long>(a.Release()), base);
  EXPECT_EQ(static_cast<long>(a.Release()), base - 1);
  if (base == 1) {
    EXPECT_EQ(a.Release(), static_cast<unsigned long>(static_cast<uint32_t>(-1)));
    a.AddRef();
  }
}

TEST_F(AdBoard, LineScanMaskModeSaturatesAndAveragingDivides) {
  OneChannelTwelveBits(4, 8);
  ASSERT_EQ(ad.SetLineKalmanForLineScan(2, 1), MAL_OK);  // two readings, mask mode
  long masks[1] = {1};
  ASSERT_EQ(ad.SetSequentialInputChannel(1, masks), MAL_OK);
  ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 8, 0, 0, 0, 1, 0), MAL_OK);  // one line of 4 samples
  uint16_t out[4] = {};
  ad.m_pOutputBase = out;
  for (int k = 0; k < 8; ++k) ad.m_pInput[k] = 3000;
  ad.ProcessPacket();
  for (auto v : out) EXPECT_EQ(v, 4095);

  ASSERT_EQ(ad.SetLineKalmanForLineScan(2, 0), MAL_OK);  // averaging
  ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 8, 0, 0, 0, 1, 0), MAL_OK);
  ad.m_pOutputBase = out;
  for (int k = 0; k < 4; ++k) ad.m_pInput[k] = 3000;
  for (int k = 4; k < 8; ++k) ad.m_pInput[k] = 1000;
  ad.ProcessPacket();
  for (auto v : out) EXPECT_EQ(v, 2000);
  ASSERT_EQ(ad.SetLineKalmanForLineScan(0, 0), MAL_OK);  // off again: worker joined
}

TEST_F(AdBoard, LineScanWithSequentialLinesFromReadThroughTheWorkerIntoRotatingSlots) {
  ad.RegisterCallback(&CallRecorder::First, &calls);
  ASSERT_EQ(ad.SetNumberOfChannels(MAL_CHANNEL_2), MAL_OK);
  ASSERT_EQ(ad.SetBitsPerSample(12), MAL_OK);
  ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_X, 4, 0), MAL_OK);  // 8 samples a line
  ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_Y, 8, 0), MAL_OK);
  ASSERT_EQ(ad.SetLinesSequentialForLineScan(2), MAL_OK);  // two line groups, one reading each
  long masks[2] = {1, 2};                                   // group 0 keeps channel 0, group 1 channel 1
  ASSERT_EQ(ad.SetSequentialInputChannel(2, masks), MAL_OK);
  ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 16, 1, 0, 0, 2, 0), MAL_OK);  // one line a packet, two slots
  tagMAL_PACKETINFO info{};
  ad.GetPacketInfo(&info);
  EXPECT_EQ(info.packetsPerTransfer, 4u);  // 2 x groups x readings
  ASSERT_EQ(ad.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  std::vector<uint16_t> out(16, 0xFFFF);  // two slots of one 8-sample line
  void* data = nullptr;
  ASSERT_EQ(ad.ReadData(out.data(), &data, static_cast<unsigned long>(out.size() * 2)), MAL_OK);
  EXPECT_EQ(data, out.data());
  // The device fills both halves of the accumulation buffer: word n holds n.
  ASSERT_TRUE(device->produceFrame([](size_t i) { return static_cast<uint8_t>(i % 2 ? 0 : i / 2); }));
  // A packet is processed once per two completions (groups x readings).
  auto settled = [&](size_t triggers) {
    device->notify(CAM_EXT_TRIGGER, 0, 0);  // behind every completion sent so far
    ASSERT_TRUE(calls.waitForMessage(CAM_EXT_TRIGGER, triggers));
    std::this_thread::sleep_for(50ms);
  };
  settled(1);
  EXPECT_EQ(calls.count(MM_READDATA_COMPLETE), 0u);
  device->notify(MM_READDATA_COMPLETE, 0, 0);
  ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, 1));
  // Slot 0 from the first half: even samples from group 0's line (words 0-7), odd from group 1's (8-15).
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], k % 2 ? 8 + k : k) << k;
  device->notify(MM_READDATA_COMPLETE, 0, 0);
  settled(2);
  EXPECT_EQ(calls.count(MM_READDATA_COMPLETE), 1u);
  device->notify(MM_READDATA_COMPLETE, 0, 0);
  ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, 2));
  // Slot 1 from the second half (words 16-31).
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[8 + k], k % 2 ? 24 + k : 16 + k) << k;
  // Then slot 0 again, from the first half.
  std::fill(out.begin(), out.begin() + 8, uint16_t{0xFFFF});
  device->notify(MM_READDATA_COMPLETE, 0, 0);
  device->notify(MM_READDATA_COMPLETE, 0, 0);
  ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, 3));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], k % 2 ? 8 + k : k) << k;
  for (const auto& c : calls.snapshot()) {
    if (c.message == MM_READDATA_COMPLETE) {
      EXPECT_NE(c.thread, ad.WaitEventsThreadId());  // from the worker
    }
  }
  ASSERT_EQ(ad.StopScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  ASSERT_EQ(ad.SetLinesSequentialForLineScan(0), MAL_OK);
}

// In line scan the worker writes a 16-bit word per sample into the caller's
// output packets, 8-bit samples too: ReadData refuses a buffer smaller than
// what the worker writes into it, and the worker writes nothing past a buffer
// of exactly that size (the sanitizer watches the heap block).
TEST_F(AdBoard, LineScanReadDataRefusesABufferSmallerThanTheWorkerWrites) {
  ad.RegisterCallback(&CallRecorder::First, &calls);
  struct Case {
    const char* name;
    tagMAL_CHANNEL channels;
    unsigned long bits;
    long x;
    size_t written;  // two slots of 16 bytes; the second starts 16 bytes in
  } cases[] = {
      {"12-bit samples of two channels: one line of 8 samples a packet", MAL_CHANNEL_2, 12, 4, 16 + 16},
      {"8-bit samples of one channel: two lines of 8 samples a packet", MAL_CHANNEL_1, 8, 8, 16 + 32},
  };
  size_t processed = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(ad.SetNumberOfChannels(c.channels), MAL_OK) << c.name;
    ASSERT_EQ(ad.SetBitsPerSample(c.bits), MAL_OK) << c.name;
    ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_X, c.x, 0), MAL_OK) << c.name;
    ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_Y, 8, 0), MAL_OK) << c.name;
    ASSERT_EQ(ad.SetLinesSequentialForLineScan(2), MAL_OK) << c.name;
    long masks[2] = {1, 2};
    ASSERT_EQ(ad.SetSequentialInputChannel(2, masks), MAL_OK) << c.name;
    for (const size_t size : {c.written - 1, c.written}) {
      ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, 16, 1, 0, 0, 2, 0), MAL_OK) << c.name;  // two slots
      ASSERT_EQ(ad.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK) << c.name;
      auto out = std::make_unique<uint8_t[]>(size);
      void* data = nullptr;
      const tagMALRESULT read = ad.ReadData(out.get(), &data, static_cast<unsigned long>(size));
      if (size < c.written) {
        EXPECT_EQ(read, MAL_ERR_INVALID_PARAM) << c.name;
        EXPECT_EQ(device->pendingReads(), 0u) << c.name;
      } else {
        EXPECT_EQ(read, MAL_OK) << c.name;
      }
      if (read == MAL_OK) {
        // Both slots, each after two completions (two line groups).
        ASSERT_TRUE(device->produceFrame([](size_t i) { return static_cast<uint8_t>(i); })) << c.name;
        for (int n = 0; n < 3; ++n) device->notify(MM_READDATA_COMPLETE, 0, 0);
        processed += 2;
        ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, processed)) << c.name;
      }
      ASSERT_EQ(ad.StopScan(MAL_SCAN_CONTINUOUS), MAL_OK) << c.name;
    }
    ASSERT_EQ(ad.SetLinesSequentialForLineScan(0), MAL_OK) << c.name;  // the worker has ended
  }
}

// Counts and the extent raised before the prepare (after the mask was made),
// during a scan, and between two scans that share one prepare, at 8 and 12
// bits, on one and two channels, in mask and averaging mode: each frame has
// the shape of the counts its scan was prepared with (a frame every groups
// x readings completions, sums of that many readings over that many
// groups), and the worker stays inside the buffers sized for them (the
// sanitizer watches the heap blocks, the output one of exactly its size).
TEST_F(AdBoard, LineScanFramesKeepTheCountsTheirScanWasPreparedWith) {
  ad.RegisterCallback(&CallRecorder::First, &calls);
  enum Change { Readings, Groups, Extent };
  enum When { BeforePrepare, DuringScan, BetweenScans };
  const char* const changeNames[] = {"readings 1 -> 4", "groups 1 -> 2", "x extent 4 -> 8"};
  const char* const whenNames[] = {"before the prepare", "during the scan", "between scans"};
  struct Format {
    unsigned long bits;
    tagMAL_CHANNEL channels;
    int maskMode;
  } formats[] = {{12, MAL_CHANNEL_1, 1}, {12, MAL_CHANNEL_1, 0}, {12, MAL_CHANNEL_2, 1},
                 {12, MAL_CHANNEL_2, 0}, {8, MAL_CHANNEL_1, 1},  {8, MAL_CHANNEL_1, 0}};
  constexpr uint16_t kInput = 100;  // every input word
  for (const auto& f : formats)
    for (const Change change : {Readings, Groups, Extent})
      for (const When when : {BeforePrepare, DuringScan, BetweenScans}) {
        SCOPED_TRACE(std::to_string(f.bits) + " bits, " + std::to_string(f.channels) + " channels, " +
                     (f.maskMode ? "mask mode, " : "averaging, ") + changeNames[change] + " " + whenNames[when]);
        ASSERT_EQ(ad.SetNumberOfChannels(MAL_CHANNEL_1), MAL_OK);
        ASSERT_EQ(ad.SetBitsPerSample(f.bits), MAL_OK);
        ASSERT_EQ(ad.SetNumberOfChannels(f.channels), MAL_OK);
        ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_X, 4, 0), MAL_OK);
        ASSERT_EQ(ad.SetActiveExtent(MAL_AXIS_Y, 8, 0), MAL_OK);
        ASSERT_EQ(ad.SetLineKalmanForLineScan(1, f.maskMode), MAL_OK);  // one group of one reading
        std::vector<long> masks = f.channels == MAL_CHANNEL_2 ? std::vector<long>{1, 2} : std::vector<long>{1};
        ASSERT_EQ(ad.SetSequentialInputChannel(static_cast<long>(masks.size()), masks.data()), MAL_OK);
        const auto makeChange = [&] {
          switch (change) {
            case Readings: return ad.SetLineKalmanForLineScan(4, f.maskMode);
            case Groups: return ad.SetLinesSequentialForLineScan(2);
            case Extent: return ad.SetActiveExtent(MAL_AXIS_X, 8, 0);
          }
          return MAL_ERR_FAILED;
        };
        const bool before = when == BeforePrepare;
        const uint32_t groups = before && change == Groups ? 2 : 1;
        const uint32_t readings = before && change == Readings ? 4 : 1;
        const uint32_t samples = (before && change == Extent ? 8 : 4) * static_cast<uint32_t>(f.channels);
        if (before) {
          ASSERT_EQ(makeChange(), MAL_OK);
        }
        const unsigned long packet = samples * (f.bits == 8 ? 1 : 2);  // one line
        ASSERT_EQ(ad.PrepareToScan(MM_READDATA_COMPLETE, packet, 1, 0, 0, 1, 0), MAL_OK);
        ASSERT_EQ(ad.ReadTargetSize(), samples * sizeof(uint16_t));
        ASSERT_EQ(ad.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
        const size_t size = ad.ReadTargetSize();
        auto out = std::make_unique<uint8_t[]>(size);
        void* data = nullptr;
        ASSERT_EQ(ad.ReadData(out.get(), &data, static_cast<unsigned long>(size)), MAL_OK);
        if (when == DuringScan) {
          ASSERT_EQ(makeChange(), MAL_OK);
        }
        if (when == BetweenScans) {
          ASSERT_EQ(ad.StopScan(MAL_SCAN_CONTINUOUS), MAL_OK);
          ASSERT_EQ(makeChange(), MAL_OK);
          ASSERT_EQ(ad.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
          ASSERT_EQ(ad.ReadData(out.get(), &data, static_cast<unsigned long>(size)), MAL_OK);
        }
        // One frame after groups x readings completions, the first of them the transfer's.
        const uint32_t perFrame = groups * readings;
        const size_t frames = calls.count(MM_READDATA_COMPLETE);
        ASSERT_TRUE(device->produceFrame([](size_t i) { return static_cast<uint8_t>(i % 2 ? 0 : kInput); }));
        for (uint32_t n = 1; n < perFrame; ++n) device->notify(MM_READDATA_COMPLETE, 0, 0);
        ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, frames + 1, 5s));
        std::vector<uint16_t> words(samples);
        std::memcpy(words.data(), out.get(), size);
        for (uint32_t k = 0; k < samples; ++k) {
          // Each group whose mask names the sample's channel adds its readings' sum, or their mean.
          uint32_t expected = 0;
          for (uint32_t g = 0; g < groups && g < masks.size(); ++g)
            if (masks[g] & (1L << (k % f.channels))) expected += f.maskMode ? readings * kInput : kInput;
          EXPECT_EQ(words[k], expected) << "sample " << k;
        }
        // Eight completions more: a frame every groups x readings of them, no more.
        for (int n = 0; n < 8; ++n) device->notify(MM_READDATA_COMPLETE, 0, 0);
        const size_t expectedFrames = frames + 1 + 8 / perFrame;
        EXPECT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, expectedFrames, 5s));
        const size_t triggers = calls.count(CAM_EXT_TRIGGER);
        device->notify(CAM_EXT_TRIGGER, 0, 0);  // behind every completion sent
        ASSERT_TRUE(calls.waitForMessage(CAM_EXT_TRIGGER, triggers + 1));
        std::this_thread::sleep_for(20ms);  // the worker's last packet
        EXPECT_EQ(calls.count(MM_READDATA_COMPLETE), expectedFrames);
        ASSERT_EQ(ad.StopScan(MAL_SCAN_CONTINUOUS), MAL_OK);
        ASSERT_EQ(ad.SetLineKalmanForLineScan(0, 0), MAL_OK);
        ASSERT_EQ(ad.SetLinesSequentialForLineScan(0), MAL_OK);  // line scan off: the worker has ended
      }
}

}  // namespace
