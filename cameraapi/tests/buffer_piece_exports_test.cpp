// A buffer's chunk and part lists through the exports, over frames of the
// mock producer: chunk data in the USB3 Vision layout and two-part buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device_tree.h"
#include "gentl/gentl.h"
#include "last_error.h"
#include "mockgentl/mock_tl.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::ReadLastError;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kMono8 = 0x01080001;
constexpr size_t kImageSize = size_t{kWidth} * kHeight;

class BufferPieces : public vision_test::DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    mock->MockTL_SetStreamFormat(kWidth, kHeight, kMono8);
    dev = OpenDevice();
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
  }

  // One buffer the producer allocates, filled with one frame.
  VISION_BUFFER* OneFrame(size_t size) {
    VISION_BUFFER* buffer = nullptr;
    EXPECT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, size, nullptr, &buffer), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0) << ReadLastError().text;
    VISION_BUFFER* finished = nullptr;
    EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
    EXPECT_EQ(finished, buffer);
    EXPECT_EQ(VISION_DataStream_StopAcquisition(stream, 0), 0) << ReadLastError().text;
    return buffer;
  }

  VISION_DEVICE* dev = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
};

TEST_F(BufferPieces, ChunksOfAFrameFromTheProducersRecords) {
  mock->MockTL_SetChunkMode(1);
  VISION_BUFFER* buffer = OneFrame(kImageSize + 256);
  ASSERT_FALSE(HasFailure());

  // Nothing before the first refresh.
  size_t count = 9;
  ASSERT_EQ(VISION_Buffer_GetNumChunks(buffer, &count), 0);
  EXPECT_EQ(count, 0u);
  VISION_BUFFER_CHUNK* chunk = nullptr;
  EXPECT_EQ(VISION_Buffer_GetChunk(buffer, 0, &chunk), 1);
  EXPECT_EQ(ReadLastError().text, "invalid vector subscript");

  ASSERT_EQ(VISION_Buffer_UpdateChunks(buffer), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Buffer_GetNumChunks(buffer, &count), 0);
  ASSERT_EQ(count, 4u);
  uint8_t* base = nullptr;
  ASSERT_EQ(VISION_Buffer_GetBasePtr(buffer, reinterpret_cast<void**>(&base)), 0);
  // Four chunks: the image is a chunk of its own, the first in memory, then
  // width, height and pixel format, each followed by its ID and length.
  const struct {
    uint64_t id;
    size_t offset;
    size_t size;
    uint32_t value;
  } expected[] = {{mocktl::kChunkIdImage, 0, kImageSize, 0},
                  {mocktl::kChunkIdWidth, kImageSize + 8, 4, kWidth},
                  {mocktl::kChunkIdHeight, kImageSize + 20, 4, kHeight},
                  {mocktl::kChunkIdPixelFormat, kImageSize + 32, 4, kMono8}};
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(VISION_Buffer_GetChunk(buffer, i, &chunk), 0) << ReadLastError().text;
    size_t id = 0, size = 0;
    void* data = nullptr;
    ASSERT_EQ(VISION_BufferChunk_GetID(chunk, &id), 0);
    ASSERT_EQ(VISION_BufferChunk_GetSize(chunk, &size), 0);
    ASSERT_EQ(VISION_BufferChunk_GetBasePtr(chunk, &data), 0) << ReadLastError().text;
    EXPECT_EQ(id, expected[i].id) << i;
    EXPECT_EQ(size, expected[i].size) << i;
    EXPECT_EQ(data, base + expected[i].offset) << i;
    if (expected[i].value != 0) {
      uint32_t value = 0;
      std::memcpy(&value, data, sizeof value);
      EXPECT_EQ(value, expected[i].value) << i;
    }
    VISION_BUFFER* parent = nullptr;
    ASSERT_EQ(VISION_BufferChunk_GetParentBuffer(chunk, &parent), 0);
    EXPECT_EQ(parent, buffer);
  }
  EXPECT_EQ(VISION_Buffer_GetChunk(buffer, count, &chunk), 1);
  EXPECT_EQ(ReadLastError().text, "invalid vector subscript");
  EXPECT_EQ(VISION_Buffer_GetChunk(buffer, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "bufferChunkHandle is not a valid pointer!");

  // One index, one handle, until the handle is withdrawn; the list gives it back.
  VISION_BUFFER_CHUNK* first = nullptr;
  VISION_BUFFER_CHUNK* again = nullptr;
  ASSERT_EQ(VISION_Buffer_GetChunk(buffer, 1, &first), 0);
  ASSERT_EQ(VISION_Buffer_GetChunk(buffer, 1, &again), 0);
  EXPECT_EQ(first, again);
  size_t id = 0;
  EXPECT_EQ(VISION_BufferChunk_GetID(first, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "id is not a valid pointer!");
  ASSERT_EQ(VISION_BufferChunk_Destruct(first), 0);
  EXPECT_EQ(VISION_BufferChunk_GetID(first, &id), 10);
  EXPECT_EQ(ReadLastError().text, "bufferChunkHandle is invalid!");
  EXPECT_EQ(VISION_BufferChunk_Destruct(first), 10);
  ASSERT_EQ(VISION_Buffer_GetChunk(buffer, 1, &again), 0);
  EXPECT_EQ(again, first);

  // A handle taken before a refresh keeps its record.
  ASSERT_EQ(VISION_Buffer_UpdateChunks(buffer), 0);
  VISION_BUFFER_CHUNK* fresh = nullptr;
  ASSERT_EQ(VISION_Buffer_GetChunk(buffer, 1, &fresh), 0);
  EXPECT_NE(fresh, again);
  ASSERT_EQ(VISION_BufferChunk_GetID(again, &id), 0);
  EXPECT_EQ(id, mocktl::kChunkIdWidth);

  // Revoked, the buffer has no base address; the chunk still knows its ID.
  ASSERT_EQ(VISION_DataStream_RevokeBuffer(stream, buffer), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_BufferChunk_GetID(fresh, &id), 0);
  EXPECT_EQ(id, mocktl::kChunkIdWidth);
  void* data = nullptr;
  EXPECT_EQ(VISION_BufferChunk_GetBasePtr(fresh, &data), 1);
  EXPECT_EQ(ReadLastError().text, "Pointer has expired!");
}

// A producer's records are checked against the buffer: a chunk past its end, at a
// negative offset, or one whose end wraps, fails the refresh naming the record, and the
// list stays as it was. They were listed, and a chunk's base and size led past the buffer.
TEST_F(BufferPieces, ARecordOutsideTheBufferFailsTheRefresh) {
  mock->MockTL_SetChunkMode(1);
  const size_t size = kImageSize + 256;
  VISION_BUFFER* buffer = OneFrame(size);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(VISION_Buffer_UpdateChunks(buffer), 0) << ReadLastError().text;
  const struct {
    const char* what;
    GenTL::SINGLE_CHUNK_DATA record;
  } cases[] = {
      {"past the end", {0x77, static_cast<ptrdiff_t>(size - 4), 8}},
      {"before the start", {0x77, -8, 4}},
      {"an end that wraps", {0x77, 16, ~size_t{0} - 8}},
  };
  const uint64_t five = 5;
  mock->MockTL_OverrideInfo("DSGetBufferChunkData", 0, GenTL::INFO_DATATYPE_SIZET, &five, sizeof five);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mock->MockTL_OverrideInfo("DSGetBufferChunkData", 1, GenTL::INFO_DATATYPE_UNKNOWN, &c.record, sizeof c.record);
    EXPECT_EQ(VISION_Buffer_UpdateChunks(buffer), 1);
    EXPECT_EQ(ReadLastError().text, "[Function: DSGetBufferChunkData | Error: a chunk of " +
                                        std::to_string(c.record.ChunkLength) + " bytes at offset " +
                                        std::to_string(c.record.ChunkOffset) + " passes the buffer's " +
                                        std::to_string(size) + " bytes]");
    size_t count = 0;
    ASSERT_EQ(VISION_Buffer_GetNumChunks(buffer, &count), 0);
    EXPECT_EQ(count, 4u);
  }
  // A record that ends at the buffer's end is inside it.
  const GenTL::SINGLE_CHUNK_DATA last{0x77, static_cast<ptrdiff_t>(size - 8), 8};
  mock->MockTL_OverrideInfo("DSGetBufferChunkData", 1, GenTL::INFO_DATATYPE_UNKNOWN, &last, sizeof last);
  ASSERT_EQ(VISION_Buffer_UpdateChunks(buffer), 0) << ReadLastError().text;
  size_t count = 0;
  ASSERT_EQ(VISION_Buffer_GetNumChunks(buffer, &count), 0);
  EXPECT_EQ(count, 5u);
  mock->MockTL_ClearInfoOverrides();
}

TEST_F(BufferPieces, AFrameWithoutChunkDataCannotListChunks) {
  VISION_BUFFER* buffer = OneFrame(kImageSize);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(VISION_Buffer_UpdateChunks(buffer), 1);
  EXPECT_NE(ReadLastError().text.find("DSGetBufferChunkData"), std::string::npos) << ReadLastError().text;
  size_t count = 9;
  ASSERT_EQ(VISION_Buffer_GetNumChunks(buffer, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(BufferPieces, PartsOfATwoPartBufferAskTheProducer) {
  mock->MockTL_SetMultiPart(2);
  VISION_BUFFER* buffer = OneFrame(2 * kImageSize);
  ASSERT_FALSE(HasFailure());
  size_t count = 9;
  ASSERT_EQ(VISION_Buffer_GetNumParts(buffer, &count), 0);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(VISION_Buffer_UpdateParts(buffer), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Buffer_GetNumParts(buffer, &count), 0);
  ASSERT_EQ(count, 2u);
  uint8_t* base = nullptr;
  ASSERT_EQ(VISION_Buffer_GetBasePtr(buffer, reinterpret_cast<void**>(&base)), 0);
  for (size_t i = 0; i < count; ++i) {
    VISION_BUFFER_PART* part = nullptr;
    ASSERT_EQ(VISION_Buffer_GetPart(buffer, i, &part), 0) << ReadLastError().text;
    size_t width = 0, height = 0, size = 0, format = 0;
    void* data = nullptr;
    ASSERT_EQ(VISION_BufferPart_GetWidth(part, &width), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_BufferPart_GetHeight(part, &height), 0);
    ASSERT_EQ(VISION_BufferPart_GetSize(part, &size), 0);
    ASSERT_EQ(VISION_BufferPart_GetFormat(part, &format), 0);
    ASSERT_EQ(VISION_BufferPart_GetBasePtr(part, &data), 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(size, kImageSize);
    EXPECT_EQ(format, kMono8);
    EXPECT_EQ(data, base + i * kImageSize) << i;
    VISION_BUFFER* parent = nullptr;
    ASSERT_EQ(VISION_BufferPart_GetParentBuffer(part, &parent), 0);
    EXPECT_EQ(parent, buffer);
  }
  VISION_BUFFER_PART* part = nullptr;
  ASSERT_EQ(VISION_Buffer_GetPart(buffer, 1, &part), 0);
  // Each query asks for part 1 itself: size, then value.
  mock->MockTL_ClearCallLog();
  size_t width = 0;
  ASSERT_EQ(VISION_BufferPart_GetWidth(part, &width), 0);
  EXPECT_EQ(mock.CallsOf({"DSGetBufferPartInfo"}),
            (std::vector<std::string>{"DSGetBufferPartInfo 1 5", "DSGetBufferPartInfo 1 5"}));
  EXPECT_EQ(VISION_BufferPart_GetWidth(part, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "width is not a valid pointer!");
  int32_t type = 0;
  size_t infoSize = 0;
  EXPECT_EQ(VISION_BufferPart_GetInfo(part, 12, &type, nullptr, &infoSize), 1);
  // A command outside the table goes to the producer as it is, with no name.
  EXPECT_EQ(ReadLastError().text,
            "[Function: DSGetBufferPartInfo | Info-Command: 12 () | Error-Code: -1009 (GC_ERR_INVALID_PARAMETER) | "
            "Error-Text: DSGetBufferPartInfo: unknown info command 12]");
  EXPECT_EQ(VISION_BufferPart_GetWidth(nullptr, &width), 10);
  EXPECT_EQ(ReadLastError().text, "bufferPartHandle is invalid!");
  ASSERT_EQ(VISION_BufferPart_Destruct(part), 0);
  EXPECT_EQ(VISION_BufferPart_Destruct(part), 10);
  EXPECT_EQ(VISION_Buffer_GetPart(buffer, count, &part), 1);
  EXPECT_EQ(ReadLastError().text, "invalid vector subscript");
}

class BufferPiecesOfAnOlderProducer : public BufferPieces {
 protected:
  void BeforeOpen() override { mock->MockTL_SetVersion(1, 4); }
};

TEST_F(BufferPiecesOfAnOlderProducer, PartsNeedGenTL15) {
  VISION_BUFFER* buffer = OneFrame(kImageSize);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(VISION_Buffer_UpdateParts(buffer), 1);
  EXPECT_NE(ReadLastError().text.find("DSGetNumBufferParts"), std::string::npos) << ReadLastError().text;
}

}  // namespace
