#include "modules/object.h"

#include "capi/last_error.h"

namespace VRN_GenTL {

GC_ERROR Object::GetInfo(uint32_t, INFO_DATATYPE*, void*, size_t*) {
  return Fail(GenTL::GC_ERR_NOT_IMPLEMENTED, "Not implemented!");
}

GC_ERROR Object::QueryInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  VRN_LibUtil::Lock guard(lock);
  return CheckedInfo(command, piType, pBuffer, piSize);
}

GC_ERROR Object::CheckedInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (!piType) return Fail(GenTL::GC_ERR_INVALID_PARAMETER, "Invalid Parameter: piType is NULL!");
  if (!piSize) return Fail(GenTL::GC_ERR_INVALID_PARAMETER, "Invalid Parameter: piSize is NULL!");
  return GetInfo(command, piType, pBuffer, piSize);
}

}  // namespace VRN_GenTL
