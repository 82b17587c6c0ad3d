#pragma once
// Root of everything a consumer reaches through a handle: shared ownership
// with a self reference, one recursive lock, and the information query in
// which the GenTL information functions end.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gentl/gentl.h"
#include "libutil/critical_section.h"

namespace VRN_GenTL {

using GenTL::GC_ERROR;
using GenTL::INFO_DATATYPE;

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  virtual GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  // GetInfo under the object's lock, after the query's own checks.
  virtual GC_ERROR QueryInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

  VRN_LibUtil::CriticalSection lock;

 protected:
  // The information query's own checks, then GetInfo; the caller holds what it needs.
  GC_ERROR CheckedInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
};

}  // namespace VRN_GenTL
