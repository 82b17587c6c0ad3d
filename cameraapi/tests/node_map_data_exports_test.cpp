// Chunk and event data into the mock camera's node map through the exports:
// chunk nodes follow the attached buffer, event nodes the delivered events.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gentl/gentl.h"
#include "last_error.h"
#include "mockgentl/mock_tl.h"
#include "node_tree.h"

namespace vision_test {
namespace {

constexpr uint32_t kMono8 = 0x01080001;
// Width, height and pixel format, each 4 bytes and an 8-byte trailer, after the image's trailer.
constexpr size_t kChunkOverhead = 8 + 3 * 12;

class NodeMapData : public NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    OpenRemoteNodeMap();
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
  }

  // Buffers of the whole payload of a width x height frame with chunks.
  std::vector<VISION_BUFFER*> Announce(size_t count, uint32_t width, uint32_t height) {
    mock->MockTL_SetStreamFormat(width, height, kMono8);
    std::vector<VISION_BUFFER*> buffers;
    for (size_t i = 0; i < count; ++i) {
      VISION_BUFFER* buffer = nullptr;
      EXPECT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, size_t{width} * height + kChunkOverhead, nullptr,
                                                         &buffer),
                0)
          << ReadLastError().text;
      buffers.push_back(buffer);
    }
    return buffers;
  }
  // One frame into each buffer, in order.
  void Fill(const std::vector<VISION_BUFFER*>& buffers) {
    for (auto* buffer : buffers) ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, buffers.size()), 0) << ReadLastError().text;
    for (auto* buffer : buffers) {
      VISION_BUFFER* finished = nullptr;
      ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
      ASSERT_EQ(finished, buffer);
    }
    ASSERT_EQ(VISION_DataStream_StopAcquisition(stream, 0), 0) << ReadLastError().text;
  }
  // The chunk feature's value, or -1 when it cannot be read.
  int64_t Read(const char* name) {
    auto* node = As<VISION_INTEGER_NODE>(name, VISION_Node_ToIntegerNode);
    int64_t value = 0;
    return VISION_IntegerNode_GetValue(node, 0, &value) == 0 ? value : -1;
  }

  VISION_DATA_STREAM* stream = nullptr;
};

TEST_F(NodeMapData, ChunkNodesReadTheAttachedBuffer) {
  mock->MockTL_SetChunkMode(1);
  const auto large = Announce(2, 640, 480);
  Fill(large);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Read("ChunkWidth"), -1);

  int8_t supported = 0;
  ASSERT_EQ(VISION_NodeMap_GetHasBufferSupportedChunks(map, large[0], &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 1);
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, large[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 640);
  EXPECT_EQ(Read("ChunkHeight"), 480);
  EXPECT_EQ(Read("ChunkPixelFormat"), kMono8);
  // The same layout: only pointed at the second buffer, so the first may go.
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, large[1]), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_DataStream_RevokeBuffer(stream, large[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 640);

  // Another layout is attached afresh: its chunks lie elsewhere.
  const auto small = Announce(1, 320, 240);
  Fill(small);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, small[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 320);
  EXPECT_EQ(Read("ChunkHeight"), 240);

  // Revoking the attached buffer detaches it; the next update attaches again.
  ASSERT_EQ(VISION_DataStream_RevokeBuffer(stream, small[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), -1);
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, large[1]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 640);

  EXPECT_EQ(VISION_NodeMap_UpdateChunkNodes(map, nullptr), 10);
  EXPECT_EQ(ReadLastError().text, "bufferHandle is invalid!");
  EXPECT_EQ(VISION_NodeMap_GetHasBufferSupportedChunks(map, large[1], nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "hasSupportedChunks is not a valid pointer!");
}

// The library's close lets the node map go before the stream revokes the
// buffer it attached: the revocation then finds no node map to detach.
TEST_F(NodeMapData, ANodeMapThatEndsBeforeItsAttachedBufferIsLeftAlone) {
  mock->MockTL_SetChunkMode(1);
  const auto buffers = Announce(1, 640, 480);
  Fill(buffers);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Library_Close(), 0);
  ASSERT_EQ(VISION_Library_Initialize(), 0);
}

TEST_F(NodeMapData, ABufferWithoutChunksChangesNothing) {
  const auto plain = Announce(1, 640, 480);
  Fill(plain);
  ASSERT_FALSE(HasFailure());
  int8_t supported = 7;
  ASSERT_EQ(VISION_NodeMap_GetHasBufferSupportedChunks(map, plain[0], &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 0);
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, plain[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), -1);
}

TEST_F(NodeMapData, AChunkLayoutOfAnotherTransportIsRefused) {
  mock->MockTL_SetChunkMode(1);
  const auto buffers = Announce(1, 640, 480);
  Fill(buffers);
  ASSERT_FALSE(HasFailure());
  const char cxp[] = "CXP";
  mock->MockTL_OverrideInfo("DSGetBufferInfo", GenTL::BUFFER_INFO_TLTYPE, GenTL::INFO_DATATYPE_STRING, cxp, sizeof cxp);
  EXPECT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 1);
  EXPECT_EQ(ReadLastError().text, "Chunk adapter for TLType CXP not supported!");
  mock->MockTL_ClearInfoOverrides();
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 640);
}

// A USB3 Vision event command: prefix, reserved, event ID at 14, timestamp at 16, data from 24.
std::vector<uint8_t> U3vEvent(uint16_t eventId, uint32_t value) {
  std::vector<uint8_t> bytes(28, 0);
  bytes[14] = static_cast<uint8_t>(eventId & 0xFF);
  bytes[15] = static_cast<uint8_t>(eventId >> 8);
  std::memcpy(bytes.data() + 24, &value, sizeof value);
  return bytes;
}

class NodeMapEvents : public NodeMapData {
 protected:
  // The next event of that type on the module, after the mock posted its bytes.
  VISION_EVENT* Deliver(VISION_EVENT_SUPPORTING_MODULE* module, int32_t type, const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(VISION_EventSupportingModule_EnableEvents(module, type, &controller), 0) << ReadLastError().text;
    EXPECT_GE(mock->MockTL_PostRawEvent(type, bytes.data(), bytes.size()), 1);
    VISION_EVENT* event = nullptr;
    EXPECT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &event), 0) << ReadLastError().text;
    return event;
  }
  VISION_EVENT_CONTROLLER* controller = nullptr;  // the last one Deliver enabled

  VISION_EVENT_SUPPORTING_MODULE* DeviceModule() {
    VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
    EXPECT_EQ(VISION_Device_ToEventSupportingModule(dev, &module), 0);
    return module;
  }
  VISION_EVENT_SUPPORTING_MODULE* StreamModule() {
    VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
    EXPECT_EQ(VISION_DataStream_ToEventSupportingModule(stream, &module), 0);
    return module;
  }
};

TEST_F(NodeMapEvents, ARemoteDeviceEventOfTheDeviceFillsItsEventNode) {
  EXPECT_EQ(Read("EventExposureEndFrameID"), -1);
  auto* event = Deliver(DeviceModule(), 4, U3vEvent(mocktl::kEventIdExposureEnd, 77));
  ASSERT_NE(event, nullptr);
  int8_t supported = 0;
  ASSERT_EQ(VISION_NodeMap_GetHasEventSupportedData(map, event, &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 1);
  ASSERT_EQ(VISION_NodeMap_UpdateEventNodes(map, event), 0) << ReadLastError().text;
  EXPECT_EQ(Read("EventExposureEndFrameID"), 77);
  // An event of another ID leaves the node as it was.
  const auto bytes = U3vEvent(0x9002, 5);
  ASSERT_EQ(mock->MockTL_PostRawEvent(4, bytes.data(), bytes.size()), 1);
  VISION_EVENT* other = nullptr;
  ASSERT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &other), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_NodeMap_UpdateEventNodes(map, other), 0) << ReadLastError().text;
  EXPECT_EQ(Read("EventExposureEndFrameID"), 77);
  EXPECT_EQ(VISION_NodeMap_UpdateEventNodes(map, nullptr), 10);
  EXPECT_EQ(ReadLastError().text, "eventHandle is invalid!");
}

TEST_F(NodeMapEvents, EventsThatCarryNoDataForTheMapAreRefused) {
  auto* remote = Deliver(StreamModule(), 4, U3vEvent(mocktl::kEventIdExposureEnd, 1));
  ASSERT_NE(remote, nullptr);
  int8_t supported = 0;
  EXPECT_EQ(VISION_NodeMap_GetHasEventSupportedData(map, remote, &supported), 1);
  EXPECT_EQ(ReadLastError().text, "Violation of GenTL remote device event specification detected!");
  EXPECT_EQ(VISION_NodeMap_UpdateEventNodes(map, remote), 1);

  // A module event of the device's own module is not the remote device's.
  auto* module = Deliver(DeviceModule(), 5, U3vEvent(mocktl::kEventIdExposureEnd, 2));
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(VISION_NodeMap_GetHasEventSupportedData(map, module, &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 0);
  EXPECT_EQ(VISION_NodeMap_UpdateEventNodes(map, module), 8);
  EXPECT_EQ(ReadLastError().text, "Event does not have supported data!");
  EXPECT_EQ(Read("EventExposureEndFrameID"), -1);
}

TEST_F(NodeMapEvents, APortOfAnotherTransportHasNoEventAdapter) {
  auto* event = Deliver(DeviceModule(), 4, U3vEvent(mocktl::kEventIdExposureEnd, 3));
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(mock->MockTL_SetPortInfo("Device", "Custom", 1, 1), 0);
  int8_t supported = 0;
  EXPECT_EQ(VISION_NodeMap_GetHasEventSupportedData(map, event, &supported), 1);
  EXPECT_EQ(ReadLastError().text, "Event adapter for TLType Custom not supported!");
}

}  // namespace
}  // namespace vision_test
