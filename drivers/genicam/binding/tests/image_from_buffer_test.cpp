// Delivered buffers as images over their own memory.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_vision_api.h"
#include "vision/binding.h"

namespace {

using namespace vision::core;

struct TestStream : DataStream {
  explicit TestStream(VISION_DATA_STREAM* h) : DataStream(h, {}) {}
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

}  // namespace
