// Acquisition over the fake camera API: a data stream whose camera fills the
// queued buffers on demand, starting and stopping it, and the frames the
// camera layer receives.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include "cdk/frame.h"
#include "crest_camera.h"
#include "fake_features.h"
#include "fake_stream.h"
#include "fake_tree.h"

namespace {

using namespace kvi::cdk;

constexpr std::uint64_t kMono10p = 0x010A0046, kBayerGR8 = 0x01080008;

using fakecamera::FakeStream;
using fakecamera::Pack10;

class Acquire : public fakecamera::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    stream = std::make_unique<FakeStream>();
    using fakevision::on;
    on(&VISION_Device_GetNumDataStreams, [this](VISION_DEVICE*, size_t* n) { return *n = streams, 0; });
    on(&VISION_Device_GetDataStream, [](VISION_DEVICE*, size_t, VISION_DATA_STREAM_DESCRIPTOR** d) {
      return *d = reinterpret_cast<VISION_DATA_STREAM_DESCRIPTOR*>(0x30), 0;
    });
    on(&VISION_Device_GetRemoteDevice, [](VISION_DEVICE*, VISION_REMOTE_DEVICE** r) {
      return *r = reinterpret_cast<VISION_REMOTE_DEVICE*>(0x40), 0;
    });
    auto emptyKey = [](auto*, char* key, size_t* size) {
      if (key == nullptr) return *size = 1, 0;
      return *key = '\0', 0;
    };
    on(&VISION_DataStreamDescriptor_GetKey, emptyKey);
    on(&VISION_DataStream_GetKey, emptyKey);
    on(&VISION_DataStreamDescriptor_OpenDataStream, [](VISION_DATA_STREAM_DESCRIPTOR*, VISION_DATA_STREAM** s) {
      return *s = reinterpret_cast<VISION_DATA_STREAM*>(0x50), 0;
    });
    on(&VISION_DataStream_Destruct, [](VISION_DATA_STREAM*) { return 0; });
    on(&VISION_Device_ToModule, [](VISION_DEVICE*, VISION_MODULE** m) {
      return *m = reinterpret_cast<VISION_MODULE*>(0x10), 0;
    });
    on(&VISION_RemoteDevice_ToModule, [](VISION_REMOTE_DEVICE*, VISION_MODULE** m) {
      return *m = reinterpret_cast<VISION_MODULE*>(0x11), 0;
    });
    on(&VISION_Module_GetPort, [](VISION_MODULE*, VISION_PORT** p) { return *p = reinterpret_cast<VISION_PORT*>(0x20), 0; });
    on(&VISION_Module_GetNumNodeMaps, [](VISION_MODULE*, size_t* n) { return *n = 1, 0; });
    on(&VISION_Module_GetNodeMap, [](VISION_MODULE*, size_t, VISION_NODE_MAP** map) {
      return *map = reinterpret_cast<VISION_NODE_MAP*>(0x5000), 0;
    });

    auto* system = tree->Producer("/p/a.cti");
    tree->environment = {"/p/a.cti"};
    auto* itf = tree->Plug(system, "IF1");
    node = tree->Plug(itf, "CAM0");
    auto& manager = vision::DeviceManager::Instance();
    manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
    auto& f = *features;
    f.Enumeration("AcquisitionMode", {"SingleFrame", "Continuous"});
    f.Integer("PayloadSize", 40);
    f.Integer("TLParamsLocked", 0);
    f.Command("AcquisitionStart");
    f.Command("AcquisitionAbort");
    f.Command("TriggerSoftware");
    f.Float("Gain", 2.5);
    Camera(kModelQZ430, {10, "EnumEntry_PixelFormat_Mono10p", 0x01100003, false});
  }
  void TearDown() override {
    camera.reset();
    stream.reset();
    CameraTest::TearDown();
  }

  // An open camera of the model with one bit depth entry and a pool of four small buffers.
  void Camera(std::int32_t type, BitDepthEntry entry) {
    camera = std::make_shared<CVRN_CrestCamera>(0, type, GetModelDescription(type));
    auto& h = camera->Hidden();
    h.remoteNodeMap = features->Map();
    const auto descriptor = vision::DeviceManager::Instance().Devices().at(0);
    h.device = descriptor->OpenDevice(vision::core::DeviceAccessType::Control);
    h.SetConnectedDevice(descriptor->Key());
    h.bitDepth = static_cast<std::uint32_t>(entry.bitDepth);
    h.bitDepthTable = {entry};
    h.bufferPool.assign(4, std::vector<std::uint8_t>(10));
  }
  // A raw frame over memory of the test's own, with a guard byte pattern after it.
  CCamRawFrame Frame(std::uint16_t width, std::uint16_t height, std::uint32_t bytes) {
    memory.assign(bytes + 16, 0xEE);
    CCamRawFrame frame;
    frame.SetData(memory.data(), bytes);
    frame.SetSize(width, height);
    frame.SetStatus(5);
    return frame;
  }
  std::vector<std::uint16_t> Samples(size_t count) const {
    std::vector<std::uint16_t> samples(count);
    std::memcpy(samples.data(), memory.data(), count * 2);
    return samples;
  }
  bool GuardIntact(size_t from) const {
    return std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(from), memory.end(),
                       [](std::uint8_t b) { return b == 0xEE; });
  }
  std::string LastLog() { return sink.texts().empty() ? "" : sink.texts().back(); }

  std::unique_ptr<FakeStream> stream;
  std::shared_ptr<CVRN_CrestCamera> camera;
  fakevision::TreeNode* node = nullptr;
  size_t streams = 1;
  std::vector<std::uint8_t> memory;
};

TEST_F(Acquire, AStartAnnouncesThePoolAtThePayloadSizeAndStartsEndless) {
  ASSERT_EQ(camera->StartCamera(), Ok);
  auto& h = camera->Hidden();
  ASSERT_EQ(stream->announced.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stream->announced[i].size, 40u);
    EXPECT_EQ(stream->announced[i].memory, h.bufferPool[i].data());
    EXPECT_GE(h.bufferPool[i].size(), 40u);  // the pool of 10-byte buffers was made large enough
  }
  EXPECT_EQ(stream->queued.size(), 4u);
  EXPECT_EQ(stream->starts, (std::vector<std::pair<int32_t, uint64_t>>{{0, std::numeric_limits<uint64_t>::max()}}));
  EXPECT_EQ(features->Writes(),
            (std::vector<std::string>{"AcquisitionMode=EnumEntry_AcquisitionMode_Continuous", "TLParamsLocked=1",
                                      "AcquisitionStart", "AcquisitionStart wait 500"}));
  EXPECT_EQ(h.pixelFormatCode, 0x01100003u);
  EXPECT_EQ(camera->StartCamera(), Ok);  // already started: nothing more
  EXPECT_EQ(stream->announced.size(), 4u);

  camera->StopCamera();
  EXPECT_EQ(stream->stopModes, (std::vector<int32_t>{1}));
  EXPECT_EQ(stream->flushModes, (std::vector<int32_t>{4}));
  EXPECT_EQ(stream->revoked, 4u);
  EXPECT_EQ(features->Writes().back(), "TLParamsLocked=0");
}

// A camera without AcquisitionAbort: the stop is logged and still ends the
// stream, unlocks the parameters and takes every buffer back.
TEST_F(Acquire, AStopThatCannotAbortStillEndsTheStreamAndTakesTheBuffersBack) {
  features->Find("AcquisitionAbort").name = "NoAbort";
  ASSERT_EQ(camera->StartCamera(), Ok);
  camera->StopCamera();
  EXPECT_EQ(LastLog().rfind("### StopCamera: ", 0), 0u) << LastLog();
  EXPECT_EQ(stream->stopModes, (std::vector<int32_t>{1}));
  EXPECT_EQ(stream->flushModes, (std::vector<int32_t>{4}));
  EXPECT_EQ(stream->revoked, 4u);
  EXPECT_EQ(features->Writes().back(), "TLParamsLocked=0");
}

TEST_F(Acquire, TheNewestOfTheWaitingFramesIsDeliveredWithItsTenBitValues) {
  ASSERT_EQ(camera->StartCamera(), Ok);
  for (std::uint16_t first : {1, 300, 1023})
    stream->Deliver(kMono10p, 4, 2, Pack10({first, 2, 3, 4, 5, 6, 7, static_cast<std::uint16_t>(first - 1)}));
  const size_t queuedBefore = stream->queueCalls;
  auto frame = Frame(4, 2, 16);
  EXPECT_EQ(camera->AcquireRawFrameImpl(&frame, 2'000'000'000), Ok);
  EXPECT_EQ(frame.GetStatus(), 0);
  EXPECT_EQ(Samples(8), (std::vector<std::uint16_t>{1023, 2, 3, 4, 5, 6, 7, 1022}));
  EXPECT_TRUE(GuardIntact(16));
  EXPECT_EQ(stream->queueCalls - queuedBefore, 3u);  // two requeued unread, the delivered one after it
  EXPECT_EQ(stream->waits, (std::vector<uint64_t>{0, 0, 2000}));
}

TEST_F(Acquire, ATimeOutIsLoggedAndAStopDuringTheWaitEndsIt) {
  ASSERT_EQ(camera->StartCamera(), Ok);
  auto frame = Frame(4, 2, 16);
  EXPECT_EQ(camera->AcquireRawFrameImpl(&frame, 0), 3u);
  EXPECT_EQ(LastLog().rfind("### AcquireRawFrame: Error-Code: 13", 0), 0u) << LastLog();
  EXPECT_EQ(frame.GetStatus(), 5);

  std::int32_t result = -1;
  std::thread waiting([&] { result = camera->Hidden().AcquireRawFrame(&frame, 60'000'000'000ull); });
  stream->WaitForAWait(2);
  camera->StopCamera();
  waiting.join();
  EXPECT_EQ(result, 19);
  EXPECT_EQ(camera->Hidden().AcquireRawFrame(&frame, 0), 15);
}

TEST_F(Acquire, AFailedStartGivesFFFFAndTheNextStartRunsAgain) {
  streams = 0;
  Camera(kModelQZ430, {10, "EnumEntry_PixelFormat_Mono10p", 0x01100003, false});
  EXPECT_EQ(camera->StartCamera(), 0xFFFFu);
  EXPECT_EQ(LastLog(), "### StartCamera: The camera has no data stream.\n");
  auto frame = Frame(4, 2, 16);
  EXPECT_EQ(camera->Hidden().AcquireRawFrame(&frame, 0), 15);
  streams = 1;
  Camera(kModelQZ430, {10, "EnumEntry_PixelFormat_Mono10p", 0x01100003, false});
  EXPECT_EQ(camera->StartCamera(), Ok);
  EXPECT_EQ(stream->announced.size(), 4u);

  camera->Hidden().bitDepth = 12;  // no entry of that depth: nothing starts
  camera->StopCamera();
  EXPECT_EQ(camera->StartCamera(), 0xFFFFu);
  EXPECT_EQ(stream->announced.size(), 4u);
}

TEST_F(Acquire, AFrameThatDoesNotFitIsRefusedWithoutWritingPastIt) {
  ASSERT_EQ(camera->StartCamera(), Ok);
  struct Case {
    const char* what;
    std::uint32_t frameBytes;
    size_t deliveredBytes;
    const char* log;
  };
  const Case cases[] = {
      {"a frame too small for its size", 10, 10, "### AcquireRawFrame: The frame's memory is too small"},
      {"fewer bytes delivered than the frame's pixels", 16, 6,
       "### AcquireRawFrame: The packed frame is larger than the delivered bytes"},
  };
  for (const auto& c : cases) {
    const size_t queuedBefore = stream->queueCalls;
    auto packed = Pack10({9, 9, 9, 9, 9, 9, 9, 9});
    packed.resize(c.deliveredBytes);
    stream->Deliver(kMono10p, 4, 2, packed);
    auto frame = Frame(4, 2, c.frameBytes);
    EXPECT_EQ(camera->Hidden().AcquireRawFrame(&frame, 1'000'000'000), 3) << c.what;
    EXPECT_EQ(LastLog().rfind(c.log, 0), 0u) << c.what << ": " << LastLog();
    EXPECT_TRUE(GuardIntact(c.frameBytes)) << c.what;
    EXPECT_EQ(stream->queueCalls - queuedBefore, 1u) << c.what;  // the buffer goes back all the same
  }
}

// Buffers the producer could not fill whole are no frames: each goes back to the queue and the next
// whole one is delivered within the time-out; with none in time the call fails with 3, the frame
// untouched.
TEST_F(Acquire, ABufferNotReceivedWholeGoesBackAndTheNextWholeOneIsDelivered) {
  ASSERT_EQ(camera->StartCamera(), Ok);
  stream->Deliver(kMono10p, 4, 2, Pack10({9, 9, 9, 9, 9, 9, 9, 9}), false);
  // The next buffers come once the call waits for them (bounded: a call that does not wait again
  // gets none).
  std::thread producer([&] {
    if (!stream->WaitForAWait(2, std::chrono::seconds(5))) return;
    stream->Deliver(kMono10p, 4, 2, Pack10({9, 9, 9, 9, 9, 9, 9, 9}), false);
    if (!stream->WaitForAWait(3, std::chrono::seconds(5))) return;
    stream->Deliver(kMono10p, 4, 2, Pack10({1, 2, 3, 4, 5, 6, 7, 8}));
  });
  const size_t queuedBefore = stream->queueCalls;
  auto frame = Frame(4, 2, 16);
  EXPECT_EQ(camera->AcquireRawFrameImpl(&frame, 2'000'000'000), Ok) << LastLog();
  producer.join();
  EXPECT_EQ(Samples(8), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(stream->queueCalls - queuedBefore, 3u);  // the two cut short, then the delivered one
  EXPECT_EQ(stream->waits.size(), 3u);

  stream->Deliver(kMono10p, 4, 2, Pack10({9, 9, 9, 9, 9, 9, 9, 9}), false);
  frame = Frame(4, 2, 16);
  EXPECT_EQ(camera->AcquireRawFrameImpl(&frame, 200'000'000), 3u);
  EXPECT_EQ(frame.GetStatus(), 5);
  EXPECT_TRUE(GuardIntact(0));
}

TEST_F(Acquire, AnEightBitMirroredFrameIsMirroredByteForByte) {
  Camera(kModelQZ430, {8, "EnumEntry_PixelFormat_BayerGR8", 0x01080008, true});
  ASSERT_EQ(camera->StartCamera(), Ok);
  stream->Deliver(kBayerGR8, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  auto frame = Frame(4, 2, 8);
  ASSERT_EQ(camera->Hidden().AcquireRawFrame(&frame, 1'000'000'000), 0) << LastLog();
  EXPECT_EQ(std::vector<std::uint8_t>(memory.begin(), memory.begin() + 8),
            (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_TRUE(GuardIntact(8));
}

TEST_F(Acquire, OnlyListedHotPixelsAreCorrectedWhileTheListIsEnabled) {
  features->Find("PayloadSize").integer = 60;
  ASSERT_EQ(camera->StartCamera(), Ok);
  std::vector<std::uint16_t> picture(8 * 6, 100);
  picture[2 * 8 + 3] = 1000;  // listed
  picture[4 * 8 + 5] = 1000;  // not listed
  camera->SetStoredHotPixels({3u | (2u << 16)});
  for (bool enabled : {false, true}) {
    camera->EnableStoredHotPixels(enabled);
    stream->Deliver(kMono10p, 8, 6, Pack10(picture));
    auto frame = Frame(8, 6, 96);
    ASSERT_EQ(camera->Hidden().AcquireRawFrame(&frame, 1'000'000'000), 0) << LastLog();
    const auto samples = Samples(48);
    EXPECT_EQ(samples[2 * 8 + 3] == 1000, !enabled) << enabled;
    EXPECT_EQ(samples[4 * 8 + 5], 1000) << enabled;
    EXPECT_EQ(samples[0], 100);
  }
}

TEST_F(Acquire, TheRB250FindsAndCorrectsAHotPixelInEachFrame) {
  Camera(kModelRB250, {10, "EnumEntry_PixelFormat_BayerRG10p", 0x0110000D, false});
  features->Find("PayloadSize").integer = 200;
  ASSERT_EQ(camera->StartCamera(), Ok);
  std::vector<std::uint16_t> picture(16 * 10, 100);
  picture[5 * 16 + 7] = 1000;
  stream->Deliver(0x010A0058, 16, 10, Pack10(picture));
  auto frame = Frame(16, 10, 320);
  ASSERT_EQ(camera->Hidden().AcquireRawFrame(&frame, 1'000'000'000), 0) << LastLog();
  const auto samples = Samples(160);
  EXPECT_LT(samples[5 * 16 + 7], 1000);
  EXPECT_EQ(samples[0], 100);
}

TEST_F(Acquire, WithoutTheDeviceAFrameCallGivesOne) {
  ASSERT_EQ(camera->StartCamera(), Ok);
  camera->Hidden().ClearConnectedDevice();
  auto frame = Frame(4, 2, 16);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(camera->AcquireWithReconnect(&frame, 300'000'000), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(camera->AcquireFrameImpl(&frame, 0, nullptr), NotSupported);
}

TEST_F(Acquire, ABayerGR10pFrameIsTheLeftRightMirrorOfThePicture) {
  Camera(kModelQZ430, {10, "EnumEntry_PixelFormat_BayerGR10p", 0x0110000C, true});
  ASSERT_EQ(camera->StartCamera(), Ok);
  stream->Deliver(0x010A0056, 4, 2, Pack10({1, 2, 3, 4, 5, 6, 7, 8}));
  auto frame = Frame(4, 2, 16);
  ASSERT_EQ(camera->Hidden().AcquireRawFrame(&frame, 1'000'000'000), 0) << LastLog();
  EXPECT_EQ(Samples(8), (std::vector<std::uint16_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_TRUE(GuardIntact(16));
}

}  // namespace

namespace {

// The 12-bit packed frames unpack into the frame's memory sample for sample (mirrored where the
// format asks), at odd sizes, writing nothing past the frame's pixels.
TEST_F(Acquire, TwelveBitPackedFramesUnpackExactlyIntoTheFrame) {
  struct Case {
    const char* entry;
    std::uint64_t delivered;
    std::uint32_t target;
    bool mirrored;
    std::uint16_t width, height;
  };
  for (const Case& c : {Case{"EnumEntry_PixelFormat_Mono12p", 0x010C0047, 0x01100005, false, 7, 5},
                        Case{"EnumEntry_PixelFormat_BayerRG12p", 0x010C0059, 0x01100011, false, 9, 3},
                        Case{"EnumEntry_PixelFormat_Mono12p", 0x010C0047, 0x01100005, false, 61, 3},
                        Case{"EnumEntry_PixelFormat_BayerGR12p", 0x010C0057, 0x01100010, true, 5, 3}}) {
    Camera(kModelQZ430, {12, c.entry, c.target, c.mirrored});
    features->Find("PayloadSize").integer = 400;
    ASSERT_EQ(camera->StartCamera(), Ok);
    const size_t n = size_t{c.width} * c.height;
    std::vector<std::uint16_t> picture(n);
    for (size_t i = 0; i < n; ++i) picture[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) & 0xFFF);
    picture[0] = 0xFFF;
    stream->Deliver(c.delivered, c.width, c.height, fakecamera::PackBits(picture, 12));
    auto frame = Frame(c.width, c.height, static_cast<std::uint32_t>(n * 2));
    ASSERT_EQ(camera->Hidden().AcquireRawFrame(&frame, 1'000'000'000), 0) << c.entry << " " << LastLog();
    std::vector<std::uint16_t> want(n);
    for (size_t y = 0; y < c.height; ++y)
      for (size_t x = 0; x < c.width; ++x)
        want[y * c.width + x] = picture[y * c.width + (c.mirrored ? c.width - 1 - x : x)];
    EXPECT_EQ(Samples(n), want) << c.entry << " " << c.width << " x " << c.height;
    EXPECT_TRUE(GuardIntact(n * 2)) << c.entry;
    camera->StopCamera();
  }
}

}  // namespace
