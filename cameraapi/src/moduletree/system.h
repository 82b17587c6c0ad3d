#pragma once
// The descriptors and modules of a producer's system and its interfaces.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "copy_out.h"
#include "moduletree/child_manager.h"
#include "moduletree/module.h"
#include "producer/info_accessor.h"
#include "producer/producer_library.h"

namespace vision::internal {

class System;
class Interface;
class InterfaceDescriptor;

// Registry clean-up for vanished children: one entry per ID, replaced when the
// ID comes back under a new handle, so a parent's list never grows with
// children that come and go. The parent calls OnLost from a lost callback of
// its own, hung when it is made.
class LostRegistryWatchers {
 public:
  using Remove = std::function<void(void* handle)>;
  void Watch(const std::string& id, void* handle, Remove remove);
  void OnLost(const std::string& id);
  std::size_t Size();

 private:
  std::mutex mutex;
  std::unordered_map<std::string, std::pair<void*, Remove>> watched;
};

class SystemDescriptor : public TGenTLInfoAccessor<GenTL::TL_INFO_CMD_LIST>, public ModuleDescriptor {
 public:
  SystemDescriptor(const std::string& id, const std::shared_ptr<ProducerLibrary>& parent,
                   const std::shared_ptr<GenTLProxy>& producer);
  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "GCGetInfo"; }
  std::string GetID() override { return id; }
  std::string GetKey() const { return key; }
  std::shared_ptr<ProducerLibrary> GetParentLibrary() const;
  GenTLRawInfo GetInfo(std::int32_t command);
  std::string GetString(GenTL::TL_INFO_CMD command);
  std::string GetCTIFullPath() { return GetString(GenTL::TL_INFO_PATHNAME); }
  std::string GetCTIFileName() { return GetString(GenTL::TL_INFO_NAME); }
  std::int32_t GetCharacterEncoding();
  std::uint32_t GetGenTLVersionMajor();
  std::uint32_t GetGenTLVersionMinor();
  std::shared_ptr<System> OpenSystem();

 private:
  std::shared_ptr<GenTLProxy> producer;
  std::weak_ptr<ProducerLibrary> parent;
  std::string key;
  std::string id;
};

class System : public TGenTLInfoAccessor<GenTL::TL_INFO_CMD_LIST>,
               public TGenTLChildManager<InterfaceDescriptor, std::string, unsigned int, System>,
               public EventSupportingModule {
 public:
  System(GenTL::TL_HANDLE handle, const std::string& id, const std::shared_ptr<ProducerLibrary>& library,
         const std::shared_ptr<GenTLProxy>& producer);
  ~System() override;
  // Children first: the interfaces opened from it, then its events, then
  // TLClose. Later calls are refused; a second close waits for the first
  // (see CloseOnce).
  void Close();
  void AdoptInterface(const std::shared_ptr<Interface>& opened);

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "TLGetInfo"; }
  GenTL::GC_ERROR CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) override;
  GenTL::GC_ERROR CallGetNumChildren(std::uint32_t* count) override;
  GenTL::GC_ERROR CallGetChildID(unsigned int position, std::string& id) override;
  std::string UpdateListFunctionName() const override { return "TLUpdateInterfaceList"; }
  std::string GetNumChildrenFunctionName() const override { return "TLGetNumInterfaces"; }
  std::string GetChildIDFunctionName() const override { return "TLGetInterfaceID"; }
  std::shared_ptr<System> GetSelf() override;
  std::shared_ptr<EventSupportingModule> GetParentModule() override { return nullptr; }

  std::shared_ptr<ProducerLibrary> GetParentLibrary() const;
  std::string GetKey() const { return key; }
  std::string GetID() const;
  GenTLRawInfo GetInfo(std::int32_t command);
  std::string GetString(GenTL::TL_INFO_CMD command);
  std::string GetCTIFullPath() { return GetString(GenTL::TL_INFO_PATHNAME); }
  std::string GetCTIFileName() { return GetString(GenTL::TL_INFO_NAME); }
  std::int32_t GetCharacterEncoding();
  std::uint32_t GetGenTLVersionMajor();
  std::uint32_t GetGenTLVersionMinor();
  std::vector<std::shared_ptr<InterfaceDescriptor>> GetInterfaces();
  void UpdateInterfaces(std::uint64_t timeout);
  VISION_CALLBACK_HANDLE RegisterInterfaceFoundCallback(const FoundCallback& callback);
  VISION_CALLBACK_HANDLE RegisterInterfaceLostCallback(const LostCallback& callback);
  void UnregisterInterfaceFoundCallback(VISION_CALLBACK_HANDLE handle);
  void UnregisterInterfaceLostCallback(VISION_CALLBACK_HANDLE handle);

  LostRegistryWatchers& GetLostRegistryWatchers() { return watchers; }

 private:
  template <class Body>
  decltype(auto) Framed(Body&& body) const;

  std::shared_ptr<GenTLProxy> proxy;
  std::weak_ptr<ProducerLibrary> parent;
  std::string key;
  std::string id;
  LostRegistryWatchers watchers;
  // TLClose, once; true when the producer answered success.
  bool CloseHandle();

  OpenChildren<Interface> interfaces;
  CloseOnce closing;
};

class InterfaceDescriptor : public TGenTLInfoAccessor<GenTL::INTERFACE_INFO_CMD_LIST>, public ModuleDescriptor {
 public:
  InterfaceDescriptor(const std::string& id, const std::shared_ptr<System>& parent,
                      const std::shared_ptr<GenTLProxy>& producer);
  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "TLGetInterfaceInfo"; }
  std::string GetID() override;
  std::string GetKey() const { return key; }
  std::shared_ptr<System> GetParentSystem() const;
  GenTLRawInfo GetInfo(std::int32_t command);
  std::string GetDisplayName();
  std::string GetTLType();
  std::shared_ptr<Interface> OpenInterface();

 private:
  std::shared_ptr<GenTLProxy> producer;
  std::weak_ptr<System> parent;
  std::string key;
  std::string id;
};

}  // namespace vision::internal
