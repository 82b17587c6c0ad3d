#pragma once
// The producer's identity and the information answers every module shares.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gentl/gentl.h"

namespace VRN_GenTL {

using GenTL::GC_ERROR;
using GenTL::INFO_DATATYPE;

std::string GetProducerModel();
std::string GetProducerVendor();
std::string GetProducerVersion();
std::string GetProducerTLType();
std::string GetProducerPathName();
std::string GetProducerFileName();
constexpr uint32_t kProducerTLTypeCode = 4;  // USB3Vision of the TLType enumeration

GC_ERROR GetProducerInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// A fixed-size value to the caller; a null type pointer is accepted.
GC_ERROR CopyValueOut(const void* value, size_t size, INFO_DATATYPE type, void* pBuffer, size_t* piSize,
                      INFO_DATATYPE* piType);
template <typename T>
GC_ERROR CopyValueOut(const T& value, INFO_DATATYPE type, void* pBuffer, size_t* piSize, INFO_DATATYPE* piType) {
  return CopyValueOut(&value, sizeof value, type, pBuffer, piSize, piType);
}

// A text with its terminating zero; size and type pointers are required.
GC_ERROR StringAnswer(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// One information query's output: its type, buffer and size pointers, with
// the answers of the fixed kinds and the text whose type pointer is required.
struct InfoOut {
  INFO_DATATYPE* piType;
  void* pBuffer;
  size_t* piSize;
  GC_ERROR SizeT(uint64_t value) const;
  GC_ERROR Bool8(bool value) const;
  GC_ERROR RequiredText(const std::string& text) const;
};

// The text copy-out of the identifier queries and GCGetLastError's rule:
// null buffer asks for the size, a short one gives -1016.
GC_ERROR CopyTextOut(const std::string& text, char* buffer, size_t* piSize);

}  // namespace VRN_GenTL
