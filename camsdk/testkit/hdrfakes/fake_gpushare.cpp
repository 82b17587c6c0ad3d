// Recording Gpushare with a chosen device list. Built once whole and once
// without hostUnregister.
#include <algorithm>
#include <cstdlib>

#include "hdrfake.h"

HDRFAKE_STATE_EXPORT

namespace {
HdrFakeState& s() { return *HdrFake_State(); }
}

extern "C" {

tagGPSH_ERROR findCudaData(const char* pattern, int32_t* found, findDeviceData_t* records, int32_t max) {
  const int r = s().record("findCudaData", "%s,%d", pattern, max);
  *found = 0;
  for (const auto& d : s().devices)
    if (*found < max) records[(*found)++] = d;
  return r ? r : (*found > 0 ? 0 : 1);
}
tagGPSH_ERROR setDevice(int32_t device) { return s().record("setDevice", "%d", device); }
tagGPSH_ERROR mallocDevice(void** pointer, size_t bytes) {
  const int r = s().record("mallocDevice", "%zu", bytes);
  *pointer = r ? nullptr : std::malloc(std::max<size_t>(bytes, 1));
  return r;
}
tagGPSH_ERROR freeDevice(void* pointer) {
  std::free(pointer);
  return s().record("freeDevice", "%s", pointer ? "buffer" : "null");
}
tagGPSH_ERROR hostRegister(void* pointer, size_t bytes, uint32_t flags) {
  return s().record("hostRegister", "%s,%zu,%u", pointer ? "buffer" : "null", bytes, flags);
}
#ifndef HDRFAKE_LACKING
tagGPSH_ERROR hostUnregister(void* pointer) { return s().record("hostUnregister", "%s", pointer ? "buffer" : "null"); }
#endif

}  // extern "C"
