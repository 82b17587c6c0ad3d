// The chunk walk of a USB3 Vision buffer over chunk data laid out by hand:
// well-formed chunks, and every kind of bad length, each bounded by the buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal_support.h"
#include "u3v/stream_u3v.h"

namespace {

using gentl_test::LastError;
using namespace VRN_GenTL;
using namespace GenTL;

// Appends a chunk: its data, then its id and length words.
void AddChunk(std::vector<uint8_t>& area, uint32_t id, std::vector<uint8_t> data) {
  area.insert(area.end(), data.begin(), data.end());
  const uint32_t length = static_cast<uint32_t>(data.size());
  const uint8_t* idBytes = reinterpret_cast<const uint8_t*>(&id);
  const uint8_t* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
  area.insert(area.end(), idBytes, idBytes + 4);
  area.insert(area.end(), lengthBytes, lengthBytes + 4);
}

struct ChunkCase {
  const char* name;
  std::vector<uint8_t> area;  // the chunk data at the buffer's start
  uint64_t validPayload;      // the trailer's valid payload size
  GC_ERROR code;
  const char* text;
  size_t chunks;
  uint64_t filled = ~uint64_t{0};  // the bytes the driver wrote: all the trailer claims
};

// A buffer whose driver reports that many payload bytes written.
struct Written : BufU3vCore {
  using BufU3vCore::BufU3vCore;
  uint64_t filled = ~uint64_t{0};
  GC_ERROR GetPayloadFilled(uint64_t& bytes) override {
    bytes = filled;
    return GC_ERR_SUCCESS;
  }
};

TEST(BufferChunks, TheWalkStaysInsideTheBuffer) {
  std::vector<uint8_t> three;
  AddChunk(three, 0x1001, std::vector<uint8_t>(8, 1));
  AddChunk(three, 0x1002, std::vector<uint8_t>(4, 2));
  AddChunk(three, 0x0001, std::vector<uint8_t>(16, 3));
  std::vector<uint8_t> tooLong = three;
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(tooLong.data() + tooLong.size() - 4, &huge, 4);
  std::vector<uint8_t> emptyLast = three;
  AddChunk(emptyLast, 0x1003, {});
  std::vector<uint8_t> leftover(4, 0);
  AddChunk(leftover, 0x1001, std::vector<uint8_t>(8, 1));
  const ChunkCase cases[] = {
      {"three chunks", three, three.size(), GC_ERR_SUCCESS, nullptr, 3},
      {"length past the start", tooLong, tooLong.size(), GC_ERR_PARSING_CHUNK_DATA, "Inconsistent data format!", 0},
      {"zeros", std::vector<uint8_t>(4096, 0), 4096, GC_ERR_PARSING_CHUNK_DATA, "Inconsistent data format!", 0},
      {"an empty chunk after three", emptyLast, emptyLast.size(), GC_ERR_PARSING_CHUNK_DATA,
       "Inconsistent data format!", 0},
      {"extent past the memory", three, three.size() + 64, GC_ERR_PARSING_CHUNK_DATA, "Inconsistent data format!", 0},
      {"four bytes before the first chunk", leftover, leftover.size(), GC_ERR_PARSING_CHUNK_DATA,
       "Inconsistent data format!", 0},
      {"no chunk payload", three, 0, GC_ERR_PARSING_CHUNK_DATA, "Chunk payload size is 0!", 0},
      {"odd chunk payload", three, 6, GC_ERR_PARSING_CHUNK_DATA, "Chunk data size is not a multiple of 4 bytes!", 0},
      {"fewer bytes written than the trailer claims", three, three.size(), GC_ERR_PARSING_CHUNK_DATA,
       "Inconsistent data format!", 0, 20},
      {"nothing written", three, three.size(), GC_ERR_PARSING_CHUNK_DATA, "Chunk payload size is 0!", 0, 0},
  };
  for (const auto& c : cases) {
    auto buffer = std::make_shared<Written>(nullptr);
    buffer->filled = c.filled;
    void* handle = nullptr;
    ASSERT_EQ(buffer->Open(&handle, 0), GC_ERR_SUCCESS);
    std::vector<uint8_t> memory = c.area;  // exactly as large as the chunk data
    ASSERT_EQ(buffer->SetUserMemory(memory.data(), memory.size()), GC_ERR_SUCCESS);
    const uint16_t chunkOnly = 0x4000;
    std::memcpy(buffer->InfoArea() + 18, &chunkOnly, 2);
    std::memcpy(buffer->InfoArea() + 72, &c.validPayload, 8);
    EXPECT_EQ(buffer->ParseChunks(), c.code) << c.name;
    if (c.text) {
      EXPECT_EQ(LastError().second, c.text) << c.name;
    }
    EXPECT_EQ(buffer->GetPayloadType(), PAYLOAD_TYPE_CHUNK_ONLY);
    EXPECT_TRUE(buffer->ContainsChunkData());
    EXPECT_EQ(buffer->GetWidth(), 0u);
    size_t width = 0, size = sizeof width;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(buffer->QueryInfo(BUFFER_INFO_WIDTH, &type, &width, &size), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(LastError().second, "Width is not available as payload type is not 'Image'! Payload type is 8");
    ASSERT_EQ(buffer->Close(), GC_ERR_SUCCESS);
  }
}

// The list of a layout is kept for the next frame of its layout ID only while it fits
// that frame: a camera may keep its ID when the image size changes. A smaller frame
// under the same ID, and then broken trailers, are walked again.
TEST(BufferChunks, AnImageBuffersLayoutIsKeptWhileItFitsTheFrame) {
  std::vector<uint8_t> large, small;
  AddChunk(large, 0x0001, std::vector<uint8_t>(16, 3));
  AddChunk(large, 0x1001, std::vector<uint8_t>(8, 1));
  AddChunk(small, 0x0001, std::vector<uint8_t>(4, 3));
  AddChunk(small, 0x1001, std::vector<uint8_t>(8, 2));
  std::vector<uint8_t> memory(large.size(), 0xEE);
  // The list as the walk left it.
  struct Walked : Written {
    using Written::Written;
    const std::vector<Chunk>& List() const { return chunks; }
  };
  auto buffer = std::make_shared<Walked>(nullptr);
  void* handle = nullptr;
  ASSERT_EQ(buffer->Open(&handle, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(buffer->SetUserMemory(memory.data(), memory.size()), GC_ERR_SUCCESS);
  const uint16_t imageWithChunks = 0x4001;
  const uint32_t layout = 7;
  std::memcpy(buffer->InfoArea() + 18, &imageWithChunks, 2);
  std::memcpy(buffer->InfoArea() + 84, &layout, 4);
  auto deliver = [&](const std::vector<uint8_t>& frame) {
    std::copy(frame.begin(), frame.end(), memory.begin());
    const uint64_t valid = frame.size();
    std::memcpy(buffer->InfoArea() + 72, &valid, 8);
  };
  struct Record {
    uint64_t id;
    int64_t offset;
    uint64_t length;
    bool operator==(const Record&) const = default;
  };
  auto records = [&] {
    std::vector<Record> out;
    if (buffer->ParseChunks() != GC_ERR_SUCCESS) return out;
    for (const auto& chunk : buffer->List()) out.push_back({chunk.id, chunk.offset, chunk.length});
    return out;
  };
  deliver(large);
  EXPECT_EQ(records(), (std::vector<Record>{{0x1001, 24, 8}, {0x0001, 0, 16}}));
  EXPECT_EQ(records(), (std::vector<Record>{{0x1001, 24, 8}, {0x0001, 0, 16}}));
  deliver(small);
  EXPECT_EQ(records(), (std::vector<Record>{{0x1001, 12, 8}, {0x0001, 0, 4}}));
  std::memset(memory.data(), 0xFF, small.size());
  EXPECT_EQ(buffer->ParseChunks(), GC_ERR_PARSING_CHUNK_DATA);
  EXPECT_EQ(LastError().second, "Inconsistent data format!");
  deliver(large);
  EXPECT_EQ(records(), (std::vector<Record>{{0x1001, 24, 8}, {0x0001, 0, 16}}));
  ASSERT_EQ(buffer->Close(), GC_ERR_SUCCESS);
}

}  // namespace
