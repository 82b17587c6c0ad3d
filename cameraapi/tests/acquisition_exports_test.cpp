// The frame road through the exports over the mock producer: a data stream
// opened from its descriptor, buffers announced, queued, waited for and
// revoked, the stream's teardown, and events enabled on a module.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bounded.h"
#include "device_tree.h"
#include "last_error.h"
#include "mockgentl/mock_tl.h"
#include "platform/testkit/hostile_files.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::FinishesWithin;
using vision_test::ReadLastError;
using vision_test::ReadString;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kMono8 = 0x01080001;
constexpr size_t kFrameSize = size_t{kWidth} * kHeight;
constexpr uint64_t kInfinite = ~uint64_t{0};

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the revocation callbacks saw, in order.
struct Revocation {
  void* memory;
  void* userPtr;
  void* context;
};
struct Revocations {
  std::mutex lock;  // the teardown may run on any thread that lets the stream go
  std::vector<Revocation> seen;
  static void Callback(void* memory, void* userPtr, void* context) {
    auto& self = *static_cast<Revocations*>(context);
    std::lock_guard<std::mutex> hold(self.lock);
    self.seen.push_back({memory, userPtr, context});
  }
};

class AcquisitionExports : public vision_test::DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    mock->MockTL_SetStreamFormat(kWidth, kHeight, kMono8);
    dev = OpenDevice();
    ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
    mock->MockTL_ClearCallLog();
  }

  // Announces `count` frames of the test's memory with the revocation callback.
  std::vector<VISION_BUFFER*> Announce(size_t count) {
    std::vector<VISION_BUFFER*> handles;
    for (size_t i = 0; i < count; ++i) {
      memory.emplace_back(kFrameSize, 0);
      VISION_BUFFER* handle = nullptr;
      EXPECT_EQ(VISION_DataStream_AnnounceBuffer(stream, memory.back().data(), kFrameSize, UserPtr(i),
                                                 Revocations::Callback, &revocations, &handle),
                0)
          << ReadLastError().text;
      handles.push_back(handle);
    }
    return handles;
  }
  static void* UserPtr(size_t i) { return reinterpret_cast<void*>(0x1000 + i); }

  // The call log's lines of these functions, in order.
  std::vector<std::string> Calls(const std::vector<std::string>& names) const { return mock.CallsOf(names); }

  VISION_DEVICE* dev = nullptr;
  VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
  std::vector<std::vector<uint8_t>> memory;
  Revocations revocations;
};

TEST_F(AcquisitionExports, HundredFramesComeBackInTheAnnouncedBuffers) {
  EXPECT_EQ(ReadString(stream, VISION_DataStream_GetKey), ReadString(dev, VISION_Device_GetKey) + "|Stream0");
  EXPECT_EQ(ReadString(stream, VISION_DataStream_GetID), "Stream0");
  const auto handles = Announce(4);
  for (auto* handle : handles) ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, handle), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
  const auto starts = Calls({"DSStartAcquisition"});
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], "DSStartAcquisition 0 18446744073709551615");

  for (uint64_t frame = 1; frame <= 100; ++frame) {
    VISION_BUFFER* buffer = nullptr;
    ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 1000, &buffer), 0) << ReadLastError().text;
    const auto at = std::find(handles.begin(), handles.end(), buffer);
    ASSERT_NE(at, handles.end()) << "frame " << frame;
    const size_t index = static_cast<size_t>(at - handles.begin());
    void* base = nullptr;
    size_t width = 0, height = 0, pixelFormat = 0, frameId = 0;
    ASSERT_EQ(VISION_Buffer_GetBasePtr(buffer, &base), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_GetWidth(buffer, &width), 0);
    ASSERT_EQ(VISION_Buffer_GetHeight(buffer, &height), 0);
    ASSERT_EQ(VISION_Buffer_GetPixelFormat(buffer, &pixelFormat), 0);
    ASSERT_EQ(VISION_Buffer_GetFrameID(buffer, &frameId), 0);
    EXPECT_EQ(base, memory[index].data());
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(pixelFormat, kMono8);
    EXPECT_EQ(frameId, frame);
    // Pixel (x, y) of frame n is x + y + n.
    const uint8_t* pixels = memory[index].data();
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {639, 0}, {0, 479}, {321, 123}, {639, 479}})
      ASSERT_EQ(pixels[size_t{y} * kWidth + x], static_cast<uint8_t>(x + y + frame)) << x << "," << y;
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0) << ReadLastError().text;
  }
  EXPECT_TRUE(revocations.seen.empty());
}

TEST_F(AcquisitionExports, WaitsTimeOutAndAreKilled) {
  VISION_BUFFER* buffer = nullptr;
  EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 0, &buffer), 13);
  EXPECT_TRUE(StartsWith(ReadLastError().text, "[Function: EventGetData | Error-Code: -1011 (GC_ERR_TIMEOUT) | Error-Text: "))
      << ReadLastError().text;
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "bufferHandle is not a valid pointer!");

  std::atomic<int32_t> code{-1};
  std::string text;
  std::thread waiter([&] {
    VISION_BUFFER* killed = nullptr;
    code = VISION_DataStream_WaitForFinishedBuffer(stream, kInfinite, &killed);
    text = ReadLastError().text;
  });
  ASSERT_TRUE(FinishesWithin([&] { EXPECT_EQ(VISION_DataStream_KillWait(stream), 0); }));
  ASSERT_TRUE(FinishesWithin([&] { waiter.join(); }));
  EXPECT_EQ(code.load(), 3);
  EXPECT_TRUE(Contains(text, "GC_ERR_ABORT")) << text;

  // The next wait works.
  const auto handles = Announce(1);
  ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, handles[0]), 0);
  ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0);
  EXPECT_EQ(Calls({"DSStartAcquisition"}).back(), "DSStartAcquisition 0 1");
  ASSERT_TRUE(FinishesWithin([&] {
    VISION_BUFFER* next = nullptr;
    EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &next), 0) << ReadLastError().text;
    EXPECT_EQ(next, handles[0]);
  }));
  // One registration of the new-buffer event served all of it.
  EXPECT_EQ(Calls({"GCRegisterEvent"}).size(), 1u);
}

TEST_F(AcquisitionExports, AnnouncingChecksItsArgumentsAndMapsTheProducersRefusals) {
  std::vector<uint8_t> block(64);
  VISION_BUFFER* buffer = nullptr;
  EXPECT_EQ(VISION_DataStream_AnnounceBuffer(stream, nullptr, 64, nullptr, nullptr, nullptr, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "bufferHandle is not a valid pointer!");
  EXPECT_EQ(VISION_DataStream_AnnounceBuffer(stream, nullptr, 64, nullptr, nullptr, nullptr, &buffer), 8);
  EXPECT_EQ(ReadLastError().text, "buffer is not a valid pointer!");
  EXPECT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, 64, nullptr, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "bufferHandle is not a valid pointer!");
  EXPECT_TRUE(Calls({"DSAnnounceBuffer", "DSAllocAndAnnounceBuffer"}).empty());

  mock->MockTL_InjectError("DSAllocAndAnnounceBuffer", -1021, 0, "no memory", 1);
  EXPECT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, 64, nullptr, &buffer), 5);
  EXPECT_EQ(ReadLastError().text,
            "[Function: DSAllocAndAnnounceBuffer | Error-Code: -1021 (GC_ERR_OUT_OF_MEMORY) | Error-Text: no memory]");
  mock->MockTL_InjectError("DSAnnounceBuffer", -1021, 0, "no memory", 1);
  EXPECT_EQ(VISION_DataStream_AnnounceBuffer(stream, block.data(), 64, nullptr, nullptr, nullptr, &buffer), 1);
  EXPECT_EQ(buffer, nullptr);

  // A null callback is accepted; its revocation calls nothing.
  ASSERT_EQ(VISION_DataStream_AnnounceBuffer(stream, block.data(), 64, nullptr, nullptr, nullptr, &buffer), 0)
      << ReadLastError().text;
  ASSERT_EQ(VISION_DataStream_RevokeBuffer(stream, buffer), 0) << ReadLastError().text;
  VISION_BUFFER* allocated = nullptr;
  ASSERT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, 64, UserPtr(7), &allocated), 0) << ReadLastError().text;
  void* userPtr = nullptr;
  ASSERT_EQ(VISION_Buffer_GetUserPtr(allocated, &userPtr), 0);
  EXPECT_EQ(userPtr, UserPtr(7));
}

TEST_F(AcquisitionExports, RevokingHandsTheMemoryBackOnce) {
  const auto handles = Announce(2);
  ASSERT_EQ(VISION_DataStream_RevokeBuffer(stream, handles[1]), 0) << ReadLastError().text;
  ASSERT_EQ(revocations.seen.size(), 1u);
  EXPECT_EQ(revocations.seen[0].memory, memory[1].data());
  EXPECT_EQ(revocations.seen[0].userPtr, UserPtr(1));
  EXPECT_EQ(revocations.seen[0].context, &revocations);
  EXPECT_EQ(VISION_DataStream_RevokeBuffer(stream, handles[1]), 1);
  EXPECT_EQ(ReadLastError().text, "Pointer has expired!");
  size_t width = 0;
  EXPECT_EQ(VISION_Buffer_GetWidth(handles[1], &width), 1);
  EXPECT_EQ(ReadLastError().text, "Pointer has expired!");
  EXPECT_EQ(revocations.seen.size(), 1u);

  EXPECT_EQ(VISION_DataStream_QueueBuffer(stream, reinterpret_cast<VISION_BUFFER*>(stream)), 10);
  EXPECT_EQ(ReadLastError().text, "bufferHandle is invalid!");
  EXPECT_EQ(VISION_DataStream_QueueBuffer(reinterpret_cast<VISION_DATA_STREAM*>(dev), nullptr), 10);
  EXPECT_EQ(ReadLastError().text, "dataStreamHandle is invalid!");
}

TEST_F(AcquisitionExports, DestroyingAGrabbingStreamStopsFlushesRevokesAndCloses) {
  const auto handles = Announce(3);
  for (auto* handle : handles) ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, handle), 0);
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(VISION_DataStream_Destruct(stream), 0);
  // The new-buffer registration goes while the stream's handle is still open.
  const std::vector<std::string> expected = {"DSGetInfo 8",    "DSGetInfo 8",    "DSStopAcquisition 0",
                                             "DSFlushQueue 4", "DSRevokeBuffer", "DSRevokeBuffer",
                                             "DSRevokeBuffer", "GCUnregisterEvent 1", "DSClose"};
  EXPECT_EQ(Calls({"DSGetInfo", "DSStopAcquisition", "DSFlushQueue", "DSRevokeBuffer", "DSClose",
                   "GCUnregisterEvent"}),
            expected);
  ASSERT_EQ(revocations.seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(revocations.seen[i].memory, memory[i].data()) << i;
  size_t width = 0;
  for (auto* handle : handles) EXPECT_EQ(VISION_Buffer_GetWidth(handle, &width), 10);
  EXPECT_EQ(VISION_DataStream_Destruct(stream), 10);
  EXPECT_EQ(ReadLastError().text, "dataStreamHandle is invalid!");
}

// Each step of the teardown is tried whatever the one before it did: the
// stream still closes and the caller's memory still comes back.
TEST_F(AcquisitionExports, TeardownGoesOnAfterAFailedStep) {
  const auto handles = Announce(3);
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0);
  mock->MockTL_InjectError("DSStopAcquisition", -1001, 0, "stuck", 1);
  mock->MockTL_InjectError("DSFlushQueue", -1001, 0, "stuck", 1);
  mock->MockTL_InjectError("DSRevokeBuffer", -1001, 0, "stuck", 2);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(VISION_DataStream_Destruct(stream), 0);
  EXPECT_EQ(Calls({"DSRevokeBuffer"}).size(), 3u);
  EXPECT_EQ(Calls({"DSClose"}).size(), 1u);
  ASSERT_EQ(revocations.seen.size(), 2u);
  EXPECT_EQ(revocations.seen[0].memory, memory[0].data());
  EXPECT_EQ(revocations.seen[1].memory, memory[2].data());
}

// The device closes its open stream before itself: the buffers come back and
// the stream's handle closes while the device's is still open.
TEST_F(AcquisitionExports, ADeviceDestroyedFirstClosesItsStreamsBeforeItself) {
  Announce(1);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  EXPECT_EQ(Calls({"DSStopAcquisition", "DSFlushQueue", "DSRevokeBuffer", "DSClose", "DevClose"}),
            (std::vector<std::string>{"DSFlushQueue 4", "DSRevokeBuffer", "DSClose", "DevClose"}));
  EXPECT_EQ(revocations.seen.size(), 1u);
  EXPECT_EQ(VISION_DataStream_KillWait(stream), 10);
  EXPECT_EQ(ReadString(descriptor, VISION_DataStreamDescriptor_GetKey), "(failed)");
}

TEST_F(AcquisitionExports, BufferValuesAreCheckedAndHandedOn) {
  const auto handles = Announce(1);
  VISION_BUFFER* buffer = handles[0];
  const uint32_t narrow = 0;
  mock->MockTL_OverrideInfo("DSGetBufferInfo", 19, 12, &narrow, sizeof narrow);  // PAYLOADTYPE as SIZET
  int32_t payloadType = -1;
  EXPECT_EQ(VISION_Buffer_GetPayloadType(buffer, &payloadType), 1);
  EXPECT_TRUE(Contains(ReadLastError().text, "expectedDataSize (8) != deliveredDataSize (4)")) << ReadLastError().text;
  EXPECT_TRUE(Contains(ReadLastError().text, "BUFFER_INFO_PAYLOADTYPE")) << ReadLastError().text;
  const uint64_t wide = 0x1'0000'0002;
  mock->MockTL_OverrideInfo("DSGetBufferInfo", 19, 0, &wide, sizeof wide);
  ASSERT_EQ(VISION_Buffer_GetPayloadType(buffer, &payloadType), 0);
  EXPECT_EQ(payloadType, 2);
  const uint8_t two = 2;
  mock->MockTL_OverrideInfo("DSGetBufferInfo", 7, 11, &two, 1);  // IS_INCOMPLETE
  int8_t incomplete = -1;
  ASSERT_EQ(VISION_Buffer_GetIsIncomplete(buffer, &incomplete), 0) << ReadLastError().text;
  EXPECT_EQ(incomplete, 2);
  EXPECT_EQ(VISION_Buffer_GetChunkLayoutID(buffer, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "chunkLayoutId is not a valid pointer!");
  int32_t type = -1;
  size_t size = 0;
  ASSERT_EQ(VISION_Buffer_GetInfo(buffer, 10, &type, nullptr, &size), 0);
  EXPECT_EQ(type, 12);
  EXPECT_EQ(size, 8u);

  VISION_MODULE* module = nullptr;
  VISION_MODULE* again = nullptr;
  ASSERT_EQ(VISION_Buffer_ToModule(buffer, &module), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Buffer_ToModule(buffer, &again), 0);
  EXPECT_EQ(module, again);
  EXPECT_NE(static_cast<void*>(module), static_cast<void*>(buffer));
  size_t width = 0;
  EXPECT_EQ(VISION_Buffer_GetWidth(reinterpret_cast<VISION_BUFFER*>(module), &width), 10);
  EXPECT_EQ(ReadLastError().text, "bufferHandle is invalid!");
  VISION_PORT* port = nullptr;
  ASSERT_EQ(VISION_Module_GetPort(module, &port), 0);
  EXPECT_EQ(VISION_Buffer_GetWidth(buffer, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "width is not a valid pointer!");
}

// A finished buffer the stream never announced still gets a handle that
// stays valid; an event too short for a buffer handle is refused.
TEST_F(AcquisitionExports, FinishedBuffersTheStreamNeverAnnounced) {
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0);
  const uint64_t foreign = 0xF00D0000;
  mock->MockTL_PostEvent(1, foreign, nullptr, 0);
  mock->MockTL_PostEvent(1, foreign, nullptr, 0);
  VISION_BUFFER* first = nullptr;
  VISION_BUFFER* second = nullptr;
  ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 1000, &first), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 1000, &second), 0) << ReadLastError().text;
  EXPECT_EQ(first, second);
  VISION_MODULE* module = nullptr;
  ASSERT_EQ(VISION_Buffer_ToModule(first, &module), 0) << ReadLastError().text;

  const uint32_t shortData = 7;
  mock->MockTL_PostRawEvent(1, &shortData, sizeof shortData);
  VISION_BUFFER* refused = nullptr;
  EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 1000, &refused), 1);
  EXPECT_EQ(ReadLastError().text, "The new-buffer event delivered 4 bytes, fewer than a buffer handle (8)!");
  EXPECT_EQ(refused, nullptr);

  ASSERT_EQ(VISION_DataStream_Destruct(stream), 0);
  EXPECT_EQ(VISION_Buffer_ToModule(first, &module), 10);
}

// The largest event the producer says it delivers sizes the buffer a wait reads into:
// a size beyond what an answer may have is refused before anything is allocated, and
// the event stays queued for a wait after the producer answers sensibly again.
TEST_F(AcquisitionExports, AnEventSizeBeyondTheBoundIsRefusedUnallocated) {
  VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
  ASSERT_EQ(VISION_Device_ToEventSupportingModule(dev, &module), 0);
  VISION_EVENT_CONTROLLER* remote = nullptr;
  ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 3, &remote), 0) << ReadLastError().text;
  const uint8_t payload[] = {1, 2, 3};
  ASSERT_EQ(mock->MockTL_PostEvent(3, 77, payload, sizeof payload), 1);
  const uint64_t huge = uint64_t{1} << 40;
  // EVENT_SIZE_MAX (3) as a size_t (INFO_DATATYPE_SIZET, 12).
  mock->MockTL_OverrideInfo("EventGetInfo", 3, 12, &huge, sizeof huge);
  VISION_EVENT* event = nullptr;
  int32_t result = 0;
  {
    const vision_test::AddressSpaceRoom room(uint64_t{200} << 20);
    ASSERT_TRUE(room.Limited());
    result = VISION_EventController_WaitForEvent(remote, 1000, &event);
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadLastError().text,
            "[Function: EventGetData | Error: 1099511627776 bytes announced, more than the 67108864 an answer may "
            "have]");
  EXPECT_EQ(event, nullptr);
  mock->MockTL_ClearInfoOverrides();
  ASSERT_EQ(VISION_EventController_WaitForEvent(remote, 1000, &event), 0) << ReadLastError().text;
  size_t dataSize = 0;
  ASSERT_EQ(VISION_Event_GetData(event, nullptr, &dataSize), 0) << ReadLastError().text;
  EXPECT_EQ(dataSize, sizeof payload);
}

// The largest event the producer announces is seldom the size of the one it delivers:
// waits for 20 small events under an EVENT_SIZE_MAX of 64 MiB (the bound) take only what
// the events hold, in a child adding less than one such event's room. Each wait zeroed
// the whole 64 MiB: 291 MB more for the 20 under the sanitizers.
TEST_F(AcquisitionExports, AnEventCostsWhatItDeliversNotTheLargestAnnounced) {
  VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
  ASSERT_EQ(VISION_Device_ToEventSupportingModule(dev, &module), 0);
  VISION_EVENT_CONTROLLER* remote = nullptr;
  ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 3, &remote), 0) << ReadLastError().text;
  const uint8_t payload[] = {1, 2, 3};
  const auto run = platform::testkit::runInChild([&] {
    const uint64_t largest = uint64_t{64} << 20;
    // EVENT_SIZE_MAX (3) as a size_t (INFO_DATATYPE_SIZET, 12).
    mock->MockTL_OverrideInfo("EventGetInfo", 3, 12, &largest, sizeof largest);
    for (int i = 0; i < 20; ++i) {
      if (mock->MockTL_PostEvent(3, 77, payload, sizeof payload) != 1) return false;
      VISION_EVENT* event = nullptr;
      size_t dataSize = 0;
      if (VISION_EventController_WaitForEvent(remote, 1000, &event) != 0 ||
          VISION_Event_GetData(event, nullptr, &dataSize) != 0 || dataSize != sizeof payload)
        return false;
    }
    return true;
  }, std::chrono::seconds(30));
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  EXPECT_LT(run.grownBytes, size_t{64} << 20) << platform::testkit::describe(run);
}

TEST_F(AcquisitionExports, EventsEnabledOnAModule) {
  VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
  ASSERT_EQ(VISION_Device_ToEventSupportingModule(dev, &module), 0);
  VISION_EVENT_CONTROLLER* errors = nullptr;
  VISION_EVENT_CONTROLLER* remote = nullptr;
  VISION_EVENT_CONTROLLER* twice = nullptr;
  EXPECT_EQ(VISION_EventSupportingModule_EnableEvents(module, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "eventControllerHandle is not a valid pointer!");
  ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 0, &errors), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 3, &remote), 0) << ReadLastError().text;
  EXPECT_NE(errors, remote);
  // The mock refuses a second registration of one type on one module.
  EXPECT_EQ(VISION_EventSupportingModule_EnableEvents(module, 3, &twice), 1);
  EXPECT_TRUE(Contains(ReadLastError().text, "[Function: GCRegisterEvent | Error-Code: -1004")) << ReadLastError().text;
  EXPECT_EQ(twice, nullptr);

  int32_t controlled = -1;
  ASSERT_EQ(VISION_EventController_GetControlledEventType(remote, &controlled), 0) << ReadLastError().text;
  EXPECT_EQ(controlled, 3);
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  ASSERT_EQ(mock->MockTL_PostEvent(3, 77, payload.data(), payload.size()), 1);
  size_t queued = 0;
  ASSERT_EQ(VISION_EventController_GetNumEventsInQueue(remote, &queued), 0);
  EXPECT_EQ(queued, 1u);
  VISION_EVENT* event = nullptr;
  EXPECT_EQ(VISION_EventController_WaitForEvent(remote, kInfinite, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "eventHandle is not a valid pointer!");
  ASSERT_EQ(VISION_EventController_WaitForEvent(remote, 1000, &event), 0) << ReadLastError().text;
  int32_t type = -1;
  ASSERT_EQ(VISION_Event_GetType(event, &type), 0);
  EXPECT_EQ(type, 3);
  size_t rawSize = 0;
  ASSERT_EQ(VISION_Event_GetRawData(event, nullptr, &rawSize), 0);
  ASSERT_EQ(rawSize, 8 + payload.size());
  std::vector<uint8_t> raw(rawSize);
  ASSERT_EQ(VISION_Event_GetRawData(event, raw.data(), &rawSize), 0);
  uint64_t id = 0;
  std::memcpy(&id, raw.data(), 8);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 8, raw.end()), payload);
  size_t dataSize = 0;
  ASSERT_EQ(VISION_Event_GetData(event, nullptr, &dataSize), 0) << ReadLastError().text;
  EXPECT_EQ(dataSize, payload.size());

  VISION_EVENT* none = nullptr;
  EXPECT_EQ(VISION_EventController_WaitForEvent(remote, 0, &none), 13);
  EXPECT_EQ(none, nullptr);
  // The events leave with their controller, the controllers with their module.
  ASSERT_EQ(VISION_EventController_Destruct(remote), 0);
  EXPECT_EQ(VISION_Event_GetType(event, &type), 10);
  EXPECT_EQ(ReadLastError().text, "eventHandle is invalid!");
  EXPECT_EQ(Calls({"GCUnregisterEvent"}), std::vector<std::string>{"GCUnregisterEvent 3"});
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  EXPECT_EQ(VISION_EventController_FlushEvents(errors), 10);
  EXPECT_EQ(ReadLastError().text, "eventControllerHandle is invalid!");
}

// One thread waits for frames and queues them back while others read the
// stream, kill its waits and destroy it: every wait ends, the stream goes
// once the last call holding it returns, and each buffer comes back once.
TEST_F(AcquisitionExports, WaitingWhileOthersQueueKillAndDestroy) {
  const auto handles = Announce(4);
  for (auto* handle : handles) ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, handle), 0);
  mock->MockTL_SetFrameRate(1000);
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::atomic<int> unexpected{0};
  const bool finished = FinishesWithin([&] {
    std::thread waiter([&] {
      for (;;) {
        VISION_BUFFER* buffer = nullptr;
        const int32_t code = VISION_DataStream_WaitForFinishedBuffer(stream, 50, &buffer);
        if (code == 10) return;  // the handle is gone
        if (code == 0) {
          ++frames;
          const int32_t queued = VISION_DataStream_QueueBuffer(stream, buffer);
          if (queued != 0 && queued != 10) ++unexpected;
        } else if (code != 3 && code != 13) {
          ++unexpected;
        }
      }
    });
    std::thread reader([&] {
      while (!stop) {
        uint64_t delivered = 0;
        const int32_t code = VISION_DataStream_GetNumBuffersDelivered(stream, &delivered);
        if (code != 0 && code != 10) ++unexpected;
      }
    });
    std::thread killer([&] {
      while (!stop) {
        const int32_t code = VISION_DataStream_KillWait(stream);
        if (code != 0 && code != 10) ++unexpected;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
    while (frames < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(VISION_DataStream_Destruct(stream), 0);
    waiter.join();
    stop = true;
    reader.join();
    killer.join();
  }, std::chrono::seconds(60));
  ASSERT_TRUE(finished);
  EXPECT_EQ(unexpected.load(), 0);
  std::lock_guard<std::mutex> hold(revocations.lock);
  ASSERT_EQ(revocations.seen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(revocations.seen[i].memory, memory[i].data()) << i;
}

// A wait without end in another thread, timed from the destruct that ends it.
struct EndlessWait {
  std::atomic<int32_t> code{-1};
  std::string text;
  std::chrono::steady_clock::time_point returned;
  std::promise<void> done;
};

// Waits until the mock shows a wait without end under way in the producer.
template <class Mock>
bool WaitIsInTheProducer(const Mock& mock) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& line : mock.CallsOf({"EventGetData"}))
      if (line == "EventGetData 18446744073709551615") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Destroying a stream or an event controller while another thread waits on
// it without a time-out: the destruct ends that wait as a kill does, the
// waiter returns at once with the killed wait's code, and then the object
// goes (the stream closes, the event is unregistered).
TEST_F(AcquisitionExports, DestroyingWhileAWaitRunsWithoutEndEndsTheWait) {
  using Clock = std::chrono::steady_clock;
  Clock::duration slowest{};
  for (int round = 0; round < 20; ++round) {
    const bool stream_round = round % 2 == 0;
    if (stream_round && stream == nullptr) {
      ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
    }
    VISION_EVENT_CONTROLLER* controller = nullptr;
    if (!stream_round) {
      VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
      ASSERT_EQ(VISION_Device_ToEventSupportingModule(dev, &module), 0);
      ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 3, &controller), 0) << ReadLastError().text;
    }
    mock->MockTL_ClearCallLog();
    auto wait = std::make_shared<EndlessWait>();
    auto waited = wait->done.get_future();
    std::thread([wait, stream_round, s = stream, controller] {
      if (stream_round) {
        VISION_BUFFER* buffer = nullptr;
        wait->code = VISION_DataStream_WaitForFinishedBuffer(s, kInfinite, &buffer);
      } else {
        VISION_EVENT* event = nullptr;
        wait->code = VISION_EventController_WaitForEvent(controller, kInfinite, &event);
      }
      wait->returned = Clock::now();
      wait->text = ReadLastError().text;
      wait->done.set_value();
    }).detach();
    ASSERT_TRUE(WaitIsInTheProducer(mock)) << "round " << round;

    const auto destroyed = Clock::now();
    ASSERT_TRUE(FinishesWithin([&] {
      if (stream_round)
        EXPECT_EQ(VISION_DataStream_Destruct(stream), 0);
      else
        EXPECT_EQ(VISION_EventController_Destruct(controller), 0);
    })) << "round " << round;
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "round " << round;
    EXPECT_EQ(wait->code.load(), 3) << "round " << round << ": " << wait->text;
    EXPECT_TRUE(Contains(wait->text, "GC_ERR_ABORT")) << wait->text;
    slowest = std::max(slowest, wait->returned - destroyed);

    // The handle is gone, and with the waiter's return the object itself.
    if (stream_round) {
      EXPECT_EQ(VISION_DataStream_KillWait(stream), 10);
      EXPECT_EQ(ReadLastError().text, "dataStreamHandle is invalid!");
      stream = nullptr;
    } else {
      EXPECT_EQ(VISION_EventController_KillWait(controller), 10);
      EXPECT_EQ(ReadLastError().text, "eventControllerHandle is invalid!");
    }
    const std::string gone = stream_round ? "DSClose" : "GCUnregisterEvent 3";
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Calls({stream_round ? "DSClose" : "GCUnregisterEvent"}).empty() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Calls({stream_round ? "DSClose" : "GCUnregisterEvent"}), std::vector<std::string>{gone})
        << "round " << round;
  }
  // Promptly: a kill's round trip, far below a second even on a busy machine.
  const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
  RecordProperty("slowest_return_ms", static_cast<int>(slowestMs));
  EXPECT_LT(slowest, std::chrono::seconds(1)) << slowestMs << " ms";
}

// The last library close while a thread waits without end for a frame: the
// wait is woken with an error, and the stream is torn down by the close
// itself, not by whichever thread lets it go last, so every announced buffer
// comes back once, in announcement order, before the close returns.
TEST_F(AcquisitionExports, TheLastLibraryCloseEndsAWaitAndHandsEveryBufferBack) {
  const auto handles = Announce(4);
  for (auto* handle : handles) ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, handle), 0);
  mock->MockTL_SetFrameRate(1000);
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0);
  // Shared with the waiting thread, which is left behind if it hangs.
  struct Waiting {
    std::atomic<int> frames{0};
    std::atomic<int32_t> ended{-1};
    std::promise<void> done;
  };
  auto waiting = std::make_shared<Waiting>();
  auto waited = waiting->done.get_future();
  std::thread([waiting, stream = stream] {
    for (;;) {
      VISION_BUFFER* buffer = nullptr;
      int32_t code = VISION_DataStream_WaitForFinishedBuffer(stream, kInfinite, &buffer);
      if (code == 0) code = VISION_DataStream_QueueBuffer(stream, buffer);
      if (code != 0) {
        waiting->ended = code;
        waiting->done.set_value();
        return;
      }
      ++waiting->frames;
    }
  }).detach();
  const bool closed = FinishesWithin([&] {
    while (waiting->frames < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mock->MockTL_ClearCallLog();
    EXPECT_EQ(VISION_Library_Close(), 0);
  });
  ASSERT_TRUE(closed);
  {
    std::lock_guard<std::mutex> hold(revocations.lock);
    ASSERT_EQ(revocations.seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(revocations.seen[i].memory, memory[i].data()) << i;
      EXPECT_EQ(revocations.seen[i].userPtr, UserPtr(i)) << i;
    }
  }
  const auto calls = Calls({"DSStopAcquisition", "DSFlushQueue", "DSRevokeBuffer", "DSClose"});
  const std::vector<std::string> expected = {"DSStopAcquisition 0", "DSFlushQueue 4", "DSRevokeBuffer",
                                             "DSRevokeBuffer",      "DSRevokeBuffer", "DSRevokeBuffer",
                                             "DSClose"};
  EXPECT_EQ(calls, expected);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Killed (3), or the next call came while the close ran (10) or after it (2).
  const int32_t ended = waiting->ended;
  EXPECT_TRUE(ended == 3 || ended == 10 || ended == 2) << ended;
  EXPECT_EQ(VISION_DataStream_KillWait(stream), 2);
  ASSERT_EQ(VISION_Library_Initialize(), 0);  // for the fixture's own close
  EXPECT_EQ(VISION_DataStream_KillWait(stream), 10);
}

}  // namespace
