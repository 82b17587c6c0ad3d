#pragma once
// One chunk of a buffer's chunk data, as the producer described it at the
// last chunk refresh, and one part of a multi-part buffer, whose values are
// asked of the producer at every call. Both hold their buffer weakly.

#include <cstdint>
#include <memory>

#include "gentl/gentl.h"
#include "instance.h"
#include "producer/info_accessor.h"

namespace vision::internal {

class Buffer;
class GenTLProxy;

class BufferChunk : public Instance {
 public:
  BufferChunk(const GenTL::SINGLE_CHUNK_DATA& record, const std::shared_ptr<Buffer>& buffer)
      : parent(buffer), chunkData(record) {}

  // Needs no buffer: answers also once the buffer is gone.
  std::uint64_t GetID() const { return chunkData.ChunkID; }
  size_t GetSize() const;
  // The buffer's current base address advanced by the chunk's offset.
  void* GetBasePtr() const;
  std::shared_ptr<Buffer> GetParentBuffer() const;

 private:
  std::weak_ptr<Buffer> parent;
  GenTL::SINGLE_CHUNK_DATA chunkData;
};

class BufferPart : public TGenTLInfoAccessor<GenTL::BUFFER_PART_INFO_CMD_LIST>, public Instance {
 public:
  BufferPart(std::uint32_t index, const std::shared_ptr<Buffer>& buffer, const std::shared_ptr<GenTLProxy>& producer)
      : TGenTLInfoAccessor(producer), proxy(producer), parent(buffer), partIndex(index) {}

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "DSGetBufferPartInfo"; }

  template <class T>
  T GetValue(std::int32_t command, std::int32_t expectedType) {
    const auto buffer = GetParentBuffer();
    return GuardModuleCall([&] { return GetInfoValue<T>(command, expectedType); });
  }
  void* GetBasePtr() { return GetValue<void*>(GenTL::BUFFER_PART_INFO_BASE, GenTL::INFO_DATATYPE_PTR); }
  size_t GetSize() { return GetValue<size_t>(GenTL::BUFFER_PART_INFO_DATA_SIZE, GenTL::INFO_DATATYPE_SIZET); }
  // The producer's value is a size_t; only its low 32 bits are a type.
  std::int32_t GetType() {
    return static_cast<std::int32_t>(GetValue<size_t>(GenTL::BUFFER_PART_INFO_DATA_TYPE, GenTL::INFO_DATATYPE_SIZET));
  }
  std::uint64_t GetFormat() {
    return GetValue<std::uint64_t>(GenTL::BUFFER_PART_INFO_DATA_FORMAT, GenTL::INFO_DATATYPE_UINT64);
  }
  std::uint64_t GetFormatNamespace() {
    return GetValue<std::uint64_t>(GenTL::BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE, GenTL::INFO_DATATYPE_UINT64);
  }
  size_t GetWidth() { return GetValue<size_t>(GenTL::BUFFER_PART_INFO_WIDTH, GenTL::INFO_DATATYPE_SIZET); }
  size_t GetHeight() { return GetValue<size_t>(GenTL::BUFFER_PART_INFO_HEIGHT, GenTL::INFO_DATATYPE_SIZET); }
  size_t GetXOffset() { return GetValue<size_t>(GenTL::BUFFER_PART_INFO_XOFFSET, GenTL::INFO_DATATYPE_SIZET); }
  size_t GetYOffset() { return GetValue<size_t>(GenTL::BUFFER_PART_INFO_YOFFSET, GenTL::INFO_DATATYPE_SIZET); }
  size_t GetXPadding() { return GetValue<size_t>(GenTL::BUFFER_PART_INFO_XPADDING, GenTL::INFO_DATATYPE_SIZET); }
  std::uint64_t GetSourceID() {
    return GetValue<std::uint64_t>(GenTL::BUFFER_PART_INFO_SOURCE_ID, GenTL::INFO_DATATYPE_UINT64);
  }
  size_t GetDeliveredImageHeight() {
    return GetValue<size_t>(GenTL::BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT, GenTL::INFO_DATATYPE_SIZET);
  }
  GenTLRawInfo GetInfo(std::int32_t command);
  std::shared_ptr<Buffer> GetParentBuffer() const;

 private:
  std::shared_ptr<GenTLProxy> proxy;
  std::weak_ptr<Buffer> parent;
  std::uint32_t partIndex;
};

}  // namespace vision::internal
