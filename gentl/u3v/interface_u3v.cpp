#include "u3v/interface_u3v.h"

#include <exception>
#include <vector>

#include "capi/last_error.h"
#include "capi/producer_state.h"
#include "u3v/device_list.h"
#include "u3v/device_u3v.h"
#include "u3v/system_u3v.h"

namespace VRN_GenTL {

using namespace GenTL;

namespace {

bool Matches(DevU3vCore& device, const U3vCoreDeviceDescriptor& camera) {
  return device.GetID() == DescriptorGuid(camera) && device.Descriptor().deviceId == camera.deviceId;
}

}  // namespace

IfcU3vCore::IfcU3vCore(SystemWithKernelU3V* system, std::shared_ptr<VRN_LibUtil::IKernelObject> kernel)
    : Interface(system), kernel_(std::move(kernel)), system_(system) {
  displayName = U3vInterfaceName;
  id = displayName + " Ifc";
  tlType = U3vInterfaceTLType;
}

IfcU3vCore::~IfcU3vCore() { kernel_.reset(); }

GC_ERROR IfcU3vCore::OnClose() {
  system_->CloseCoreDriver();
  return Interface::OnClose();
}

bool IfcU3vCore::IsFilteredOut(const std::shared_ptr<Object>& device) {
  auto* camera = dynamic_cast<DevU3vCore*>(device.get());
  return camera && camera->IsLost();
}

GC_ERROR IfcU3vCore::UpdateDeviceList(bool8_t* pbChanged) {
  bool changed = false;
  std::vector<U3vCoreDeviceDescriptor> cameras;
  bool missing = false;
  GC_ERROR result = system_->OpenCoreDriver(true, &missing);
  if (result == GC_ERR_SUCCESS && !missing) {
    if (const GC_ERROR listed = QueryCameraList(*kernel_, cameras); listed != GC_ERR_SUCCESS) {
      if (pbChanged) *pbChanged = 0;
      return listed;  // a failed query leaves the lists as they were
    }
  }
  // Without a driver, or with one that cannot be opened, no camera is attached.
  if (const GC_ERROR made = Reconcile(cameras, changed); made != GC_ERR_SUCCESS) result = made;
  if (pbChanged) *pbChanged = changed ? 1 : 0;
  return result;
}

GC_ERROR IfcU3vCore::Reconcile(const std::vector<U3vCoreDeviceDescriptor>& cameras, bool& changed) {
  for (auto it = allChildren.begin(); it != allChildren.end();) {
    auto* device = dynamic_cast<DevU3vCore*>(it->get());
    if (!device) {
      ++it;
      continue;
    }
    bool reported = false;
    if (!device->DiscoveryMissPending())
      for (const auto& camera : cameras) reported = reported || Matches(*device, camera);
    if (reported) {
      device->RefreshCachedAccessStatus();
    } else if (device->IsOpen()) {
      if (!device->IsLost()) {
        device->SetLost();
        device->RefreshCachedAccessStatus();
        changed = true;
      }
    } else {
      it = allChildren.erase(it);
      changed = true;
      continue;
    }
    ++it;
  }
  for (const auto& camera : cameras) {
    bool found = false;
    for (auto& child : allChildren) {
      auto* device = dynamic_cast<DevU3vCore*>(child.get());
      if (!device || !Matches(*device, camera)) continue;
      if (device->TakeDiscoveryMiss()) continue;  // a simulated miss: this one does not count
      device->SetDescriptor(camera);
      found = true;
      break;
    }
    if (found) continue;
    std::shared_ptr<DevU3vCore> device;
    try {
      device = std::make_shared<DevU3vCore>(camera, this, &Interface::AddOpenDevice, &Interface::RemoveOpenDevice,
                                            static_cast<Interface*>(this));
      allChildren.push_back(device);
    } catch (const std::exception& e) {
      return Fail(GC_ERR_OUT_OF_MEMORY, "Allocation of device module failed! Code: ", e.what(), ".");
    }
    device->RefreshCachedAccessStatus();
    changed = true;
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR IfcU3vCore::QueryDeviceDescriptor(uint32_t deviceId, U3vCoreDeviceDescriptor& out) {
  bool missing = false;
  if (const GC_ERROR opened = system_->OpenCoreDriver(true, &missing); opened != GC_ERR_SUCCESS) return opened;
  if (missing) return GC_ERR_SUCCESS;
  return QueryCameraDescriptor(*kernel_, deviceId, out);
}

}  // namespace VRN_GenTL
