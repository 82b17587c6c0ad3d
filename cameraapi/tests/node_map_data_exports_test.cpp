// Chunk and event data into the mock camera's node map through the exports:
// chunk nodes follow the attached buffer, event nodes the delivered events.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dcam_crc.h"
#include "gentl/gentl.h"
#include "device_tree.h"
#include "last_error.h"
#include "mockgentl/mock_tl.h"
#include "node_tree.h"
#include "platform/testkit/hostile_files.h"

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

  uint8_t* Memory(VISION_BUFFER* buffer) {
    void* base = nullptr;
    EXPECT_EQ(VISION_Buffer_GetBasePtr(buffer, &base), 0) << ReadLastError().text;
    return static_cast<uint8_t*>(base);
  }
  // The last chunk's length, the buffer's last 4 bytes: made too large, no
  // layout parses from the end any more.
  void BreakTrailers(VISION_BUFFER* buffer, size_t size) { std::memset(Memory(buffer) + size - 4, 0xFF, 4); }
  void OverrideTLType(const char* type) {
    mock->MockTL_OverrideInfo("DSGetBufferInfo", GenTL::BUFFER_INFO_TLTYPE, GenTL::INFO_DATATYPE_STRING, type,
                              std::strlen(type) + 1);
  }

  VISION_DATA_STREAM* stream = nullptr;
};

constexpr size_t kLargeSize = 640 * 480 + kChunkOverhead;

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
  // The same layout: the second buffer is read through the kept offsets, so the first may go.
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

// A producer that cannot tell the layout ID: every update attaches afresh.
TEST_F(NodeMapData, AnUnreadableChunkLayoutIdAttachesEveryBuffer) {
  mock->MockTL_SetChunkMode(1);
  const auto buffers = Announce(2, 640, 480);
  Fill(buffers);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  const char text[] = "no number";
  mock->MockTL_OverrideInfo("DSGetBufferInfo", GenTL::BUFFER_INFO_CHUNKLAYOUTID, GenTL::INFO_DATATYPE_STRING, text,
                            sizeof text);
  BreakTrailers(buffers[1], kLargeSize);
  EXPECT_NE(VISION_NodeMap_UpdateChunkNodes(map, buffers[1]), 0);
  EXPECT_NE(ReadLastError().text.find("chunk layout"), std::string::npos) << ReadLastError().text;
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 640);
}

// The map keeps the adapter of its first chunk buffer's transport: a later
// buffer that calls itself IIDC is read as USB3 Vision chunks, with no CRC.
TEST_F(NodeMapData, TheFirstChunkBufferFixesTheTransport) {
  mock->MockTL_SetChunkMode(1);
  const auto buffers = Announce(1, 640, 480);
  Fill(buffers);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  OverrideTLType("IIDC");
  int8_t supported = 0;
  ASSERT_EQ(VISION_NodeMap_GetHasBufferSupportedChunks(map, buffers[0], &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 1);
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 640);
}

void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

// An IIDC buffer over `size` bytes: the image chunk, then ChunkWidth's, each
// followed by its GUID, length and inverted length, and a CRC quadlet when
// asked. ChunkWidth's GUID ends in its 32-bit chunk ID, so the 32 hex digits
// of the GUID are the port's zero-padded ChunkID.
void WriteDcam(uint8_t* memory, size_t size, uint32_t width, bool crc) {
  constexpr size_t kTrailer = 24;
  const size_t end = size - (crc ? 4 : 0);
  const size_t widthAt = end - kTrailer - 4;
  const size_t image = widthAt - kTrailer;
  std::memset(memory, 0x33, image);
  uint8_t* trailer = memory + image;
  std::memset(trailer, 0x11, 16);
  Put32(trailer + 16, static_cast<uint32_t>(image));
  Put32(trailer + 20, ~static_cast<uint32_t>(image));
  Put32(memory + widthAt, width);
  trailer = memory + widthAt + 4;
  std::memset(trailer, 0, 16);
  for (int i = 0; i < 4; ++i) trailer[12 + i] = static_cast<uint8_t>(mocktl::kChunkIdWidth >> (24 - 8 * i));
  Put32(trailer + 16, 4);
  Put32(trailer + 20, ~uint32_t{4});
  if (crc) Put32(memory + end, genapi_test::DcamCrc16(memory, end));
}

TEST_F(NodeMapData, IidcChunksAreReadOnlyWithARightCrc) {
  mock->MockTL_SetChunkMode(1);
  const auto buffers = Announce(1, 640, 480);
  Fill(buffers);
  ASSERT_FALSE(HasFailure());
  uint8_t* memory = Memory(buffers[0]);
  WriteDcam(memory, kLargeSize, 777, true);
  OverrideTLType("IIDC");

  // A changed byte: nothing is attached.
  memory[100] ^= 0x01;
  int8_t supported = 0;
  ASSERT_EQ(VISION_NodeMap_GetHasBufferSupportedChunks(map, buffers[0], &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 1);
  EXPECT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 1);
  EXPECT_EQ(ReadLastError().text, "CChunkAdapterDcam CRC check failed!");
  EXPECT_EQ(Read("ChunkWidth"), -1);

  memory[100] ^= 0x01;
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 777);
  // Without a CRC quadlet there is nothing to check.
  WriteDcam(memory, kLargeSize, 778, false);
  const char other[] = "other layout";
  mock->MockTL_OverrideInfo("DSGetBufferInfo", GenTL::BUFFER_INFO_CHUNKLAYOUTID, GenTL::INFO_DATATYPE_STRING, other,
                            sizeof other);
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 778);

  // A later frame that fails its check leaves no chunk value standing, neither
  // its own nor the attached frame's.
  WriteDcam(memory, kLargeSize, 779, true);
  memory[100] ^= 0x01;
  EXPECT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 1);
  EXPECT_EQ(ReadLastError().text, "CChunkAdapterDcam CRC check failed!");
  EXPECT_EQ(Read("ChunkWidth"), -1);
  memory[100] ^= 0x01;
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), 779);
}

// The caller frees its memory once the buffer's revoke was refused, or once
// its stream closed with every revoke refused: the chunk nodes no longer read
// that memory, whatever the producer answered.
TEST_F(NodeMapData, ChunkNodesLetGoOfTheCallersMemoryWhoseRevokeWasRefused) {
  mock->MockTL_SetChunkMode(1);
  mock->MockTL_SetStreamFormat(640, 480, kMono8);
  for (const bool closeStream : {false, true}) {
    SCOPED_TRACE(closeStream ? "stream closed" : "buffer revoked");
    auto memory = std::make_unique<std::vector<uint8_t>>(kLargeSize);
    VISION_BUFFER* buffer = nullptr;
    ASSERT_EQ(VISION_DataStream_AnnounceBuffer(stream, memory->data(), kLargeSize, nullptr, nullptr, nullptr, &buffer),
              0)
        << ReadLastError().text;
    Fill({buffer});
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffer), 0) << ReadLastError().text;
    ASSERT_EQ(Read("ChunkWidth"), 640);

    mock->MockTL_InjectError("DSRevokeBuffer", GenTL::GC_ERR_ERROR, 0, "stuck", 0);
    if (closeStream) {
      ASSERT_EQ(VISION_DataStream_Destruct(stream), 0) << ReadLastError().text;
      stream = nullptr;
    } else {
      EXPECT_NE(VISION_DataStream_RevokeBuffer(stream, buffer), 0);
    }
    mock->MockTL_ClearErrors();
    memory.reset();
    EXPECT_EQ(Read("ChunkWidth"), -1);
  }
}

// Buffers sized for the largest frame, larger than the frames delivered into
// them: the chunk nodes read the frame just delivered, never the trailers an
// earlier, larger frame left at the buffer's end. Ten frames into two buffers,
// the region changing between them.
TEST_F(NodeMapData, ChunkNodesReadTheDeliveredFrameOfABufferLargerThanIt) {
  mock->MockTL_SetChunkMode(1);
  const struct {
    uint32_t width, height;
  } frames[] = {{64, 48}, {32, 24}, {64, 48}, {48, 16}, {32, 24}, {32, 24}, {64, 40}, {16, 8}, {64, 48}, {40, 30}};
  const size_t largest = 64 * 48 + kChunkOverhead;
  for (const size_t spare : {size_t{0}, size_t{4}, size_t{12}, size_t{4052}}) {
    SCOPED_TRACE("spare bytes " + std::to_string(spare));
    std::vector<VISION_BUFFER*> buffers(2, nullptr);
    for (auto*& buffer : buffers)
      ASSERT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, largest + spare, nullptr, &buffer), 0)
          << ReadLastError().text;
    int read = 0;
    for (size_t i = 0; i < std::size(frames); ++i) {
      mock->MockTL_SetStreamFormat(frames[i].width, frames[i].height, kMono8);
      Fill({buffers[i % 2]});
      if (HasFatalFailure()) return;
      EXPECT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffers[i % 2]), 0) << "frame " << i << ": " << ReadLastError().text;
      const int64_t width = Read("ChunkWidth"), height = Read("ChunkHeight");
      EXPECT_EQ(width, frames[i].width) << "frame " << i;
      EXPECT_EQ(height, frames[i].height) << "frame " << i;
      if (width == frames[i].width && height == frames[i].height) ++read;
    }
    EXPECT_EQ(read, 10);
    for (auto* buffer : buffers) ASSERT_EQ(VISION_DataStream_RevokeBuffer(stream, buffer), 0) << ReadLastError().text;
  }
}

// A camera may keep its layout ID while the image size changes (the ID follows the
// set of chunks): with one ID for every frame, the kept offsets are taken only where
// they fit the frame at hand. Each step after a 640 x 480 frame that attached: a
// smaller frame in the same large buffer (the kept offsets read the earlier frame's
// chunks), a smaller buffer (they lay past its end: a crash), a zero-filled frame and
// one whose last trailer is broken (no layout: the nodes were read as the last
// frame's), and back to the large frame.
TEST_F(NodeMapData, AnEqualLayoutIdIsTrustedOnlyWhereItsOffsetsFit) {
  mock->MockTL_SetChunkMode(1);
  const uint64_t oneLayout = 7;
  mock->MockTL_OverrideInfo("DSGetBufferInfo", GenTL::BUFFER_INFO_CHUNKLAYOUTID, GenTL::INFO_DATATYPE_UINT64,
                            &oneLayout, sizeof oneLayout);
  const auto large = Announce(2, 640, 480);
  const auto small = Announce(1, 64, 48);
  ASSERT_FALSE(HasFailure());
  struct Step {
    const char* what;
    VISION_BUFFER* buffer;
    uint32_t width, height;
    void (*spoil)(uint8_t* memory, size_t size);
    bool parses;
  };
  const Step steps[] = {
      {"the large frame", large[0], 640, 480, nullptr, true},
      {"a smaller frame in a large buffer", large[1], 64, 48, nullptr, true},
      {"the large frame again", large[0], 640, 480, nullptr, true},
      {"a smaller buffer", small[0], 64, 48, nullptr, true},
      {"the large frame once more", large[1], 640, 480, nullptr, true},
      {"a zero-filled frame", large[0], 640, 480, [](uint8_t* m, size_t n) { std::memset(m, 0, n); }, false},
      {"the large frame after it", large[1], 640, 480, nullptr, true},
      {"a broken last trailer", large[0], 640, 480, [](uint8_t* m, size_t n) { std::memset(m + n - 4, 0xFF, 4); },
       false},
      {"a good frame after it", large[1], 640, 480, nullptr, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    mock->MockTL_SetStreamFormat(step.width, step.height, kMono8);
    Fill({step.buffer});
    ASSERT_FALSE(HasFatalFailure());
    const size_t size = size_t{step.width} * step.height + kChunkOverhead;
    if (step.spoil) step.spoil(Memory(step.buffer), size);
    int8_t supported = -1;
    ASSERT_EQ(VISION_NodeMap_GetHasBufferSupportedChunks(map, step.buffer, &supported), 0) << ReadLastError().text;
    EXPECT_EQ(supported, step.parses ? 1 : 0);
    if (step.parses) {
      EXPECT_EQ(VISION_NodeMap_UpdateChunkNodes(map, step.buffer), 0) << ReadLastError().text;
      EXPECT_EQ(Read("ChunkWidth"), step.width);
      EXPECT_EQ(Read("ChunkHeight"), step.height);
    } else {
      EXPECT_NE(VISION_NodeMap_UpdateChunkNodes(map, step.buffer), 0);
      EXPECT_EQ(ReadLastError().text,
                "The buffer's " + std::to_string(size) + " bytes do not hold a valid chunk layout");
      EXPECT_EQ(Read("ChunkWidth"), -1);
      EXPECT_EQ(Read("ChunkHeight"), -1);
    }
  }
  mock->MockTL_ClearInfoOverrides();
}

// A camera that sends a zero-filled 64 MB frame with chunk mode on: zeros hold no chunk
// layout (a trailer of length 0 is no chunk), so both calls report no chunk data at
// once, in a child taking less than twice the frame; as delivered, and filled to a
// multiple of 8 bytes. The walk took each 8 bytes of zeros for an empty chunk, with a
// record each: 14 s and 1.7 GB for the two calls here, and at a multiple of 8 the
// layout counted as valid. The same buffer with the camera's own frame still parses.
TEST_F(NodeMapData, AZeroFilledFrameHoldsNoChunkData) {
  mock->MockTL_SetChunkMode(1);
  constexpr uint32_t kSide = 8192;
  const size_t size = size_t{kSide} * kSide + kChunkOverhead;
  const auto frame = Announce(1, kSide, kSide);
  Fill(frame);
  ASSERT_FALSE(HasFailure());
  std::memset(Memory(frame[0]), 0, size);
  for (const size_t filled : {size, size - size % 8}) {
    SCOPED_TRACE("filled " + std::to_string(filled));
    mock->MockTL_OverrideInfo("DSGetBufferInfo", GenTL::BUFFER_INFO_SIZE_FILLED, GenTL::INFO_DATATYPE_SIZET, &filled,
                              sizeof filled);
    const auto run = platform::testkit::runInChild(
        [&] {
          int8_t supported = 1;
          const int32_t asked = VISION_NodeMap_GetHasBufferSupportedChunks(map, frame[0], &supported);
          const int32_t updated = VISION_NodeMap_UpdateChunkNodes(map, frame[0]);
          int32_t code = 0;
          size_t length = 0;
          VISION_Library_GetLastError(&code, nullptr, &length);
          std::string text(length, '\0');
          VISION_Library_GetLastError(&code, text.data(), &length);
          const std::string expected =
              "The buffer's " + std::to_string(filled) + " bytes do not hold a valid chunk layout";
          if (asked == 0 && supported == 0 && updated != 0 && text.c_str() == expected) return true;
          std::fprintf(stderr, "answered %d (supported %d), then %d: %s\n", asked, supported, updated, text.c_str());
          return false;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
    EXPECT_LT(run.took, std::chrono::seconds(1)) << platform::testkit::describe(run);
    EXPECT_LT(run.grownBytes, 2 * size) << platform::testkit::describe(run);
  }
  mock->MockTL_ClearInfoOverrides();

  Fill(frame);
  ASSERT_FALSE(HasFatalFailure());
  int8_t supported = 0;
  ASSERT_EQ(VISION_NodeMap_GetHasBufferSupportedChunks(map, frame[0], &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 1);
  ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, frame[0]), 0) << ReadLastError().text;
  EXPECT_EQ(Read("ChunkWidth"), kSide);
  EXPECT_EQ(Read("ChunkHeight"), kSide);
}

// The event types that carry data, for the node map of the very module that
// raised them: the GigE Vision device's own description in the producer.
class OwnModuleEvents : public DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    VISION_DEVICE_DESCRIPTOR* descriptor = AddGigEDevice();
    ASSERT_NE(descriptor, nullptr);
    VISION_DEVICE* opened = nullptr;
    ASSERT_EQ(VISION_DeviceDescriptor_OpenDevice(descriptor, 3, &opened), 0) << ReadLastError().text;
    VISION_MODULE* module = nullptr;
    ASSERT_EQ(VISION_Device_ToModule(opened, &module), 0);
    ASSERT_EQ(VISION_Module_GetNodeMap(module, 0, &deviceMap), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Device_ToEventSupportingModule(opened, &source), 0);
  }
  VISION_NODE_MAP* deviceMap = nullptr;
  VISION_EVENT_SUPPORTING_MODULE* source = nullptr;
};

TEST_F(OwnModuleEvents, FeatureModuleAndCustomEventsCarryData) {
  const std::vector<uint8_t> packet(28, 0);
  const struct {
    int32_t type;
    int8_t supported;
  } cases[] = {{0, 0}, {2, 1}, {3, 1}, {5, 1}, {6, 0}, {999, 0}, {1000, 1}, {1001, 1}};
  for (const auto& c : cases) {
    VISION_EVENT_CONTROLLER* controller = nullptr;
    ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(source, c.type, &controller), 0) << ReadLastError().text;
    ASSERT_EQ(mock->MockTL_PostRawEvent(c.type, packet.data(), packet.size()), 1) << c.type;
    VISION_EVENT* event = nullptr;
    ASSERT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &event), 0) << ReadLastError().text;
    int8_t supported = -1;
    ASSERT_EQ(VISION_NodeMap_GetHasEventSupportedData(deviceMap, event, &supported), 0) << ReadLastError().text;
    EXPECT_EQ(supported, c.supported) << c.type;
    EXPECT_EQ(VISION_NodeMap_UpdateEventNodes(deviceMap, event), c.supported ? 0 : 8) << c.type;
  }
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
  EXPECT_EQ(ReadLastError().text, "Violation of GenTL remote device event specification detected!");

  // A module event of the device's own module is not the remote device's.
  auto* module = Deliver(DeviceModule(), 5, U3vEvent(mocktl::kEventIdExposureEnd, 2));
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(VISION_NodeMap_GetHasEventSupportedData(map, module, &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 0);
  EXPECT_EQ(VISION_NodeMap_UpdateEventNodes(map, module), 8);
  EXPECT_EQ(ReadLastError().text, "Event does not have supported data!");
  EXPECT_EQ(Read("EventExposureEndFrameID"), -1);
}

TEST_F(NodeMapEvents, ANewBufferEventCarriesNoData) {
  // A buffer handle and a user pointer, as the new-buffer data is laid out.
  auto* event = Deliver(StreamModule(), GenTL::EVENT_NEW_BUFFER, std::vector<uint8_t>(16, 0));
  ASSERT_NE(event, nullptr);
  int8_t supported = 1;
  ASSERT_EQ(VISION_NodeMap_GetHasEventSupportedData(map, event, &supported), 0) << ReadLastError().text;
  EXPECT_EQ(supported, 0);
  EXPECT_EQ(VISION_NodeMap_UpdateEventNodes(map, event), 8);
  EXPECT_EQ(ReadLastError().text, "Event does not have supported data!");
}

TEST_F(NodeMapEvents, APortOfAnotherTransportHasNoEventAdapter) {
  auto* event = Deliver(DeviceModule(), 4, U3vEvent(mocktl::kEventIdExposureEnd, 3));
  ASSERT_NE(event, nullptr);
  // An IIDC camera's port is "1394": "IIDC" names only its buffers.
  for (const char* type : {"Custom", "IIDC"}) {
    ASSERT_EQ(mock->MockTL_SetPortInfo("Device", type, 1, 1), 0);
    int8_t supported = 0;
    EXPECT_EQ(VISION_NodeMap_GetHasEventSupportedData(map, event, &supported), 1);
    EXPECT_EQ(ReadLastError().text, std::string("Event adapter for TLType ") + type + " not supported!");
  }
}

// The event layouts of the port types that have an adapter of their own.
struct TransportEvent {
  const char* portType;
  std::vector<uint8_t> (*message)(uint16_t eventId, uint32_t value);
};

std::vector<uint8_t> Iidc1394Event(uint16_t eventId, uint32_t value) {
  std::vector<uint8_t> bytes(16, 0);  // reserved, ID at 2 (big-endian), timestamp at 4, data from 12
  bytes[2] = static_cast<uint8_t>(eventId >> 8);
  bytes[3] = static_cast<uint8_t>(eventId & 0xFF);
  std::memcpy(bytes.data() + 12, &value, sizeof value);
  return bytes;
}

std::vector<uint8_t> CameraLinkEvent(uint16_t eventId, uint32_t value) {
  // GenCP over Camera Link, big-endian: preamble, CRCs, channel, flags, command
  // 0x0C00, length of what follows, request ID; reserved, ID at 18, timestamp, data from 28.
  std::vector<uint8_t> bytes(32, 0);
  bytes[0] = 0x01;
  bytes[10] = 0x0C;
  bytes[13] = 16;
  bytes[18] = static_cast<uint8_t>(eventId >> 8);
  bytes[19] = static_cast<uint8_t>(eventId & 0xFF);
  std::memcpy(bytes.data() + 28, &value, sizeof value);
  return bytes;
}

void PrintTo(const TransportEvent& transport, std::ostream* out) { *out << transport.portType; }

class NodeMapEventsOfTransport : public NodeMapEvents, public ::testing::WithParamInterface<TransportEvent> {};

TEST_P(NodeMapEventsOfTransport, ItsPortTypeReadsItsEventLayout) {
  ASSERT_EQ(mock->MockTL_SetPortInfo("Device", GetParam().portType, 1, 1), 0);
  auto* event = Deliver(DeviceModule(), 4, GetParam().message(mocktl::kEventIdExposureEnd, 41));
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(VISION_NodeMap_UpdateEventNodes(map, event), 0) << ReadLastError().text;
  EXPECT_EQ(Read("EventExposureEndFrameID"), 41);
  // The USB3 Vision layout means nothing to it: the node keeps its value.
  const auto u3v = U3vEvent(mocktl::kEventIdExposureEnd, 42);
  ASSERT_EQ(mock->MockTL_PostRawEvent(4, u3v.data(), u3v.size()), 1);
  VISION_EVENT* other = nullptr;
  ASSERT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &other), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_NodeMap_UpdateEventNodes(map, other), 0) << ReadLastError().text;
  EXPECT_EQ(Read("EventExposureEndFrameID"), 41);
}

INSTANTIATE_TEST_SUITE_P(Transports, NodeMapEventsOfTransport,
                         ::testing::Values(TransportEvent{"1394", Iidc1394Event},
                                           TransportEvent{"CL", CameraLinkEvent}),
                         [](const auto& info) { return std::string(info.param.portType == std::string("CL") ? "CameraLink" : "Ieee1394"); });

// A close of each level from inside a node callback that an event's update
// of the event nodes fires, on the updating thread: the close returns at
// once, the update returns, nothing reaches the producer with a handle the
// close closed, the node map answers with its code afterwards, and a new
// tree opens and takes events.
enum class EventCloser { StreamDestruct, ControllerDestruct, DeviceDestruct, InterfaceDestruct, SystemDestruct,
                         ProducerDestruct, LibraryClose };

const char* NameOf(EventCloser c) {
  switch (c) {
    case EventCloser::StreamDestruct: return "StreamDestruct";
    case EventCloser::ControllerDestruct: return "ControllerDestruct";
    case EventCloser::DeviceDestruct: return "DeviceDestruct";
    case EventCloser::InterfaceDestruct: return "InterfaceDestruct";
    case EventCloser::SystemDestruct: return "SystemDestruct";
    case EventCloser::ProducerDestruct: return "ProducerDestruct";
    case EventCloser::LibraryClose: return "LibraryClose";
  }
  return "";
}
void PrintTo(EventCloser c, std::ostream* out) { *out << NameOf(c); }

class ClosedFromAnEventCallback : public NodeMapEvents, public ::testing::WithParamInterface<EventCloser> {
 protected:
  int32_t Close(EventCloser c) {
    switch (c) {
      case EventCloser::StreamDestruct: return VISION_DataStream_Destruct(stream);
      case EventCloser::ControllerDestruct: return VISION_EventController_Destruct(controller);
      case EventCloser::DeviceDestruct: return VISION_Device_Destruct(dev);
      case EventCloser::InterfaceDestruct: return VISION_Interface_Destruct(itf);
      case EventCloser::SystemDestruct: return VISION_System_Destruct(system);
      case EventCloser::ProducerDestruct: return VISION_ProducerLibrary_Destruct(library);
      case EventCloser::LibraryClose: return VISION_Library_Close();
    }
    return -1;
  }
  static void Changed(VISION_NODE*, void* context) {
    auto& self = *static_cast<ClosedFromAnEventCallback*>(context);
    if (self.inside != -1) return;
    const auto start = std::chrono::steady_clock::now();
    self.inside = self.Close(self.GetParam());
    self.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  int32_t inside = -1;
  std::chrono::milliseconds took{-1};
};

TEST_P(ClosedFromAnEventCallback, ReturnsAtOnceAndANewTreeTakesEvents) {
  const EventCloser closer = GetParam();
  VISION_NODE* node = Find("EventExposureEndFrameID");
  auto* frameId = As<VISION_INTEGER_NODE>("EventExposureEndFrameID", VISION_Node_ToIntegerNode);
  VISION_CALLBACK_HANDLE handle = nullptr;
  ASSERT_EQ(VISION_Node_RegisterChangedCallback(node, Changed, this, &handle), 0) << ReadLastError().text;
  auto* event = Deliver(DeviceModule(), 4, U3vEvent(mocktl::kEventIdExposureEnd, 77));
  ASSERT_NE(event, nullptr);
  mock->MockTL_ClearCallLog();
  const int32_t updated = VISION_NodeMap_UpdateEventNodes(map, event);
  std::printf("[ measured ] the close inside the callback %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_EQ(updated, 0) << ReadLastError().text;
  EXPECT_EQ(inside, 0) << "the close inside the callback";
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(mock.MisuseLog(), std::vector<std::string>{});
  // The map of a closed device answers with its code; one left open reads.
  int64_t value = 0;
  const int32_t read = VISION_IntegerNode_GetValue(frameId, 0, &value);
  if (closer == EventCloser::StreamDestruct || closer == EventCloser::ControllerDestruct) {
    EXPECT_EQ(read, 0) << ReadLastError().text;
    EXPECT_EQ(value, 77);
    VISION_Node_UnregisterChangedCallback(node, handle);
  } else {
    EXPECT_NE(read, 0);
  }

  if (closer == EventCloser::LibraryClose) {
    ASSERT_EQ(VISION_Library_Initialize(), 0);
  }
  VISION_ProducerLibrary_Destruct(library);
  OpenToTheDescriptor();
  ASSERT_FALSE(HasFatalFailure());
  OpenRemoteNodeMap();
  ASSERT_FALSE(HasFatalFailure());
  auto* again = Deliver(DeviceModule(), 4, U3vEvent(mocktl::kEventIdExposureEnd, 78));
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(VISION_NodeMap_UpdateEventNodes(map, again), 0) << ReadLastError().text;
  EXPECT_EQ(Read("EventExposureEndFrameID"), 78);
}

INSTANTIATE_TEST_SUITE_P(Closers, ClosedFromAnEventCallback,
                         ::testing::Values(EventCloser::StreamDestruct, EventCloser::ControllerDestruct,
                                           EventCloser::DeviceDestruct, EventCloser::InterfaceDestruct,
                                           EventCloser::SystemDestruct, EventCloser::ProducerDestruct,
                                           EventCloser::LibraryClose),
                         [](const auto& info) { return std::string(NameOf(info.param)) + "InsideIt"; });

}  // namespace
}  // namespace vision_test
