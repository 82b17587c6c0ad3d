#pragma once
// The cameras the kernel driver reports, asked of its control device: the
// whole list (count first, then the records, again while cameras arrive in
// between) and one camera's current record.

#include <vector>

#include "capi/last_error.h"
#include "libutil/kernel_object.h"
#include "u3v/kernel_requests.h"

namespace VRN_GenTL {

inline constexpr int kDeviceListAttempts = 5;

// The attached cameras in the driver's order; failures reported as the thread's last error.
GC_ERROR QueryCameraList(VRN_LibUtil::IKernelObject& control, std::vector<U3vCoreDeviceDescriptor>& cameras);

// The record of the camera with that device id; `out` is written only on success.
GC_ERROR QueryCameraDescriptor(VRN_LibUtil::IKernelObject& control, uint32_t deviceId,
                               U3vCoreDeviceDescriptor& out);

}  // namespace VRN_GenTL
