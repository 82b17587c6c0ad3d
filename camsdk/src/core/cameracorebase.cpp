#include "core/cameracorebase.h"

#include "core/appcallback.h"

namespace {

constexpr uint64_t pack(tagCAM_ERROR e, tagCAM_ERROR d) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(e)) << 32) | static_cast<uint32_t>(d);
}

}  // namespace

CCameraCoreBase::CCameraCoreBase() : errorPair_(pack(kCAM_NO_ERROR, kCAM_DETAIL_NONE)) {}
CCameraCoreBase::~CCameraCoreBase() = default;

void CCameraCoreBase::SetErrorPair(tagCAM_ERROR error, tagCAM_ERROR detail) { errorPair_.store(pack(error, detail)); }

tagCAM_ERROR CCameraCoreBase::LastErrorValue() const {
  return static_cast<tagCAM_ERROR>(static_cast<int32_t>(errorPair_.load() >> 32));
}

void CCameraCoreBase::ReadErrorPair(tagCAM_ERROR* error, tagCAM_ERROR* detail) const {
  const uint64_t pair = errorPair_.load();
  *error = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair >> 32));
  *detail = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair & 0xFFFFFFFFu));
}

tagCAM_ERROR CCameraCoreBase::DetailErrorValue() const {
  return static_cast<tagCAM_ERROR>(static_cast<int32_t>(errorPair_.load() & 0xFFFFFFFFu));
}

int CCameraCoreBase::NotSupported() {
  SetErrorPair(kCAM_API_NOT_SUPPORTED, kCAM_DETAIL_NONE);
  return 0;
}

bool CCameraCoreBase::InsideOwnCallback() const { return IsInsideCallbackOf(this); }

void CCameraCoreBase::RecordRefusal(tagCAM_ERROR error) { SetErrorPair(error, kCAM_DETAIL_NONE); }

int CCameraCoreBase::SetLastError(int /*bSynchronized*/, tagCAM_ERROR error, void* /*reserved*/) {
  SetErrorPair(error, kCAM_DETAIL_NONE);
  return 1;
}

int CCameraCoreBase::GetLastError(int bSynchronized, tagCAM_ERROR* error) {
  if (bSynchronized != 1) {
    SetErrorPair(kCAM_WRONG_SYNCHRONIZED_MODE, kCAM_DETAIL_NONE);
    return 0;
  }
  if (error == nullptr) {
    SetErrorPair(kCAM_API_INVALID_PARAM, kCAM_DETAIL_NONE);
    return 0;
  }
  *error = LastErrorValue();
  return 1;
}

int CCameraCoreBase::GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  if (bSynchronized != 1) {
    SetErrorPair(kCAM_WRONG_SYNCHRONIZED_MODE, kCAM_DETAIL_NONE);
    return 0;
  }
  if (error == nullptr || detail == nullptr) {
    SetErrorPair(kCAM_API_INVALID_PARAM, kCAM_DETAIL_NONE);
    return 0;
  }
  const uint64_t pair = errorPair_.load();
  *error = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair >> 32));
  *detail = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair & 0xFFFFFFFFu));
  return 1;
}

// Every other operation: unsupported.
#define CAMERACORE_ERROR_OP(pos, ret, name, params, args)
#define CAMERACORE_OP(pos, ret, name, params, args) \
  ret CCameraCoreBase::name params { return static_cast<ret>(NotSupported()); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/cameracore_ops.inc"
#pragma GCC diagnostic pop
