// The few CUDA runtime calls the GPU libraries make, behind plain types. A build with the
// CUDA toolkit forwards them to the runtime (linked statically); a build without it answers
// every call as a machine without a CUDA device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpurt {

// Runtime error numbers the libraries name themselves.
inline constexpr int kSuccess = 0;
inline constexpr int kErrorSetOnActiveProcess = 708;
inline constexpr int kErrorNoDevice = 100;
inline constexpr int kErrorNoKernelImage = 209;

inline constexpr unsigned kDeviceMapHost = 0x08;
inline constexpr unsigned kHostRegisterMapped = 0x02;

// What the libraries read of a device's properties.
struct DeviceProps {
  char name[256];
  int major;
  int minor;
  int multiProcessorCount;
  uint64_t totalGlobalMem;
};

// True when this build carries device code and the runtime.
bool available();

int getDeviceCount(int* count);
int getDeviceProperties(DeviceProps* props, int device);
int setDevice(int device);
int getDevice(int* device);
int setDeviceFlags(unsigned flags);
int deviceReset();
int deviceSynchronize();
int getLastError();
const char* errorString(int error);

int mallocDevice(void** p, size_t bytes);
int freeDevice(void* p);
int mallocHost(void** p, size_t bytes, unsigned flags);
int freeHost(void* p);
int hostRegister(void* p, size_t bytes, unsigned flags);
int hostUnregister(void* p);
int hostGetDevicePointer(void** device, void* host);
int copyToDevice(void* dst, const void* src, size_t bytes);
int copyToHost(void* dst, const void* src, size_t bytes);
int copyDeviceToDevice(void* dst, const void* src, size_t bytes);

// A one-dimensional texture of 16-bit unsigned elements over device memory.
int createTextureU16(uint64_t* texture, const void* device, size_t bytes);
int destroyTexture(uint64_t texture);

}  // namespace gpurt
