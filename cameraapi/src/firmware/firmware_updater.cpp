#include "firmware/firmware_updater.h"

#include <thread>

#include "firmware/firmware_update_progress_observer.h"
#include "copy_out.h"
#include "guards.h"
#include "moduletree/device.h"
#include "moduletree/interface.h"
#include "nodes/feature_nodes.h"
#include "nodes/node_map.h"

namespace vision::internal {

namespace {

// The GenApi node map of a device's camera: its remote device's first node map.
std::shared_ptr<NodeMap> RemoteNodeMap(Device& device) {
  const auto maps = device.GetRemoteDevice()->GetNodeMaps();
  return BoundsAt(maps, 0);
}

}  // namespace

// ---- FirmwareUpdateInformation ----

std::string FirmwareUpdateInformation::Text(const char* key) const {
  return GuardModuleCall([&] {
    const char* text = info.GetInfo(key);
    return std::string(text != nullptr ? text : "");
  });
}

std::string FirmwareUpdateInformation::GetFileName() const {
  return GuardModuleCall([&] {
    const char* text = info.GetUpdateFilename();
    return std::string(text != nullptr ? text : "");
  });
}

// ---- the progress observer GenApi's updater reports to ----

class GenApiFirmwareUpdateProgressObserver : public GenApi::IFirmwareUpdateProgressObserver, public GenApi::IDestructible {
 public:
  explicit GenApiFirmwareUpdateProgressObserver(const std::shared_ptr<FirmwareUpdateProgressObserver>& observer)
      : observer(observer) {}
  void OnUpdateStarted(const GenApi::CFirmwareUpdateInfo& info, std::uint32_t value) override {
    observer->NotifyUpdateStarted(std::make_shared<FirmwareUpdateInformation>(info), value);
  }
  void OnStepStarted(std::int32_t step, std::uint32_t value, const char* description) override {
    observer->NotifyUpdateStepStarted(static_cast<FirmwareUpdateStep>(step), value,
                                      std::string(description != nullptr ? description : ""));
  }
  void OnStepProgress(std::int32_t step, double progress) override {
    observer->NotifyUpdateStepProgressChanged(static_cast<FirmwareUpdateStep>(step), progress);
  }
  void OnStepFinished(std::int32_t step) override {
    observer->NotifyUpdateStepFinished(static_cast<FirmwareUpdateStep>(step));
  }
  void OnUpdateFinished() override { observer->NotifyUpdateFinished(); }
  void OnUpdateFailed(const GenICam::GenericException& error) override {
    observer->NotifyUpdateFailed(std::string(error.GetDescription()));
  }

 private:
  std::shared_ptr<FirmwareUpdateProgressObserver> observer;
};

// ---- FirmwareUpdateInformationCollector ----

FirmwareUpdateInformationCollector::FirmwareUpdateInformationCollector(const std::shared_ptr<Device>& device)
    : device(device), nodeMap(RemoteNodeMap(*device)->GetGenApiNodeMap()) {}

bool FirmwareUpdateInformationCollector::CollectUpdateInfo(const GenApi::CFirmwareUpdateInfo& info) {
  if (nodeMap == nullptr || matcher.FirmwareUpdateMatchesDevice(nodeMap, info))
    found.push_back(std::make_shared<FirmwareUpdateInformation>(info));
  return true;
}

// ---- FirmwareUpdatableDevice ----

FirmwareUpdatableDevice::FirmwareUpdatableDevice(const std::shared_ptr<DeviceDescriptor>& descriptor,
                                                 std::chrono::milliseconds resetTimeout)
    : descriptor(descriptor),
      serialNumber(descriptor->GetSerialNumber()),
      displayName(descriptor->GetDisplayName()),
      key(descriptor->GetKey()),
      resetTimeout(resetTimeout) {}

void FirmwareUpdatableDevice::Open() {
  auto opened = descriptor->OpenDevice(GenTL::DEVICE_ACCESS_CONTROL);
  parentInterface = opened->GetParentInterface();
  device.swap(opened);
}

// A request before the open finds no device.
std::shared_ptr<Device> FirmwareUpdatableDevice::RequireDevice() const {
  if (!device) throw InternalErrorException("Device is not open!");
  return device;
}

GenApi::INodeMap* FirmwareUpdatableDevice::GetNodeMap() { return RemoteNodeMap(*RequireDevice())->GetGenApiNodeMap(); }

GenApi::INodeMap* FirmwareUpdatableDevice::ResetAndReconnect(std::uint32_t, std::uint32_t waitMilliseconds) {
  {
    const auto node = RemoteNodeMap(*RequireDevice())->FindNode("DeviceReset");
    const auto reset = std::dynamic_pointer_cast<CommandNode>(node);
    if (!reset) throw InternalErrorException("The node DeviceReset is no command!");
    reset->Execute();
    device.reset();
  }
  device = ReopenDevice(waitMilliseconds, resetTimeout, 200, 200);
  return RemoteNodeMap(*device)->GetGenApiNodeMap();
}

std::shared_ptr<Device> FirmwareUpdatableDevice::ReopenDevice(std::uint32_t initialWait_ms,
                                                              std::chrono::milliseconds timeout,
                                                              std::uint32_t pollInterval_ms,
                                                              std::uint64_t updateTimeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(initialWait_ms));
  for (;;) {
    bool updated = true;
    try {
      parentInterface->UpdateDevices(updateTimeout_ms);
    } catch (const std::exception&) {
      updated = false;
    }
    if (updated) {
      for (const auto& candidate : parentInterface->GetDevices()) {
        if (candidate->GetSerialNumber() != serialNumber || !candidate->GetIsAccessible()) continue;
        try {
          auto opened = candidate->OpenDevice(GenTL::DEVICE_ACCESS_CONTROL);
          if (!opened->GetRemoteDevice()->GetNodeMaps().empty()) return opened;
        } catch (const std::exception&) {
          // Passed over; the next poll tries it again.
        }
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > timeout)
      throw TimeoutException("Device could not be reopened within " + std::to_string(timeout.count()) +
                             " ms after reset (Device Key: " + key + ")!");
    std::this_thread::sleep_for(std::chrono::milliseconds(pollInterval_ms));
  }
}

// ---- FirmwareUpdater ----

void FirmwareUpdater::ReadFirmwareUpdateInformation(const std::string& filePath,
                                                    FirmwareUpdateInformationCollector& collector) {
  updater->ReadFirmwareUpdateInfos(GenICam::gcstring(filePath), collector, nullptr);
  const auto found = collector.GetFirmwareUpdateInformation();
  std::lock_guard<std::mutex> lock(informationMutex);
  information = found;
}

void FirmwareUpdater::CollectAllFirmwareUpdateInformation(const std::string& filePath) {
  GuardGenICamExceptions([&] {
    GuardModuleCall([&] {
      FirmwareUpdateInformationCollector collector;
      ReadFirmwareUpdateInformation(filePath, collector);
    });
  });
}

void FirmwareUpdater::CollectFirmwareUpdateInformation(const std::string& filePath,
                                                       const std::shared_ptr<DeviceDescriptor>& descriptor) {
  GuardGenICamExceptions([&] {
    GuardModuleCall([&] {
      if (!descriptor) throw InvalidArgumentException("Device is an empty shared pointer!");
      FirmwareUpdateInformationCollector collector(descriptor->OpenDevice(GenTL::DEVICE_ACCESS_CONTROL));
      ReadFirmwareUpdateInformation(filePath, collector);
    });
  });
}

std::vector<std::shared_ptr<FirmwareUpdateInformation>> FirmwareUpdater::GetFirmwareUpdateInformation() {
  std::lock_guard<std::mutex> lock(informationMutex);
  return information;
}

void FirmwareUpdater::UpdateDevice(const std::shared_ptr<DeviceDescriptor>& descriptor,
                                   const std::shared_ptr<FirmwareUpdateInformation>& update,
                                   const std::shared_ptr<FirmwareUpdateProgressObserver>& observer,
                                   std::int64_t resetTimeout_ms) {
  GuardGenICamExceptions([&] {
    GuardModuleCall([&] {
      if (!descriptor) throw InvalidArgumentException("Device is an empty shared pointer!");
      if (!update) throw InvalidArgumentException("UpdateInfo is an empty shared pointer!");
      FirmwareUpdatableDevice device(descriptor, std::chrono::milliseconds(resetTimeout_ms));
      if (observer) {
        GenApiFirmwareUpdateProgressObserver progress(observer);
        updater->ApplyUpdate(&device, update->GetGenApiFirmwareUpdateInfo(), &progress, nullptr);
      } else {
        updater->ApplyUpdate(&device, update->GetGenApiFirmwareUpdateInfo(), nullptr, nullptr);
      }
    });
  });
}

}  // namespace vision::internal
