#include "vision/image_from_buffer.h"

#include <cstring>
#include <string>

#include "vision/module_tree.h"
#include "vision/nodes.h"

namespace vision {

using core::InternalErrorException;
using core::InvalidCastException;

namespace {

constexpr uint64_t LineWindowChunkID = 0x73020405;
constexpr int32_t NotAvailable = 1;  // GenICam access mode NA

uint16_t ReadLittleEndian16(const void* data, size_t offset) {
  uint8_t bytes[2];
  std::memcpy(bytes, static_cast<const uint8_t*>(data) + offset, 2);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

pxcore::Image FromImageData(const std::shared_ptr<core::Buffer>& buffer) {
  const uint64_t size = buffer->Size();
  uint64_t height = buffer->Height();
  uint64_t skipped = 0;
  if (buffer->HasChunks()) {
    for (const auto& chunk : buffer->Chunks()) {
      if (chunk->ID() != LineWindowChunkID) continue;
      // Both values lie within the chunk's first 8 bytes.
      if (chunk->Size() < 8) throw InternalErrorException("The line-window chunk is too small.");
      const void* data = chunk->BasePtr();
      const uint64_t bufferHeight = height;
      if (bufferHeight == 0) throw InternalErrorException("A buffer of height 0 has no line pitch.");
      height = ReadLittleEndian16(data, 2);
      skipped = ReadLittleEndian16(data, 6) * (size / bufferHeight);
      break;
    }
  }
  const uint64_t width = buffer->Width();
  const uint64_t offset = buffer->ImageOffset();
  if (offset > size || skipped > size - offset)
    throw InternalErrorException("The image lies beyond the end of the buffer.");
  auto* data = static_cast<uint8_t*>(buffer->BasePtr()) + offset + skipped;
  return pxcore::Image(static_cast<int32_t>(static_cast<uint32_t>(buffer->PixelFormat())), data,
                       size - skipped - offset, width, height);
}

template <typename Node>
std::shared_ptr<Node> AvailableChunkFeature(core::NodeMap& map, const std::string& name) {
  auto node = map.FindNode<Node>(name);
  if (static_cast<int32_t>(node->AccessStatus()) == NotAvailable)
    throw InvalidCastException("Buffer has no " + name + ".");
  return node;
}

}  // namespace

pxcore::Image ImageFromChunkBuffer(const std::shared_ptr<core::Buffer>& buffer, core::NodeMap& cameraNodeMap) {
  if (!buffer) throw core::InvalidArgumentException("The given buffer is a nullptr!");
  cameraNodeMap.UpdateChunkNodes(buffer);
  using namespace core::nodes;
  const auto width = static_cast<uint64_t>(
      AvailableChunkFeature<IntegerNode>(cameraNodeMap, "ChunkWidth")->Value(NodeCacheUsePolicy::UseCache));
  const auto height = static_cast<uint64_t>(
      AvailableChunkFeature<IntegerNode>(cameraNodeMap, "ChunkHeight")->Value(NodeCacheUsePolicy::UseCache));
  auto entry = AvailableChunkFeature<EnumerationNode>(cameraNodeMap, "ChunkPixelFormat")
                   ->CurrentEntry(NodeCacheUsePolicy::UseCache);
  if (!entry) throw InvalidCastException("Buffer has no ChunkPixelFormat.");
  const auto format = static_cast<int32_t>(static_cast<uint32_t>(entry->Value()));
  const auto chunks = buffer->Chunks();
  if (chunks.empty()) throw InternalErrorException("Buffer has no chunk.");
  const auto& first = chunks.front();
  const uint64_t expected = pxcore::CalculateStorageSizeOfPixels(format, width * height);
  const uint64_t chunkSize = first->Size();
  if (chunkSize < expected)
    throw InvalidCastException("The buffer's first chunk's size (" + std::to_string(chunkSize) +
                               ") is smaller than the expected data size (" + std::to_string(expected) + ").");
  return pxcore::Image(format, first->BasePtr(), chunkSize, width, height);
}

pxcore::Image ImageFromBuffer(const std::shared_ptr<core::Buffer>& buffer) {
  if (!buffer) throw core::InvalidArgumentException("The given buffer is a nullptr!");
  if (buffer->HasImage()) return FromImageData(buffer);
  if (buffer->PayloadType() != core::BufferPayloadType::ChunkData)
    throw InvalidCastException("Buffer has no image data and no chunks.");
  auto device = buffer->ParentDataStream()->ParentDevice();
  const auto nodeMaps = device->RemoteDevice()->NodeMaps();
  if (nodeMaps.empty()) throw InternalErrorException("The remote device has no node map.");
  return ImageFromChunkBuffer(buffer, *nodeMaps.front());
}

}  // namespace vision
