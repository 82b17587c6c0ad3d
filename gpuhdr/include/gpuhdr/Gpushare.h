// Exported interface of the GPU helper library Gpushare: device enumeration with a name
// filter, device selection, device and page-locked host memory, error strings. Every
// function returns 0 or 1,000,000 plus the CUDA runtime's error number.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(GPUSHARE_BUILD)
#define GPUSHARE_API __attribute__((visibility("default")))
#else
#define GPUSHARE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tagGPSH_ERROR;

enum { GPSH_SUCCESS = 0, GPSH_ERROR_BASE = 1000000 };

#pragma pack(push, 4)
typedef struct findDeviceData_t {
  int32_t device;
  char name[256];
  int32_t major;
  int32_t minor;
  int32_t multiProcessorCount;
  uint64_t totalGlobalMem;
} findDeviceData_t;
#pragma pack(pop)

typedef struct hFindCuda_t {
  int32_t next;
} hFindCuda_t;

GPUSHARE_API tagGPSH_ERROR findCudaData(const char* pattern, int32_t* found,
                                        findDeviceData_t* records, int32_t max);
GPUSHARE_API tagGPSH_ERROR setDevice(int32_t device);
GPUSHARE_API tagGPSH_ERROR getCurrentDevice(int32_t* device);
GPUSHARE_API tagGPSH_ERROR getDeviceCount(int32_t* count);
GPUSHARE_API tagGPSH_ERROR setDeviceFlag(uint32_t flags);
GPUSHARE_API tagGPSH_ERROR deviceReset(void);
GPUSHARE_API tagGPSH_ERROR mallocDevice(void** pointer, size_t bytes);
GPUSHARE_API tagGPSH_ERROR freeDevice(void* pointer);
GPUSHARE_API tagGPSH_ERROR mallocHost(void** pointer, size_t bytes, uint32_t flags);
GPUSHARE_API tagGPSH_ERROR freeHost(void* pointer);
GPUSHARE_API tagGPSH_ERROR hostRegister(void* pointer, size_t bytes, uint32_t flags);
GPUSHARE_API tagGPSH_ERROR hostUnregister(void* pointer);
GPUSHARE_API tagGPSH_ERROR getLastError(void);
GPUSHARE_API const char* getErrorString(int32_t code);

#ifdef __cplusplus
}

// What the library keeps of the last device search. The properties record holds what the
// search reads of the device examined last.
struct GpushareDeviceProp {
  char name[256];
  int32_t major;
  int32_t minor;
  int32_t multiProcessorCount;
  uint64_t totalGlobalMem;
};

class GPUSHARE_API CGpushare {
 public:
  static int32_t DeviceCount;
  static char FindName[256];
  static hFindCuda_t hFind;
  static GpushareDeviceProp properties;

  CGpushare& operator=(const CGpushare&) { return *this; }

 protected:
  static int32_t findCuda(hFindCuda_t* cursor, findDeviceData_t* record);

 private:
  CGpushare();
  ~CGpushare() = default;
  static int32_t gpshErrToCudaErr(int32_t code);
  static int32_t cudaErrToGpshErr(int32_t error);

  friend struct GpushareAccess;
};
#endif
