#include "u3v/stream_u3v.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "capi/last_error.h"
#include "u3v/device_u3v.h"
#include "u3v/event_u3v.h"

namespace VRN_GenTL {

using namespace GenTL;
using namespace VRN_LibUtil;

namespace {

constexpr uint64_t kPipeOrderErrorCount = 0xE8, kPipeTotalErrorCount = 0xEC, kPipeErrorRecoveryCount = 0xF0;
constexpr uint64_t kInvalidBlockId = ~uint64_t{0};

}  // namespace

// ---- stream ----

StrU3V::StrU3V(Module* device) : DataStream(device) { id = device->GetID() + "_Stream"; }

GC_ERROR StrU3V::InitRegisters() {
  if (const GC_ERROR code = DataStream::InitRegisters(); code != GC_ERR_SUCCESS) return code;
  auto counter = [&](uint64_t address) {
    return AddRegister(address, kAccessRead, 0, nullptr, &StrU3V::OnPipeCounterRead, this);
  };
  return DeclareRegisters({
      {"StreamPipeOrderErrorCount", [&] { return counter(kPipeOrderErrorCount); }},
      {"StreamPipeTotalErrorCount", [&] { return counter(kPipeTotalErrorCount); }},
      {"StreamPipeErrorRecoveryCount", [&] { return counter(kPipeErrorRecoveryCount); }},
  });
}

NTSTATUS StrU3V::OnPipeCounterRead(const uint64_t& address, uint32_t& value, void* context) {
  auto* self = static_cast<StrU3V*>(context);
  IUsbMonitor* monitor = self->GetUsbMonitor();
  if (!monitor) return STATUS_UNSUCCESSFUL;
  uint64_t count = 0;
  GC_ERROR code;
  const char* name;
  switch (address) {
    case kPipeOrderErrorCount:
      code = monitor->GetPipeOrderErrorCount(count);
      name = "StreamPipeOrderErrorCount";
      break;
    case kPipeTotalErrorCount:
      code = monitor->GetPipeTotalErrorCount(count);
      name = "StreamPipeTotalErrorCount";
      break;
    default:
      code = monitor->GetPipeErrorRecoveryCount(count);
      name = "StreamPipePipeErrorRecoveryCount";
      break;
  }
  if (code != GC_ERR_SUCCESS) {
    Fail(code, "Reading ", name, " failed! Code: ", code, ".");
    return GenTLErrorToStatus(code);
  }
  value = static_cast<uint32_t>(count);
  return STATUS_SUCCESS;
}

GC_ERROR StrU3V::DoGetBufferChunkData(Buffer& buffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
  const GC_ERROR result = buffer.GetChunkData(pChunkData, piNumChunks);
  return result < 0 ? result : GC_ERR_SUCCESS;
}

DevU3vCore* StrU3vCore::Device() { return dynamic_cast<DevU3vCore*>(Parent()); }

GC_ERROR StrU3vCore::OnClose() {
  DevU3vCore* device = Device();
  if (!device) return StrU3V::OnClose();
  device->BeginStreamClose();
  // Lowered however the close ends: the device's close waits for it.
  struct Lowered {
    DevU3vCore& device;
    ~Lowered() { device.StreamClosing(false); }
  } lowered{*device};
  return StrU3V::OnClose();
}

// The driver ends a request's wait for the camera at its cancel. Only a
// request the camera has kept past the answer wait is ended: one it is
// answering ends with its answer, and the caller waits for it.
void StrU3vCore::EndCameraCallsOf(std::thread::id thread) {
  DevU3vCore* device = Device();
  if (!device) return;
  const auto startedBefore = std::chrono::steady_clock::now() - std::chrono::milliseconds(kAnswerWaitMs);
  device->RemoteDevicePort().File().CancelRequestsOf(thread, startedBefore);
}

IAcquisitionControl* StrU3vCore::GetAcquisitionControl() { return Device(); }
IBufferManagement* StrU3vCore::GetBufferManagement() { return Device(); }
IUsbMonitor* StrU3vCore::GetUsbMonitor() { return Device(); }

std::shared_ptr<Event> StrU3vCore::CreateNewBufferEvent() {
  auto* device = Device();
  if (!device) return nullptr;
  try {
    return std::make_shared<EvtU3vCoreNewBuf>(device);
  } catch (const std::exception&) {
    return nullptr;
  }
}

GC_ERROR StrU3vCore::EnableNewBufferEvent() {
  auto* device = Device();
  return device ? device->EnableEvent(EVENT_NEW_BUFFER) : GC_ERR_ERROR;
}

GC_ERROR StrU3vCore::DisableNewBufferEvent() {
  auto* device = Device();
  return device ? device->DisableEvent(EVENT_NEW_BUFFER) : GC_ERR_ERROR;
}

std::shared_ptr<Buffer> StrU3vCore::CreateBuffer() {
  try {
    return std::make_shared<BufU3vCore>(this);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// ---- buffer ----

GC_ERROR BufU3vCore::State(BufferState& state) {
  auto* stream = dynamic_cast<StrU3vCore*>(Parent());
  auto* device = stream ? dynamic_cast<DevU3vCore*>(stream->Parent()) : nullptr;
  if (!device) return Fail(GC_ERR_NOT_AVAILABLE, "Buffer state is not available without its device!");
  return device->GetBufferState(this, state);
}

GC_ERROR BufU3vCore::GetTransferFlags(TransferFlags& flags) {
  BufferState state;
  if (const GC_ERROR code = State(state); code != GC_ERR_SUCCESS) return code;
  flags.newData = state.newData == 1;
  flags.queued = state.state == 2 || state.state == 3;
  flags.acquiring = state.state == 4;
  flags.incomplete = state.incomplete == 1;
  flags.delivered = state.state == 5;
  return GC_ERR_SUCCESS;
}

// The plain queries answer false when the state cannot be told; DSGetBufferInfo
// asks GetTransferFlags, which reports why.
bool BufU3vCore::Flag(bool TransferFlags::*which) {
  TransferFlags flags;
  return GetTransferFlags(flags) == GC_ERR_SUCCESS && flags.*which;
}

bool BufU3vCore::IsQueued() { return Flag(&TransferFlags::queued); }
bool BufU3vCore::IsAcquiring() { return Flag(&TransferFlags::acquiring); }
bool BufU3vCore::IsNewData() { return Flag(&TransferFlags::newData); }
bool BufU3vCore::IsIncomplete() { return Flag(&TransferFlags::incomplete); }
bool BufU3vCore::IsDelivered() { return Flag(&TransferFlags::delivered); }

GC_ERROR BufU3vCore::GetPayloadFilled(uint64_t& bytes) {
  BufferState state;
  if (const GC_ERROR code = State(state); code != GC_ERR_SUCCESS) return code;
  bytes = state.PayloadFilled();
  return GC_ERR_SUCCESS;
}

GC_ERROR BufU3vCore::FilledBytes(uint64_t& bytes) {
  // What the trailer claims, but never a byte the block did not write into the buffer.
  uint64_t written = 0;
  if (const GC_ERROR code = GetPayloadFilled(written); code != GC_ERR_SUCCESS) return code;
  bytes = std::min(Field<uint64_t>(72), written);
  return GC_ERR_SUCCESS;
}

GC_ERROR BufU3vCore::GetSizeFilled(uint64_t& size) {
  uint64_t filled = 0;
  if (const GC_ERROR code = FilledBytes(filled); code != GC_ERR_SUCCESS) return code;
  // Nor more than the buffer holds.
  size = std::min<uint64_t>(filled, MemorySize());
  return GC_ERR_SUCCESS;
}

GC_ERROR BufU3vCore::GetFrameID(uint64_t& id) {
  id = Field<uint64_t>(8);
  // No camera counts to all ones, the mark of an invalid block id: no frame has it.
  if (id == kInvalidBlockId) return Fail(GC_ERR_NOT_AVAILABLE, "Frame id is not available as the block id is invalid!");
  return GC_ERR_SUCCESS;
}

int32_t BufU3vCore::GetPayloadType() {
  switch (LeaderPayloadType()) {
    case 1:
    case 0x4001: return PAYLOAD_TYPE_IMAGE;
    case 0x4000: return PAYLOAD_TYPE_CHUNK_ONLY;
    default: return PAYLOAD_TYPE_UNKNOWN;
  }
}

GC_ERROR BufU3vCore::GetChunkPayloadSize(uint64_t& size) {
  size = 0;
  const uint16_t type = LeaderPayloadType();
  if (type != 0x4000 && type != 0x4001) return GC_ERR_SUCCESS;
  uint64_t filled = 0;
  if (const GC_ERROR code = FilledBytes(filled); code != GC_ERR_SUCCESS) return code;
  size = static_cast<uint32_t>(filled);
  return GC_ERR_SUCCESS;
}

uint64_t BufU3vCore::GetDeliveredChunkPayloadSize() {
  uint64_t size = 0;
  return GetChunkPayloadSize(size) == GC_ERR_SUCCESS ? size : 0;
}

uint64_t BufU3vCore::GetChunkLayoutID() {
  switch (LeaderPayloadType()) {
    case 0x4000: return Field<uint32_t>(80);
    case 0x4001: return Field<uint32_t>(84);
    default: return 0;
  }
}

GC_ERROR BufU3vCore::GetTimestampNs(uint64_t& timestamp) {
  const uint16_t type = LeaderPayloadType();
  if (type != 1 && type != 0x4000 && type != 0x4001) {
    timestamp = 0;
    return GC_ERR_NOT_AVAILABLE;
  }
  timestamp = Field<uint64_t>(20);
  return GC_ERR_SUCCESS;
}

GC_ERROR BufU3vCore::GetTrailerStatus(uint16_t& status) {
  status = Field<uint16_t>(68);
  return GC_ERR_SUCCESS;
}

}  // namespace VRN_GenTL
