#include "moduletree/device.h"

#include "acquisition/data_stream.h"
#include "exceptions.h"
#include "guards.h"
#include "nodes/node_map.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

RemoteDevice::RemoteDevice(GenTL::PORT_HANDLE handle, const std::shared_ptr<Device>& local,
                           const std::shared_ptr<GenTLProxy>& producer)
    : Module(handle, producer, GateBelow(local)), device(local) {}

// Its own text: the caller holds a remote device, not the device it asked for.
std::shared_ptr<Device> RemoteDevice::GetLocalDevice() const {
  auto local = device.lock();
  if (!local) throw InternalErrorException("Local device has expired!");
  return local;
}

std::shared_ptr<EventSupportingModule> RemoteDevice::GetParentModule() { return GetLocalDevice(); }

bool HasUsableRemoteNodeMap(const std::shared_ptr<Device>& device) {
  try {
    const auto nodeMaps = device->GetRemoteDevice()->GetNodeMaps();
    if (!nodeMaps.empty()) nodeMaps.front()->GetNodes();
    return true;
  } catch (const InternalErrorException&) {
    return false;
  }
}

DataStreamDescriptor::DataStreamDescriptor(const std::string& streamId, const std::shared_ptr<Device>& device,
                                           const std::shared_ptr<GenTLProxy>& producer)
    : proxy(producer), parent(device), id(streamId) {
  key = LockOrThrow(parent)->GetKey() + "|" + id;
}

std::string DataStreamDescriptor::GetID() {
  const auto locked = LockOrThrow(parent);
  return id;
}

std::shared_ptr<Device> DataStreamDescriptor::GetParentDevice() const { return LockOrThrow(parent); }

Device::Device(GenTL::DEV_HANDLE handle, const std::string& deviceId, const std::shared_ptr<Interface>& owner,
               const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor(producer),
      TGenTLChildManager(producer),
      EventSupportingModule(handle, producer, GateBelow(owner)),
      proxy(producer),
      parent(owner),
      id(deviceId) {
  key = LockOrThrow(parent)->GetKey() + "|" + id;
}

Device::~Device() { Close(); }

void Device::AdoptStream(const std::shared_ptr<DataStream>& stream) { streams.Add(stream); }

// A close on another thread that finds this one waiting past the grace (a
// stream's stop the camera keeps waiting) ends it with DevClose.
void Device::Close(std::chrono::steady_clock::time_point graceEnd, bool library) {
  const CloseOnce::Turn turn(closing, [this] { EndCameraWaits(); });
  if (!turn.First()) return;
  // The gate first: no call starts on the device, its remote port or its
  // streams' ports while they close.
  const auto& gate = GetPort()->GetGate();
  gate->Shut();
  const auto opened = streams.Live();
  for (const auto& stream : opened) stream->BeginClose(library);
  // The calls under way leave by themselves: a register access answered, a
  // wait once killed. One that a camera keeps waiting (PENDING_ACK, then
  // silence) ends only with DevClose, and the steps in order would wait
  // behind it (the stop, the event registrations), so then DevClose comes
  // first and the streams let their buffers go without asking the producer.
  bool settled = gate->LeftBy(graceEnd);
  for (const auto& stream : opened) settled = settled && stream->SettlesBy(graceEnd);
  // A camera that left its last access unanswered would keep each step in
  // order waiting as long (a stream's stop): DevClose, which bounds the
  // stops of its own close, comes first then too.
  settled = settled && !CameraLeftUnanswered();
  bool released = false;
  if (settled) {
    for (const auto& stream : opened) stream->FinishClose(DataStream::Ending::InOrder);
    CloseEvents(!gate->HandleCloseBegun());
    released = CloseHandle();
  } else {
    CloseEvents(false);
    released = CloseHandle();
    for (const auto& stream : opened) stream->FinishClose(DataStream::Ending::HandleClosed, released);
  }
  // A stream's teardown that ran first (its own close beside this one) read
  // before DevClose whether the device gave its buffers up: what DevClose
  // took from it is handed back here, once.
  if (released)
    for (const auto& stream : opened) stream->HandBackReleased();
  gate->WaitForCallsToLeave();
}

// A refused DevClose cannot stop the Device ending.
bool Device::CloseHandle() {
  return GetPort()->GetGate()->CloseHandle(
      [this] { return GenTLCall::DevClose(*proxy, GetGenTLHandle()) == GenTL::GC_ERR_SUCCESS; });
}

// A refused DevClose leaves the streams open with the producer, and a stop
// the camera keeps waiting ends only with its stream's handle then.
void Device::EndCameraWaits() {
  if (CloseHandle()) return;
  for (const auto& stream : streams.Live()) stream->EndCameraWaits();
}

GenTL::GC_ERROR Device::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::DevGetInfo(*proxy, GetGenTLHandle(), command, type, buffer, size);
}

// GenTL has no update call for data streams.
GenTL::GC_ERROR Device::CallUpdateList(GenTL::bool8_t* changed, std::uint64_t) {
  *changed = 0;
  return GenTL::GC_ERR_SUCCESS;
}

GenTL::GC_ERROR Device::CallGetNumChildren(std::uint32_t* count) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::DevGetNumDataStreams(*proxy, GetGenTLHandle(), count);
}

GenTL::GC_ERROR Device::CallGetChildID(unsigned int position, std::string& streamId) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return ReadStringID(
      [&](char* buffer, size_t* size) {
        return GenTLCall::DevGetDataStreamID(*proxy, GetGenTLHandle(), position, buffer, size);
      },
      streamId, GetChildIDFunctionName());
}

std::shared_ptr<Device> Device::GetSelf() { return std::static_pointer_cast<Device>(shared_from_this()); }

std::vector<std::shared_ptr<DataStreamDescriptor>> Device::GetDataStreams() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] {
    UpdateChildren(0);
    return GetChildren();
  });
}

std::shared_ptr<EventSupportingModule> Device::GetParentModule() { return LockOrThrow(parent); }

std::shared_ptr<Interface> Device::GetParentInterface() const { return LockOrThrow(parent); }

std::string Device::GetID() const {
  const auto locked = LockOrThrow(parent);
  return id;
}

std::shared_ptr<RemoteDevice> Device::GetRemoteDevice() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] {
    std::lock_guard<std::mutex> lock(remoteMutex);
    if (!remote) {
      GenTL::PORT_HANDLE port = nullptr;
      const PortGate::Pass pass(*GetPort()->GetGate());
      CheckGenTLCall("DevGetPort", GenTLCall::DevGetPort(*proxy, GetGenTLHandle(), &port), proxy);
      remote = std::make_shared<RemoteDevice>(
          port, std::static_pointer_cast<Device>(shared_from_this()), proxy);
    }
    return remote;
  });
}

std::shared_ptr<RemoteDevice> Device::FindRemoteDevice() {
  std::lock_guard<std::mutex> lock(remoteMutex);
  return remote;
}

bool Device::CameraLeftUnanswered() {
  const auto found = FindRemoteDevice();
  return found && found->GetPort()->LastAccessUnanswered();
}

GenTLRawInfo Device::GetInfo(std::int32_t command) {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::string Device::GetString(std::int32_t command) {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] { return GetInfoString(command, GenTL::INFO_DATATYPE_STRING); });
}

std::int32_t Device::GetAccessStatus() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(
      [&] { return GetInfoValue<std::int32_t>(GenTL::DEVICE_INFO_ACCESS_STATUS, GenTL::INFO_DATATYPE_INT32); });
}

std::uint64_t Device::GetTimestampTickFrequency() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] {
    return GetInfoValue<std::uint64_t>(GenTL::DEVICE_INFO_TIMESTAMP_FREQUENCY, GenTL::INFO_DATATYPE_UINT64);
  });
}

}  // namespace vision::internal
