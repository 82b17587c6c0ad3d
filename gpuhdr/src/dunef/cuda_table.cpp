// The CUDA implementation table of a build without the CUDA toolkit: its init slot fails
// as on a machine without a device, so HDR_init (3) reports 1 and HDR_term ends it.
#include "function_table.h"

namespace qeldune {

namespace {

template <typename... A>
int32_t notInitialised(A...) {
  return HDR_ERR_NOT_INIT;
}

int32_t initWithoutDevice(const HDR_InitParams*) { return HDR_ERR_INIT; }
int32_t term() { return HDR_OK; }

}  // namespace

const HDR_FunctionTable HDR_CudaFunctionTable = {
    initWithoutDevice,
    term,
    notInitialised<int32_t, int32_t, int32_t, uint32_t*>,
    notInitialised<void*, int32_t, int32_t, int32_t, uint32_t>,
    notInitialised<const void*, int32_t>,
    notInitialised<void*>,
    notInitialised<void*, int32_t>,
    notInitialised<void*, uint32_t, int32_t>,
    notInitialised<int32_t>,
    notInitialised<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double,
                   double>,
    notInitialised<int32_t, double>,
    notInitialised<int32_t, double, const HDR_Range*, const HDR_Range*, int32_t>,
    notInitialised<int32_t, int32_t>,
    notInitialised<int32_t, const double*, const HDR_Range*, const HDR_Range*, int32_t, int32_t>,
    notInitialised<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double, double,
                   const int32_t*, const int32_t*, int32_t, double, const double*,
                   const uint16_t*>,
    notInitialised<int32_t>,
    notInitialised<>,
    notInitialised<>,
    notInitialised<>,
    notInitialised<uint16_t*, uint16_t*, double*>,
    notInitialised<double>,
    notInitialised<int32_t*, int32_t*, double*>,
    notInitialised<double, int32_t, int32_t, double, double, double*, int32_t*>,
    notInitialised<double, int32_t>,
    notInitialised<>,
    notInitialised<>,
    notInitialised<int32_t, int32_t, int32_t, int32_t>,
    notInitialised<int32_t, int32_t>,
    notInitialised<double>,
    notInitialised<double, int32_t, double, int32_t, int32_t, int32_t>,
    notInitialised<int32_t, void*>,
};

}  // namespace qeldune
