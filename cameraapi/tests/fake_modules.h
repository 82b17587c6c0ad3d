#pragma once
// Small fake module classes for the instance manager's tests: each knows its
// parent weakly and has the parent getter of its real class. A fake's tag goes
// into the destruction log when it is destroyed (a negative tag stays out).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "basic_instance_manager.h"
#include "guards.h"
#include "instance.h"

namespace vision_test {

using vision::internal::Instance;
using vision::internal::LockOrThrow;

class DestructionLog {
 public:
  static DestructionLog& Get() {
    static DestructionLog log;
    return log;
  }
  void Add(int tag) {
    std::lock_guard lock(mutex_);
    tags_.push_back(tag);
  }
  std::vector<int> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(tags_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<int> tags_;
};

// The first base, so a fake's own address differs from its Instance, Module
// and EventSupportingModule parts, as a real class with more than one base.
struct Tagged {
  explicit Tagged(int t) : tag(t) {}
  virtual ~Tagged() {
    if (tag >= 0) DestructionLog::Get().Add(tag);
  }
  int tag;
};

// Runs before the object's destruction callbacks: a member of the most
// derived class goes before its bases.
struct DestroyHook {
  std::function<void()> run;
  ~DestroyHook() {
    if (run) run();
  }
};

struct FakeModuleDescriptor : Instance {};
struct FakeModule : Instance {};
struct FakeEventSupportingModule : FakeModule {};

template <int Kind, class Base = Instance>
struct FakePlain : Tagged, Base {
  explicit FakePlain(int t = Kind) : Tagged(t) {}
};

using FakeLibrary = FakePlain<0>;

struct FakeSystemDescriptor : Tagged, FakeModuleDescriptor {
  FakeSystemDescriptor(int t, const std::shared_ptr<FakeLibrary>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeLibrary> GetParentLibrary() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeLibrary> parent;
};

struct FakeSystem : Tagged, FakeEventSupportingModule {
  FakeSystem(int t, const std::shared_ptr<FakeLibrary>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeLibrary> GetParentLibrary() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeLibrary> parent;
};

struct FakeInterfaceDescriptor : Tagged, FakeModuleDescriptor {
  FakeInterfaceDescriptor(int t, const std::shared_ptr<FakeSystem>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeSystem> GetParentSystem() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeSystem> parent;
};

struct FakeInterface : Tagged, FakeEventSupportingModule {
  FakeInterface(int t, const std::shared_ptr<FakeSystem>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeSystem> GetParentSystem() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeSystem> parent;
};

struct FakeDeviceDescriptor : Tagged, FakeModuleDescriptor {
  FakeDeviceDescriptor(int t, const std::shared_ptr<FakeInterface>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeInterface> GetParentInterface() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeInterface> parent;
};

struct FakeDevice;

struct FakeRemoteDevice : Tagged, FakeModule {
  FakeRemoteDevice(int t, const std::shared_ptr<FakeDevice>& d) : Tagged(t), local(d) {}
  std::shared_ptr<FakeDevice> GetLocalDevice() const {
    auto device = local.lock();
    if (!device) throw vision::internal::InternalErrorException("Local device has expired!");
    return device;
  }
  std::weak_ptr<FakeDevice> local;
};

struct FakeDevice : Tagged, FakeEventSupportingModule, std::enable_shared_from_this<FakeDevice> {
  FakeDevice(int t, const std::shared_ptr<FakeInterface>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeInterface> GetParentInterface() const { return LockOrThrow(parent); }
  // Created on first request, as the producer's port allows.
  std::shared_ptr<FakeRemoteDevice> GetRemoteDevice() {
    ++remoteDeviceRequests;
    if (!remoteDevice) {
      if (portFails) throw vision::internal::NotImplementedException("DevGetPort failed");
      remoteDevice = std::make_shared<FakeRemoteDevice>(7, shared_from_this());
    }
    return remoteDevice;
  }
  std::shared_ptr<FakeRemoteDevice> FindRemoteDevice() const { return remoteDevice; }

  std::weak_ptr<FakeInterface> parent;
  std::shared_ptr<FakeRemoteDevice> remoteDevice;
  bool portFails = false;
  int remoteDeviceRequests = 0;
  DestroyHook hook;
};

struct FakeDataStreamDescriptor : Tagged, FakeModuleDescriptor {
  FakeDataStreamDescriptor(int t, const std::shared_ptr<FakeDevice>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeDevice> GetParentDevice() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeDevice> parent;
};

struct FakeDataStream : Tagged, FakeEventSupportingModule {
  FakeDataStream(int t, const std::shared_ptr<FakeDevice>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeDevice> GetParentDevice() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeDevice> parent;
  DestroyHook hook;
};

struct FakeBuffer : Tagged, FakeEventSupportingModule {
  FakeBuffer(int t, const std::shared_ptr<FakeDataStream>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeDataStream> GetParentDataStream() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeDataStream> parent;
};

template <int Kind>
struct FakeBufferChild : Tagged, Instance {
  FakeBufferChild(int t, const std::shared_ptr<FakeBuffer>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeBuffer> GetParentBuffer() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeBuffer> parent;
};

using FakeNodeMap = FakePlain<15>;

struct FakeNode : Tagged, Instance {
  FakeNode(int t, const std::shared_ptr<FakeNodeMap>& p) : Tagged(t), parent(p) {}
  std::shared_ptr<FakeNodeMap> GetParentNodeMap() const { return LockOrThrow(parent); }
  std::weak_ptr<FakeNodeMap> parent;
};

// The typed nodes are nodes too.
template <int Kind>
struct FakeTypedNode : FakeNode {
  using FakeNode::FakeNode;
};

struct FakeInformationChangedCallback;

// The kind table over the fakes.
struct FakeKinds {
  using ProducerLibrary = FakeLibrary;
  using SystemDescriptor = FakeSystemDescriptor;
  using System = FakeSystem;
  using InterfaceDescriptor = FakeInterfaceDescriptor;
  using Interface = FakeInterface;
  using DeviceDescriptor = FakeDeviceDescriptor;
  using Device = FakeDevice;
  using RemoteDevice = FakeRemoteDevice;
  using DataStreamDescriptor = FakeDataStreamDescriptor;
  using DataStream = FakeDataStream;
  using Buffer = FakeBuffer;
  using BufferChunk = FakeBufferChild<11>;
  using BufferPart = FakeBufferChild<12>;
  using ModuleDescriptor = FakeModuleDescriptor;
  using Module = FakeModule;
  using NodeMap = FakeNodeMap;
  using Node = FakeNode;
  using IntegerNode = FakeTypedNode<17>;
  using BooleanNode = FakeTypedNode<18>;
  using CommandNode = FakeTypedNode<19>;
  using FloatNode = FakeTypedNode<20>;
  using StringNode = FakeTypedNode<21>;
  using RegisterNode = FakeTypedNode<22>;
  using CategoryNode = FakeTypedNode<23>;
  using EnumerationNode = FakeTypedNode<24>;
  using EnumerationEntryNode = FakeTypedNode<25>;
  using Port = FakePlain<26>;
  using PortURL = FakePlain<27>;
  using EventSupportingModule = FakeEventSupportingModule;
  using EventController = FakePlain<29>;
  using Event = FakePlain<30>;
  using FirmwareUpdater = FakePlain<31>;
  using FirmwareUpdateInformation = FakePlain<32>;
  using FirmwareUpdateProgressObserver = FakePlain<33>;
  using InformationChangedCallback = FakeInformationChangedCallback;
};

using FakeManager = vision::internal::BasicInstanceManager<FakeKinds>;

}  // namespace vision_test
