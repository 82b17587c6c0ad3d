#pragma once
// The system the producer makes: bound to the USB3 Vision kernel driver, whose
// control device it opens with the system and whose version it checks then.

#include <memory>
#include <mutex>

#include "libutil/kernel_object.h"
#include "modules/system.h"
#include "u3v/kernel_requests.h"

namespace VRN_GenTL {

class SystemWithKernelU3V : public System {
 public:
  struct MinimumDriverVersion {
    uint8_t major = 1;
    uint8_t minor = 3;
    uint16_t patch = 0;
  };

  // A null kernel object leaves the system without a driver connection.
  explicit SystemWithKernelU3V(std::shared_ptr<VRN_LibUtil::IKernelObject> kernel =
                                   std::make_shared<VRN_LibUtil::KernelObjectWin>());
  ~SystemWithKernelU3V() override;

  bool HasDriverComponent() override { return true; }

  // Opens the control device unless open and checks the driver's version.
  // With tolerateMissing a driver that is not installed is no error: 0 with *driverMissing set.
  GC_ERROR OpenCoreDriver(bool tolerateMissing, bool* driverMissing);
  void CloseCoreDriver();
  const std::shared_ptr<VRN_LibUtil::IKernelObject>& KernelObject() const { return kernel_; }

 protected:
  GC_ERROR OnOpen(uint32_t openFlags) override;
  // Offers the one USB3 Vision interface, whether or not the driver is installed.
  GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) override;

 private:
  std::shared_ptr<VRN_LibUtil::IKernelObject> kernel_;
  // The connection's open, version check and close. Not the module lock: the
  // interface and its devices open the connection while holding their own
  // locks, and a system close takes the module lock before theirs.
  std::recursive_mutex connection_;
  DriverVersionRecord version_{};
  MinimumDriverVersion minimum_;
};

}  // namespace VRN_GenTL
