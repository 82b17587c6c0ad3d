#include "acquisition/buffer_pieces.h"

#include "acquisition/data_stream.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

// ---- BufferChunk ----

size_t BufferChunk::GetSize() const {
  const auto buffer = GetParentBuffer();
  return chunkData.ChunkLength;
}

void* BufferChunk::GetBasePtr() const {
  const auto buffer = GetParentBuffer();
  return GuardModuleCall([&] {
    auto* base = static_cast<std::uint8_t*>(buffer->GetValue<void*>(GenTL::BUFFER_INFO_BASE, GenTL::INFO_DATATYPE_PTR));
    return static_cast<void*>(base + chunkData.ChunkOffset);
  });
}

std::shared_ptr<Buffer> BufferChunk::GetParentBuffer() const { return LockOrThrow(parent); }

// ---- BufferPart ----

// A call on the stream, as the buffer's own queries: a close waits for it
// before the producer's close frees what it reads.
GenTL::GC_ERROR BufferPart::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  const auto owner = GetParentBuffer();
  const auto stream = owner->GetParentDataStream();
  const DataStream::Call call(*stream);
  return GenTLCall::DSGetBufferPartInfo(*proxy, stream->GetGenTLHandle(), owner->GetGenTLHandle(), partIndex, command,
                                        type, buffer, size);
}

GenTLRawInfo BufferPart::GetInfo(std::int32_t command) {
  const auto buffer = GetParentBuffer();
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::shared_ptr<Buffer> BufferPart::GetParentBuffer() const { return LockOrThrow(parent); }

// ---- Buffer's chunk and part lists ----

std::vector<std::shared_ptr<BufferChunk>> Buffer::GetChunks() const {
  const auto stream = GetParentDataStream();
  std::lock_guard<std::mutex> lock(chunkMutex);
  return chunks;
}

std::vector<std::shared_ptr<BufferPart>> Buffer::GetParts() const {
  const auto stream = GetParentDataStream();
  std::lock_guard<std::mutex> lock(partMutex);
  return parts;
}

void Buffer::UpdateChunks() {
  const auto stream = GetParentDataStream();
  const DataStream::Call call(*stream);
  GuardModuleCall([&] {
    size_t count = 0;
    CheckGenTLCall("DSGetBufferChunkData",
                   GenTLCall::DSGetBufferChunkData(*proxy, stream->GetGenTLHandle(), GetGenTLHandle(),
                                                   static_cast<GenTL::SINGLE_CHUNK_DATA*>(nullptr), &count),
                   proxy);
    // A chunk object for each record the producer counts.
    RequireCountWithinBound("DSGetBufferChunkData", count);
    std::vector<GenTL::SINGLE_CHUNK_DATA> records(count, GenTL::SINGLE_CHUNK_DATA{});
    CheckGenTLCall("DSGetBufferChunkData",
                   GenTLCall::DSGetBufferChunkData(*proxy, stream->GetGenTLHandle(), GetGenTLHandle(),
                                                   records.empty() ? nullptr : records.data(), &count),
                   proxy);
    // The records are the producer's word, and a chunk's base and size are read through:
    // each must lie inside the buffer.
    const auto size = GetValue<size_t>(GenTL::BUFFER_INFO_SIZE, GenTL::INFO_DATATYPE_SIZET);
    for (const auto& record : records) {
      const auto offset = static_cast<std::uint64_t>(record.ChunkOffset);
      if (record.ChunkOffset < 0 || offset > size || record.ChunkLength > size - offset)
        throw InternalErrorException("[Function: DSGetBufferChunkData | Error: a chunk of " +
                                     std::to_string(record.ChunkLength) + " bytes at offset " +
                                     std::to_string(record.ChunkOffset) + " passes the buffer's " +
                                     std::to_string(size) + " bytes]");
    }
    std::vector<std::shared_ptr<BufferChunk>> fresh;
    fresh.reserve(records.size());
    for (const auto& record : records)
      fresh.push_back(std::make_shared<BufferChunk>(record, std::static_pointer_cast<Buffer>(shared_from_this())));
    std::lock_guard<std::mutex> lock(chunkMutex);
    chunks.swap(fresh);
  });
}

void Buffer::UpdateParts() {
  const auto stream = GetParentDataStream();
  const DataStream::Call call(*stream);
  GuardModuleCall([&] {
    std::uint32_t count = 0;
    CheckGenTLCall("DSGetNumBufferParts",
                   GenTLCall::DSGetNumBufferParts(*proxy, stream->GetGenTLHandle(), GetGenTLHandle(), &count), proxy);
    // A part object for each part the producer counts.
    RequireCountWithinBound("DSGetNumBufferParts", count);
    std::vector<std::shared_ptr<BufferPart>> fresh;
    fresh.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index)
      fresh.push_back(
          std::make_shared<BufferPart>(index, std::static_pointer_cast<Buffer>(shared_from_this()), proxy));
    std::lock_guard<std::mutex> lock(partMutex);
    parts.swap(fresh);
  });
}

}  // namespace vision::internal
