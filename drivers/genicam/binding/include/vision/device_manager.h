// The process-wide registry of what the GenTL producers offer: the opened
// producer libraries, one system each, their interfaces and the attached
// devices, brought up to date by Update (one parallel task per system, then
// per interface) and told to listeners as found and lost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vision/module_tree.h"

namespace platform {
class Event;
}

namespace vision {

class Library {
 public:
  static void Initialize();
  // Once the camera API reports itself closed, the device manager lets go
  // of everything it holds (without the open-device check).
  static void Close();
};

namespace core {
class EnvironmentInspector {
 public:
  // The producer files the camera API finds in the environment, listed anew.
  static std::vector<std::string> CollectCTIPaths();
};
}  // namespace core

class DeviceManager {
 public:
  enum class UpdatePolicy : int32_t { ScanEnvironment = 0, DontScanEnvironment = 1 };
  using ErrorCallback = std::function<void(const std::string&)>;
  using SystemFoundCallback = std::function<void(const std::shared_ptr<core::System>&)>;
  using InterfaceFoundCallback = std::function<void(const std::shared_ptr<core::Interface>&)>;
  using DeviceFoundCallback = std::function<void(const std::shared_ptr<core::DeviceDescriptor>&)>;
  using KeyCallback = std::function<void(const std::string& key)>;

  // Made on first use; NotInitializedException while the camera API is not
  // initialised (the next call tries again).
  static DeviceManager& Instance();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // Opens new producer files, updates every system and interface and tells
  // the listeners; onError (may be empty) hears of each producer, system or
  // interface that failed, and may be called from several threads at once.
  void Update(UpdatePolicy policy, const ErrorCallback& onError);
  // skipCheck false refuses while a device opened through a found
  // descriptor is alive; otherwise every device and interface is reported
  // lost and everything is let go.
  void Reset(bool skipCheck);
  // Considered by the next Update, after the environment's files.
  void QueueProducerPath(const std::string& path);

  // Listeners run on the updating thread with the update lock and their
  // list's lock held: they may not register or remove on their own list.
  DeviceFoundCallback* RegisterDeviceFoundCallback(const DeviceFoundCallback& callback);
  void UnregisterDeviceFoundCallback(DeviceFoundCallback* handle);
  KeyCallback* RegisterDeviceLostCallback(const KeyCallback& callback);
  void UnregisterDeviceLostCallback(KeyCallback* handle);

  // Copies, taken under each list's lock.
  std::vector<std::shared_ptr<core::System>> Systems() const;
  std::vector<std::shared_ptr<core::Interface>> Interfaces() const;
  std::vector<std::shared_ptr<core::DeviceDescriptor>> Devices() const;

 private:
  template <typename Callback>
  class CallbackList {
   public:
    Callback* Add(const Callback& callback);
    void Remove(Callback* handle);
    template <typename Value>
    void Notify(const Value& value);

   private:
    std::unordered_map<Callback*, std::unique_ptr<Callback>> callbacks_;
    std::mutex mutex_;
  };
  struct OpenedDevice {
    std::weak_ptr<core::Device> device;
    std::string displayName;
  };
  using SystemTaskResult =
      std::tuple<std::vector<std::shared_ptr<core::Interface>>, std::vector<std::string>>;
  using InterfaceTaskResult =
      std::tuple<std::vector<std::shared_ptr<core::DeviceDescriptor>>, std::vector<std::string>>;

  DeviceManager();
  static SystemTaskResult UpdateSystem(const std::shared_ptr<core::System>& system, core::Timeout timeout,
                                       const ErrorCallback& onError);
  InterfaceTaskResult UpdateInterface(const std::shared_ptr<core::Interface>& itf, core::Timeout timeout,
                                      const ErrorCallback& onError);
  void DeviceOpened(const std::shared_ptr<core::Device>& device);
  void OpenNewProducers(const std::vector<std::string>& paths, const ErrorCallback& onError,
                        std::vector<std::shared_ptr<core::System>>& newSystems);

  std::mutex updateMutex_;
  const core::Timeout interfaceUpdateTimeout_{100};
  const core::Timeout deviceUpdateTimeout_{300};
  std::vector<std::string> queuedProducerPaths_;
  std::unordered_map<std::string, std::shared_ptr<core::ProducerLibrary>> producerLibraries_;
  std::vector<std::shared_ptr<core::System>> systems_;
  std::vector<std::shared_ptr<core::Interface>> interfaces_;
  std::vector<std::shared_ptr<core::DeviceDescriptor>> devices_;
  std::vector<OpenedDevice> openedDevices_;
  CallbackList<SystemFoundCallback> systemFound_;
  CallbackList<InterfaceFoundCallback> interfaceFound_;
  CallbackList<KeyCallback> interfaceLost_;
  CallbackList<DeviceFoundCallback> deviceFound_;
  CallbackList<KeyCallback> deviceLost_;
  std::mutex queueMutex_;
  mutable std::mutex systemsMutex_;
  mutable std::mutex interfacesMutex_;
  mutable std::mutex devicesMutex_;
  std::mutex openedDevicesMutex_;
};

// The device update thread's body: an Update every 500 ms until stop is
// signalled; what an Update throws goes to the debugger output.
void DeviceUpdateLoop(platform::Event& stop);

}  // namespace vision
