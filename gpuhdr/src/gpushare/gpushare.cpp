// Gpushare: each export calls one runtime function and turns its error into the library's.
#include "gpuhdr/Gpushare.h"

#include <cstring>

#include "gpu_runtime.h"

int32_t CGpushare::DeviceCount = 0;
char CGpushare::FindName[256] = {};
hFindCuda_t CGpushare::hFind = {0};
GpushareDeviceProp CGpushare::properties = {};

// Gives the exports the class's private conversions.
struct GpushareAccess {
  static int32_t toGpsh(int32_t e) { return CGpushare::cudaErrToGpshErr(e); }
  static int32_t toCuda(int32_t code) { return CGpushare::gpshErrToCudaErr(code); }
  static int32_t find(hFindCuda_t* cursor, findDeviceData_t* record) {
    return CGpushare::findCuda(cursor, record);
  }
};

CGpushare::CGpushare() {
  DeviceCount = 0;
  int count = 0;
  if (gpurt::getDeviceCount(&count) == gpurt::kSuccess) DeviceCount = count;
}

int32_t CGpushare::gpshErrToCudaErr(int32_t code) {
  return code >= GPSH_ERROR_BASE ? code - GPSH_ERROR_BASE : code;
}

int32_t CGpushare::cudaErrToGpshErr(int32_t error) {
  return error == 0 ? GPSH_SUCCESS : GPSH_ERROR_BASE + error;
}

int32_t CGpushare::findCuda(hFindCuda_t* cursor, findDeviceData_t* record) {
  while (cursor->next < DeviceCount) {
    gpurt::DeviceProps props{};
    if (gpurt::getDeviceProperties(&props, cursor->next) != gpurt::kSuccess) return -1;
    std::memcpy(properties.name, props.name, sizeof properties.name);
    properties.major = props.major;
    properties.minor = props.minor;
    properties.multiProcessorCount = props.multiProcessorCount;
    properties.totalGlobalMem = props.totalGlobalMem;
    const int device = cursor->next++;
    if (FindName[0] != '*' && std::strncmp(FindName, props.name, sizeof FindName) != 0) continue;
    record->device = device;
    std::memset(record->name, 0, sizeof record->name);
    std::strncpy(record->name, props.name, sizeof record->name);
    record->major = props.major;
    record->minor = props.minor;
    record->multiProcessorCount = props.multiProcessorCount;
    record->totalGlobalMem = props.totalGlobalMem;
    return 0;
  }
  return -1;
}

namespace {
int32_t convert(int e) { return GpushareAccess::toGpsh(e); }
}  // namespace

extern "C" {

GPUSHARE_API tagGPSH_ERROR findCudaData(const char* pattern, int32_t* found,
                                        findDeviceData_t* records, int32_t max) {
  int count = 0;
  // Without a driver the caller keeps its own count and sees no device.
  if (gpurt::getDeviceCount(&count) != gpurt::kSuccess) return GPSH_SUCCESS;
  CGpushare::DeviceCount = count;
  std::memset(CGpushare::FindName, 0, sizeof CGpushare::FindName);
  if (pattern) std::strncpy(CGpushare::FindName, pattern, sizeof CGpushare::FindName - 1);
  CGpushare::hFind.next = 0;
  if (!found) return 1;
  *found = 0;
  if (max < 1 || !records) return 1;
  for (int32_t slot = 0; slot < max; ++slot) {
    if (GpushareAccess::find(&CGpushare::hFind, &records[slot]) != 0) break;
    ++*found;
  }
  return *found >= 1 ? GPSH_SUCCESS : 1;
}

GPUSHARE_API tagGPSH_ERROR setDevice(int32_t device) { return convert(gpurt::setDevice(device)); }
GPUSHARE_API tagGPSH_ERROR getCurrentDevice(int32_t* device) {
  int d = 0;
  const int e = gpurt::getDevice(&d);
  if (e == gpurt::kSuccess && device) *device = d;
  return convert(e);
}
GPUSHARE_API tagGPSH_ERROR getDeviceCount(int32_t* count) {
  int n = 0;
  const int e = gpurt::getDeviceCount(&n);
  if (e == gpurt::kSuccess && count) *count = n;
  return convert(e);
}
GPUSHARE_API tagGPSH_ERROR setDeviceFlag(uint32_t flags) {
  return convert(gpurt::setDeviceFlags(flags));
}
GPUSHARE_API tagGPSH_ERROR deviceReset(void) { return convert(gpurt::deviceReset()); }
GPUSHARE_API tagGPSH_ERROR mallocDevice(void** pointer, size_t bytes) {
  return convert(gpurt::mallocDevice(pointer, bytes));
}
GPUSHARE_API tagGPSH_ERROR freeDevice(void* pointer) { return convert(gpurt::freeDevice(pointer)); }
GPUSHARE_API tagGPSH_ERROR mallocHost(void** pointer, size_t bytes, uint32_t flags) {
  return convert(gpurt::mallocHost(pointer, bytes, flags));
}
GPUSHARE_API tagGPSH_ERROR freeHost(void* pointer) { return convert(gpurt::freeHost(pointer)); }
GPUSHARE_API tagGPSH_ERROR hostRegister(void* pointer, size_t bytes, uint32_t flags) {
  return convert(gpurt::hostRegister(pointer, bytes, flags));
}
GPUSHARE_API tagGPSH_ERROR hostUnregister(void* pointer) {
  return convert(gpurt::hostUnregister(pointer));
}
GPUSHARE_API tagGPSH_ERROR getLastError(void) { return convert(gpurt::getLastError()); }
GPUSHARE_API const char* getErrorString(int32_t code) {
  return gpurt::errorString(GpushareAccess::toCuda(code));
}

}  // extern "C"
