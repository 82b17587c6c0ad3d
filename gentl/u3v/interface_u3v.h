#pragma once
// The producer's one interface: its devices are the USB3 Vision cameras the
// kernel driver reports on its control device, which the interface shares
// with the system.

#include <memory>

#include "capi/producer_state.h"
#include "libutil/kernel_object.h"
#include "modules/interface.h"
#include "u3v/kernel_requests.h"

namespace VRN_GenTL {

class SystemWithKernelU3V;

class IfcU3vCore : public Interface {
 public:
  IfcU3vCore(SystemWithKernelU3V* system, std::shared_ptr<VRN_LibUtil::IKernelObject> kernel);
  ~IfcU3vCore() override;

  std::string GetPortTLType() override { return U3vInterfaceTLType; }
  uint32_t GetTLTypeCode() override { return 4; }

  // Asks the driver for its cameras and matches them with the device modules.
  GC_ERROR UpdateDeviceList(GenTL::bool8_t* pbChanged);
  // One camera's current record; `out` is written only on success.
  GC_ERROR QueryDeviceDescriptor(uint32_t deviceId, U3vCoreDeviceDescriptor& out);

 protected:
  GC_ERROR OnClose() override;
  GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t) override { return UpdateDeviceList(pbChanged); }
  bool IsFilteredOut(const std::shared_ptr<Object>& device) override;
  uint32_t GetTLVersionMajor() override { return 1; }
  uint32_t GetTLVersionMinor() override { return 0; }

 private:
  // Drops, marks and adds device modules after the driver's list.
  GC_ERROR Reconcile(const std::vector<U3vCoreDeviceDescriptor>& cameras, bool& changed);

  std::shared_ptr<VRN_LibUtil::IKernelObject> kernel_;
  SystemWithKernelU3V* system_;
};

}  // namespace VRN_GenTL
