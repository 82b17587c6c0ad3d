#include "u3v/system_u3v.h"

#include <exception>
#include <string>

#include "capi/last_error.h"
#include "modules/local_port.h"
#include "u3v/interface_u3v.h"

namespace VRN_GenTL {

using namespace GenTL;

namespace {

std::string VersionText(const DriverVersionRecord& record) {
  const uint32_t v = record.version;
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string(v & 0xFFFF) + "." +
         std::to_string(record.build);
}

GC_ERROR NoDriverObject() { return Fail(GC_ERR_CUSTOM_ID, "Driver object is not present!"); }

}  // namespace

SystemWithKernelU3V::SystemWithKernelU3V(std::shared_ptr<VRN_LibUtil::IKernelObject> kernel)
    : kernel_(std::move(kernel)) {}

SystemWithKernelU3V::~SystemWithKernelU3V() {
  CloseCoreDriver();
  kernel_.reset();
}

GC_ERROR SystemWithKernelU3V::OpenCoreDriver(bool tolerateMissing, bool* driverMissing) {
  std::lock_guard<std::recursive_mutex> guard(connection_);
  if (driverMissing) *driverMissing = false;
  const std::string path = kControlDevicePath;
  if (!kernel_) return NoDriverObject();
  if (kernel_->IsOpen()) return GC_ERR_SUCCESS;
  uint32_t osError = 0;
  const int32_t opened = kernel_->Open(path, osError);
  if (opened < 0) {
    if (tolerateMissing && osError == platform::kErrorFileNotFound) {
      if (driverMissing) *driverMissing = true;
      return GC_ERR_SUCCESS;
    }
    return Fail(StatusToGenTLError(opened), "Opening driver file '", path, "' failed! Code ", Hex{uint32_t(opened)},
                ", OS Code: ", Hex{osError}, ".");
  }
  uint32_t size = sizeof version_;
  const int32_t status =
      kernel_->IoControl(IOCTL_U3VCORE_GET_DRIVER_VERSION, &version_, size, &version_, size, osError);
  const uint32_t least = (uint32_t(minimum_.major) << 24) | (uint32_t(minimum_.minor) << 16) | minimum_.patch;
  if (status < 0 || version_.status < 0 || version_.version < least) {
    CloseCoreDriver();
    return Fail(GC_ERR_NOT_AVAILABLE, "The driver  '", path, "' with version ", VersionText(version_),
                " is not compatible. Minimum required driver version: ", unsigned(minimum_.major), ".",
                unsigned(minimum_.minor), ".", minimum_.patch, "!");
  }
  const VRN_LibUtil::NTSTATUS stored = SetString(kDriverVersion, VersionText(version_).c_str());
  if (stored < 0) {
    CloseCoreDriver();
    return Fail(GC_ERR_CUSTOM_ID, "Setting register 'DriverVersion' failed! Code: ", Hex{uint32_t(stored)}, ".");
  }
  return GC_ERR_SUCCESS;
}

void SystemWithKernelU3V::CloseCoreDriver() {
  std::lock_guard<std::recursive_mutex> guard(connection_);
  if (kernel_ && kernel_->IsOpen()) kernel_->Close();
}

GC_ERROR SystemWithKernelU3V::OnOpen(uint32_t) {
  if (!kernel_) return NoDriverObject();
  bool missing = false;
  return OpenCoreDriver(true, &missing);
}

GC_ERROR SystemWithKernelU3V::DoUpdateChildList(bool8_t* pbChanged, uint64_t) {
  if (!allChildren.empty()) {
    if (pbChanged) *pbChanged = 0;
    return GC_ERR_SUCCESS;
  }
  if (!kernel_) return NoDriverObject();
  try {
    allChildren.push_back(std::make_shared<IfcU3vCore>(this, kernel_));
  } catch (const std::exception& e) {
    return Fail(GC_ERR_OUT_OF_MEMORY, "Allocation of U3V interface object failed! Code: ", e.what(), ".");
  }
  if (pbChanged) *pbChanged = 1;
  return GC_ERR_SUCCESS;
}

std::shared_ptr<System> MakeSystem() { return std::make_shared<SystemWithKernelU3V>(); }

}  // namespace VRN_GenTL
