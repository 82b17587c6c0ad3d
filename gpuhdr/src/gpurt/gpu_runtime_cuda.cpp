// The CUDA runtime behind the libraries' calls.
#include <cuda_runtime_api.h>

#include <cstring>

#include "gpu_runtime.h"

namespace gpurt {

bool available() { return true; }

int getDeviceCount(int* count) { return cudaGetDeviceCount(count); }

int getDeviceProperties(DeviceProps* props, int device) {
  cudaDeviceProp p{};
  const cudaError_t e = cudaGetDeviceProperties(&p, device);
  if (e != cudaSuccess) return e;
  std::memcpy(props->name, p.name, sizeof props->name);
  props->major = p.major;
  props->minor = p.minor;
  props->multiProcessorCount = p.multiProcessorCount;
  props->totalGlobalMem = p.totalGlobalMem;
  return cudaSuccess;
}

int setDevice(int device) { return cudaSetDevice(device); }
int getDevice(int* device) { return cudaGetDevice(device); }
int setDeviceFlags(unsigned flags) { return cudaSetDeviceFlags(flags); }
int deviceReset() { return cudaDeviceReset(); }
int deviceSynchronize() { return cudaDeviceSynchronize(); }
int getLastError() { return cudaGetLastError(); }
const char* errorString(int error) { return cudaGetErrorString(static_cast<cudaError_t>(error)); }

int mallocDevice(void** p, size_t bytes) { return cudaMalloc(p, bytes); }
int freeDevice(void* p) { return cudaFree(p); }
int mallocHost(void** p, size_t bytes, unsigned flags) { return cudaHostAlloc(p, bytes, flags); }
int freeHost(void* p) { return cudaFreeHost(p); }
int hostRegister(void* p, size_t bytes, unsigned flags) { return cudaHostRegister(p, bytes, flags); }
int hostUnregister(void* p) { return cudaHostUnregister(p); }
int hostGetDevicePointer(void** device, void* host) {
  return cudaHostGetDevicePointer(device, host, 0);
}
int copyToDevice(void* dst, const void* src, size_t bytes) {
  return cudaMemcpy(dst, src, bytes, cudaMemcpyHostToDevice);
}
int copyToHost(void* dst, const void* src, size_t bytes) {
  return cudaMemcpy(dst, src, bytes, cudaMemcpyDeviceToHost);
}

int copyDeviceToDevice(void* dst, const void* src, size_t bytes) {
  return cudaMemcpy(dst, src, bytes, cudaMemcpyDeviceToDevice);
}

int createTextureU16(uint64_t* texture, const void* device, size_t bytes) {
  cudaResourceDesc res{};
  res.resType = cudaResourceTypeLinear;
  res.res.linear.devPtr = const_cast<void*>(device);
  res.res.linear.desc = cudaCreateChannelDesc(16, 0, 0, 0, cudaChannelFormatKindUnsigned);
  res.res.linear.sizeInBytes = bytes;
  cudaTextureDesc tex{};
  tex.readMode = cudaReadModeElementType;
  cudaTextureObject_t object = 0;
  const cudaError_t e = cudaCreateTextureObject(&object, &res, &tex, nullptr);
  if (e == cudaSuccess) *texture = object;
  return e;
}

int destroyTexture(uint64_t texture) { return cudaDestroyTextureObject(texture); }

}  // namespace gpurt
