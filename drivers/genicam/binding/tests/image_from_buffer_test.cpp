// Delivered buffers as images over their own memory.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_vision_api.h"
#include "vision/binding.h"

namespace {

using namespace vision::core;

struct TestStream : DataStream {
  explicit TestStream(VISION_DATA_STREAM* h, const std::weak_ptr<Device>& device = {}) : DataStream(h, device) {}
};

struct TestDevice : Device {
  explicit TestDevice(VISION_DEVICE* h) : Device(h, {}) {}
};

constexpr uint64_t Mono8 = 0x01080001;

// One delivered buffer as the camera API describes it, with its chunks.
struct BufferScript {
  std::vector<uint8_t> memory;
  uint64_t width = 0, height = 0, offset = 0, format = Mono8;
  int8_t hasImage = 1;
  int32_t payloadType = 1;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> chunks;  // id, data
};

class ImageFromBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevision::reset();
    fakevision::on(&VISION_DataStream_GetKey, [](VISION_DATA_STREAM*, char* key, size_t* size) {
      if (key == nullptr) *size = 1;
      else *key = '\0';
      return 0;
    });
    fakevision::on(&VISION_DataStream_AnnounceBuffer,
                   [](VISION_DATA_STREAM*, void*, size_t, void*, VISION_BUFFER_REVOCATION_CALLBACK, void*,
                      VISION_BUFFER** buffer) {
                     *buffer = reinterpret_cast<VISION_BUFFER*>(0x200);
                     return 0;
                   });
    fakevision::on(&VISION_DataStream_RevokeBuffer, [](VISION_DATA_STREAM*, VISION_BUFFER*) { return 0; });
    fakevision::on(&VISION_DataStream_GetIsGrabbing, [](VISION_DATA_STREAM*, int8_t* v) {
      *v = 0;
      return 0;
    });
    fakevision::on(&VISION_DataStream_Flush, [](VISION_DATA_STREAM*, int32_t) { return 0; });
    fakevision::on(&VISION_DataStream_Destruct, [](VISION_DATA_STREAM*) { return 0; });
    auto size = [this](VISION_BUFFER*, size_t* v) { return *v = s.memory.size(), 0; };
    fakevision::on(&VISION_Buffer_GetSize, size);
    fakevision::on(&VISION_Buffer_GetWidth, [this](VISION_BUFFER*, size_t* v) { return *v = s.width, 0; });
    fakevision::on(&VISION_Buffer_GetHeight, [this](VISION_BUFFER*, size_t* v) { return *v = s.height, 0; });
    fakevision::on(&VISION_Buffer_GetImageOffset, [this](VISION_BUFFER*, size_t* v) { return *v = s.offset, 0; });
    fakevision::on(&VISION_Buffer_GetPixelFormat, [this](VISION_BUFFER*, size_t* v) { return *v = s.format, 0; });
    fakevision::on(&VISION_Buffer_GetBasePtr, [this](VISION_BUFFER*, void** v) {
      *v = s.memory.data();
      return 0;
    });
    fakevision::on(&VISION_Buffer_GetHasImage, [this](VISION_BUFFER*, int8_t* v) { return *v = s.hasImage, 0; });
    fakevision::on(&VISION_Buffer_GetHasChunks, [this](VISION_BUFFER*, int8_t* v) {
      *v = s.chunks.empty() ? 0 : 1;
      return 0;
    });
    fakevision::on(&VISION_Buffer_GetPayloadType, [this](VISION_BUFFER*, int32_t* v) {
      return *v = s.payloadType, 0;
    });
    fakevision::on(&VISION_Buffer_UpdateChunks, [](VISION_BUFFER*) { return 0; });
    fakevision::on(&VISION_Buffer_GetNumChunks, [this](VISION_BUFFER*, size_t* v) { return *v = s.chunks.size(), 0; });
    fakevision::on(&VISION_Buffer_GetChunk, [](VISION_BUFFER*, size_t index, VISION_BUFFER_CHUNK** c) {
      *c = reinterpret_cast<VISION_BUFFER_CHUNK*>(index + 1);
      return 0;
    });
    auto chunk = [this](VISION_BUFFER_CHUNK* c) -> auto& { return s.chunks.at(reinterpret_cast<uintptr_t>(c) - 1); };
    fakevision::on(&VISION_BufferChunk_GetID, [chunk](VISION_BUFFER_CHUNK* c, size_t* v) {
      return *v = chunk(c).first, 0;
    });
    fakevision::on(&VISION_BufferChunk_GetSize, [chunk](VISION_BUFFER_CHUNK* c, size_t* v) {
      return *v = chunk(c).second.size(), 0;
    });
    fakevision::on(&VISION_BufferChunk_GetBasePtr, [chunk](VISION_BUFFER_CHUNK* c, void** v) {
      *v = chunk(c).second.data();
      return 0;
    });
    fakevision::on(&VISION_BufferChunk_Destruct, [](VISION_BUFFER_CHUNK*) { return 0; });
    stream = std::make_shared<TestStream>(reinterpret_cast<VISION_DATA_STREAM*>(0x77));
    buffer = stream->AnnounceBuffer(nullptr, 0, nullptr, {});
  }
  void TearDown() override {
    buffer.reset();
    stream.reset();
    fakevision::reset();
  }

  static std::pair<uint64_t, std::vector<uint8_t>> lineWindow(uint16_t height, uint16_t skip) {
    std::vector<uint8_t> data(8);
    data[2] = height & 0xff;
    data[3] = height >> 8;
    data[6] = skip & 0xff;
    data[7] = skip >> 8;
    return {0x73020405, data};
  }

  BufferScript s;
  std::shared_ptr<DataStream> stream;
  std::shared_ptr<Buffer> buffer;
};

TEST_F(ImageFromBufferTest, ImageDataFromTheOffsetWithoutCopy) {
  s.memory.resize(16 + 4 * 3);
  s.width = 4;
  s.height = 3;
  s.offset = 16;
  s.format = (uint64_t{0xAB} << 32) | Mono8;  // only the low 32 bits count
  auto image = vision::ImageFromBuffer(buffer);
  EXPECT_EQ(image.Data(), s.memory.data() + 16);
  EXPECT_EQ(image.ByteCount(), 12u);
  EXPECT_EQ(image.Width(), 4u);
  EXPECT_EQ(image.Height(), 3u);
  EXPECT_EQ(image.PixelFormat(), static_cast<int32_t>(Mono8));
}

TEST_F(ImageFromBufferTest, LineWindowChunkNarrowsTheImage) {
  s.width = 2048;
  s.height = 200;
  s.memory.resize(2048 * 200);
  s.offset = 0;
  s.chunks = {{0x1234, std::vector<uint8_t>(8, 0xff)}, lineWindow(100, 8), lineWindow(50, 1)};
  auto image = vision::ImageFromBuffer(buffer);
  EXPECT_EQ(image.Height(), 100u);
  EXPECT_EQ(image.Width(), 2048u);
  EXPECT_EQ(image.Data(), s.memory.data() + 16384);
  EXPECT_EQ(image.ByteCount(), 2048u * 100u);
}

TEST_F(ImageFromBufferTest, UnusableLineWindowsAreRefused) {
  s.width = 16;
  s.memory.resize(16 * 4);
  s.chunks = {lineWindow(2, 1)};
  s.height = 0;  // no line pitch
  EXPECT_THROW(vision::ImageFromBuffer(buffer), InternalErrorException);
  s.height = 4;
  s.chunks = {lineWindow(2, 5)};  // skips past the end
  EXPECT_THROW(vision::ImageFromBuffer(buffer), InternalErrorException);
  s.chunks = {lineWindow(1, 4)};
  s.offset = 8;  // skip plus offset beyond the buffer
  EXPECT_THROW(vision::ImageFromBuffer(buffer), InternalErrorException);
}

TEST_F(ImageFromBufferTest, NoImageAndNoChunkPayload) {
  s.hasImage = -1;  // negative counts as false
  s.payloadType = 1;
  try {
    vision::ImageFromBuffer(buffer);
    FAIL() << "nothing thrown";
  } catch (const InvalidCastException& e) {
    EXPECT_STREQ(e.what(), "Buffer has no image data and no chunks.");
  }
  try {
    vision::ImageFromBuffer(nullptr);
    FAIL() << "nothing thrown";
  } catch (const InvalidArgumentException& e) {
    EXPECT_STREQ(e.what(), "The given buffer is a nullptr!");
  }
}

struct TestNodeMap : NodeMap {
  explicit TestNodeMap(VISION_NODE_MAP* h) : NodeMap(h) {}
};

template <typename H>
H* typed(VISION_NODE* n) {
  return reinterpret_cast<H*>(reinterpret_cast<uintptr_t>(n) + 0x1000);
}
template <typename H>
VISION_NODE* plain(H* t) {
  return reinterpret_cast<VISION_NODE*>(reinterpret_cast<uintptr_t>(t) - 0x1000);
}
size_t nodeIndex(const void* h) { return (reinterpret_cast<uintptr_t>(h) & 0xfff) - 0x100; }

// The camera's chunk features: ChunkWidth, ChunkHeight, ChunkPixelFormat and its entry Mono8.
class ChunkOnly : public ImageFromBufferTest {
 protected:
  void SetUp() override {
    ImageFromBufferTest::SetUp();
    s.hasImage = 0;
    s.payloadType = 4;
    fakevision::on(&VISION_NodeMap_GetNumNodes, [](VISION_NODE_MAP*, size_t* n) { return *n = names.size(), 0; });
    fakevision::on(&VISION_NodeMap_GetNode, [](VISION_NODE_MAP*, size_t i, VISION_NODE** n) {
      *n = reinterpret_cast<VISION_NODE*>(0x100 + i);
      return 0;
    });
    fakevision::on(&VISION_Node_GetType, [](VISION_NODE* n, int32_t* t) {
      return *t = std::vector<int32_t>{0, 0, 7, 8}.at(nodeIndex(n)), 0;
    });
    fakevision::on(&VISION_Node_GetName, [](VISION_NODE* n, char* text, size_t* size) {
      const std::string& name = names.at(nodeIndex(n));
      if (text == nullptr) return *size = name.size() + 1, 0;
      std::memcpy(text, name.c_str(), name.size() + 1);
      return 0;
    });
    fakevision::on(&VISION_Node_ToIntegerNode, [](VISION_NODE* n, VISION_INTEGER_NODE** t) {
      return *t = typed<VISION_INTEGER_NODE>(n), 0;
    });
    fakevision::on(&VISION_IntegerNode_ToNode, [](VISION_INTEGER_NODE* t, VISION_NODE** n) { return *n = plain(t), 0; });
    fakevision::on(&VISION_Node_ToEnumerationNode, [](VISION_NODE* n, VISION_ENUMERATION_NODE** t) {
      return *t = typed<VISION_ENUMERATION_NODE>(n), 0;
    });
    fakevision::on(&VISION_EnumerationNode_ToNode,
                   [](VISION_ENUMERATION_NODE* t, VISION_NODE** n) { return *n = plain(t), 0; });
    fakevision::on(&VISION_Node_ToEnumerationEntryNode, [](VISION_NODE* n, VISION_ENUMERATION_ENTRY_NODE** t) {
      return *t = typed<VISION_ENUMERATION_ENTRY_NODE>(n), 0;
    });
    fakevision::on(&VISION_EnumerationEntryNode_ToNode,
                   [](VISION_ENUMERATION_ENTRY_NODE* t, VISION_NODE** n) { return *n = plain(t), 0; });
    fakevision::on(&VISION_NodeMap_FindNode, [](VISION_NODE_MAP*, const char*, size_t, VISION_NODE** n) {
      *n = reinterpret_cast<VISION_NODE*>(0x100);
      return 0;
    });
    fakevision::on(&VISION_NodeMap_UpdateChunkNodes, [](VISION_NODE_MAP*, VISION_BUFFER*) { return 0; });
    fakevision::on(&VISION_Node_GetAccessStatus, [this](VISION_NODE* n, int32_t* a) {
      return *a = access.at(nodeIndex(n)), 0;
    });
    fakevision::on(&VISION_IntegerNode_GetValue, [](VISION_INTEGER_NODE* t, int32_t, int64_t* v) {
      return *v = nodeIndex(t) == 0 ? 4 : 3, 0;
    });
    fakevision::on(&VISION_EnumerationNode_GetCurrentEntry,
                   [](VISION_ENUMERATION_NODE*, int32_t, VISION_ENUMERATION_ENTRY_NODE** e) {
                     return *e = typed<VISION_ENUMERATION_ENTRY_NODE>(reinterpret_cast<VISION_NODE*>(0x103)), 0;
                   });
    fakevision::on(&VISION_EnumerationEntryNode_GetValue, [](VISION_ENUMERATION_ENTRY_NODE*, int64_t* v) {
      return *v = static_cast<int64_t>((uint64_t{7} << 32) | Mono8), 0;
    });
  }

  static inline const std::vector<std::string> names{"ChunkWidth", "ChunkHeight", "ChunkPixelFormat", "Mono8"};
  std::vector<int32_t> access{3, 3, 3, 3};
  std::shared_ptr<NodeMap> map = std::make_shared<TestNodeMap>(reinterpret_cast<VISION_NODE_MAP*>(0x90));
};

TEST_F(ChunkOnly, PictureInTheFirstChunk) {
  s.chunks = {{0x1, std::vector<uint8_t>(12)}};
  auto image = vision::ImageFromChunkBuffer(buffer, *map);
  EXPECT_EQ(image.Data(), s.chunks[0].second.data());
  EXPECT_EQ(image.Width(), 4u);
  EXPECT_EQ(image.Height(), 3u);
  EXPECT_EQ(image.PixelFormat(), static_cast<int32_t>(Mono8));
}

TEST_F(ChunkOnly, FeatureNotAvailableIsNamedFirstToLast) {
  s.chunks = {{0x1, std::vector<uint8_t>(12)}};
  access = {1, 1, 3, 3};
  try {
    vision::ImageFromChunkBuffer(buffer, *map);
    FAIL() << "nothing thrown";
  } catch (const InvalidCastException& e) {
    EXPECT_STREQ(e.what(), "Buffer has no ChunkWidth.");
  }
  EXPECT_EQ(fakevision::count("VISION_Node_GetAccessStatus"), 1u);  // ChunkHeight not looked at
  access = {3, 3, 1, 3};
  EXPECT_THROW(vision::ImageFromChunkBuffer(buffer, *map), InvalidCastException);
}

TEST_F(ChunkOnly, ShortOrMissingFirstChunk) {
  s.chunks = {{0x1, std::vector<uint8_t>(11)}};
  try {
    vision::ImageFromChunkBuffer(buffer, *map);
    FAIL() << "nothing thrown";
  } catch (const InvalidCastException& e) {
    EXPECT_STREQ(e.what(), "The buffer's first chunk's size (11) is smaller than the expected data size (12).");
  }
  s.chunks.clear();
  EXPECT_THROW(vision::ImageFromChunkBuffer(buffer, *map), InternalErrorException);
}

// The camera's node map reached from the buffer: stream, device, remote
// device, its first node map.
TEST_F(ChunkOnly, ThroughTheDevicesRemoteNodeMap) {
  fakevision::on(&VISION_Device_GetKey, [](VISION_DEVICE*, char* key, size_t* size) {
    if (key == nullptr) return *size = 1, 0;
    return *key = '\0', 0;
  });
  fakevision::on(&VISION_Device_Destruct, [](VISION_DEVICE*) { return 0; });
  fakevision::on(&VISION_Device_ToModule, [](VISION_DEVICE*, VISION_MODULE** m) {
    return *m = reinterpret_cast<VISION_MODULE*>(0x10), 0;
  });
  fakevision::on(&VISION_RemoteDevice_ToModule, [](VISION_REMOTE_DEVICE*, VISION_MODULE** m) {
    return *m = reinterpret_cast<VISION_MODULE*>(0x11), 0;
  });
  size_t remoteMaps = 1;
  fakevision::on(&VISION_Module_GetNumNodeMaps, [&remoteMaps](VISION_MODULE* m, size_t* n) {
    return *n = reinterpret_cast<uintptr_t>(m) == 0x11 ? remoteMaps : 0, 0;
  });
  fakevision::on(&VISION_Module_GetNodeMap, [](VISION_MODULE*, size_t, VISION_NODE_MAP** map) {
    return *map = reinterpret_cast<VISION_NODE_MAP*>(0x90), 0;
  });
  fakevision::on(&VISION_Module_GetPort, [](VISION_MODULE*, VISION_PORT** p) {
    return *p = reinterpret_cast<VISION_PORT*>(0x20), 0;
  });
  fakevision::on(&VISION_Device_GetNumDataStreams, [](VISION_DEVICE*, size_t* n) { return *n = 0, 0; });
  fakevision::on(&VISION_Device_GetRemoteDevice, [](VISION_DEVICE*, VISION_REMOTE_DEVICE** r) {
    return *r = reinterpret_cast<VISION_REMOTE_DEVICE*>(0x40), 0;
  });
  s.chunks = {{0x1, std::vector<uint8_t>(12)}};
  for (size_t maps : {size_t{1}, size_t{0}}) {
    remoteMaps = maps;
    auto device = std::make_shared<TestDevice>(reinterpret_cast<VISION_DEVICE*>(0x60));
    auto deviceStream = std::make_shared<TestStream>(reinterpret_cast<VISION_DATA_STREAM*>(0x78), device);
    auto delivered = deviceStream->AnnounceBuffer(nullptr, 0, nullptr, {});
    if (maps == 1) {
      auto image = vision::ImageFromBuffer(delivered);
      EXPECT_EQ(image.Data(), s.chunks[0].second.data());
      EXPECT_EQ(image.Width(), 4u);
      EXPECT_EQ(fakevision::count("VISION_NodeMap_UpdateChunkNodes"), 1u);
    } else {
      EXPECT_THROW(vision::ImageFromBuffer(delivered), InternalErrorException);  // no node map
    }
    device.reset();
    try {
      vision::ImageFromBuffer(delivered);
      FAIL() << "nothing thrown";
    } catch (const InternalErrorException& e) {
      EXPECT_STREQ(e.what(), "Pointer has expired!");
    }
  }
}

}  // namespace
