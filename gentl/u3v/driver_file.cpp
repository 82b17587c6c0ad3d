#include "u3v/driver_file.h"

#include <cstdio>
#include <mutex>

#include "u3v/kernel_requests.h"

namespace VRN_GenTL {

using namespace GenTL;

std::string CameraDevicePath(uint32_t deviceNumber) {
  char number[16];
  std::snprintf(number, sizeof number, "%02u", deviceNumber);
  return std::string(kControlDevicePath) + "-" + number;
}

// The request layer opens nothing itself: the connection is open whenever it is used.
CameraDriverFile::CameraDriverFile(uint32_t deviceNumber)
    : deviceNumber_(deviceNumber), layer_(kernel_, [] { return GC_ERR_SUCCESS; }) {}

GC_ERROR CameraDriverFile::OpenDriverFile(uint32_t mode) {
  std::unique_lock lock(connection_);
  return OpenLocked(mode);
}

GC_ERROR CameraDriverFile::OpenLocked(uint32_t mode) {
  if (mode != openMode_) {
    openMode_ = 0;
    kernel_.Close();
  }
  uint32_t access = 0, share = 0;
  switch (mode) {
    case 2: access = platform::kGenericRead, share = platform::kFileShareRead; break;
    case 3: access = platform::kGenericRead | platform::kGenericWrite, share = platform::kFileShareRead; break;
    case 4: access = platform::kGenericRead | platform::kGenericWrite, share = 0; break;
    default: return Fail(GC_ERR_INVALID_PARAMETER, "Invalid open flags: ", Hex{mode}, "!");
  }
  const std::string path = CameraDevicePath(deviceNumber_);
  uint32_t osError = 0;
  const int32_t status = kernel_.OpenWithAccess(path, access, share, osError);
  if (status < 0) {
    openMode_ = 0;
    return Fail(StatusToGenTLError(status), "Opening driver file '", path, "' failed! Code ", Hex{uint32_t(status)},
                ", OS Code: ", Hex{osError}, ".");
  }
  openMode_ = mode;
  return GC_ERR_SUCCESS;
}

GC_ERROR CameraDriverFile::LockOpen(std::shared_lock<std::shared_mutex>& shared) {
  shared = std::shared_lock(connection_);
  while (!kernel_.IsOpen()) {
    shared.unlock();
    {
      std::unique_lock lock(connection_);
      if (!kernel_.IsOpen()) {
        const GC_ERROR code = OpenLocked(2);
        if (code != GC_ERR_SUCCESS) return code;
      }
    }
    shared.lock();
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR CameraDriverFile::SendRequest(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                       uint32_t& outputSize) {
  std::shared_lock<std::shared_mutex> shared;
  if (const GC_ERROR open = LockOpen(shared); open != GC_ERR_SUCCESS) return open;
  return layer_.SendRequest(code, input, inputSize, output, outputSize);
}

GC_ERROR CameraDriverFile::SendRequestAsync(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                            uint32_t& outputSize, AsyncOpPtr& op) {
  std::shared_lock<std::shared_mutex> shared;
  if (const GC_ERROR open = LockOpen(shared); open != GC_ERR_SUCCESS) return open;
  return layer_.SendRequestAsync(code, input, inputSize, output, outputSize, op);
}

// A wait does not hold the connection: a close cancels the request, which ends the wait.
GC_ERROR CameraDriverFile::WaitRequest(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred) {
  return layer_.WaitRequest(std::move(op), timeoutMs, transferred);
}

GC_ERROR CameraDriverFile::CancelRequest(AsyncOpPtr op) {
  std::shared_lock shared(connection_);
  return layer_.CancelRequest(std::move(op));
}

GC_ERROR CameraDriverFile::ReleaseRequest(AsyncOpPtr op) {
  std::shared_lock shared(connection_);
  return layer_.ReleaseRequest(std::move(op));
}

}  // namespace VRN_GenTL
