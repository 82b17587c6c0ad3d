#pragma once
// System errors of kernel requests as GenTL codes, and the request layer a camera's
// connection sends its requests through: it opens the connection on demand,
// maps statuses and system errors and records the calling thread's last error.

#include <cstdint>
#include <functional>

#include "capi/last_error.h"
#include "libutil/kernel_object.h"
#include "modules/local_port.h"  // StatusToGenTLError

namespace VRN_GenTL {

GC_ERROR SystemErrorToGenTLError(uint32_t systemError);

class KernelRequestLayer {
 public:
  using AsyncOpPtr = VRN_LibUtil::IKernelObject::AsyncOpPtr;
  // `openOnDemand` opens the closed connection (read-only) and reports its own failure.
  KernelRequestLayer(VRN_LibUtil::IKernelObject& kernel, std::function<GC_ERROR()> openOnDemand)
      : kernel_(kernel), openOnDemand_(std::move(openOnDemand)) {}

  GC_ERROR SendRequest(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t& outputSize);
  // GC_ERR_NO_DATA while the request is pending: `op` then holds it.
  GC_ERROR SendRequestAsync(uint32_t code, const void* input, uint32_t inputSize, void* output,
                            uint32_t& outputSize, AsyncOpPtr& op);
  GC_ERROR WaitRequest(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred);
  GC_ERROR CancelRequest(AsyncOpPtr op);
  GC_ERROR ReleaseRequest(AsyncOpPtr op);

 private:
  GC_ERROR EnsureOpen();
  GC_ERROR NotOpen() const;

  VRN_LibUtil::IKernelObject& kernel_;
  std::function<GC_ERROR()> openOnDemand_;
};

}  // namespace VRN_GenTL
