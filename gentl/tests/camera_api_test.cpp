// The camera API finding this producer on the GenTL search path and loading
// it, as a consumer does: it lists the simulated camera behind the driver module, opens the
// camera's first data stream and acquires frames through it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/installed_drivers.h"
#include "producer_loader.h"
#include "camera_api_road.h"
#include "sim_frames.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

constexpr uint32_t kWidth = 320, kHeight = 240, kFrame = kWidth * kHeight;

TEST(GentlWithCameraApi, TheCameraApiAcquiresFramesThroughTheProducer) {
  const int camera = u3vsim_plug("guid=GUIDV0000001;width=320;height=240;link=0;first_block=0");
  ASSERT_GT(camera, 0);
  // Found as a consumer finds producers: on the GenTL search path, naming the output folder.
  const char* saved = std::getenv("GENICAM_GENTL64_PATH");
  const std::string previous = saved ? saved : "";
  setenv("GENICAM_GENTL64_PATH", OutputFolder().c_str(), 1);
  ASSERT_EQ(VISION_Library_Initialize(), 0);
  ASSERT_EQ(VISION_EnvironmentInspector_UpdateCTIPaths(), 0);
  size_t count = 0;
  ASSERT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(&count), 0);
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    char found[4096] = {};
    size_t foundSize = sizeof found;
    ASSERT_EQ(VISION_EnvironmentInspector_GetCTIPath(i, found, &foundSize), 0);
    if (std::filesystem::path(found).filename() == "tavren_u3vgentlk.cti") path = found;
  }
  if (saved)
    setenv("GENICAM_GENTL64_PATH", previous.c_str(), 1);
  else
    unsetenv("GENICAM_GENTL64_PATH");
  ASSERT_EQ(VISION_Library_Close(), 0);
  ASSERT_FALSE(path.empty());
  auto road = std::make_unique<CameraApiStream>(path);
  VISION_DEVICE* device = road->device;
  VISION_DATA_STREAM* stream = road->stream;
  char id[64] = {};
  size_t size = sizeof id;
  ASSERT_EQ(VISION_Device_GetID(device, id, &size), 0);
  EXPECT_STREQ(id, "GUIDV0000001");
  size = sizeof id;
  ASSERT_EQ(VISION_DataStream_GetID(stream, id, &size), 0);
  EXPECT_STREQ(id, "GUIDV0000001_Stream");

  std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(kFrame));
  for (auto& block : memory) {
    VISION_BUFFER* buffer = nullptr;
    ASSERT_EQ(VISION_DataStream_AnnounceBuffer(stream, block.data(), block.size(), nullptr, nullptr, nullptr, &buffer),
              0);
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0);
  }
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0);
  size_t last = 0;
  for (int frame = 0; frame < 100; ++frame) {
    VISION_BUFFER* buffer = nullptr;
    ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 3000, &buffer), 0) << frame;
    void* base = nullptr;
    size_t width = 0, height = 0, frameId = 0;
    ASSERT_EQ(VISION_Buffer_GetBasePtr(buffer, &base), 0);
    ASSERT_EQ(VISION_Buffer_GetWidth(buffer, &width), 0);
    ASSERT_EQ(VISION_Buffer_GetHeight(buffer, &height), 0);
    ASSERT_EQ(VISION_Buffer_GetFrameID(buffer, &frameId), 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    if (frame) {
      EXPECT_GT(frameId, last);
    }
    last = frameId;
    ASSERT_TRUE(PatternMatches(static_cast<const uint8_t*>(base), kFrame, frameId)) << frame;
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0);
  }
  EXPECT_EQ(VISION_DataStream_Destruct(stream), 0);
  road->stream = nullptr;
  road.reset();
  EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
  platform::unloadInstalledDrivers();
}

VISION_NODE* FindNode(VISION_NODE_MAP* map, const char* name) {
  VISION_NODE* node = nullptr;
  EXPECT_EQ(VISION_NodeMap_FindNode(map, name, std::strlen(name) + 1, &node), 0) << name;
  return node;
}
void SetInteger(VISION_NODE_MAP* map, const char* name, int64_t value) {
  VISION_INTEGER_NODE* node = nullptr;
  ASSERT_EQ(VISION_Node_ToIntegerNode(FindNode(map, name), &node), 0) << name;
  ASSERT_EQ(VISION_IntegerNode_SetValue(node, value), 0) << name;
}
void SetFloat(VISION_NODE_MAP* map, const char* name, double value) {
  VISION_FLOAT_NODE* node = nullptr;
  ASSERT_EQ(VISION_Node_ToFloatNode(FindNode(map, name), &node), 0) << name;
  ASSERT_EQ(VISION_FloatNode_SetValue(node, value), 0) << name;
}
// A chunk feature's value, or -1 when it cannot be read.
int64_t ChunkInteger(VISION_NODE_MAP* map, const char* name) {
  VISION_INTEGER_NODE* node = nullptr;
  int64_t value = 0;
  if (VISION_Node_ToIntegerNode(FindNode(map, name), &node) != 0) return -1;
  return VISION_IntegerNode_GetValue(node, 0, &value) == 0 ? value : -1;
}
double ChunkFloat(VISION_NODE_MAP* map, const char* name) {
  VISION_FLOAT_NODE* node = nullptr;
  double value = 0;
  if (VISION_Node_ToFloatNode(FindNode(map, name), &node) != 0) return -1;
  return VISION_FloatNode_GetValue(node, 0, &value) == 0 ? value : -1;
}

// The simulated camera keeps its chunk layout ID when its Width changes, as a real
// camera may: the ID follows the set of chunks. Buffers sized for 640 x 480 take
// frames of 640 and then of 64, then a buffer sized for 64: each frame's chunk nodes
// and the producer's records are that frame's, inside it. A zero-filled frame after
// them holds no chunks. The kept offsets read frame 1's gain and timestamp, the
// records lay at 307,208 and past in a frame of 30,776 bytes, and the small buffer
// was read past its end.
TEST(GentlWithCameraApi, ChunksFollowAWidthChangeUnderOneLayoutId) {
  const int camera = u3vsim_plug("guid=GUIDV0000002;width=640;height=480;link=0;first_block=0");
  ASSERT_GT(camera, 0);
  auto road = std::make_unique<CameraApiStream>((OutputFolder() / "tavren_u3vgentlk.cti").string());
  VISION_REMOTE_DEVICE* remote = nullptr;
  VISION_MODULE* module = nullptr;
  VISION_NODE_MAP* map = nullptr;
  ASSERT_EQ(VISION_Device_GetRemoteDevice(road->device, &remote), 0);
  ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
  ASSERT_EQ(VISION_Module_GetNodeMap(module, 0, &map), 0);
  SetInteger(map, "ChunkModeActive", 1);
  VISION_DATA_STREAM* stream = road->stream;
  size_t payload = 0;
  ASSERT_EQ(VISION_DataStream_GetPayloadSize(stream, &payload), 0);
  ASSERT_GT(payload, size_t{640} * 480);

  // The producer starts a stream with three buffers announced at least.
  std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(payload));
  std::vector<VISION_BUFFER*> large;
  for (auto& block : memory) {
    VISION_BUFFER* buffer = nullptr;
    ASSERT_EQ(VISION_DataStream_AnnounceBuffer(stream, block.data(), block.size(), nullptr, nullptr, nullptr, &buffer),
              0);
    large.push_back(buffer);
  }
  // One frame into each buffer given, read as the consumer reads it.
  size_t layout = 0;
  auto frames = [&](const std::vector<VISION_BUFFER*>& buffers, double gain, bool zeroed) {
    SetFloat(map, "Gain", gain);
    for (auto* buffer : buffers) ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0);
    ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, buffers.size()), 0);
    for (size_t i = 0; i < buffers.size(); ++i) {
      VISION_BUFFER* buffer = nullptr;
      ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &buffer), 0);
      uint8_t* base = nullptr;
      size_t extent = 0, id = 0, timestamp = 0;
      ASSERT_EQ(VISION_Buffer_GetBasePtr(buffer, reinterpret_cast<void**>(&base)), 0);
      ASSERT_EQ(VISION_Buffer_GetDeliveredChunkPayloadSize(buffer, &extent), 0);
      ASSERT_EQ(VISION_Buffer_GetChunkLayoutID(buffer, &id), 0);
      ASSERT_EQ(VISION_Buffer_GetTimestamp_ticks(buffer, &timestamp), 0);
      if (layout == 0) layout = id;
      EXPECT_EQ(id, layout);
      if (zeroed) {
        std::memset(base, 0, extent);
        EXPECT_NE(VISION_NodeMap_UpdateChunkNodes(map, buffer), 0);
        EXPECT_EQ(ChunkFloat(map, "ChunkGain"), -1);
        EXPECT_EQ(ChunkInteger(map, "ChunkTimestamp"), -1);
        EXPECT_NE(VISION_Buffer_UpdateChunks(buffer), 0);
        continue;
      }
      ASSERT_EQ(VISION_NodeMap_UpdateChunkNodes(map, buffer), 0);
      EXPECT_EQ(ChunkFloat(map, "ChunkGain"), gain);
      EXPECT_EQ(ChunkInteger(map, "ChunkTimestamp"), static_cast<int64_t>(timestamp));
      ASSERT_EQ(VISION_Buffer_UpdateChunks(buffer), 0);
      size_t count = 0;
      ASSERT_EQ(VISION_Buffer_GetNumChunks(buffer, &count), 0);
      EXPECT_EQ(count, 4u);
      for (size_t c = 0; c < count; ++c) {
        VISION_BUFFER_CHUNK* chunk = nullptr;
        void* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(VISION_Buffer_GetChunk(buffer, c, &chunk), 0);
        ASSERT_EQ(VISION_BufferChunk_GetBasePtr(chunk, &data), 0);
        ASSERT_EQ(VISION_BufferChunk_GetSize(chunk, &size), 0);
        const auto offset = static_cast<size_t>(static_cast<uint8_t*>(data) - base);
        EXPECT_LE(offset + size + 8, extent) << "chunk " << c << " at " << offset;
      }
    }
    // The stream stops by itself after its count.
  };
  frames(large, 2.0, false);
  SetInteger(map, "Width", 64);
  frames(large, 5.0, false);
  size_t smallPayload = 0;
  ASSERT_EQ(VISION_DataStream_GetPayloadSize(stream, &smallPayload), 0);
  ASSERT_LT(smallPayload, payload);
  std::vector<uint8_t> smallMemory(smallPayload);
  VISION_BUFFER* small = nullptr;
  ASSERT_EQ(VISION_DataStream_AnnounceBuffer(stream, smallMemory.data(), smallMemory.size(), nullptr, nullptr, nullptr,
                                             &small),
            0);
  frames({small}, 3.0, false);
  frames({large[0]}, 4.0, true);
  frames({small}, 6.0, false);

  EXPECT_EQ(VISION_DataStream_Destruct(stream), 0);
  road->stream = nullptr;
  road.reset();
  EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
  platform::unloadInstalledDrivers();
}

}  // namespace
}  // namespace gentl_test
