// Bodies of the data stream, buffer, event controller and event exports, of
// the stream open and of enabling events on a module: the frame road.

#include <cstdint>
#include <memory>
#include <string>

#include "acquisition/data_stream.h"
#include "acquisition/event_controller.h"
#include "bodies.h"
#include "copy_out.h"
#include "guards.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"

namespace vision::internal {
namespace {

// The revocation callback of VISION_DataStream_AnnounceBuffer: the memory and
// the user pointer the producer handed back, and the caller's context.
struct BufferRevocationCallbackAdapter {
  VISION_BUFFER_REVOCATION_CALLBACK callback;
  void* context;
  void operator()(void*, void* memory, void* userPtr) const {
    if (callback != nullptr) callback(memory, userPtr, context);
  }
};

template <class Object>
std::shared_ptr<Module> ModuleView(const std::shared_ptr<Object>& object) {
  return std::shared_ptr<Module>(object, static_cast<Module*>(object.get()));
}

}  // namespace
}  // namespace vision::internal

namespace vision::api {

using namespace vision::internal;

using DATA_STREAMClass = DataStream;
using BUFFERClass = Buffer;
using EVENT_CONTROLLERClass = EventController;
using EVENTClass = Event;

VISION_RETURN_CODE VISION_DataStreamDescriptor_OpenDataStream(VISION_DATA_STREAM_DESCRIPTOR* dataStreamDescriptorHandle,
                                                              VISION_DATA_STREAM** dataStreamHandle) {
  return With<DataStreamDescriptor>(dataStreamDescriptorHandle, "dataStreamDescriptorHandle", [&](const auto& object) {
    if (dataStreamHandle == nullptr) return StoreNullPointer("dataStreamHandle");
    *dataStreamHandle = InstanceManager::Get().Register<DataStream>(object->OpenDataStream());
    return 0;
  });
}

VISION_RETURN_CODE VISION_EventSupportingModule_EnableEvents(VISION_EVENT_SUPPORTING_MODULE* eventSupportingModuleHandle,
                                                             int32_t eventType,
                                                             VISION_EVENT_CONTROLLER** eventControllerHandle) {
  return With<EventSupportingModule>(eventSupportingModuleHandle, "eventSupportingModuleHandle", [&](const auto& module) {
    if (eventControllerHandle == nullptr) return StoreNullPointer("eventControllerHandle");
    *eventControllerHandle = InstanceManager::Get().Register<EventController>(module->EnableEvents(eventType), module);
    return 0;
  });
}

// ---- DataStream ----

VISION_RETURN_CODE VISION_DataStream_AllocAndAnnounceBuffer(VISION_DATA_STREAM* dataStreamHandle, size_t bufferSize,
                                                            void* userPtr, VISION_BUFFER** bufferHandle) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    if (bufferHandle == nullptr) return StoreNullPointer("bufferHandle");
    *bufferHandle = InstanceManager::Get().Register<Buffer>(stream->AllocAndAnnounceBuffer(bufferSize, userPtr));
    return 0;
  });
}

VISION_RETURN_CODE VISION_DataStream_AnnounceBuffer(VISION_DATA_STREAM* dataStreamHandle, void* buffer,
                                                    size_t bufferSize, void* userPtr,
                                                    VISION_BUFFER_REVOCATION_CALLBACK callback, void* context,
                                                    VISION_BUFFER** bufferHandle) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    if (bufferHandle == nullptr) return StoreNullPointer("bufferHandle");
    if (buffer == nullptr) return StoreNullPointer("buffer");
    *bufferHandle = InstanceManager::Get().Register<Buffer>(
        stream->AnnounceBuffer(buffer, bufferSize, userPtr, BufferRevocationCallbackAdapter{callback, context}));
    return 0;
  });
}

// A wait under way would hold the stream for ever: it is ended, and the
// stream is closed once it has returned, or once the device's or library's
// close under way on another thread has closed it.
VISION_RETURN_CODE VISION_DataStream_Destruct(VISION_DATA_STREAM* dataStreamHandle) {
  return Withdraw<DataStream>(dataStreamHandle, "dataStreamHandle", [](DataStream& stream) {
    stream.EndWaits();
    stream.EndCallsTheCameraKeeps();
    stream.Close();
  });
}

VISION_RETURN_CODE VISION_DataStream_Flush(VISION_DATA_STREAM* dataStreamHandle, int32_t flushMode) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    stream->Flush(flushMode);
    return 0;
  });
}

VISION_VALUE_GETTER(VISION_DataStream_GetBufferAlignment, DATA_STREAM, "dataStreamHandle", size_t,
                    object->template GetValue<size_t>(GenTL::STREAM_INFO_BUF_ALIGNMENT, GenTL::INFO_DATATYPE_SIZET),
                    bufferAlignment)
VISION_VALUE_GETTER(VISION_DataStream_GetDefinesPayloadSize, DATA_STREAM, "dataStreamHandle", int8_t,
                    object->template GetValue<bool>(GenTL::STREAM_INFO_DEFINES_PAYLOADSIZE, GenTL::INFO_DATATYPE_BOOL8),
                    definesPayloadSize)
VISION_VALUE_GETTER(VISION_DataStream_GetIsGrabbing, DATA_STREAM, "dataStreamHandle", int8_t,
                    object->template GetValue<bool>(GenTL::STREAM_INFO_IS_GRABBING, GenTL::INFO_DATATYPE_BOOL8),
                    isGrabbing)
VISION_VALUE_GETTER(VISION_DataStream_GetNumBuffersAnnounced, DATA_STREAM, "dataStreamHandle", size_t,
                    object->template GetValue<size_t>(GenTL::STREAM_INFO_NUM_ANNOUNCED, GenTL::INFO_DATATYPE_SIZET),
                    numBuffersAnnounced)
VISION_VALUE_GETTER(VISION_DataStream_GetNumBuffersAnnouncedMinRequired, DATA_STREAM, "dataStreamHandle", size_t,
                    object->template GetValue<size_t>(GenTL::STREAM_INFO_BUF_ANNOUNCE_MIN, GenTL::INFO_DATATYPE_SIZET),
                    numBuffersAnnouncedMinRequired)
VISION_VALUE_GETTER(VISION_DataStream_GetNumBuffersAwaitDelivery, DATA_STREAM, "dataStreamHandle", size_t,
                    object->template GetValue<size_t>(GenTL::STREAM_INFO_NUM_AWAIT_DELIVERY, GenTL::INFO_DATATYPE_SIZET),
                    numBuffersAwaitDelivery)
VISION_VALUE_GETTER(VISION_DataStream_GetNumBuffersDelivered, DATA_STREAM, "dataStreamHandle", uint64_t,
                    object->template GetValue<uint64_t>(GenTL::STREAM_INFO_NUM_DELIVERED, GenTL::INFO_DATATYPE_UINT64),
                    numBuffersDelivered)
VISION_VALUE_GETTER(VISION_DataStream_GetNumBuffersQueued, DATA_STREAM, "dataStreamHandle", size_t,
                    object->template GetValue<size_t>(GenTL::STREAM_INFO_NUM_QUEUED, GenTL::INFO_DATATYPE_SIZET),
                    numBuffersQueued)
VISION_VALUE_GETTER(VISION_DataStream_GetNumBuffersStarted, DATA_STREAM, "dataStreamHandle", uint64_t,
                    object->template GetValue<uint64_t>(GenTL::STREAM_INFO_NUM_STARTED, GenTL::INFO_DATATYPE_UINT64),
                    numBuffersStarted)
VISION_VALUE_GETTER(VISION_DataStream_GetNumChunksPerBufferMax, DATA_STREAM, "dataStreamHandle", size_t,
                    object->template GetValue<size_t>(GenTL::STREAM_INFO_NUM_CHUNKS_MAX, GenTL::INFO_DATATYPE_SIZET),
                    numChunksPerBufferMax)
VISION_VALUE_GETTER(VISION_DataStream_GetNumUnderruns, DATA_STREAM, "dataStreamHandle", uint64_t,
                    object->template GetValue<uint64_t>(GenTL::STREAM_INFO_NUM_UNDERRUN, GenTL::INFO_DATATYPE_UINT64),
                    numUnderruns)
VISION_VALUE_GETTER(VISION_DataStream_GetPayloadSize, DATA_STREAM, "dataStreamHandle", size_t,
                    object->template GetValue<size_t>(GenTL::STREAM_INFO_PAYLOAD_SIZE, GenTL::INFO_DATATYPE_SIZET),
                    payloadSize)
VISION_STRING_GETTER(VISION_DataStream_GetID, DATA_STREAM, "dataStreamHandle", object->GetID(), id)
VISION_STRING_GETTER(VISION_DataStream_GetKey, DATA_STREAM, "dataStreamHandle", object->GetKey(), key)
VISION_STRING_GETTER(VISION_DataStream_GetTLType, DATA_STREAM, "dataStreamHandle", object->GetTLType(), tlType)

VISION_RETURN_CODE VISION_DataStream_GetInfo(VISION_DATA_STREAM* dataStreamHandle, int32_t infoCommand,
                                             int32_t* infoDataType, void* info, size_t* infoSize) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    return CopyInfo(*stream, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_DataStream_GetParentDevice(VISION_DATA_STREAM* dataStreamHandle,
                                                     VISION_DEVICE** deviceHandle) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    if (deviceHandle == nullptr) return StoreNullPointer("deviceHandle");
    *deviceHandle = InstanceManager::HandleOf<Device>(stream->GetParentDevice());
    return 0;
  });
}

VISION_RETURN_CODE VISION_DataStream_KillWait(VISION_DATA_STREAM* dataStreamHandle) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    stream->KillWait();
    return 0;
  });
}

namespace {
// Both handles resolved before either is tested.
template <class Body>
std::int32_t WithStreamAndBuffer(VISION_DATA_STREAM* dataStreamHandle, VISION_BUFFER* bufferHandle, Body&& body) {
  auto& registries = InstanceManager::Get();
  const auto stream = registries.Find<DataStream>(dataStreamHandle);
  const auto buffer = registries.Find<Buffer>(bufferHandle);
  if (!stream) return Invalid("dataStreamHandle");
  if (!buffer) return Invalid("bufferHandle");
  body(*stream, buffer);
  return 0;
}
}  // namespace

VISION_RETURN_CODE VISION_DataStream_QueueBuffer(VISION_DATA_STREAM* dataStreamHandle, VISION_BUFFER* bufferHandle) {
  return WithStreamAndBuffer(dataStreamHandle, bufferHandle,
                             [](DataStream& stream, const auto& buffer) { stream.QueueBuffer(buffer); });
}

VISION_RETURN_CODE VISION_DataStream_RevokeBuffer(VISION_DATA_STREAM* dataStreamHandle, VISION_BUFFER* bufferHandle) {
  return WithStreamAndBuffer(dataStreamHandle, bufferHandle,
                             [](DataStream& stream, const auto& buffer) { stream.RevokeBuffer(buffer); });
}

VISION_RETURN_CODE VISION_DataStream_StartAcquisition(VISION_DATA_STREAM* dataStreamHandle, int32_t startMode,
                                                      uint64_t numToAcquire) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    stream->StartAcquisition(startMode, numToAcquire);
    return 0;
  });
}

VISION_RETURN_CODE VISION_DataStream_StartAcquisitionInfinite(VISION_DATA_STREAM* dataStreamHandle, int32_t startMode) {
  return vision::api::VISION_DataStream_StartAcquisition(dataStreamHandle, startMode, GenTL::GENTL_INFINITE);
}

VISION_RETURN_CODE VISION_DataStream_StopAcquisition(VISION_DATA_STREAM* dataStreamHandle, int32_t stopMode) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    stream->StopAcquisition(stopMode);
    return 0;
  });
}

VISION_RETURN_CODE VISION_DataStream_ToModule(VISION_DATA_STREAM* dataStreamHandle, VISION_MODULE** moduleHandle) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    if (moduleHandle == nullptr) return StoreNullPointer("moduleHandle");
    return RegisterView<Module>(stream, ModuleView(stream->GetParentDevice()), moduleHandle, "moduleHandle");
  });
}

VISION_RETURN_CODE VISION_DataStream_ToEventSupportingModule(
    VISION_DATA_STREAM* dataStreamHandle, VISION_EVENT_SUPPORTING_MODULE** eventSupportingModuleHandle) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    if (eventSupportingModuleHandle == nullptr) return StoreNullPointer("eventSupportingModuleHandle");
    return RegisterView<EventSupportingModule>(stream, ModuleView(stream->GetParentDevice()),
                                               eventSupportingModuleHandle, "eventSupportingModuleHandle");
  });
}

VISION_RETURN_CODE VISION_DataStream_WaitForFinishedBuffer(VISION_DATA_STREAM* dataStreamHandle, uint64_t timeout_ms,
                                                           VISION_BUFFER** bufferHandle) {
  return With<DataStream>(dataStreamHandle, "dataStreamHandle", [&](const auto& stream) {
    if (bufferHandle == nullptr) return StoreNullPointer("bufferHandle");
    const auto finished = stream->WaitForFinishedBuffer(timeout_ms);
    // A buffer the stream never announced has no entry yet: one under the
    // stream keeps the handle valid after this call.
    *bufferHandle = finished.announced ? InstanceManager::HandleOf<Buffer>(finished.buffer)
                                       : InstanceManager::Get().Register<Buffer>(finished.buffer);
    return 0;
  });
}

// ---- Buffer ----

#define VISION_BUFFER_VALUE(Export, ValueType, Read, Command, DataType, valueName)                                 \
  VISION_VALUE_GETTER(Export, BUFFER, "bufferHandle", ValueType,                                                   \
                      static_cast<ValueType>(object->template GetValue<Read>(GenTL::Command, GenTL::DataType)),   \
                      valueName)

VISION_BUFFER_VALUE(VISION_Buffer_GetBasePtr, void*, void*, BUFFER_INFO_BASE, INFO_DATATYPE_PTR, basePtr)
VISION_BUFFER_VALUE(VISION_Buffer_GetUserPtr, void*, void*, BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR, userPtr)
VISION_BUFFER_VALUE(VISION_Buffer_GetSize, size_t, size_t, BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET, size)
VISION_BUFFER_VALUE(VISION_Buffer_GetTimestamp_ticks, size_t, uint64_t, BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UINT64,
                    timestamp_ticks)
VISION_BUFFER_VALUE(VISION_Buffer_GetTimestamp_ns, size_t, uint64_t, BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64,
                    timestamp_ns)
VISION_BUFFER_VALUE(VISION_Buffer_GetHasNewData, int8_t, uint8_t, BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8,
                    hasNewData)
VISION_BUFFER_VALUE(VISION_Buffer_GetIsQueued, int8_t, uint8_t, BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8, isQueued)
VISION_BUFFER_VALUE(VISION_Buffer_GetIsAcquiring, int8_t, uint8_t, BUFFER_INFO_IS_ACQUIRING, INFO_DATATYPE_BOOL8,
                    isAcquiring)
VISION_BUFFER_VALUE(VISION_Buffer_GetIsIncomplete, int8_t, uint8_t, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8,
                    isIncomplete)
VISION_BUFFER_VALUE(VISION_Buffer_GetHasImage, int8_t, uint8_t, BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8,
                    hasImage)
VISION_BUFFER_VALUE(VISION_Buffer_GetHasChunks, int8_t, uint8_t, BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8,
                    hasChunks)
VISION_BUFFER_VALUE(VISION_Buffer_GetDeliveredDataSize, size_t, size_t, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET,
                    deliveredDataSize)
VISION_BUFFER_VALUE(VISION_Buffer_GetWidth, size_t, size_t, BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET, width)
VISION_BUFFER_VALUE(VISION_Buffer_GetHeight, size_t, size_t, BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET, height)
VISION_BUFFER_VALUE(VISION_Buffer_GetXOffset, size_t, size_t, BUFFER_INFO_XOFFSET, INFO_DATATYPE_SIZET, xOffset)
VISION_BUFFER_VALUE(VISION_Buffer_GetYOffset, size_t, size_t, BUFFER_INFO_YOFFSET, INFO_DATATYPE_SIZET, yOffset)
VISION_BUFFER_VALUE(VISION_Buffer_GetXPadding, size_t, size_t, BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET, xPadding)
VISION_BUFFER_VALUE(VISION_Buffer_GetYPadding, size_t, size_t, BUFFER_INFO_YPADDING, INFO_DATATYPE_SIZET, yPadding)
VISION_BUFFER_VALUE(VISION_Buffer_GetFrameID, size_t, uint64_t, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64, frameId)
VISION_BUFFER_VALUE(VISION_Buffer_GetImageOffset, size_t, size_t, BUFFER_INFO_IMAGEOFFSET, INFO_DATATYPE_SIZET,
                    imageOffset)
VISION_BUFFER_VALUE(VISION_Buffer_GetPayloadType, int32_t, uint64_t, BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET,
                    payloadType)
VISION_BUFFER_VALUE(VISION_Buffer_GetPixelFormat, size_t, uint64_t, BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64,
                    pixelFormat)
VISION_BUFFER_VALUE(VISION_Buffer_GetPixelFormatNamespace, int32_t, uint64_t, BUFFER_INFO_PIXELFORMAT_NAMESPACE,
                    INFO_DATATYPE_UINT64, pixelFormatNamespace)
VISION_BUFFER_VALUE(VISION_Buffer_GetDeliveredImageHeight, size_t, size_t, BUFFER_INFO_DELIVERED_IMAGEHEIGHT,
                    INFO_DATATYPE_SIZET, deliveredImageHeight)
VISION_BUFFER_VALUE(VISION_Buffer_GetDeliveredChunkPayloadSize, size_t, size_t,
                    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, INFO_DATATYPE_SIZET, deliveredChunkPayloadSize)
VISION_BUFFER_VALUE(VISION_Buffer_GetChunkLayoutID, size_t, uint64_t, BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64,
                    chunkLayoutId)
VISION_BUFFER_VALUE(VISION_Buffer_GetPixelEndianness, int32_t, int32_t, BUFFER_INFO_PIXEL_ENDIANNESS,
                    INFO_DATATYPE_INT32, pixelEndianness)
VISION_BUFFER_VALUE(VISION_Buffer_GetExpectedDataSize, size_t, size_t, BUFFER_INFO_DATA_SIZE, INFO_DATATYPE_SIZET,
                    expectedDataSize)
VISION_STRING_GETTER(VISION_Buffer_GetTLType, BUFFER, "bufferHandle", object->GetString(GenTL::BUFFER_INFO_TLTYPE),
                     tlType)
VISION_STRING_GETTER(VISION_Buffer_GetFileName, BUFFER, "bufferHandle", object->GetString(GenTL::BUFFER_INFO_FILENAME),
                     fileName)

VISION_RETURN_CODE VISION_Buffer_GetInfo(VISION_BUFFER* bufferHandle, int32_t infoCommand, int32_t* infoDataType,
                                         void* info, size_t* infoSize) {
  return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
    return CopyInfo(*buffer, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_Buffer_ToModule(VISION_BUFFER* bufferHandle, VISION_MODULE** moduleHandle) {
  return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
    if (moduleHandle == nullptr) return StoreNullPointer("moduleHandle");
    return RegisterView<Module>(buffer, ModuleView(buffer->GetParentDataStream()), moduleHandle, "moduleHandle");
  });
}

VISION_RETURN_CODE VISION_Buffer_ToEventSupportingModule(VISION_BUFFER* bufferHandle,
                                                         VISION_EVENT_SUPPORTING_MODULE** eventSupportingModuleHandle) {
  return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
    if (eventSupportingModuleHandle == nullptr) return StoreNullPointer("eventSupportingModuleHandle");
    return RegisterView<EventSupportingModule>(buffer, ModuleView(buffer->GetParentDataStream()),
                                               eventSupportingModuleHandle, "eventSupportingModuleHandle");
  });
}

// ---- EventController and Event ----

VISION_RETURN_CODE VISION_EventController_Destruct(VISION_EVENT_CONTROLLER* eventControllerHandle) {
  return Withdraw<EventController>(eventControllerHandle, "eventControllerHandle",
                                   [](EventController& controller) { controller.EndWaits(); });
}

VISION_RETURN_CODE VISION_EventController_FlushEvents(VISION_EVENT_CONTROLLER* eventControllerHandle) {
  return With<EventController>(eventControllerHandle, "eventControllerHandle", [&](const auto& controller) {
    controller->FlushEvents();
    return 0;
  });
}

VISION_RETURN_CODE VISION_EventController_KillWait(VISION_EVENT_CONTROLLER* eventControllerHandle) {
  return With<EventController>(eventControllerHandle, "eventControllerHandle", [&](const auto& controller) {
    controller->KillWait();
    return 0;
  });
}

VISION_VALUE_GETTER(VISION_EventController_GetControlledEventType, EVENT_CONTROLLER, "eventControllerHandle", int32_t,
                    object->GetControlledEventType(), controlledEventType)
VISION_VALUE_GETTER(VISION_EventController_GetEventDataMaxSize, EVENT_CONTROLLER, "eventControllerHandle", size_t,
                    object->GetEventDataMaxSize(), eventDataMaxSize)
VISION_VALUE_GETTER(VISION_EventController_GetEventMaxSize, EVENT_CONTROLLER, "eventControllerHandle", size_t,
                    object->GetEventMaxSize(), eventMaxSize)
VISION_VALUE_GETTER(VISION_EventController_GetNumEventsFired, EVENT_CONTROLLER, "eventControllerHandle", size_t,
                    object->GetNumEventsFired(), numEventsFired)
VISION_VALUE_GETTER(VISION_EventController_GetNumEventsInQueue, EVENT_CONTROLLER, "eventControllerHandle", size_t,
                    object->GetNumEventsInQueue(), numEventsInQueue)

VISION_RETURN_CODE VISION_EventController_GetInfo(VISION_EVENT_CONTROLLER* eventControllerHandle, int32_t infoCommand,
                                                  int32_t* infoDataType, void* info, size_t* infoSize) {
  return With<EventController>(eventControllerHandle, "eventControllerHandle", [&](const auto& controller) {
    return CopyInfo(*controller, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_EventController_WaitForEvent(VISION_EVENT_CONTROLLER* eventControllerHandle,
                                                       uint64_t timeout, VISION_EVENT** eventHandle) {
  return With<EventController>(eventControllerHandle, "eventControllerHandle", [&](const auto& controller) {
    if (eventHandle == nullptr) return StoreNullPointer("eventHandle");
    std::shared_ptr<Event> event = controller->WaitForEvent(timeout);
    *eventHandle = InstanceManager::Get().Register<Event>(event, controller);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Event_Destruct(VISION_EVENT* eventHandle) {
  return Withdraw<Event>(eventHandle, "eventHandle");
}

VISION_VALUE_GETTER(VISION_Event_GetID, EVENT, "eventHandle", size_t, object->GetID(), id)
VISION_VALUE_GETTER(VISION_Event_GetType, EVENT, "eventHandle", int32_t, object->GetType(), type)

VISION_RETURN_CODE VISION_Event_GetData(VISION_EVENT* eventHandle, void* data, size_t* dataSize) {
  return With<Event>(eventHandle, "eventHandle",
                     [&](const auto& event) { return CopyOutVector(event->GetData(), data, dataSize, "data"); });
}

VISION_RETURN_CODE VISION_Event_GetRawData(VISION_EVENT* eventHandle, void* rawData, size_t* rawDataSize) {
  return With<Event>(eventHandle, "eventHandle", [&](const auto& event) {
    return CopyOutVector(event->GetRawData(), rawData, rawDataSize, "rawData");
  });
}

VISION_RETURN_CODE VISION_Event_GetInfo(VISION_EVENT* eventHandle, int32_t infoCommand, int32_t* infoDataType,
                                        void* info, size_t* infoSize) {
  return With<Event>(eventHandle, "eventHandle",
                     [&](const auto& event) { return CopyInfo(*event, infoCommand, infoDataType, info, infoSize); });
}

}  // namespace vision::api
