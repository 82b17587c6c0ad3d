#include "modules/data_stream.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "capi/last_error.h"
#include "capi/producer_info.h"
#include "capi/producer_state.h"
#include "modules/device.h"

namespace VRN_GenTL {

using namespace GenTL;
using namespace VRN_LibUtil;

namespace {

GC_ERROR NoAcquisitionControl() { return Fail(GC_ERR_CUSTOM_ID, "Acq ctrl component is not available!"); }
GC_ERROR NoBufferManagement() { return Fail(GC_ERR_CUSTOM_ID, "Buf mgt component is not available!"); }
GC_ERROR NoBuffer() { return Fail(GC_ERR_CUSTOM_ID, "Buffer pointer is NULL!"); }

// How long a close waits for the device to stop grabbing, and its pause between questions.
constexpr auto kGrabbingEndLimit = std::chrono::seconds(5);
constexpr auto kGrabbingPoll = std::chrono::milliseconds(1);

}  // namespace

// Lists the calling thread for a call that may wait for the camera.
class CameraCall {
 public:
  explicit CameraCall(DataStream& stream) : stream_(stream) {
    std::lock_guard<std::mutex> guard(stream_.cameraCallsLock_);
    stream_.cameraCalls_.push_back(std::this_thread::get_id());
  }
  ~CameraCall() {
    std::lock_guard<std::mutex> guard(stream_.cameraCallsLock_);
    auto& calls = stream_.cameraCalls_;
    calls.erase(std::find(calls.begin(), calls.end(), std::this_thread::get_id()));
  }
  CameraCall(const CameraCall&) = delete;
  CameraCall& operator=(const CameraCall&) = delete;

 private:
  DataStream& stream_;
};

void DataStream::LockForClose(std::unique_lock<CriticalSection>& guard) {
  LockEndingCameraWaits(guard);
}

// Under the list's lock: a thread cannot leave its call, and begin another
// request that this must not end, while its requests are ended.
void DataStream::EndCameraWaits() {
  std::lock_guard<std::mutex> guard(cameraCallsLock_);
  // The stream's close is under way: its steps are its own camera calls, bounded.
  if (IsClosing()) return;
  for (const std::thread::id thread : cameraCalls_)
    if (thread != std::this_thread::get_id()) EndCameraCallsOf(thread);
}

GC_ERROR DataStream::QueryInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (command != STREAM_INFO_PAYLOAD_SIZE) return CheckedInfo(command, piType, pBuffer, piSize);
  Lock guard(lock);
  return CheckedInfo(command, piType, pBuffer, piSize);
}

// A stream dropped without its close still takes its event's handle away.
DataStream::~DataStream() { DropNewBufferEvent(); }

GC_ERROR DataStream::WriteAccess() {
  const auto parent = KeptParent();
  auto* device = dynamic_cast<Device*>(parent.get());
  if (!device || !device->IsWritable()) return Fail(GC_ERR_ACCESS_DENIED, "Port write access denied!");
  return GC_ERR_SUCCESS;
}

GC_ERROR DataStream::OpenCheck() {
  return IsOpen() ? GC_ERR_SUCCESS : Fail(GC_ERR_INVALID_HANDLE, "Stream module is not open!");
}

NTSTATUS DataStream::SetLosshandlingExtent(uint32_t) {
  Fail(GC_ERR_NOT_IMPLEMENTED, "Losshandling extent is not available!");
  return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS DataStream::SetLossgeneratorExtent(uint32_t) {
  Fail(GC_ERR_NOT_IMPLEMENTED, "Lossgenerator extent is not implemented!");
  return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS DataStream::TriggerTestCase(uint32_t) {
  Fail(GC_ERR_NOT_IMPLEMENTED, "Test case triggering is not implemented!");
  return STATUS_NOT_IMPLEMENTED;
}

GC_ERROR DataStream::InitRegisters() {
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) return NoAcquisitionControl();
  auto stored = [&](uint64_t address, uint32_t access, uint32_t value) {
    return AddRegister(address, access, value, nullptr, nullptr, this);
  };
  auto hooked = [&](uint64_t address) { return AddRegister(address, kAccessRead, 0, nullptr, &OnRegisterRead, this); };
  auto writeHook = [&](uint64_t address, uint32_t access, uint32_t value) {
    return AddRegister(address, access, value, &OnRegisterWrite, nullptr, this);
  };
  const RegisterTable table = {
      {"StreamID", [&] { return AddStringRegister(kStreamID, kAccessRead, GetID().c_str(), 64, nullptr, nullptr, nullptr); }},
      {"StreamType", [&] { return stored(kStreamType, kAccessRead, GetTLTypeCode()); }},
      {"StreamAnnouncedBufferCount", [&] { return stored(kStreamAnnouncedBufferCount, kAccessRead, 0); }},
      {"StreamAnnounceBufferMinimum",
       [&] { return stored(kStreamAnnounceBufferMinimum, kAccessRead, acquisition->GetAnnounceMinimum()); }},
      {"StreamDeliveredFrameCount", [&] { return hooked(kStreamDeliveredFrameCount); }},
      {"VRN_StreamIncompleteFrameCount", [&] { return hooked(kStreamIncompleteFrameCount); }},
      {"VRN_StreamPayloadBufferOverflowCount", [&] { return hooked(kStreamPayloadBufferOverflowCount); }},
      {"VRN_StreamDroppedFrameCount", [&] { return hooked(kStreamDroppedFrameCount); }},
      {"StreamLostFrameCount", [&] { return hooked(kStreamLostFrameCount); }},
      {"StreamInputBufferCount", [&] { return hooked(kStreamInputBufferCount); }},
      {"StreamOutputBufferCount", [&] { return hooked(kStreamOutputBufferCount); }},
      {"StreamStartedFrameCount", [&] { return hooked(kStreamStartedFrameCount); }},
      {"PayloadSize", [&] { return hooked(kPayloadSize); }},
      {"StreamIsGrabbing", [&] { return AddRegister(kStreamIsGrabbing, kAccessRead, 0, nullptr, &OnRegisterRead, this); }},
      {"MaxPacketSizeProposal", [&] { return stored(kMaxPacketSizeProposal, kAccessRead, 0); }},
      {"LosshandlingMode", [&] { return stored(kLosshandlingMode, kAccessReadWrite, 1); }},
      {"LosshandlingExtent", [&] { return writeHook(kLosshandlingExtent, kAccessReadWrite, 5); }},
      {"MinimumBufferFillLevel", [&] { return stored(kMinimumBufferFillLevel, kAccessRead, 0); }},
      {"MaximumBufferFillLevel", [&] { return stored(kMaximumBufferFillLevel, kAccessRead, 0); }},
      {"MeanBufferFillLevel", [&] { return stored(kMeanBufferFillLevel, kAccessRead, 0); }},
      {"MinimumResendRequestCount", [&] { return stored(kMinimumResendRequestCount, kAccessRead, 0); }},
      {"MaximumResendRequestCount", [&] { return stored(kMaximumResendRequestCount, kAccessRead, 0); }},
      {"MeanResendRequestCount", [&] { return stored(kMeanResendRequestCount, kAccessRead, 0); }},
      {"DBG_Xxx", [&] { return writeHook(kLossgeneratorExtent, kAccessReadWrite, 0); }},
      {"DBG_Xxx", [&] { return stored(kFillByte, kAccessReadWrite, kNoFill); }},
      {"DBG_Xxx", [&] { return stored(kDebugWord, kAccessReadWrite, 0); }},
      {"DBG_Xxx", [&] { return writeHook(kTriggerTestCase, kAccessWrite, 0); }},
  };
  auto codeFor = [](const char* name, NTSTATUS status) {
    const std::string n = name;
    return n == "MeanBufferFillLevel" || n == "MaximumResendRequestCount" ? StatusToGenTLError(status)
                                                                          : GC_ERR_CUSTOM_ID;
  };
  return DeclareRegisters(table, codeFor);
}

NTSTATUS DataStream::OnRegisterRead(const uint64_t& address, uint32_t& value, void* context) {
  auto* self = static_cast<DataStream*>(context);
  auto* acquisition = self->GetAcquisitionControl();
  if (!acquisition) return STATUS_UNSUCCESSFUL;
  switch (address) {
    case kStreamDeliveredFrameCount: value = static_cast<uint32_t>(acquisition->GetDeliveredCount()); break;
    case kStreamIncompleteFrameCount: value = static_cast<uint32_t>(acquisition->GetIncompleteCount()); break;
    case kStreamPayloadBufferOverflowCount:
      value = static_cast<uint32_t>(acquisition->GetPayloadBufferOverflowCount());
      break;
    case kStreamDroppedFrameCount: value = static_cast<uint32_t>(acquisition->GetDroppedCount()); break;
    case kStreamLostFrameCount: value = static_cast<uint32_t>(acquisition->GetUnderrunCount()); break;
    case kStreamInputBufferCount: value = acquisition->GetQueuedCount(); break;
    case kStreamOutputBufferCount: value = acquisition->GetAwaitDeliveryCount(); break;
    case kStreamStartedFrameCount: value = static_cast<uint32_t>(acquisition->GetStartedCount()); break;
    // The state of the last start or stop, until an acquisition with a count ends by itself.
    case kStreamIsGrabbing:
      if (value && !acquisition->IsGrabbing()) value = 0;
      break;
    case kPayloadSize: {
      uint32_t size = 0;
      const CameraCall call(*self);  // the camera's registers are read afresh
      const GC_ERROR code = acquisition->GetPayloadSize(size);
      if (code < 0) return GenTLErrorToStatus(code);
      value = size;
      break;
    }
    default: break;
  }
  return STATUS_SUCCESS;
}

NTSTATUS DataStream::OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context) {
  auto* self = static_cast<DataStream*>(context);
  switch (address) {
    case kLosshandlingExtent: return self->SetLosshandlingExtent(value);
    case kLossgeneratorExtent: return self->SetLossgeneratorExtent(value);
    case kTriggerTestCase: return self->TriggerTestCase(value);
    default: return STATUS_SUCCESS;
  }
}

template <typename Supply>
GC_ERROR DataStream::Announce(bool external, Supply supply, void* pPrivate, void** phBuffer, void* address) {
  Lock guard(lock);
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) return NoAcquisitionControl();
  if (external ? !SupportsExternalBuffers() : !SupportsInternalBuffers())
    return Fail(GC_ERR_NOT_IMPLEMENTED, external ? "Externally allocated stream buffers are not supported!"
                                                 : "Internally allocated stream buffers are not supported!");
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  if (const GC_ERROR code = OpenCheck(); code < 0) return code;
  if (!phBuffer) return Fail(GC_ERR_INVALID_PARAMETER, "Buffer handle pointer is NULL!");
  if (acquisition->IsGrabbing()) return Fail(GC_ERR_BUSY, "Stream is started!");
  if (external)
    for (auto& child : children)
      if (auto* known = dynamic_cast<Buffer*>(child.get()); known && known->Memory() == address)
        return Fail(GC_ERR_RESOURCE_IN_USE, "Buffer is announced already!");
  auto buffer = CreateBuffer();
  if (!buffer) return Fail(GC_ERR_OUT_OF_MEMORY, "Allocating buffer module failed!");
  void* handle = nullptr;
  GC_ERROR result = buffer->Open(&handle, 0);
  if (result >= 0) {
    buffer->SetUserPointer(pPrivate);
    result = supply(*buffer);
  }
  IBufferManagement* management = nullptr;
  if (result >= 0) {
    management = GetBufferManagement();
    result = management ? management->AnnounceBuffer(buffer.get()) : NoBufferManagement();
  }
  if (result < 0) {
    LastErrorGuard quiet;
    buffer.reset();  // closed by its destruction
    return result;
  }
  children.push_back(buffer);
  *phBuffer = handle;
  SetValue(kStreamAnnouncedBufferCount, static_cast<uint32_t>(children.size()));
  OnBufferListChanged();
  return result;
}

GC_ERROR DataStream::AnnounceBuffer(void* pBuffer, size_t size, void* pPrivate, void** phBuffer) {
  return Announce(
      true, [&](Buffer& buffer) { return buffer.SetUserMemory(pBuffer, size); }, pPrivate, phBuffer, pBuffer);
}

GC_ERROR DataStream::AllocAndAnnounceBuffer(size_t size, void* pPrivate, void** phBuffer) {
  return Announce(
      false, [&](Buffer& buffer) { return buffer.AllocateMemory(size); }, pPrivate, phBuffer, nullptr);
}

GC_ERROR DataStream::BufferChecks(const std::shared_ptr<Object>& object, Buffer*& buffer) {
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  if (const GC_ERROR code = OpenCheck(); code < 0) return code;
  buffer = dynamic_cast<Buffer*>(object.get());
  return buffer ? GC_ERR_SUCCESS : NoBuffer();
}

GC_ERROR DataStream::NotFound(uint64_t handle) {
  return Fail(GC_ERR_INVALID_BUFFER, "Buffer with handle ", handle, " not found!");
}

GC_ERROR DataStream::QueueBuffer(const std::shared_ptr<Object>& object) {
  Lock guard(lock);
  Buffer* buffer = nullptr;
  if (const GC_ERROR code = BufferChecks(object, buffer); code < 0) return code;
  const uint64_t handle = Handles().HandleFromObject(buffer);
  if (buffer->IsQueued()) return Fail(GC_ERR_ACCESS_DENIED, "Buffer with handle ", handle, " is queued!");
  if (buffer->IsAcquiring()) return Fail(GC_ERR_ACCESS_DENIED, "Buffer with handle ", handle, " is acquiring!");
  if (!FindChildByHandle(handle)) return NotFound(handle);
  uint32_t fill = kNoFill;
  if (GetValue(kFillByte, fill) >= 0 && fill != kNoFill) buffer->FillMemory(static_cast<uint8_t>(fill));
  auto* management = GetBufferManagement();
  if (!management) return NoBufferManagement();
  return management->QueueBuffer(buffer);
}

GC_ERROR DataStream::RevokeBuffer(const std::shared_ptr<Object>& object, void** pBuffer, void** pPrivate) {
  Lock guard(lock);
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) return NoAcquisitionControl();
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  if (const GC_ERROR code = OpenCheck(); code < 0) return code;
  auto* buffer = dynamic_cast<Buffer*>(object.get());
  if (!buffer) return NoBuffer();
  if (acquisition->IsGrabbing()) return Fail(GC_ERR_BUSY, "Stream is started!");
  if (buffer->IsQueued()) return Fail(GC_ERR_BUSY, "Buffer is queued!");
  const uint64_t handle = Handles().HandleFromObject(buffer);
  if (!FindChildByHandle(handle)) return NotFound(handle);
  auto* management = GetBufferManagement();
  if (!management) return NoBufferManagement();
  const GC_ERROR r1 = management->RevokeBuffer(buffer);
  // Refused while the device still has it: it may still be written, so the
  // buffer stays announced and nothing of it is handed back.
  if (r1 < 0 && DeviceHolds(*management, *buffer)) return r1;
  // Given up and closed in one hold of the buffer's lock: an information
  // query beside the revoke takes only that lock, and finds the buffer
  // whole or closed, never open without its memory.
  GC_ERROR r2 = GC_ERR_SUCCESS, r3 = GC_ERR_SUCCESS;
  {
    Lock held(buffer->lock);
    r2 = buffer->ReleaseMemory(pBuffer, pPrivate);
    r3 = buffer->Close();
  }
  // By its object: the close has taken the buffer's handle away.
  std::erase_if(children, [&](const std::shared_ptr<Object>& child) { return child.get() == buffer; });
  const GC_ERROR r4 = GC_ERR_SUCCESS;
  SetValue(kStreamAnnouncedBufferCount, static_cast<uint32_t>(children.size()));
  OnBufferListChanged();
  for (GC_ERROR r : {r4, r3, r2, r1})
    if (r < 0) return r;
  return GC_ERR_SUCCESS;
}

bool DataStream::DeviceHolds(IBufferManagement& management, Buffer& buffer) {
  LastErrorGuard quiet;
  BufferState state;
  return management.GetBufferState(&buffer, state) == GC_ERR_SUCCESS;
}

GC_ERROR DataStream::GetBufferChunkData(const std::shared_ptr<Object>& object, SINGLE_CHUNK_DATA* pChunkData,
                                        size_t* piNumChunks) {
  Buffer* buffer = nullptr;
  if (const GC_ERROR code = BufferChecks(object, buffer); code < 0) return code;
  const uint64_t handle = Handles().HandleFromObject(buffer);
  Lock guard(buffer->lock);
  if (!Announced(*buffer)) return NotFound(handle);
  const GC_ERROR result = DoGetBufferChunkData(*buffer, pChunkData, piNumChunks);
  return result < 0 ? result : GC_ERR_SUCCESS;
}

GC_ERROR DataStream::GetBufferInfo(uint64_t handle, uint32_t command, INFO_DATATYPE* piType, void* pBuffer,
                                   size_t* piSize) {
  if (!piType) return Fail(GC_ERR_INVALID_PARAMETER, "Invalid Parameter: piType is NULL!");
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Invalid Parameter: piSize is NULL!");
  if (!IsOpen()) return NotOpen();
  const auto object = Handles().ObjectFromHandle(handle);
  auto* buffer = dynamic_cast<Buffer*>(object.get());
  const auto notFound = [&] { return Fail(GC_ERR_INVALID_HANDLE, "Child module with handle ", handle, " not found!"); };
  if (!buffer) return notFound();
  Lock guard(buffer->lock);
  if (!Announced(*buffer)) return notFound();
  return buffer->QueryInfo(command, piType, pBuffer, piSize);
}

GC_ERROR DataStream::FlushQueue(int32_t operation) {
  Lock guard(lock);
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  if (!IsOpen() && !IsClosing()) return OpenCheck();
  auto* management = GetBufferManagement();
  if (!management) return NoBufferManagement();
  return management->FlushQueue(operation);
}

void DataStream::SetGrabbingRegister(IAcquisitionControl& acquisition) {
  SetValue(kStreamIsGrabbing, acquisition.IsGrabbing() ? 1 : 0);
}

GC_ERROR DataStream::StartAcquisition(int32_t flags, uint64_t numToAcquire) {
  Lock guard(lock);
  const CameraCall call(*this);
  if (numToAcquire == 0) return Fail(GC_ERR_INVALID_PARAMETER, "Invalid Parameter: iNumToAcquire is 0!");
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) return NoAcquisitionControl();
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  if (const GC_ERROR code = OpenCheck(); code < 0) return code;
  if (flags != ACQ_START_FLAGS_DEFAULT)
    return Fail(GC_ERR_INVALID_PARAMETER, "Start flags ", flags,
                " is invalid! Only ACQ_START_FLAGS_DEFAULT supported.");
  if (acquisition->IsGrabbing()) return Fail(GC_ERR_RESOURCE_IN_USE, "Stream is started!");
  if (const GC_ERROR code = acquisition->PrepareAcquisition(); code < 0) return code;
  if (const GC_ERROR code = acquisition->CheckAnnouncedBuffers(); code < 0) return code;
  const GC_ERROR started = acquisition->StartAcquisition(0, numToAcquire);
  if (started < 0) {
    LastErrorGuard quiet;
    StopAcquisition(ACQ_STOP_FLAGS_KILL);
    return started;
  }
  SetGrabbingRegister(*acquisition);
  return started;
}

GC_ERROR DataStream::StopAcquisition(int32_t flags) {
  std::unique_lock<CriticalSection> guard(lock, std::defer_lock);
  LockEndingCameraWaits(guard);
  const CameraCall call(*this);
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) return NoAcquisitionControl();
  if (!acquisition->IsGrabbing()) return Fail(GC_ERR_RESOURCE_IN_USE, "Stream is not started!");
  if (const GC_ERROR code = acquisition->PrepareStopAcquisition(); code < 0)
    return Fail(code, "Preparing stop acquisition failed!");
  if (!IsOpen() && !IsClosing()) return OpenCheck();
  if (flags != ACQ_STOP_FLAGS_DEFAULT && flags != ACQ_STOP_FLAGS_KILL)
    return Fail(GC_ERR_INVALID_PARAMETER, "Stop flags ", flags,
                " is invalid! Only ACQ_STOP_FLAGS_DEFAULT and ACQ_STOP_FLAGS_KILL supported.");
  const GC_ERROR stopped = acquisition->StopAcquisition(static_cast<uint32_t>(flags));
  if (stopped >= 0) SetGrabbingRegister(*acquisition);
  return stopped;
}

GC_ERROR DataStream::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (const GC_ERROR code = OpenCheck(); code < 0) return code;
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) return NoAcquisitionControl();
  auto u64 = [&](uint64_t value) { return CopyValueOut(value, INFO_DATATYPE_UINT64, pBuffer, piSize, piType); };
  const InfoOut out{piType, pBuffer, piSize};
  auto sizeT = [&](uint64_t value) { return out.SizeT(value); };
  auto flag = [&](bool value) { return out.Bool8(value); };
  auto text = [&](const std::string& value) { return out.RequiredText(value); };
  switch (command) {
    case STREAM_INFO_ID: return text(GetID());
    case STREAM_INFO_NUM_DELIVERED: return u64(acquisition->GetDeliveredCount());
    case STREAM_INFO_NUM_UNDERRUN: return u64(acquisition->GetUnderrunCount());
    case STREAM_INFO_NUM_ANNOUNCED: return sizeT(acquisition->GetAnnouncedCount());
    case STREAM_INFO_NUM_QUEUED: return sizeT(acquisition->GetQueuedCount());
    case STREAM_INFO_NUM_AWAIT_DELIVERY: return sizeT(acquisition->GetAwaitDeliveryCount());
    case STREAM_INFO_NUM_STARTED: return u64(acquisition->GetStartedCount());
    case STREAM_INFO_PAYLOAD_SIZE: {
      uint32_t size = 0;
      const CameraCall call(*this);  // the camera's registers are read afresh
      if (const GC_ERROR code = acquisition->GetPayloadSize(size); code < 0) return code;
      return sizeT(size);
    }
    case STREAM_INFO_IS_GRABBING: return flag(acquisition->IsGrabbing());
    case STREAM_INFO_DEFINES_PAYLOADSIZE: return flag(acquisition->DefinesPayloadSize());
    case STREAM_INFO_TLTYPE: {
      auto* device = dynamic_cast<Device*>(Parent());
      return text(device ? device->TLType() : std::string());
    }
    case STREAM_INFO_NUM_CHUNKS_MAX:
      return Fail(GC_ERR_NOT_AVAILABLE, "STREAM_INFO_NUM_CHUNKS_MAX is not available!");
    case STREAM_INFO_BUF_ANNOUNCE_MIN: return sizeT(acquisition->GetAnnounceMinimum());
    case STREAM_INFO_BUF_ALIGNMENT: return sizeT(acquisition->GetBufferAlignment());
    case 7000:
    case 7001: {
      uint8_t record[32] = {};
      const GC_ERROR code = command == 7000 ? acquisition->GetBufferFillLevelStatistics(record)
                                            : acquisition->GetPacketResendStatistics(record);
      if (code < 0) return code;
      return CopyValueOut(record, sizeof record, INFO_DATATYPE_BUFFER, pBuffer, piSize, piType);
    }
    default:
      if (piType) *piType = INFO_DATATYPE_UNKNOWN;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_IMPLEMENTED, "Info command ", command, " is not implemented!");
  }
}

GC_ERROR DataStream::DoRegisterEvent(int32_t, EVENT_HANDLE* phEvent) {
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  newBufferEvent = CreateNewBufferEvent();
  if (!newBufferEvent) return Fail(GC_ERR_OUT_OF_MEMORY, ": Allocating 'new buffer' event object failed!");
  const GC_ERROR enabled = EnableNewBufferEvent();
  if (enabled < 0) {
    newBufferEvent.reset();
    return enabled;
  }
  *phEvent = reinterpret_cast<EVENT_HANDLE>(Handles().Register(newBufferEvent.get()));
  return enabled;
}

GC_ERROR DataStream::DoUnregisterEvent(int32_t) {
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  const GC_ERROR result = DisableNewBufferEvent();
  DropNewBufferEvent();
  return result;
}

void DataStream::DropNewBufferEvent() {
  auto event = std::move(newBufferEvent);
  if (!event) return;
  Handles().UnregisterObject(event.get());
  event->Shutdown();
}

void DataStream::DeinitEvents() {
  if (newBufferEvent) UnregisterEvent(EVENT_NEW_BUFFER);
}

GC_ERROR DataStream::OnOpen(uint32_t) {
  if (const GC_ERROR code = WriteAccess(); code < 0) return code;
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) return NoAcquisitionControl();
  const GC_ERROR opened = acquisition->OpenStream();
  if (opened < 0) {
    LastErrorGuard quiet;
    OnClose();
  }
  return opened;
}

GC_ERROR DataStream::OnClose() {
  auto* acquisition = GetAcquisitionControl();
  if (!acquisition) {
    NoAcquisitionControl();
    return GC_ERR_SUCCESS;
  }
  if (WriteAccess() < 0) return GC_ERR_SUCCESS;
  if (acquisition->IsGrabbing()) {
    // The kill takes the lock itself; the device's state is asked with pauses
    // and for a bounded time, so a device that never stops cannot hold the close.
    lock.unlock();
    StopAcquisition(ACQ_STOP_FLAGS_KILL);
    lock.lock();
    const auto limit = std::chrono::steady_clock::now() + kGrabbingEndLimit;
    while (acquisition->IsGrabbing() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(kGrabbingPoll);
  }
  auto* management = GetBufferManagement();
  {
    Lock guard(lock);
    if (WriteAccess() >= 0 && (IsOpen() || IsClosing())) {
      if (management)
        management->FlushQueue(ACQ_QUEUE_ALL_DISCARD);
      else
        NoBufferManagement();
    } else if (!IsOpen() && !IsClosing()) {
      OpenCheck();
    }
  }
  if (management)
    for (auto& child : children)
      if (auto* buffer = dynamic_cast<Buffer*>(child.get())) management->RevokeBuffer(buffer);
  const GC_ERROR children = CompositeModule::OnClose();
  SetValue(kStreamAnnouncedBufferCount, static_cast<uint32_t>(this->children.size()));
  DropNewBufferEvent();
  const GC_ERROR closed = acquisition->CloseStream();
  if (closed < 0) return closed;
  return children < 0 ? children : GC_ERR_SUCCESS;
}

GC_ERROR DataStream::DoUpdateChildList(bool8_t*, uint64_t) {
  return Fail(GC_ERR_NOT_IMPLEMENTED, "Childlist update is not implemented!");
}

}  // namespace VRN_GenTL
