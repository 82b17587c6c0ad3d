#include "modules/system.h"

#include <functional>
#include <vector>

#include "capi/last_error.h"
#include "capi/producer_state.h"

namespace VRN_GenTL {

using namespace GenTL;
using namespace VRN_LibUtil;

NTSTATUS GenTLErrorToStatus(GC_ERROR code) {
  switch (code) {
    case GC_ERR_SUCCESS: return STATUS_SUCCESS;
    case GC_ERR_OUT_OF_MEMORY: return STATUS_NO_MEMORY;
    case GC_ERR_NOT_AVAILABLE: return STATUS_NO_SUCH_DEVICE;
    case GC_ERR_ABORT: return STATUS_CANCELLED;
    case GC_ERR_TIMEOUT: return STATUS_IO_TIMEOUT;
    case GC_ERR_IO: return STATUS_DEVICE_NOT_READY;
    case GC_ERR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case GC_ERR_INVALID_HANDLE: return STATUS_INVALID_HANDLE;
    case GC_ERR_ACCESS_DENIED: return STATUS_ACCESS_DENIED;
    case GC_ERR_RESOURCE_IN_USE: return STATUS_RESOURCE_IN_USE;
    case GC_ERR_NOT_IMPLEMENTED: return STATUS_NOT_IMPLEMENTED;
    default: return STATUS_UNSUCCESSFUL;
  }
}

System::System() : FltrdCompositeModule(nullptr) { id = GetProducerModel(); }

System::~System() { CloseLibrary(); }

GC_ERROR System::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return GetProducerInfo(command, piType, pBuffer, piSize);
}

GC_ERROR System::InitRegisters() {
  auto text = [&](uint64_t address, uint64_t length, const std::string& value) {
    return AddStringRegister(address, kAccessRead, value.c_str(), length, nullptr, nullptr, nullptr);
  };
  auto word = [&](uint64_t address, uint32_t access, uint32_t value, bool callback = false) {
    return AddRegister(address, access, value, callback ? &System::OnRegisterWrite : nullptr, nullptr, this);
  };
  // In this order; the first that fails stops the build.
  RegisterTable table = {
      {"TLID", [&] { return text(kTLID, 64, GetID()); }},
      {"TLVendorName", [&] { return text(kTLVendorName, 64, GetProducerVendor()); }},
      {"TLModelName", [&] { return text(kTLModelName, 32, GetProducerModel()); }},
      {"TLVersion", [&] { return text(kTLVersion, 32, GetProducerVersion()); }},
      {"TLFileName", [&] { return text(kTLFileName, 64, GetProducerFileName()); }},
      {"TLDisplayName", [&] { return text(kTLDisplayName, 64, GetProducerModel()); }},
      {"TLPath", [&] { return text(kTLPath, 512, GetProducerPathName()); }},
      {"TLType", [&] { return word(kTLType, kAccessRead, GetTLTypeCode()); }},
      {"GenTLVersionMajor", [&] { return word(kGenTLVersionMajor, kAccessRead, 1); }},
      {"GenTLVersionMinor", [&] { return word(kGenTLVersionMinor, kAccessRead, 5); }},
      {"InterfaceUpdateList", [&] { return word(kInterfaceUpdateList, kAccessWrite, 0, true); }},
      {"InterfaceUpdateTimeout", [&] { return word(kInterfaceUpdateTimeout, kAccessReadWrite, 0); }},
      {"InterfaceCount", [&] { return word(kInterfaceCount, kAccessRead, 0); }},
      {"InterfaceSelector", [&] { return word(kInterfaceSelector, kAccessReadWrite, 0, true); }},
      {"InterfaceID", [&] { return text(kInterfaceID, 64, ""); }},
      {"InterfaceDisplayName", [&] { return text(kInterfaceDisplayName, 128, ""); }},
      {"InterfaceType", [&] { return word(kInterfaceType, kAccessRead, kInterfaceTypeUnknown); }},
      {"HasDriverComponent", [&] { return word(kHasDriverComponent, kAccessRead, HasDriverComponent() ? 1 : 0); }},
      {"DriverVersion", [&] { return text(kDriverVersion, 32, "n.a."); }},
      {"IsReconnectSupported",
       [&] { return word(kIsReconnectSupported, kAccessRead, IsReconnectSupported() ? 1 : 0); }},
  };
  if (IsReconnectSupported()) {
    table.push_back({"EnableReconnect", [&] { return word(kEnableReconnect, kAccessReadWrite, 0, true); }});
    table.push_back(
        {"RegisteredReconnectEventsCount", [&] { return word(kRegisteredReconnectEventsCount, kAccessRead, 0); }});
  }
  return DeclareRegisters(table);
}

NTSTATUS System::OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context) {
  auto* system = static_cast<System*>(context);
  switch (address) {
    case kInterfaceUpdateList: return system->UpdateFromRegister(value, kInterfaceUpdateTimeout);
    case kInterfaceSelector: return system->SelectInterface(value);
    case kEnableReconnect: {
      if (!system->IsReconnectSupported()) return STATUS_NOT_IMPLEMENTED;
      uint8_t enabled = value != 0 ? 1 : 0;
      system->NotifyChildren(system, 0, &enabled);
      return STATUS_SUCCESS;
    }
    default: return STATUS_SUCCESS;
  }
}

NTSTATUS System::SelectInterface(uint32_t index) {
  auto child = GetChildByIndex(index);
  auto* iface = dynamic_cast<Interface*>(child.get());
  if (!iface) {
    SetString(kInterfaceID, "");
    SetString(kInterfaceDisplayName, "");
    SetValue(kInterfaceType, kInterfaceTypeUnknown);
    return STATUS_NO_SUCH_DEVICE;
  }
  NTSTATUS status = SetString(kInterfaceID, iface->GetID().c_str());
  if (status < 0) return status;
  NTSTATUS name = SetString(kInterfaceDisplayName, iface->GetDisplayName().c_str());
  NTSTATUS type = SetValue(kInterfaceType, iface->GetTLTypeCode());
  OnInterfaceSelected(iface);
  if (type < 0) return type;
  return name < 0 ? name : STATUS_SUCCESS;
}

GC_ERROR System::DoUpdateChildList(bool8_t* pbChanged, uint64_t) {
  if (pbChanged) *pbChanged = children.empty() ? 1 : 0;
  return GC_ERR_SUCCESS;
}

void System::OnChildListChanged() {
  SetValue(kInterfaceCount, static_cast<uint32_t>(allChildren.size()));
  RegisterMap::Write(kInterfaceSelector, 0);
}

void System::NotifyParent(Module* sender, uint32_t code, void* data) {
  auto* flag = static_cast<uint8_t*>(data);
  switch (code) {
    case 1: *flag = IsReconnectSupported() ? 1 : 0; break;
    case 2: {
      uint32_t value = 0;
      if (GetValue(kEnableReconnect, value) >= 0) *flag = value != 0 ? 1 : 0;
      break;
    }
    case 3: {
      VRN_LibUtil::Lock guard(lock);
      reconnectEventCount_ += *flag ? 1u : ~0u;  // unsigned, no floor
      SetValue(kRegisteredReconnectEventsCount, reconnectEventCount_);
      break;
    }
    default: Module::NotifyParent(sender, code, data);
  }
}

}  // namespace VRN_GenTL
