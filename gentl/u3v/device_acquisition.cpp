// The USB3 Vision device's requests for its data stream: acquisition
// control, buffer commands, the stream parameter block, the pipe counters and
// the event requests, each through the camera's driver device.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "capi/last_error.h"
#include "modules/buffer.h"
#include "u3v/device_u3v.h"
#include "u3v/stream_u3v.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::NTSTATUS;

namespace {

GC_ERROR Rejected(GC_ERROR code, int32_t status) {
  // A removed camera ends every request as it ended the waits that were
  // pending, and a close ends the one it cancelled so. A camera that did not
  // answer in time is told as a register access tells it.
  if (status == VRN_LibUtil::Status::DeviceNotConnected || status == VRN_LibUtil::Status::Cancelled) code = GC_ERR_ABORT;
  if (status == VRN_LibUtil::Status::IoTimeout) code = GC_ERR_TIMEOUT;
  return Fail(code, "Core rejects operation! Code: ", Hex{uint32_t(status)}, ".");
}

constexpr uint32_t kInfoAreaSize = 88;
constexpr uint32_t kTrailerOffset = 52;
constexpr uint32_t kLongestWait = 0xFFFFFFFE;  // a wait piece in ms; 0xFFFFFFFF means no end

// How long a close waits for the camera in all (its stop and the
// switch-off still owed) before what is in flight is cancelled, and each of
// its flushes and revokes at most: a camera that asks for more time
// (PENDING_ACK) and then falls silent would hold the close for minutes; one
// that answers takes milliseconds.
constexpr auto kCloseRequestBound = std::chrono::milliseconds(500);

// Cancels the requests in flight on the camera's connection unless it is
// done with before the bound. Without a thread to watch, nothing is bounded.
class CancelAfter {
 public:
  CancelAfter(CameraDriverFile& file, std::chrono::milliseconds bound) {
    try {
      watch_ = std::thread([this, &file, bound] {
        std::unique_lock lock(mutex_);
        if (ended_.wait_for(lock, bound, [this] { return done_; })) return;
        file.CancelRequests();
        fired_ = true;
      });
    } catch (const std::system_error&) {
    }
  }
  ~CancelAfter() { End(); }
  // Whether the bound ran out and cancelled; nothing is cancelled after it.
  bool End() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (watch_.joinable()) watch_.join();
    return fired_;
  }
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool fired_ = false;  // under mutex_, read after the watch has ended
  std::thread watch_;
};

}  // namespace

GC_ERROR DevU3vCore::Exchange(uint32_t code, void* record, uint32_t size, bool mapStatus, bool openCheck) {
  if (openCheck && !ServesStream()) return Fail(GC_ERR_ACCESS_DENIED, "Device module is not open!");
  uint32_t length = size;
  if (const GC_ERROR sent = port_->File().SendRequest(code, record, size, record, length); sent != GC_ERR_SUCCESS)
    return sent;
  int32_t status;
  std::memcpy(&status, record, 4);
  if (status < 0) return Rejected(mapStatus ? StatusToGenTLError(status) : GC_ERR_CUSTOM_ID, status);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::SendAcquisitionCommand(uint32_t command) {
  AcquisitionCommandRecord record{0, command};
  if (!ServesStream()) return Fail(GC_ERR_ACCESS_DENIED, "Device module is not open!");
  uint32_t length = sizeof record;
  if (const GC_ERROR sent =
          port_->File().SendRequest(IOCTL_U3VCORE_ACQUISITION_COMMAND, &record, length, &record, length);
      sent != GC_ERR_SUCCESS)
    return sent;
  if (record.status >= 0) return GC_ERR_SUCCESS;
  // Too few announced buffers, or one smaller than the payload.
  if (command == 2 && static_cast<uint32_t>(record.status) == 0xC000009A)
    return Rejected(GC_ERR_BUFFER_TOO_SMALL, record.status);
  return Rejected(StatusToGenTLError(record.status), record.status);
}

GC_ERROR DevU3vCore::GetStreamParameters(bool refresh, StreamParameterBlock& block) {
  StreamParametersRecord record{};
  record.refresh = refresh ? 1 : 0;
  const GC_ERROR result = Exchange(IOCTL_U3VCORE_GET_STREAM_PARAMETERS, &record, sizeof record, true);
  if (result == GC_ERR_SUCCESS) std::memcpy(&block, &record.block, sizeof block);
  return result;
}

StreamParameterBlock DevU3vCore::Block() {
  StreamParameterBlock block{};
  if (GetStreamParameters(false, block) != GC_ERR_SUCCESS) return StreamParameterBlock{};
  return block;
}

GC_ERROR DevU3vCore::GetPayloadSize(uint32_t& size) {
  StreamParameterBlock block{};
  const GC_ERROR result = GetStreamParameters(true, block);
  if (result == GC_ERR_SUCCESS) size = block.payloadSize;
  return result;
}

GC_ERROR DevU3vCore::GetBufferFillLevelStatistics(void*) {
  Fail(GC_ERR_CUSTOM_ID, "Buffer fill level statistics is not implemented!");
  return GC_ERR_NOT_IMPLEMENTED;
}

GC_ERROR DevU3vCore::GetPacketResendStatistics(void*) {
  Fail(GC_ERR_CUSTOM_ID, "Buffer packet resend statistics is not implemented!");
  return GC_ERR_NOT_IMPLEMENTED;
}

GC_ERROR DevU3vCore::CheckAnnouncedBuffers() {
  return WriteChecked([&] {
    // Both counts from one read: a read that a stop or close ended answers
    // as that, never as too few buffers.
    StreamParameterBlock block{};
    const GC_ERROR read = GetStreamParameters(false, block);
    if (read != GC_ERR_SUCCESS) return read;
    if (block.announceMinimum > block.announced)
      return Fail(GC_ERR_INVALID_BUFFER, "Insufficient number of announced buffers! Required: ",
                  block.announceMinimum, ", Announced: ", block.announced, ".");
    return SendAcquisitionCommand(2);
  });
}

GC_ERROR DevU3vCore::StartAcquisition(uint32_t flags, uint64_t numToAcquire) {
  return WriteChecked([&] {
    if (flags != 0) return Fail(GC_ERR_INVALID_PARAMETER, "Start flags ", flags, " is invalid!");
    deliveredCount_.exchange(0);
    StartAcquisitionRecord record{0, 1, numToAcquire};
    return Exchange(IOCTL_U3VCORE_START_ACQUISITION, &record, sizeof record, false);
  });
}

template <typename Body>
GC_ERROR DevU3vCore::BoundInClose(Body body) {
  if (!IsClosing() && closingStreams_.load() == 0) return body();
  CancelAfter bound(port_->File(), kCloseRequestBound);
  return body();
}

void DevU3vCore::BeginCloseBound() {
  std::lock_guard lock(closeBoundMutex_);
  if (closesUnderWay_++ > 0) return;
  closeDeadline_ = std::chrono::steady_clock::now() + kCloseRequestBound;
  closeStepEnded_ = false;
}

void DevU3vCore::EndCloseBound() {
  std::lock_guard lock(closeBoundMutex_);
  if (closesUnderWay_ > 0) --closesUnderWay_;
}

template <typename Body>
GC_ERROR DevU3vCore::CameraStepInClose(Body body) {
  if (!IsClosing() && closingStreams_.load() == 0) return body();
  auto left = kCloseRequestBound;
  {
    std::lock_guard lock(closeBoundMutex_);
    if (closesUnderWay_ > 0)
      left = std::chrono::ceil<std::chrono::milliseconds>(closeDeadline_ - std::chrono::steady_clock::now());
  }
  if (left <= std::chrono::milliseconds::zero())
    return Fail(GC_ERR_TIMEOUT, "The close's time for the camera ran out before this step!");
  CancelAfter bound(port_->File(), left);
  const GC_ERROR result = body();
  if (bound.End()) {
    std::lock_guard lock(closeBoundMutex_);
    if (closesUnderWay_ > 0) closeStepEnded_ = true;
  }
  return result;
}

GC_ERROR DevU3vCore::CloseStream() {
  const GC_ERROR result = CameraStepInClose([&] { return SendAcquisitionCommand(4); });
  if (result != GC_ERR_TIMEOUT) return result;
  // Not sent, the close's time spent on a step that the camera left
  // unanswered: the close ended the camera's switch-off, which stays owed.
  std::lock_guard lock(closeBoundMutex_);
  if (!closeStepEnded_) return result;
  return Fail(GC_ERR_ABORT, "The close ended the camera's switch-off unanswered; it stays owed.");
}

GC_ERROR DevU3vCore::StopAcquisition(uint32_t flags) {
  return WriteChecked([&] {
    if (flags != 0 && flags != 1) return Fail(GC_ERR_INVALID_PARAMETER, "Stop flags ", flags, " is invalid!");
    StopAcquisitionRecord record{0, flags == 0 ? 0x10000u : 0x20000u};
    return CameraStepInClose([&] { return Exchange(IOCTL_U3VCORE_STOP_ACQUISITION, &record, sizeof record, false); });
  });
}

GC_ERROR DevU3vCore::SendBufferCommand(Buffer* buffer, uint32_t subCommand, BufferState* state) {
  if (!ServesStream()) return Fail(GC_ERR_ACCESS_DENIED, "Device module is not open!");
  if (!buffer) return Fail(GC_ERR_CUSTOM_ID, "Data buffer pointer is NULL!");
  BufferCommandRecord record{};
  record.subCommand = subCommand;
  record.entry.bufferHandle = Handles().HandleFromObject(buffer);
  record.entry.privatePointer = reinterpret_cast<uint64_t>(buffer->UserPointer());
  record.entry.memoryAddress = reinterpret_cast<uint64_t>(buffer->Memory());
  record.entry.memorySize = static_cast<uint32_t>(buffer->MemorySize());
  record.entry.driverReference = buffer->DriverReference();
  if (auto* u3v = dynamic_cast<BufU3vCore*>(buffer)) {
    record.entry.infoAddress = reinterpret_cast<uint64_t>(u3v->InfoArea());
    record.entry.infoSize = kInfoAreaSize;
    record.entry.trailerOffset = kTrailerOffset;
  }
  if (const GC_ERROR result = Exchange(IOCTL_U3VCORE_BUFFER_COMMAND, &record, sizeof record, false, false);
      result != GC_ERR_SUCCESS)
    return result;
  buffer->SetDriverReference(record.entry.driverReference);
  if (state) std::memcpy(state, reinterpret_cast<const uint8_t*>(&record) + 40, sizeof *state);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::AnnounceBuffer(Buffer* buffer) {
  return WriteChecked([&] { return SendBufferCommand(buffer, 1, nullptr); });
}

GC_ERROR DevU3vCore::RevokeBuffer(Buffer* buffer) {
  return WriteChecked([&] { return BoundInClose([&] { return SendBufferCommand(buffer, 2, nullptr); }); });
}

GC_ERROR DevU3vCore::QueueBuffer(Buffer* buffer) {
  return WriteChecked([&] { return SendBufferCommand(buffer, 3, nullptr); });
}

GC_ERROR DevU3vCore::GetBufferState(Buffer* buffer, BufferState& state) {
  return SendBufferCommand(buffer, 4, &state);
}

GC_ERROR DevU3vCore::FlushQueue(int32_t queueType) {
  return WriteChecked([&] {
    if (queueType < ACQ_QUEUE_INPUT_TO_OUTPUT || queueType > ACQ_QUEUE_ALL_DISCARD)
      return Fail(GC_ERR_INVALID_PARAMETER, "Queue type ", queueType, " is invalid!");
    FlushRecord record{0, 5, static_cast<uint32_t>(queueType) + 1};
    return BoundInClose([&] { return Exchange(IOCTL_U3VCORE_BUFFER_COMMAND, &record, sizeof record, false); });
  });
}

GC_ERROR DevU3vCore::PipeCounter(size_t offset, uint64_t& count) {
  StreamParameterBlock block{};
  if (const GC_ERROR result = GetStreamParameters(false, block); result != GC_ERR_SUCCESS) return result;
  std::memcpy(&count, reinterpret_cast<const uint8_t*>(&block) + offset, 8);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::GetPipeOrderErrorCount(uint64_t& count) { return PipeCounter(72, count); }
GC_ERROR DevU3vCore::GetPipeTotalErrorCount(uint64_t& count) { return PipeCounter(80, count); }
GC_ERROR DevU3vCore::GetPipeErrorRecoveryCount(uint64_t& count) { return PipeCounter(88, count); }

GC_ERROR DevU3vCore::EventControl(uint32_t type, uint32_t operation) {
  EventControlRecord record{0, type, operation};
  return Exchange(IOCTL_U3VCORE_EVENT_CONTROL, &record, sizeof record, false, false);
}

GC_ERROR DevU3vCore::EnableEvent(uint32_t event) {
  if (const GC_ERROR checked = Device::EnableEvent(event); checked < 0) return checked;
  return EventControl(event, 1);
}

GC_ERROR DevU3vCore::DisableEvent(uint32_t event) {
  if (const GC_ERROR checked = Device::DisableEvent(event); checked < 0) return checked;
  return EventControl(event, 2);
}

GC_ERROR DevU3vCore::FlushEventQueue(int32_t type) { return EventControl(static_cast<uint32_t>(type), 3); }

GC_ERROR DevU3vCore::GetEventInfo(int32_t type, EventInfoRecord& info) {
  EventInfoRecord record{};
  record.type = static_cast<uint32_t>(type);
  const GC_ERROR result = Exchange(IOCTL_U3VCORE_GET_EVENT_INFO, &record, sizeof record, false, false);
  if (result == GC_ERR_SUCCESS) info = record;
  return result;
}

bool DevU3vCore::IsEventTypeAvailable(int32_t type) {
  return type == EVENT_REMOTE_DEVICE && Descriptor().hasEventChannel > 0;
}

GC_ERROR DevU3vCore::DoRegisterEvent(int32_t type, EVENT_HANDLE* phEvent) {
  if (!IsWritable()) return Fail(GC_ERR_ACCESS_DENIED, "Port write access denied!");
  EventInfoRecord info{};
  if (const GC_ERROR code = GetEventInfo(type, info); code != GC_ERR_SUCCESS)
    return Fail(code, "Could not query event info!");
  try {
    remoteDeviceEvent_ = std::make_shared<EvtU3vCore>(this, type, info.eventSize, info.eventSize - 12);
  } catch (const std::exception& e) {
    return Fail(GC_ERR_OUT_OF_MEMORY, "Allocation of remote device event object failed! Code: ", e.what(), ".");
  }
  const GC_ERROR enabled = EnableEvent(static_cast<uint32_t>(type));
  if (enabled < 0) {
    remoteDeviceEvent_.reset();
    return enabled;
  }
  *phEvent = reinterpret_cast<EVENT_HANDLE>(Handles().Register(remoteDeviceEvent_.get()));
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::DoUnregisterEvent(int32_t type) {
  if (!IsWritable()) return Fail(GC_ERR_ACCESS_DENIED, "Port write access denied!");
  const GC_ERROR result = DisableEvent(static_cast<uint32_t>(type));
  DropRemoteDeviceEvent();
  return result;
}

void DevU3vCore::DeinitEvents() {
  if (remoteDeviceEvent_) UnregisterEvent(EVENT_REMOTE_DEVICE);
}

void DevU3vCore::DropRemoteDeviceEvent() {
  auto event = std::move(remoteDeviceEvent_);
  if (!event) return;
  Handles().UnregisterObject(event.get());
  event->Shutdown();
}

NTSTATUS DevU3vCore::ResetPipe(const uint64_t&, uint32_t& value, void* context) {
  auto* self = static_cast<DevU3vCore*>(context);
  if (!self->port_) {
    Fail(static_cast<GC_ERROR>(VRN_LibUtil::STATUS_UNSUCCESSFUL), "DevPort not initialized.");
    return VRN_LibUtil::STATUS_UNSUCCESSFUL;
  }
  ResetPipeRecord record{value};
  uint32_t length = sizeof record;
  return self->port_->File().SendRequest(IOCTL_U3VCORE_RESET_PIPE, &record, sizeof record, &record, length) ==
                 GC_ERR_SUCCESS
             ? VRN_LibUtil::STATUS_SUCCESS
             : VRN_LibUtil::STATUS_UNSUCCESSFUL;
}

GC_ERROR DevU3vCore::InitRegisters() {
  if (const GC_ERROR code = Device::InitRegisters(); code != GC_ERR_SUCCESS) return code;
  // ExReg_TestStall: not in the description, reached by address only.
  const VRN_LibUtil::NTSTATUS status =
      AddRegister(0x494, VRN_LibUtil::kAccessWrite, 0, &DevU3vCore::ResetPipe, nullptr, this);
  if (status < 0)
    return Fail(GC_ERR_CUSTOM_ID, "Initializing port failed at register 'ExReg_TestStall'! Code: ",
                Hex{uint32_t(status)}, ".");
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::RequestEventData(int32_t type, void* data, uint32_t size,
                                      std::unique_ptr<EventContext>& context, uint32_t& received) {
  if (!IsOpen()) return Fail(GC_ERR_ACCESS_DENIED, "Device module is not open!");
  if (!data) return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer pointer is NULL!");
  auto made = std::make_unique<EventContext>();
  try {
    made->record.assign(sizeof(WaitEventDataHeader) + size_t{size}, 0);
  } catch (const std::exception& e) {
    return Fail(GC_ERR_OUT_OF_MEMORY, "Allocation of event context array memory failed! Code: ", e.what(), ".");
  }
  WaitEventDataHeader header{0, static_cast<uint32_t>(type), reinterpret_cast<uint64_t>(made.get()), size};
  std::memcpy(made->record.data(), &header, sizeof header);
  std::memcpy(made->record.data() + sizeof header, data, size);
  uint32_t length = static_cast<uint32_t>(made->record.size());
  const GC_ERROR sent = port_->File().SendRequestAsync(IOCTL_U3VCORE_WAIT_EVENT_DATA, made->record.data(), length,
                                                       made->record.data(), length, made->op);
  if (sent == GC_ERR_NO_DATA) {
    context = std::move(made);
    return GC_ERR_NO_DATA;
  }
  GC_ERROR result = sent;
  if (sent == GC_ERR_SUCCESS) {
    std::memcpy(&header, made->record.data(), sizeof header);
    if (header.status < 0) {
      result = Rejected(GC_ERR_CUSTOM_ID, header.status);
    } else {
      received = std::min(header.size, size);
      std::memcpy(data, made->record.data() + sizeof header, received);
    }
  }
  ReleaseEventContext(made);
  return result;
}

// The waits below run without the device's locks: a close that holds them
// wakes these waits and waits for them to leave.
GC_ERROR DevU3vCore::WaitEventContext(EventContext& context, void* data, uint32_t size, uint64_t timeoutMs,
                                      uint32_t& received) {
  uint32_t transferred = 0;
  GC_ERROR result = GC_ERR_TIMEOUT;
  if (timeoutMs == GENTL_INFINITE) {
    result = port_->File().WaitRequest(context.op, VRN_LibUtil::kInfiniteWait, transferred);
  } else {
    uint64_t left = timeoutMs;
    do {
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, kLongestWait));
      left -= piece;
      result = port_->File().WaitRequest(context.op, piece, transferred);
    } while (result == GC_ERR_TIMEOUT && left > 0);
  }
  if (result != GC_ERR_SUCCESS) return result;
  WaitEventDataHeader header;
  std::memcpy(&header, context.record.data(), sizeof header);
  if (header.status < 0) return Rejected(GC_ERR_CUSTOM_ID, header.status);
  received = header.size;
  if (data && size) std::memcpy(data, context.record.data() + sizeof header, std::min(header.size, size));
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::CancelEventContext(EventContext& context) { return port_->File().CancelRequest(context.op); }

GC_ERROR DevU3vCore::ReleaseEventContext(std::unique_ptr<EventContext>& context) {
  if (!context) return Fail(GC_ERR_CUSTOM_ID, "Context pointer pointer is NULL!");
  GC_ERROR result = GC_ERR_SUCCESS;
  if (context->op) result = port_->File().ReleaseRequest(std::move(context->op));
  context.reset();
  return result;
}

}  // namespace VRN_GenTL
