#include "modules/system.h"

#include "capi/producer_state.h"

namespace VRN_GenTL {

using namespace GenTL;

System::System() : FltrdCompositeModule(nullptr) { id = GetProducerModel(); }

System::~System() { CloseLibrary(); }

GC_ERROR System::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return GetProducerInfo(command, piType, pBuffer, piSize);
}

GC_ERROR System::InitRegisters() { return GC_ERR_SUCCESS; }

GC_ERROR System::DoUpdateChildList(bool8_t* pbChanged, uint64_t) {
  if (pbChanged) *pbChanged = children.empty() ? 1 : 0;
  return GC_ERR_SUCCESS;
}

std::shared_ptr<System> MakeSystem() { return std::make_shared<System>(); }

}  // namespace VRN_GenTL
