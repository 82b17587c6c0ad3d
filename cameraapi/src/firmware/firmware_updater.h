#pragma once
// Firmware updates through GenApi's updater: the update descriptions of a
// file (all, or those that fit one device), and one applied to a device,
// which the updatable-device adapter opens, resets and opens again.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "GenApi/FirmwareUpdate.h"
#include "exceptions.h"
#include "firmware/firmware_update_information.h"
#include "instance.h"
#include "nodes/translate.h"

namespace vision::internal {

class Device;
class DeviceDescriptor;
class FirmwareUpdateProgressObserver;
class Interface;

// GenICam's exceptions as the library's, with GenICam's text: the node maps'
// outer layer.
template <class Body>
decltype(auto) GuardGenICamExceptions(Body&& body) {
  return OuterLayer(std::forward<Body>(body));
}

// What GenApi's reader hands each description to while it reads a file.
class FirmwareUpdateInformationCollector : public GenApi::IFirmwareUpdateInfoCollector, public GenApi::IDestructible {
 public:
  FirmwareUpdateInformationCollector() = default;
  // Only the descriptions that fit this open device.
  explicit FirmwareUpdateInformationCollector(const std::shared_ptr<Device>& device);
  bool CollectUpdateInfo(const GenApi::CFirmwareUpdateInfo& info) override;
  std::vector<std::shared_ptr<FirmwareUpdateInformation>> GetFirmwareUpdateInformation() const { return found; }

 private:
  std::shared_ptr<Device> device;
  std::vector<std::shared_ptr<FirmwareUpdateInformation>> found;
  GenApi::INodeMap* nodeMap = nullptr;
  GenApi::CFirmwareUpdater matcher;
};

// The device GenApi's updater works on.
class FirmwareUpdatableDevice : public GenApi::IFirmwareUpdatableDevice, public GenApi::IDestructible {
 public:
  FirmwareUpdatableDevice(const std::shared_ptr<DeviceDescriptor>& descriptor, std::chrono::milliseconds resetTimeout);
  void Open() override;
  GenApi::INodeMap* GetNodeMap() override;
  GenApi::INodeMap* ResetAndReconnect(std::uint32_t reserved, std::uint32_t waitMilliseconds) override;
  void Close() override {}
  GenICam::gcstring GetDeviceName() override { return displayName; }

 private:
  std::shared_ptr<Device> ReopenDevice(std::uint32_t initialWait_ms, std::chrono::milliseconds timeout,
                                       std::uint32_t pollInterval_ms, std::uint64_t updateTimeout_ms);
  std::shared_ptr<Device> RequireDevice() const;

  std::shared_ptr<DeviceDescriptor> descriptor;
  std::shared_ptr<Device> device;
  std::string serialNumber;
  std::string displayName;
  std::string key;
  std::shared_ptr<Interface> parentInterface;
  std::chrono::milliseconds resetTimeout;
};

class FirmwareUpdater : public Instance {
 public:
  FirmwareUpdater() : updater(std::make_unique<GenApi::CFirmwareUpdater>()) {}

  // Each replaces the list; a failure keeps the one before.
  void CollectAllFirmwareUpdateInformation(const std::string& filePath);
  void CollectFirmwareUpdateInformation(const std::string& filePath, const std::shared_ptr<DeviceDescriptor>& device);
  std::vector<std::shared_ptr<FirmwareUpdateInformation>> GetFirmwareUpdateInformation();
  // Runs on the calling thread until GenApi's updater returns.
  void UpdateDevice(const std::shared_ptr<DeviceDescriptor>& device,
                    const std::shared_ptr<FirmwareUpdateInformation>& information,
                    const std::shared_ptr<FirmwareUpdateProgressObserver>& observer, std::int64_t resetTimeout_ms);

 private:
  void ReadFirmwareUpdateInformation(const std::string& filePath, FirmwareUpdateInformationCollector& collector);

  std::unique_ptr<GenApi::CFirmwareUpdater> updater;
  std::vector<std::shared_ptr<FirmwareUpdateInformation>> information;
  std::mutex informationMutex;
};

}  // namespace vision::internal
