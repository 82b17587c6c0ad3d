#include "vision/acquisition.h"

#include <algorithm>

#include "call_helpers.h"
#include "class_creator.h"

namespace vision::core {

Event::~Event() { VISION_Event_Destruct(handle_); }

uint64_t Event::ID() const {
  return QueryValueFromCInterfaceFunction<size_t>([this](size_t* id) { return VISION_Event_GetID(handle_, id); });
}

EventType Event::Type() const {
  return static_cast<EventType>(
      QueryValueFromCInterfaceFunction<int>([this](int* type) { return VISION_Event_GetType(handle_, type); }));
}

EventController::~EventController() { VISION_EventController_Destruct(handle_); }

std::unique_ptr<Event> EventController::WaitForEvent(Timeout timeout) {
  return std::make_unique<Event>(QueryValueFromCInterfaceFunction<VISION_EVENT*>([this, timeout](VISION_EVENT** e) {
    return VISION_EventController_WaitForEvent(handle_, timeout.milliseconds, e);
  }));
}

void EventController::KillWait() {
  ExecuteCInterfaceFunction([this] { return VISION_EventController_KillWait(handle_); });
}

std::unique_ptr<EventController> EventSupportingModule::EnableEvents(EventType type) {
  VISION_EVENT_SUPPORTING_MODULE* const module = EventSupportingModuleHandle();
  return std::make_unique<EventController>(
      QueryValueFromCInterfaceFunction<VISION_EVENT_CONTROLLER*>([module, type](VISION_EVENT_CONTROLLER** c) {
        return VISION_EventSupportingModule_EnableEvents(module, static_cast<int32_t>(type), c);
      }));
}

BufferChunk::~BufferChunk() { VISION_BufferChunk_Destruct(handle_); }

uint64_t BufferChunk::ID() const {
  return QueryValueFromCInterfaceFunction<size_t>([this](size_t* v) { return VISION_BufferChunk_GetID(handle_, v); });
}
void* BufferChunk::BasePtr() const {
  return QueryValueFromCInterfaceFunction<void*>([this](void** v) { return VISION_BufferChunk_GetBasePtr(handle_, v); });
}
uint64_t BufferChunk::Size() const {
  return QueryValueFromCInterfaceFunction<size_t>([this](size_t* v) { return VISION_BufferChunk_GetSize(handle_, v); });
}

namespace {
// One size_t property of a buffer, read on every call.
size_t BufferValue(VISION_BUFFER* buffer, int (*query)(VISION_BUFFER*, size_t*)) {
  return QueryValueFromCInterfaceFunction<size_t>([buffer, query](size_t* v) { return query(buffer, v); });
}
bool BufferFlag(VISION_BUFFER* buffer, int (*query)(VISION_BUFFER*, int8_t*)) {
  return QueryValueFromCInterfaceFunction<int8_t>([buffer, query](int8_t* v) { return query(buffer, v); }) > 0;
}
}  // namespace

void* Buffer::BasePtr() const {
  return QueryValueFromCInterfaceFunction<void*>([this](void** v) { return VISION_Buffer_GetBasePtr(handle_, v); });
}
uint64_t Buffer::Size() const { return BufferValue(handle_, &VISION_Buffer_GetSize); }
uint64_t Buffer::Width() const { return BufferValue(handle_, &VISION_Buffer_GetWidth); }
uint64_t Buffer::Height() const { return BufferValue(handle_, &VISION_Buffer_GetHeight); }
uint64_t Buffer::ImageOffset() const { return BufferValue(handle_, &VISION_Buffer_GetImageOffset); }
uint64_t Buffer::PixelFormat() const { return BufferValue(handle_, &VISION_Buffer_GetPixelFormat); }
BufferPayloadType Buffer::PayloadType() {
  return static_cast<BufferPayloadType>(
      QueryValueFromCInterfaceFunction<int>([this](int* v) { return VISION_Buffer_GetPayloadType(handle_, v); }));
}
bool Buffer::HasImage() const { return BufferFlag(handle_, &VISION_Buffer_GetHasImage); }
bool Buffer::HasChunks() const { return BufferFlag(handle_, &VISION_Buffer_GetHasChunks); }
bool Buffer::IsIncomplete() const { return BufferFlag(handle_, &VISION_Buffer_GetIsIncomplete); }
uint64_t Buffer::DeliveredDataSize() const { return BufferValue(handle_, &VISION_Buffer_GetDeliveredDataSize); }

std::vector<std::shared_ptr<BufferChunk>> Buffer::Chunks() {
  ExecuteCInterfaceFunction([this] { return VISION_Buffer_UpdateChunks(handle_); });
  const size_t count = BufferValue(handle_, &VISION_Buffer_GetNumChunks);
  std::vector<std::shared_ptr<BufferChunk>> chunks;
  for (size_t index = 0; index < count; ++index) {
    auto* chunk = QueryValueFromCInterfaceFunction<VISION_BUFFER_CHUNK*>(
        [this, index](VISION_BUFFER_CHUNK** c) { return VISION_Buffer_GetChunk(handle_, index, c); });
    chunks.push_back(Create<BufferChunk>(chunk, std::weak_ptr<Buffer>(shared_from_this())));
  }
  return chunks;
}

std::shared_ptr<DataStream> Buffer::ParentDataStream() const { return LockParent(parent_); }

std::shared_ptr<Device> DataStream::ParentDevice() const { return LockParent(parent_); }

VISION_MODULE* Buffer::ModuleHandle() const {
  return QueryValueFromCInterfaceFunction<VISION_MODULE*>(
      [this](VISION_MODULE** m) { return VISION_Buffer_ToModule(handle_, m); });
}
VISION_EVENT_SUPPORTING_MODULE* Buffer::EventSupportingModuleHandle() const {
  return QueryValueFromCInterfaceFunction<VISION_EVENT_SUPPORTING_MODULE*>(
      [this](VISION_EVENT_SUPPORTING_MODULE** m) { return VISION_Buffer_ToEventSupportingModule(handle_, m); });
}

DataStream::DataStream(VISION_DATA_STREAM* handle, const std::weak_ptr<Device>& parent)
    : handle_(handle), parent_(parent), key_(QueryStringFromCInterfaceFunction([handle](char* key, size_t* size) {
        return VISION_DataStream_GetKey(handle, key, size);
      })) {}

DataStream::~DataStream() {
  try {
    if (IsGrabbing()) StopAcquisition(AcquisitionStopMode::Default);
    Flush(DataStreamFlushMode::DiscardAll);
    for (const auto& buffer : AnnouncedBuffers()) RevokeBuffer(buffer);
  } catch (const Exception&) {
    // A stream the camera API refuses to empty is closed all the same.
  }
  VISION_DataStream_Destruct(handle_);
}

void DataStream::BufferRevocationTrampoline(void* memory, void* userPtr, void* context) {
  const auto* release = static_cast<const ReleaseFunction*>(context);
  if (release != nullptr && *release) (*release)(memory, userPtr);
}

std::shared_ptr<Buffer> DataStream::AnnounceBuffer(void* memory, size_t size, void* userPtr,
                                                   const ReleaseFunction& release) {
  auto owned = std::make_unique<ReleaseFunction>(release);
  ReleaseFunction* const context = owned.get();
  VISION_BUFFER* const handle =
      QueryValueFromCInterfaceFunction<VISION_BUFFER*>([this, memory, size, userPtr, context](VISION_BUFFER** b) {
        return VISION_DataStream_AnnounceBuffer(handle_, memory, size, userPtr, &BufferRevocationTrampoline, context, b);
      });
  auto buffer = Create<Buffer>(handle, std::weak_ptr<DataStream>(shared_from_this()));
  {
    std::lock_guard lock(bufferMutex_);
    announced_.push_back(buffer);
    buffersByHandle_[handle] = buffer;
  }
  {
    std::lock_guard lock(releaseMutex_);
    releaseFunctions_[handle] = std::move(owned);
  }
  return buffer;
}

void DataStream::QueueBuffer(const std::shared_ptr<Buffer>& buffer) {
  if (!buffer) throw InvalidArgumentException("The given buffer is a nullptr!");
  ExecuteCInterfaceFunction([this, &buffer] { return VISION_DataStream_QueueBuffer(handle_, buffer->Handle()); });
}

void DataStream::RevokeBuffer(const std::shared_ptr<Buffer>& buffer) {
  if (!buffer) throw InvalidArgumentException("The given buffer is a nullptr!");
  // The camera API runs the release function inside this call.
  ExecuteCInterfaceFunction([this, &buffer] { return VISION_DataStream_RevokeBuffer(handle_, buffer->Handle()); });
  {
    std::lock_guard lock(bufferMutex_);
    announced_.erase(std::remove(announced_.begin(), announced_.end(), buffer), announced_.end());
    buffersByHandle_.erase(buffer->Handle());
  }
  std::unique_ptr<ReleaseFunction> released;
  {
    std::lock_guard lock(releaseMutex_);
    auto found = releaseFunctions_.find(buffer->Handle());
    if (found != releaseFunctions_.end()) {
      released = std::move(found->second);
      releaseFunctions_.erase(found);
    }
  }
  buffer->parent_.reset();
}

void DataStream::Flush(DataStreamFlushMode mode) {
  ExecuteCInterfaceFunction([this, mode] { return VISION_DataStream_Flush(handle_, static_cast<int32_t>(mode)); });
}

void DataStream::StartAcquisition(AcquisitionStartMode mode, uint64_t count) {
  ExecuteCInterfaceFunction(
      [this, mode, count] { return VISION_DataStream_StartAcquisition(handle_, static_cast<int32_t>(mode), count); });
}

void DataStream::StopAcquisition(AcquisitionStopMode mode) {
  ExecuteCInterfaceFunction(
      [this, mode] { return VISION_DataStream_StopAcquisition(handle_, static_cast<int32_t>(mode)); });
}

std::shared_ptr<Buffer> DataStream::WaitForFinishedBuffer(Timeout timeout) {
  VISION_BUFFER* const handle = QueryValueFromCInterfaceFunction<VISION_BUFFER*>([this, timeout](VISION_BUFFER** b) {
    return VISION_DataStream_WaitForFinishedBuffer(handle_, timeout.milliseconds, b);
  });
  std::lock_guard lock(bufferMutex_);
  return buffersByHandle_.at(handle);
}

void DataStream::KillWait() {
  ExecuteCInterfaceFunction([this] { return VISION_DataStream_KillWait(handle_); });
}

bool DataStream::IsGrabbing() const {
  return QueryValueFromCInterfaceFunction<int8_t>(
             [this](int8_t* v) { return VISION_DataStream_GetIsGrabbing(handle_, v); }) > 0;
}

uint64_t DataStream::NumBuffersAnnouncedMinRequired() const {
  return QueryValueFromCInterfaceFunction<size_t>(
      [this](size_t* v) { return VISION_DataStream_GetNumBuffersAnnouncedMinRequired(handle_, v); });
}

uint64_t DataStream::NumBuffersAwaitDelivery() const {
  return QueryValueFromCInterfaceFunction<size_t>(
      [this](size_t* v) { return VISION_DataStream_GetNumBuffersAwaitDelivery(handle_, v); });
}

std::vector<std::shared_ptr<Buffer>> DataStream::AnnouncedBuffers() {
  std::lock_guard lock(bufferMutex_);
  return announced_;
}

VISION_MODULE* DataStream::ModuleHandle() const {
  return QueryValueFromCInterfaceFunction<VISION_MODULE*>(
      [this](VISION_MODULE** m) { return VISION_DataStream_ToModule(handle_, m); });
}
VISION_EVENT_SUPPORTING_MODULE* DataStream::EventSupportingModuleHandle() const {
  return QueryValueFromCInterfaceFunction<VISION_EVENT_SUPPORTING_MODULE*>(
      [this](VISION_EVENT_SUPPORTING_MODULE** m) { return VISION_DataStream_ToEventSupportingModule(handle_, m); });
}

}  // namespace vision::core
