#include "moduletree/system.h"

#include "guards.h"
#include "moduletree/interface.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

// ---- LostRegistryWatchers ----

void LostRegistryWatchers::Watch(const std::string& watchedId, void* handle, Remove remove) {
  std::lock_guard<std::mutex> lock(mutex);
  watched[watchedId] = {handle, std::move(remove)};
}

void LostRegistryWatchers::OnLost(const std::string& lostId) {
  std::pair<void*, Remove> entry;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = watched.find(lostId);
    if (it == watched.end()) return;
    entry = std::move(it->second);
    watched.erase(it);
  }
  entry.second(entry.first);
}

std::size_t LostRegistryWatchers::Size() {
  std::lock_guard<std::mutex> lock(mutex);
  return watched.size();
}

// ---- SystemDescriptor ----

SystemDescriptor::SystemDescriptor(const std::string& systemId, const std::shared_ptr<ProducerLibrary>& library,
                                   const std::shared_ptr<GenTLProxy>& proxy)
    : TGenTLInfoAccessor(proxy), producer(proxy), parent(library), id(systemId) {
  key = LockOrThrow(parent)->GetKey() + "|" + id;
}

GenTL::GC_ERROR SystemDescriptor::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer,
                                              size_t* size) {
  return GenTLCall::GCGetInfo(*producer, command, type, buffer, size);
}

std::shared_ptr<ProducerLibrary> SystemDescriptor::GetParentLibrary() const { return LockOrThrow(parent); }

GenTLRawInfo SystemDescriptor::GetInfo(std::int32_t command) {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::string SystemDescriptor::GetString(GenTL::TL_INFO_CMD command) {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] { return GetInfoString(command, GenTL::INFO_DATATYPE_STRING); });
}

std::int32_t SystemDescriptor::GetCharacterEncoding() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(
      [&] { return GetInfoValue<std::int32_t>(GenTL::TL_INFO_CHAR_ENCODING, GenTL::INFO_DATATYPE_INT32); });
}

std::uint32_t SystemDescriptor::GetGenTLVersionMajor() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(
      [&] { return GetInfoValue<std::uint32_t>(GenTL::TL_INFO_GENTL_VER_MAJOR, GenTL::INFO_DATATYPE_UINT32); });
}

std::uint32_t SystemDescriptor::GetGenTLVersionMinor() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(
      [&] { return GetInfoValue<std::uint32_t>(GenTL::TL_INFO_GENTL_VER_MINOR, GenTL::INFO_DATATYPE_UINT32); });
}

std::shared_ptr<System> SystemDescriptor::OpenSystem() {
  const auto library = LockOrThrow(parent);
  return GuardModuleCall([&] {
    GenTL::TL_HANDLE handle = nullptr;
    const PortGate::Pass pass(*library->GetPortGate());
    CheckGenTLCall("TLOpen", GenTLCall::TLOpen(*producer, &handle), producer);
    auto opened = std::make_shared<System>(handle, id, library, producer);
    library->AdoptSystem(opened);
    return opened;
  });
}

// ---- System ----

System::System(GenTL::TL_HANDLE handle, const std::string& systemId, const std::shared_ptr<ProducerLibrary>& library,
               const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor<GenTL::TL_INFO_CMD_LIST>(producer),
      TGenTLChildManager(producer),
      EventSupportingModule(handle, producer, library ? library->GetPortGate() : nullptr),
      proxy(producer),
      parent(library),
      id(systemId) {
  key = LockOrThrow(parent)->GetKey() + "|" + id;
  // The list lives in this object: the callback never outlives it.
  RegisterLostCallback([this](const std::string& lost) { watchers.OnLost(lost); });
}

System::~System() { Close(); }

void System::AdoptInterface(const std::shared_ptr<Interface>& opened) { interfaces.Add(opened); }

// A close on another thread that finds this one waiting past the grace (an
// interface's close held by the camera) ends it with TLClose.
void System::Close() {
  const CloseOnce::Turn turn(closing, [this] { CloseHandle(); });
  if (!turn.First()) return;
  const auto& gate = GetPort()->GetGate();
  gate->Shut();
  for (const auto& opened : interfaces.Live()) opened->Close();
  CloseEvents(!gate->HandleCloseBegun());
  gate->CloseWith([this] { CloseHandle(); });
}

// The System ends anyway; a refused TLClose has nobody to tell.
bool System::CloseHandle() {
  return GetPort()->GetGate()->CloseHandle(
      [this] { return GenTLCall::TLClose(*proxy, GetGenTLHandle()) == GenTL::GC_ERR_SUCCESS; });
}

template <class Body>
decltype(auto) System::Framed(Body&& body) const {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(std::forward<Body>(body));
}

GenTL::GC_ERROR System::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::TLGetInfo(*proxy, GetGenTLHandle(), command, type, buffer, size);
}

GenTL::GC_ERROR System::CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::TLUpdateInterfaceList(*proxy, GetGenTLHandle(), changed, timeout);
}

GenTL::GC_ERROR System::CallGetNumChildren(std::uint32_t* count) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::TLGetNumInterfaces(*proxy, GetGenTLHandle(), count);
}

GenTL::GC_ERROR System::CallGetChildID(unsigned int position, std::string& childId) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return ReadStringID(
      [&](char* buffer, size_t* size) {
        return GenTLCall::TLGetInterfaceID(*proxy, GetGenTLHandle(), position, buffer, size);
      },
      childId, GetChildIDFunctionName());
}

std::shared_ptr<System> System::GetSelf() { return std::dynamic_pointer_cast<System>(shared_from_this()); }

std::shared_ptr<ProducerLibrary> System::GetParentLibrary() const { return LockOrThrow(parent); }

std::string System::GetID() const {
  return Framed([&] { return id; });
}

GenTLRawInfo System::GetInfo(std::int32_t command) {
  return Framed([&] { return GetRawInfo(command); });
}

std::string System::GetString(GenTL::TL_INFO_CMD command) {
  return Framed([&] { return GetInfoString(command, GenTL::INFO_DATATYPE_STRING); });
}

std::int32_t System::GetCharacterEncoding() {
  return Framed([&] { return GetInfoValue<std::int32_t>(GenTL::TL_INFO_CHAR_ENCODING, GenTL::INFO_DATATYPE_INT32); });
}

std::uint32_t System::GetGenTLVersionMajor() {
  return Framed(
      [&] { return GetInfoValue<std::uint32_t>(GenTL::TL_INFO_GENTL_VER_MAJOR, GenTL::INFO_DATATYPE_UINT32); });
}

std::uint32_t System::GetGenTLVersionMinor() {
  return Framed(
      [&] { return GetInfoValue<std::uint32_t>(GenTL::TL_INFO_GENTL_VER_MINOR, GenTL::INFO_DATATYPE_UINT32); });
}

std::vector<std::shared_ptr<InterfaceDescriptor>> System::GetInterfaces() {
  return Framed([&] { return GetChildren(); });
}

void System::UpdateInterfaces(std::uint64_t timeout) {
  Framed([&] { UpdateChildren(timeout); });
}

VISION_CALLBACK_HANDLE System::RegisterInterfaceFoundCallback(const FoundCallback& callback) {
  return Framed([&] { return RegisterFoundCallback(callback); });
}

VISION_CALLBACK_HANDLE System::RegisterInterfaceLostCallback(const LostCallback& callback) {
  return Framed([&] { return RegisterLostCallback(callback); });
}

void System::UnregisterInterfaceFoundCallback(VISION_CALLBACK_HANDLE handle) {
  Framed([&] { UnregisterFoundCallback(handle); });
}

void System::UnregisterInterfaceLostCallback(VISION_CALLBACK_HANDLE handle) {
  Framed([&] { UnregisterLostCallback(handle); });
}

// ---- InterfaceDescriptor ----

InterfaceDescriptor::InterfaceDescriptor(const std::string& interfaceId, const std::shared_ptr<System>& system,
                                         const std::shared_ptr<GenTLProxy>& proxy)
    : TGenTLInfoAccessor(proxy), producer(proxy), parent(system), id(interfaceId) {
  key = LockOrThrow(parent)->GetKey() + "|" + GetID();
}

std::string InterfaceDescriptor::GetID() {
  const auto locked = LockOrThrow(parent);
  return id;
}

std::shared_ptr<System> InterfaceDescriptor::GetParentSystem() const { return LockOrThrow(parent); }

GenTL::GC_ERROR InterfaceDescriptor::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer,
                                                 size_t* size) {
  const std::string interfaceId = GetID();
  const auto system = LockOrThrow(parent);
  const PortGate::Pass pass(*system->GetPort()->GetGate());
  return GenTLCall::TLGetInterfaceInfo(*producer, system->GetGenTLHandle(), interfaceId.c_str(), command, type, buffer,
                                       size);
}

GenTLRawInfo InterfaceDescriptor::GetInfo(std::int32_t command) {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::string InterfaceDescriptor::GetDisplayName() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(
      [&] { return GetInfoString(GenTL::INTERFACE_INFO_DISPLAYNAME, GenTL::INFO_DATATYPE_STRING); });
}

std::string InterfaceDescriptor::GetTLType() {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall([&] { return GetInfoString(GenTL::INTERFACE_INFO_TLTYPE, GenTL::INFO_DATATYPE_STRING); });
}

std::shared_ptr<Interface> InterfaceDescriptor::OpenInterface() {
  const auto system = LockOrThrow(parent);
  return GuardModuleCall([&] {
    GenTL::IF_HANDLE handle = nullptr;
    const PortGate::Pass pass(*system->GetPort()->GetGate());
    CheckGenTLCall("TLOpenInterface",
                   GenTLCall::TLOpenInterface(*producer, system->GetGenTLHandle(), id.c_str(), &handle), producer);
    auto opened = std::make_shared<Interface>(handle, id, system, producer);
    system->AdoptInterface(opened);
    return opened;
  });
}

}  // namespace vision::internal
