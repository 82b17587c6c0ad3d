#pragma once
// An opened device module and the remote device (the camera itself) reached
// through the device's remote port.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "moduletree/interface.h"

namespace vision::internal {

class Device;
class DataStream;

// True when the remote device's first node map loads; an InternalErrorException
// on the way answers false.
bool HasUsableRemoteNodeMap(const std::shared_ptr<Device>& device);
// Raises the producer's GigE Vision command length as far as the camera takes
// test writes; a device without the three features is left alone.
void NegotiateGVCPCommandLength(const std::shared_ptr<Device>& device);

// A data stream the device offers, known by its stream ID before it is opened.
class DataStreamDescriptor : public ModuleDescriptor {
 public:
  DataStreamDescriptor(const std::string& id, const std::shared_ptr<Device>& parent,
                       const std::shared_ptr<GenTLProxy>& producer);
  std::string GetID() override;
  std::string GetKey() const { return key; }
  std::shared_ptr<Device> GetParentDevice() const;
  // DevOpenDataStream anew on every call.
  std::shared_ptr<DataStream> OpenDataStream();

 private:
  std::shared_ptr<GenTLProxy> proxy;
  std::weak_ptr<Device> parent;
  std::string key;
  std::string id;
};

// The camera behind an opened device: a module over the port DevGetPort gives.
class RemoteDevice : public Module {
 public:
  RemoteDevice(GenTL::PORT_HANDLE handle, const std::shared_ptr<Device>& device,
               const std::shared_ptr<GenTLProxy>& producer);
  std::shared_ptr<Device> GetLocalDevice() const;
  std::shared_ptr<EventSupportingModule> GetParentModule() override;

 private:
  std::weak_ptr<Device> device;
};

// The device information comes first, so the module view of a device is not
// the device's own address.
class Device : public TGenTLInfoAccessor<GenTL::DEVICE_INFO_CMD_LIST>,
               public TGenTLChildManager<DataStreamDescriptor, std::string, unsigned int, Device>,
               public EventSupportingModule {
 public:
  Device(GenTL::DEV_HANDLE handle, const std::string& id, const std::shared_ptr<Interface>& parent,
         const std::shared_ptr<GenTLProxy>& producer);
  // Closes the device; a failing DevClose cannot stop it ending.
  ~Device() override;
  // Children first: the streams opened from it (their waits ended, stopped,
  // flushed, revoked, their events given back, closed), then its own events,
  // then DevClose. When a call under way has not left by `graceEnd` (a
  // camera keeps it waiting), or the camera left its last access
  // unanswered, DevClose comes first and ends it. Later calls
  // are refused (on its streams as after a library close, with `library`);
  // a second close waits for the first (see CloseOnce).
  void Close(std::chrono::steady_clock::time_point graceEnd, bool library = false);
  void Close() { Close(PortGate::GraceEnd()); }
  void AdoptStream(const std::shared_ptr<DataStream>& stream);
  // A close of the device under way, waited for as a second close waits
  // (see CloseOnce): past the grace DevClose ends what keeps it waiting, a
  // stop of another of its streams among them.
  void AwaitCloseUnderWay() { closing.AwaitEndIfBegun([this] { EndCameraWaits(); }); }

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "DevGetInfo"; }
  GenTL::GC_ERROR CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) override;
  GenTL::GC_ERROR CallGetNumChildren(std::uint32_t* count) override;
  GenTL::GC_ERROR CallGetChildID(unsigned int position, std::string& id) override;
  std::string UpdateListFunctionName() const override { return ""; }
  std::string GetNumChildrenFunctionName() const override { return "DevGetNumDataStreams"; }
  std::string GetChildIDFunctionName() const override { return "DevGetDataStreamID"; }
  std::shared_ptr<Device> GetSelf() override;
  std::shared_ptr<EventSupportingModule> GetParentModule() override;
  std::shared_ptr<Interface> GetParentInterface() const;
  std::string GetID() const;
  std::string GetKey() const { return key; }
  // Created by the first call through DevGetPort, the same object after.
  std::shared_ptr<RemoteDevice> GetRemoteDevice();
  // The remote device if it exists; never creates one.
  std::shared_ptr<RemoteDevice> FindRemoteDevice();
  // Whether the camera left the last access of the remote device's port
  // unanswered: a close then asks it nothing more.
  bool CameraLeftUnanswered();

  // Read from the producer on the first call that succeeds, the same objects after.
  std::vector<std::shared_ptr<DataStreamDescriptor>> GetDataStreams();

  GenTLRawInfo GetInfo(std::int32_t command);
  std::string GetString(std::int32_t command);
  std::int32_t GetAccessStatus();
  std::uint64_t GetTimestampTickFrequency();

 private:
  std::shared_ptr<GenTLProxy> proxy;
  std::weak_ptr<Interface> parent;
  std::string key;
  std::string id;
  std::mutex remoteMutex;
  std::shared_ptr<RemoteDevice> remote;
  // DevClose, once; true when the producer answered success.
  bool CloseHandle();
  // What a second close does past the grace: DevClose, and where the
  // producer refuses it, each stream's own DSClose.
  void EndCameraWaits();

  OpenChildren<DataStream> streams;
  CloseOnce closing;
};

}  // namespace vision::internal
