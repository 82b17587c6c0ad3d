// Bodies of the buffer's chunk and part list exports and of the BufferChunk
// and BufferPart exports.

#include <cstdint>
#include <memory>

#include "acquisition/data_stream.h"
#include "bodies.h"
#include "copy_out.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"

namespace vision::api {

using namespace vision::internal;

using BUFFERClass = Buffer;
using BUFFER_CHUNKClass = BufferChunk;
using BUFFER_PARTClass = BufferPart;

namespace {

template <class T, class Handle>
VISION_RETURN_CODE ParentBufferOf(Handle handle, const char* name, VISION_BUFFER** bufferHandle) {
  return With<T>(handle, name, [&](const auto& object) {
    if (bufferHandle == nullptr) return StoreNullPointer("bufferHandle");
    *bufferHandle = InstanceManager::HandleOf<Buffer>(object->GetParentBuffer());
    return 0;
  });
}

}  // namespace

// ---- Buffer ----

VISION_RETURN_CODE VISION_Buffer_UpdateChunks(VISION_BUFFER* bufferHandle) {
  return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
    buffer->UpdateChunks();
    return 0;
  });
}

VISION_RETURN_CODE VISION_Buffer_UpdateParts(VISION_BUFFER* bufferHandle) {
  return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
    buffer->UpdateParts();
    return 0;
  });
}

VISION_VALUE_GETTER(VISION_Buffer_GetNumChunks, BUFFER, "bufferHandle", size_t, object->GetChunks().size(), numChunks)
VISION_VALUE_GETTER(VISION_Buffer_GetNumParts, BUFFER, "bufferHandle", size_t, object->GetParts().size(), numParts)

// No range test with 12 here: an index past the list gives the subscript error.
VISION_RETURN_CODE VISION_Buffer_GetChunk(VISION_BUFFER* bufferHandle, size_t index,
                                          VISION_BUFFER_CHUNK** bufferChunkHandle) {
  return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
    if (bufferChunkHandle == nullptr) return StoreNullPointer("bufferChunkHandle");
    const auto chunks = buffer->GetChunks();
    *bufferChunkHandle = InstanceManager::Get().Register<BufferChunk>(BoundsAt(chunks, index));
    return 0;
  });
}

VISION_RETURN_CODE VISION_Buffer_GetPart(VISION_BUFFER* bufferHandle, size_t index,
                                         VISION_BUFFER_PART** bufferPartHandle) {
  return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
    if (bufferPartHandle == nullptr) return StoreNullPointer("bufferPartHandle");
    const auto parts = buffer->GetParts();
    *bufferPartHandle = InstanceManager::Get().Register<BufferPart>(BoundsAt(parts, index));
    return 0;
  });
}

// ---- BufferChunk ----

// Only the registry's reference goes; the buffer's list keeps its own.
VISION_RETURN_CODE VISION_BufferChunk_Destruct(VISION_BUFFER_CHUNK* bufferChunkHandle) {
  return Withdraw<BufferChunk>(bufferChunkHandle, "bufferChunkHandle");
}

VISION_VALUE_GETTER(VISION_BufferChunk_GetID, BUFFER_CHUNK, "bufferChunkHandle", size_t, object->GetID(), id)
VISION_VALUE_GETTER(VISION_BufferChunk_GetSize, BUFFER_CHUNK, "bufferChunkHandle", size_t, object->GetSize(), size)
VISION_VALUE_GETTER(VISION_BufferChunk_GetBasePtr, BUFFER_CHUNK, "bufferChunkHandle", void*, object->GetBasePtr(),
                    basePtr)

VISION_RETURN_CODE VISION_BufferChunk_GetParentBuffer(VISION_BUFFER_CHUNK* bufferChunkHandle,
                                                      VISION_BUFFER** bufferHandle) {
  return ParentBufferOf<BufferChunk>(bufferChunkHandle, "bufferChunkHandle", bufferHandle);
}

// ---- BufferPart ----

VISION_RETURN_CODE VISION_BufferPart_Destruct(VISION_BUFFER_PART* bufferPartHandle) {
  return Withdraw<BufferPart>(bufferPartHandle, "bufferPartHandle");
}

#define VISION_PART_VALUE(Export, ValueType, Operation, valueName)                                              \
  VISION_VALUE_GETTER(Export, BUFFER_PART, "bufferPartHandle", ValueType, static_cast<ValueType>(object->Operation()), \
                      valueName)

VISION_PART_VALUE(VISION_BufferPart_GetBasePtr, void*, GetBasePtr, basePtr)
VISION_PART_VALUE(VISION_BufferPart_GetSize, size_t, GetSize, size)
VISION_PART_VALUE(VISION_BufferPart_GetType, int32_t, GetType, type)
VISION_PART_VALUE(VISION_BufferPart_GetFormat, size_t, GetFormat, format)
VISION_PART_VALUE(VISION_BufferPart_GetFormatNamespace, size_t, GetFormatNamespace, formatNamespace)
VISION_PART_VALUE(VISION_BufferPart_GetWidth, size_t, GetWidth, width)
VISION_PART_VALUE(VISION_BufferPart_GetHeight, size_t, GetHeight, height)
VISION_PART_VALUE(VISION_BufferPart_GetXOffset, size_t, GetXOffset, xOffset)
VISION_PART_VALUE(VISION_BufferPart_GetYOffset, size_t, GetYOffset, yOffset)
VISION_PART_VALUE(VISION_BufferPart_GetXPadding, size_t, GetXPadding, xPadding)
VISION_PART_VALUE(VISION_BufferPart_GetSourceID, size_t, GetSourceID, sourceId)
VISION_PART_VALUE(VISION_BufferPart_GetDeliveredImageHeight, size_t, GetDeliveredImageHeight, deliveredImageHeight)

#undef VISION_PART_VALUE

VISION_RETURN_CODE VISION_BufferPart_GetInfo(VISION_BUFFER_PART* bufferPartHandle, int32_t infoCommand,
                                             int32_t* infoDataType, void* info, size_t* infoSize) {
  return With<BufferPart>(bufferPartHandle, "bufferPartHandle", [&](const auto& part) {
    return CopyInfo(*part, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_BufferPart_GetParentBuffer(VISION_BUFFER_PART* bufferPartHandle,
                                                     VISION_BUFFER** bufferHandle) {
  return ParentBufferOf<BufferPart>(bufferPartHandle, "bufferPartHandle", bufferHandle);
}

}  // namespace vision::api
