#include "u3v/device_list.h"

#include <cstring>
#include <exception>

#include "u3v/kernel_status.h"

namespace VRN_GenTL {

using namespace GenTL;

namespace {

constexpr uint32_t kSizeQueryBytes = sizeof(DeviceListHeader) + sizeof(U3vCoreDeviceDescriptor);
// Far more cameras than a machine holds: a count past it is the core's fault, refused
// before a record is made for it.
constexpr uint32_t kMaxListedCameras = 65536;
// The whole record fits the request's 32-bit sizes.
static_assert(sizeof(DeviceListHeader) + uint64_t{kMaxListedCameras} * sizeof(U3vCoreDeviceDescriptor) <= UINT32_MAX);

// One list request on `buffer`; a failure is reported with `what` leading its text.
GC_ERROR SendListRequest(VRN_LibUtil::IKernelObject& control, std::vector<uint8_t>& buffer, const char* requestWhat,
                         const char* statusWhat) {
  uint32_t size = static_cast<uint32_t>(buffer.size());
  uint32_t osError = 0;
  const int32_t status =
      control.IoControl(IOCTL_U3VCORE_GET_DEVICE_LIST, buffer.data(), size, buffer.data(), size, osError);
  if (status < 0)
    return Fail(SystemErrorToGenTLError(osError), requestWhat, Hex{uint32_t(status)}, ", OS-Code: ", osError, ".");
  DeviceListHeader header;
  std::memcpy(&header, buffer.data(), sizeof header);
  if (header.status < 0) return Fail(StatusToGenTLError(header.status), statusWhat, Hex{uint32_t(header.status)}, ".");
  return GC_ERR_SUCCESS;
}

uint32_t CountOf(const std::vector<uint8_t>& buffer) {
  DeviceListHeader header;
  std::memcpy(&header, buffer.data(), sizeof header);
  return header.count;
}

}  // namespace

GC_ERROR QueryCameraList(VRN_LibUtil::IKernelObject& control, std::vector<U3vCoreDeviceDescriptor>& cameras) {
  cameras.clear();
  try {
    for (int attempt = 0; attempt < kDeviceListAttempts; ++attempt) {
      std::vector<uint8_t> buffer(kSizeQueryBytes, 0);
      GC_ERROR code = SendListRequest(control, buffer, "Querying device list size from the core failed! Code: ",
                                      "Querying the device list size from the core failed! Code: ");
      if (code != GC_ERR_SUCCESS) return code;
      const uint32_t count = CountOf(buffer);
      if (count == 0) return GC_ERR_SUCCESS;
      if (count > kMaxListedCameras)
        return Fail(GC_ERR_INVALID_PARAMETER, "Querying the device list from the core failed! Count: ", count, ".");
      buffer.assign(sizeof(DeviceListHeader) + size_t(count) * sizeof(U3vCoreDeviceDescriptor), 0);
      std::memcpy(buffer.data() + offsetof(DeviceListHeader, capacity), &count, 4);
      code = SendListRequest(control, buffer, "Querying the device list from the core failed! Code: ",
                             "Querying the device list from the core failed! Code: ");
      if (code != GC_ERR_SUCCESS) return code;
      const uint32_t answered = CountOf(buffer);
      if (answered > count) continue;  // cameras arrived in between
      // Every camera may have left in between: an empty list has nothing to copy.
      cameras.resize(answered);
      if (answered != 0)
        std::memcpy(cameras.data(), buffer.data() + sizeof(DeviceListHeader),
                    answered * sizeof(U3vCoreDeviceDescriptor));
      return GC_ERR_SUCCESS;
    }
  } catch (const std::exception& e) {
    cameras.clear();
    return Fail(GC_ERR_OUT_OF_MEMORY, "Allocation of IO data buffer failed! Code: ", e.what(), ".");
  }
  return Fail(GC_ERR_CUSTOM_ID, "Querying camera list from core failed! Did ", kDeviceListAttempts, " iterations.");
}

GC_ERROR QueryCameraDescriptor(VRN_LibUtil::IKernelObject& control, uint32_t deviceId,
                               U3vCoreDeviceDescriptor& out) {
  DeviceDescriptorRecord record{};
  record.descriptor.deviceId = deviceId;
  uint32_t size = sizeof record;
  uint32_t osError = 0;
  const int32_t status =
      control.IoControl(IOCTL_U3VCORE_GET_DEVICE_DESCRIPTOR, &record, size, &record, size, osError);
  const char* what = "Querying device device descriptor from the core failed! Code: ";
  if (status < 0)
    return Fail(SystemErrorToGenTLError(osError), what, Hex{uint32_t(status)}, ", OS-Code: ", osError, ".");
  if (record.status < 0) return Fail(StatusToGenTLError(record.status), what, Hex{uint32_t(record.status)}, ".");
  out = record.descriptor;
  return GC_ERR_SUCCESS;
}

}  // namespace VRN_GenTL
