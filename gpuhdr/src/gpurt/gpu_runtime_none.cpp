// A build without the CUDA toolkit: every call finds no device.
#include <cstring>

#include "gpu_runtime.h"

namespace gpurt {

bool available() { return false; }

int getDeviceCount(int*) { return kErrorNoDevice; }
int getDeviceProperties(DeviceProps*, int) { return kErrorNoDevice; }
int setDevice(int) { return kErrorNoDevice; }
int getDevice(int*) { return kErrorNoDevice; }
int setDeviceFlags(unsigned) { return kErrorNoDevice; }
int deviceReset() { return kErrorNoDevice; }
int deviceSynchronize() { return kErrorNoDevice; }
int getLastError() { return kErrorNoDevice; }

const char* errorString(int error) {
  switch (error) {
    case kSuccess: return "no error";
    case 1: return "invalid argument";
    case 2: return "out of memory";
    case 3: return "initialization error";
    case 35: return "CUDA driver version is insufficient for CUDA runtime version";
    case kErrorNoDevice: return "no CUDA-capable device is detected";
    case kErrorNoKernelImage: return "no kernel image is available for execution on the device";
    default: return "unrecognized error code";
  }
}

int mallocDevice(void** p, size_t) {
  if (p) *p = nullptr;
  return kErrorNoDevice;
}
int freeDevice(void*) { return kErrorNoDevice; }
int mallocHost(void** p, size_t, unsigned) {
  if (p) *p = nullptr;
  return kErrorNoDevice;
}
int freeHost(void*) { return kErrorNoDevice; }
int hostRegister(void*, size_t, unsigned) { return kErrorNoDevice; }
int hostUnregister(void*) { return kErrorNoDevice; }
int hostGetDevicePointer(void**, void*) { return kErrorNoDevice; }
int copyToDevice(void*, const void*, size_t) { return kErrorNoDevice; }
int copyToHost(void*, const void*, size_t) { return kErrorNoDevice; }
int copyDeviceToDevice(void*, const void*, size_t) { return kErrorNoDevice; }
int createTextureU16(uint64_t*, const void*, size_t) { return kErrorNoDevice; }
int destroyTexture(uint64_t) { return kErrorNoDevice; }

}  // namespace gpurt
