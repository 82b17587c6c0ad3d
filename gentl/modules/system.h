#pragma once
// The GenTL system module: the object behind the TL handle, one per process.

#include <memory>

#include "modules/kinds.h"

namespace VRN_GenTL {

class System : public FltrdCompositeModule {
 public:
  System();
  ~System() override;

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  std::string GetModuleKind() override { return "TLSystem"; }
  std::string GetPortName() override { return "TLPort"; }
  std::string GetPortTLType() override { return GetProducerTLType(); }
  uint32_t GetTLTypeCode() override { return kProducerTLTypeCode; }

 protected:
  GC_ERROR InitRegisters() override;
  GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) override;
};

// The process's system object, made at load.
std::shared_ptr<System> MakeSystem();

}  // namespace VRN_GenTL
