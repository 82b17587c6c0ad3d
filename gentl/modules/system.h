#pragma once
// The GenTL system module: the object behind the TL handle, one per process.
// Its registers are those its embedded description explains.

#include <memory>

#include "modules/kinds.h"

namespace VRN_GenTL {


class System : public FltrdCompositeModule {
 public:
  // Register addresses of the system's map.
  enum : uint64_t {
    kTLID = 0x0000,
    kTLVendorName = 0x0040,
    kTLModelName = 0x0080,
    kTLVersion = 0x00A0,
    kTLFileName = 0x00C0,
    kTLDisplayName = 0x0100,
    kTLPath = 0x0140,
    kTLType = 0x0340,
    kGenTLVersionMajor = 0x0344,
    kGenTLVersionMinor = 0x0348,
    kInterfaceUpdateList = 0x034C,
    kInterfaceUpdateTimeout = 0x0350,
    kInterfaceCount = 0x0354,
    kInterfaceSelector = 0x0358,
    kInterfaceID = 0x035C,
    kInterfaceDisplayName = 0x039C,
    kInterfaceType = 0x041C,
    kHasDriverComponent = 0x0420,
    kDriverVersion = 0x0424,
    kIsReconnectSupported = 0x0444,
    kEnableReconnect = 0x0448,
    kRegisteredReconnectEventsCount = 0x044C,
    kDescription = 0x0468,
  };
  static constexpr uint32_t kInterfaceTypeUnknown = 100;

  System();
  ~System() override;

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  std::string GetModuleKind() override { return "TLSystem"; }
  std::string GetPortName() override { return "TLPort"; }
  std::string GetPortTLType() override { return GetProducerTLType(); }
  uint32_t GetTLTypeCode() override { return kProducerTLTypeCode; }
  void NotifyParent(Module* sender, uint32_t code, void* data) override;

  virtual bool HasDriverComponent() { return false; }
  virtual bool IsReconnectSupported() { return false; }

 protected:
  GC_ERROR InitRegisters() override;
  uint16_t GetDescriptionResourceId() override { return 101; }
  uint64_t GetDescriptionAddress() override { return kDescription; }
  GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) override;
  void OnChildListChanged() override;
  virtual void OnInterfaceSelected(Interface*) {}

 private:
  static VRN_LibUtil::NTSTATUS OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context);
  VRN_LibUtil::NTSTATUS SelectInterface(uint32_t index);

  uint32_t reconnectEventCount_ = 0;
};

// The process's system object, made at load.
std::shared_ptr<System> MakeSystem();

}  // namespace VRN_GenTL
