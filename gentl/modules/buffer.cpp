#include "modules/buffer.h"

#include <cstdlib>
#include <cstring>

#include "capi/last_error.h"
#include "capi/producer_info.h"
#include "modules/kinds.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::Lock;

Buffer::~Buffer() {
  if (memoryOwned && memory) std::free(memory);
}

GC_ERROR Buffer::NotOpen(GC_ERROR code) { return Fail(code, "Buffer module ", GetID(), " is not open!"); }

void* Buffer::AllocateRaw(size_t size) {
  void* raw = std::malloc(size);
  if (raw) memoryOwned = true;
  return raw;
}

GC_ERROR Buffer::AllocateMemory(size_t size) {
  Lock guard(lock);
  if (!IsOpen()) return NotOpen(GC_ERR_ACCESS_DENIED);
  if (size == 0) return Fail(GC_ERR_INVALID_PARAMETER, "Memory size is 0!");
  if (memory) return Fail(GC_ERR_ACCESS_DENIED, "Buffer memory is allocated already!");
  void* raw = AllocateRaw(size);
  if (!raw) return Fail(GC_ERR_OUT_OF_MEMORY, ": Allocation of buffer memory failed!");
  memory = raw;
  memorySize = size;
  return GC_ERR_SUCCESS;
}

GC_ERROR Buffer::SetUserMemory(void* pointer, size_t size) {
  Lock guard(lock);
  if (!IsOpen()) return NotOpen(GC_ERR_NOT_AVAILABLE);
  if (!pointer) return Fail(GC_ERR_INVALID_PARAMETER, "Memory address is NULL!");
  if (size == 0) return Fail(GC_ERR_INVALID_PARAMETER, "Memory size is 0!");
  if (memory) return Fail(GC_ERR_ACCESS_DENIED, "Buffer memory is allocated already!");
  memory = pointer;
  memorySize = size;
  return GC_ERR_SUCCESS;
}

GC_ERROR Buffer::FreeMemory() {
  if (!memory) return Fail(GC_ERR_INVALID_BUFFER, "Buffer memory not allocated!");
  if (!memoryOwned) return Fail(GC_ERR_INVALID_BUFFER, "Buffer memory not allocated by the TL!");
  std::free(memory);
  memory = nullptr;
  memorySize = 0;
  memoryOwned = false;
  return GC_ERR_SUCCESS;
}

GC_ERROR Buffer::ReleaseMemory(void** memoryOut, void** userOut) {
  Lock guard(lock);
  if (!IsOpen() && !IsClosing()) return NotOpen(GC_ERR_NOT_AVAILABLE);
  if (!memory) return Fail(GC_ERR_INVALID_BUFFER, "Buffer memory is not allocated!");
  GC_ERROR result = GC_ERR_SUCCESS;
  void* given = memory;
  if (memoryOwned) {
    result = FreeMemory();
    given = nullptr;
  }
  if (memoryOut) *memoryOut = given;
  if (userOut) *userOut = userPointer;
  memory = nullptr;
  memorySize = 0;
  return result;
}

GC_ERROR Buffer::OnClose() {
  Lock guard(lock);
  if (!memory) return GC_ERR_SUCCESS;
  const GC_ERROR result = ReleaseMemory(nullptr, nullptr);
  return result < 0 ? result : GC_ERR_SUCCESS;
}

void Buffer::FillMemory(uint8_t value) {
  Lock guard(lock);
  if (memory && memorySize) std::memset(memory, value, memorySize);
}

GC_ERROR Buffer::GetSizeFilled(uint64_t&) { return Fail(GC_ERR_NOT_AVAILABLE, "Size filled is not available!"); }
GC_ERROR Buffer::GetDataSize(uint64_t&) { return Fail(GC_ERR_NOT_AVAILABLE, "Data size is not available!"); }
GC_ERROR Buffer::GetTimestampNs(uint64_t&) {
  return Fail(GC_ERR_NOT_AVAILABLE, "Timestamp in ns is not available!");
}
GC_ERROR Buffer::GetDataLargerThanBuffer(bool8_t&) {
  return Fail(GC_ERR_NOT_AVAILABLE, "Buffer overflow flag is not available!");
}
GC_ERROR Buffer::GetLeaderStatus(uint16_t&) { return Fail(GC_ERR_NOT_IMPLEMENTED, "Leader status is not implemented!"); }
GC_ERROR Buffer::GetTrailerStatus(uint16_t&) {
  return Fail(GC_ERR_NOT_IMPLEMENTED, "Trailer status is not implemented!");
}

GC_ERROR Buffer::GetTransferFlags(TransferFlags& flags) {
  flags = TransferFlags{IsNewData(), IsQueued(), IsAcquiring(), IsIncomplete(), IsDelivered()};
  return GC_ERR_SUCCESS;
}

GC_ERROR Buffer::GetChunkPayloadSize(uint64_t& size) {
  size = GetDeliveredChunkPayloadSize();
  return GC_ERR_SUCCESS;
}

GC_ERROR Buffer::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  // Values only an image payload has; another payload type names itself in hexadecimal.
  auto imageOnly = [&](const char* what, auto value, INFO_DATATYPE type) -> GC_ERROR {
    const int32_t payload = GetPayloadType();
    if (payload != PAYLOAD_TYPE_IMAGE)
      return Fail(GC_ERR_NOT_AVAILABLE, what, " is not available as payload type is not 'Image'! Payload type is ",
                  Hex{uint32_t(payload)});
    return CopyValueOut(value, type, pBuffer, piSize, piType);
  };
  const InfoOut out{piType, pBuffer, piSize};
  auto sizeT = [&](uint64_t value) { return out.SizeT(value); };
  auto flag = [&](bool value) { return out.Bool8(value); };
  auto text = [&](const std::string& value) { return out.RequiredText(value); };
  auto* stream = dynamic_cast<DataStream*>(Parent());
  // One of the transfer's flags, or why it cannot be told.
  auto transfer = [&](bool TransferFlags::*which) {
    TransferFlags flags;
    if (const GC_ERROR code = GetTransferFlags(flags); code < 0) return code;
    return flag(flags.*which);
  };
  switch (command) {
    case BUFFER_INFO_BASE: return CopyValueOut(memory, INFO_DATATYPE_PTR, pBuffer, piSize, piType);
    case BUFFER_INFO_SIZE: return sizeT(memorySize);
    case BUFFER_INFO_USER_PTR: return CopyValueOut(userPointer, INFO_DATATYPE_PTR, pBuffer, piSize, piType);
    case BUFFER_INFO_TIMESTAMP: return CopyValueOut(GetTimestamp(), INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
    case BUFFER_INFO_NEW_DATA: return transfer(&TransferFlags::newData);
    case BUFFER_INFO_IS_QUEUED: return transfer(&TransferFlags::queued);
    case BUFFER_INFO_IS_ACQUIRING: return transfer(&TransferFlags::acquiring);
    case BUFFER_INFO_IS_INCOMPLETE: return transfer(&TransferFlags::incomplete);
    case BUFFER_INFO_TLTYPE: {
      auto* device = stream ? dynamic_cast<Device*>(stream->Parent()) : nullptr;
      return text(device ? device->TLType() : std::string());
    }
    case BUFFER_INFO_SIZE_FILLED: {
      uint64_t filled = 0;
      if (const GC_ERROR code = GetSizeFilled(filled); code < 0) return code;
      return sizeT(filled);
    }
    case BUFFER_INFO_WIDTH: return imageOnly("Width", size_t(GetWidth()), INFO_DATATYPE_SIZET);
    case BUFFER_INFO_HEIGHT: return imageOnly("Height", size_t(GetHeight()), INFO_DATATYPE_SIZET);
    case BUFFER_INFO_XOFFSET: return imageOnly("X-Offset", size_t(GetXOffset()), INFO_DATATYPE_SIZET);
    case BUFFER_INFO_YOFFSET: return imageOnly("Y-Offset", size_t(GetYOffset()), INFO_DATATYPE_SIZET);
    case BUFFER_INFO_XPADDING: return imageOnly("X-Padding", size_t(GetXPadding()), INFO_DATATYPE_SIZET);
    case BUFFER_INFO_YPADDING: return imageOnly("Y-Padding", size_t(GetYPadding()), INFO_DATATYPE_SIZET);
    case BUFFER_INFO_FRAMEID: {
      uint64_t id = 0;
      if (const GC_ERROR code = GetFrameID(id); code < 0) return code;
      return CopyValueOut(id, INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
    }
    case BUFFER_INFO_IMAGEPRESENT: return flag(IsImagePresent());
    case BUFFER_INFO_IMAGEOFFSET: return sizeT(GetImageOffset());
    case BUFFER_INFO_PAYLOADTYPE: return sizeT(static_cast<uint64_t>(int64_t{GetPayloadType()}));
    case BUFFER_INFO_PIXELFORMAT: return imageOnly("Pixelformat", GetPixelFormat(), INFO_DATATYPE_UINT64);
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
      return imageOnly("Pixelformat Namespace", static_cast<uint64_t>(int64_t{GetPixelFormatNamespace()}),
                       INFO_DATATYPE_UINT64);
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
      return imageOnly("Delivered image height", size_t(GetDeliveredImageHeight()), INFO_DATATYPE_SIZET);
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE: {
      if (!ContainsChunkData())
        return Fail(GC_ERR_NOT_AVAILABLE,
                    "Chunk payload size is not available as the buffer does not contain chunk data!");
      uint64_t size = 0;
      if (const GC_ERROR code = GetChunkPayloadSize(size); code < 0) return code;
      return sizeT(static_cast<uint32_t>(size));
    }
    case BUFFER_INFO_CHUNKLAYOUTID: {
      const int32_t payload = GetPayloadType();
      if (payload == PAYLOAD_TYPE_CHUNK_DATA || payload == PAYLOAD_TYPE_CHUNK_ONLY)
        return Fail(GC_ERR_NOT_AVAILABLE, "Chunk layout id is not available!");
      return CopyValueOut(GetChunkLayoutID(), INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
    }
    case BUFFER_INFO_FILENAME: return text(GetFileName());
    case BUFFER_INFO_PIXEL_ENDIANNESS:
      return imageOnly("Pixel endianess", int32_t(stream ? stream->GetPixelEndianness() : 0), INFO_DATATYPE_INT32);
    case BUFFER_INFO_DATA_SIZE: {
      uint64_t size = 0;
      if (const GC_ERROR code = GetDataSize(size); code < 0) return code;
      return sizeT(size);
    }
    case BUFFER_INFO_TIMESTAMP_NS: {
      uint64_t timestamp = 0;
      if (const GC_ERROR code = GetTimestampNs(timestamp); code < 0) return code;
      return CopyValueOut(timestamp, INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
    }
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: {
      bool8_t larger = 0;
      if (const GC_ERROR code = GetDataLargerThanBuffer(larger); code < 0) return code;
      return flag(larger != 0);
    }
    case BUFFER_INFO_CONTAINS_CHUNKDATA: return flag(ContainsChunkData());
    case BUFFER_INFO_CUSTOM_ID:
    case BUFFER_INFO_CUSTOM_ID + 1: {
      uint16_t status = 0;
      const GC_ERROR code = command == BUFFER_INFO_CUSTOM_ID ? GetLeaderStatus(status) : GetTrailerStatus(status);
      if (code < 0) return code;
      return CopyValueOut(status, INFO_DATATYPE_UINT16, pBuffer, piSize, piType);
    }
    default:
      if (piType) *piType = 0;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_IMPLEMENTED, "Info command ", command, " is not implemented!");
  }
}

GC_ERROR Buffer::ParseChunks() {
  if (!memory) return Fail(GC_ERR_INVALID_BUFFER, "Buffer memory is not allocated!");
  const int32_t payload = GetPayloadType();
  const bool layoutless = payload == PAYLOAD_TYPE_CHUNK_DATA || payload == PAYLOAD_TYPE_CHUNK_ONLY;
  const uint32_t key = layoutless ? 0 : static_cast<uint32_t>(GetChunkLayoutID());
  const uint32_t extent = static_cast<uint32_t>(GetDeliveredChunkPayloadSize());
  const auto* base = static_cast<const uint8_t*>(memory);
  auto word = [&](uint64_t at) {
    uint32_t value;
    std::memcpy(&value, base + at, 4);
    return ToHostOrder(value);
  };
  // A camera may keep its layout ID when the image size changes: the kept list
  // stands only for a frame of its extent whose trailers still hold its records.
  auto keptListFits = [&] {
    if (extent != cachedChunkExtent || extent > memorySize) return false;
    for (const Chunk& chunk : chunks) {
      const uint64_t end = static_cast<uint64_t>(chunk.offset) + chunk.length;
      if (word(end) != chunk.id || word(end + 4) != chunk.length) return false;
    }
    return true;
  };
  if (!layoutless && chunkCacheValid && key == cachedChunkLayoutID && keptListFits()) return GC_ERR_SUCCESS;
  chunks.clear();
  chunkCacheValid = false;
  if (extent == 0) return Fail(GC_ERR_PARSING_CHUNK_DATA, "Chunk payload size is 0!");
  if (extent % 4 != 0) return Fail(GC_ERR_PARSING_CHUNK_DATA, "Chunk data size is not a multiple of 4 bytes!");
  auto inconsistent = [&] {
    chunks.clear();
    return Fail(GC_ERR_PARSING_CHUNK_DATA, "Inconsistent data format!");
  };
  // Walked in offsets from the buffer's start: never a read outside the memory. A
  // trailer of length 0 is no chunk (zeros would pass for one every 8 bytes, each
  // kept), so it ends the walk as one past what is left does.
  if (extent > memorySize) return inconsistent();
  uint64_t position = extent;
  do {
    if (position < 8) return inconsistent();
    const uint64_t length = word(position - 4);
    const uint64_t id = word(position - 8);
    position -= 8;
    if (length == 0 || length > position) return inconsistent();
    position -= length;
    chunks.push_back({id, static_cast<int64_t>(position), length});
  } while (position >= 8);
  if (position != 0) return inconsistent();
  cachedChunkLayoutID = key;
  cachedChunkExtent = extent;
  chunkCacheValid = !layoutless;
  return GC_ERR_SUCCESS;
}

GC_ERROR Buffer::GetChunkData(SINGLE_CHUNK_DATA* entries, size_t* piCount) {
  Lock guard(lock);
  if (!IsOpen()) return NotOpen(GC_ERR_NOT_AVAILABLE);
  if (!piCount) return Fail(GC_ERR_INVALID_PARAMETER, "Chunk count pointer is NULL!");
  TransferFlags flags;
  if (const GC_ERROR code = GetTransferFlags(flags); code < 0) return code;
  if (!flags.delivered) return Fail(GC_ERR_ACCESS_DENIED, "Buffer is currently not delivered!");
  if (flags.incomplete) return Fail(GC_ERR_NO_DATA, "Buffer is incomplete!");
  if (!ContainsChunkData())
    return Fail(GC_ERR_NO_DATA, "Buffer does not contain chunks! Payload type: ", GetPayloadType(), ".");
  if (const GC_ERROR parsed = ParseChunks(); parsed < 0) return parsed;
  if (!entries) {
    *piCount = chunks.size();
    return GC_ERR_SUCCESS;
  }
  if (*piCount < chunks.size())
    return Fail(GC_ERR_BUFFER_TOO_SMALL, "Chunk data buffer overflow! Required: ", chunks.size(), ", Provided: ",
                *piCount, ".");
  for (size_t i = 0; i < chunks.size(); ++i)
    entries[i] = SINGLE_CHUNK_DATA{chunks[i].id, static_cast<ptrdiff_t>(chunks[i].offset),
                                   static_cast<size_t>(chunks[i].length)};
  *piCount = chunks.size();
  return GC_ERR_SUCCESS;
}

}  // namespace VRN_GenTL
