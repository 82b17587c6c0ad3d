#include "u3v/kernel_status.h"

namespace VRN_GenTL {

namespace S = VRN_LibUtil::Status;
using namespace GenTL;

GC_ERROR SystemErrorToGenTLError(uint32_t systemError) {
  switch (systemError) {
    case 5: return GC_ERR_ACCESS_DENIED;
    case 50: return GC_ERR_NOT_IMPLEMENTED;
    case 87: return GC_ERR_INVALID_PARAMETER;
    case 170: return GC_ERR_RESOURCE_IN_USE;
    case 258:
    case 1460: return GC_ERR_TIMEOUT;
    case 487: return GC_ERR_INVALID_ADDRESS;
    case 995: return GC_ERR_ABORT;
    default: return GC_ERR_ERROR;
  }
}

GC_ERROR KernelRequestLayer::EnsureOpen() { return kernel_.IsOpen() ? GC_ERR_SUCCESS : openOnDemand_(); }

GC_ERROR KernelRequestLayer::NotOpen() const {
  return Fail(GC_ERR_ACCESS_DENIED, "Access denied: Driver object is not opened!");
}

GC_ERROR KernelRequestLayer::SendRequest(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                         uint32_t& outputSize) {
  if (const GC_ERROR open = EnsureOpen(); open != GC_ERR_SUCCESS) return open;
  uint32_t osError = 0;
  const int32_t status = kernel_.IoControl(code, input, inputSize, output, outputSize, osError);
  if (status >= 0) return GC_ERR_SUCCESS;
  return Fail(SystemErrorToGenTLError(osError), "Ioctl ", Hex{code}, " failed! Code: ", Hex{uint32_t(status)},
              ", OS-Code: ", osError, ".");
}

GC_ERROR KernelRequestLayer::SendRequestAsync(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                              uint32_t& outputSize, AsyncOpPtr& op) {
  if (const GC_ERROR open = EnsureOpen(); open != GC_ERR_SUCCESS) return open;
  uint32_t osError = 0;
  const int32_t status = kernel_.IoControlAsync(code, input, inputSize, output, outputSize, op, osError);
  if (status == S::Pending) return GC_ERR_NO_DATA;
  if (status >= 0) return GC_ERR_SUCCESS;
  return Fail(SystemErrorToGenTLError(osError), "AsyncIoctl ", Hex{code}, " failed! Code: ", Hex{uint32_t(status)},
              ", OS-Code: ", osError, ".");
}

GC_ERROR KernelRequestLayer::WaitRequest(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred) {
  if (!kernel_.IsOpen()) return NotOpen();
  uint32_t osError = 0;
  const int32_t status = kernel_.WaitAsync(std::move(op), timeoutMs, transferred, osError);
  if (status >= 0) return GC_ERR_SUCCESS;
  const GC_ERROR code = status == S::IoTimeout ? GC_ERR_TIMEOUT : SystemErrorToGenTLError(osError);
  return Fail(code, "Waiting for AsyncIoctl failed! Code: ", Hex{uint32_t(status)}, ", OS-Code: ", osError, ".");
}

GC_ERROR KernelRequestLayer::CancelRequest(AsyncOpPtr op) {
  if (!kernel_.IsOpen()) return NotOpen();
  uint32_t osError = 0;
  const int32_t status = kernel_.CancelAsync(std::move(op), osError);
  if (status >= 0) return GC_ERR_SUCCESS;
  return Fail(SystemErrorToGenTLError(osError), "Canceling AsyncIoctl failed! Code: ", Hex{uint32_t(status)},
              ", OS-Code: ", osError, ".");
}

GC_ERROR KernelRequestLayer::ReleaseRequest(AsyncOpPtr op) {
  if (!kernel_.IsOpen()) return NotOpen();
  const int32_t status = kernel_.ReleaseAsync(std::move(op));
  if (status >= 0) return GC_ERR_SUCCESS;
  return Fail(GC_ERR_IO, "Releasing AsyncIoctl handle failed! Code: ", Hex{uint32_t(status)}, ".");
}

}  // namespace VRN_GenTL
