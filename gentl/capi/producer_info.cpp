#include "capi/producer_info.h"

#include <cstring>

#include "capi/last_error.h"
#include "capi/producer_state.h"
#include "platform/module.h"

namespace VRN_GenTL {

using namespace GenTL;

std::string GetProducerModel() { return "TAVREN GenICam Producer (U3VK)"; }
std::string GetProducerVendor() { return "Corlis GmbH"; }
std::string GetProducerVersion() { return "1.8.2.1"; }
std::string GetProducerTLType() { return "U3V"; }

std::string GetProducerPathName() {
  // Empty when the module's path cannot be told.
  return platform::modulePathOf(LibraryModuleHandle()).string();
}

std::string GetProducerFileName() {
  // The folder separator of this platform takes the backslash's place.
  std::string path = GetProducerPathName();
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "Not Available!\n";
  return path.substr(slash + 1);
}

GC_ERROR CopyValueOut(const void* value, size_t size, INFO_DATATYPE type, void* pBuffer, size_t* piSize,
                      INFO_DATATYPE* piType) {
  if (piType) *piType = type;
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Buffer size pointer is NULL!");
  if (pBuffer) {
    if (*piSize < size)
      return Fail(GC_ERR_BUFFER_TOO_SMALL, "Buffer is too small! Required: ", size, ", Provided: ", *piSize, ".");
    std::memcpy(pBuffer, value, size);
  }
  *piSize = size;
  return GC_ERR_SUCCESS;
}

GC_ERROR InfoOut::SizeT(uint64_t value) const {
  return CopyValueOut(size_t(value), GenTL::INFO_DATATYPE_SIZET, pBuffer, piSize, piType);
}

GC_ERROR InfoOut::Bool8(bool value) const {
  return CopyValueOut(GenTL::bool8_t(value ? 1 : 0), GenTL::INFO_DATATYPE_BOOL8, pBuffer, piSize, piType);
}

GC_ERROR InfoOut::RequiredText(const std::string& text) const {
  if (!piSize) return Fail(GenTL::GC_ERR_INVALID_PARAMETER, "Buffer size pointer is NULL!");
  if (!piType) return Fail(GenTL::GC_ERR_INVALID_PARAMETER, "Type pointer is NULL!");
  return StringAnswer(text, piType, pBuffer, piSize);
}

GC_ERROR CopyTextOut(const std::string& text, char* buffer, size_t* piSize) {
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Buffer size pointer is NULL!");
  size_t needed = text.size() + 1;
  if (!buffer) {
    *piSize = needed;
    return GC_ERR_SUCCESS;
  }
  if (*piSize < needed)
    return Fail(GC_ERR_BUFFER_TOO_SMALL, "Buffer is too small! Required: ", needed, ", Provided: ", *piSize, ".");
  std::memcpy(buffer, text.c_str(), needed);
  *piSize = needed;
  return GC_ERR_SUCCESS;
}

GC_ERROR StringAnswer(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Buffer size pointer is NULL!");
  if (!piType) return Fail(GC_ERR_INVALID_PARAMETER, "Type pointer is NULL!");
  *piType = INFO_DATATYPE_STRING;
  return CopyTextOut(text, static_cast<char*>(pBuffer), piSize);
}

GC_ERROR GetProducerInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  switch (command) {
    case TL_INFO_ID:
    case TL_INFO_MODEL:
    case TL_INFO_DISPLAYNAME: return StringAnswer(GetProducerModel(), piType, pBuffer, piSize);
    case TL_INFO_VENDOR: return StringAnswer(GetProducerVendor(), piType, pBuffer, piSize);
    case TL_INFO_VERSION: return StringAnswer(GetProducerVersion(), piType, pBuffer, piSize);
    case TL_INFO_TLTYPE: return StringAnswer(GetProducerTLType(), piType, pBuffer, piSize);
    case TL_INFO_NAME: return StringAnswer(GetProducerFileName(), piType, pBuffer, piSize);
    case TL_INFO_PATHNAME: return StringAnswer(GetProducerPathName(), piType, pBuffer, piSize);
    case TL_INFO_CHAR_ENCODING:
      return CopyValueOut(int32_t{TL_CHAR_ENCODING_ASCII}, INFO_DATATYPE_INT32, pBuffer, piSize, piType);
    case TL_INFO_GENTL_VER_MAJOR: return CopyValueOut(uint32_t{1}, INFO_DATATYPE_UINT32, pBuffer, piSize, piType);
    case TL_INFO_GENTL_VER_MINOR: return CopyValueOut(uint32_t{5}, INFO_DATATYPE_UINT32, pBuffer, piSize, piType);
    default:
      if (piType) *piType = INFO_DATATYPE_UNKNOWN;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_IMPLEMENTED, "Info command ", static_cast<int32_t>(command), " is not implemented!");
  }
}

}  // namespace VRN_GenTL
