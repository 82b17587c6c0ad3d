#include "vision/device_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <utility>

#include "call_helpers.h"
#include "platform/debug_output.h"
#include "platform/events.h"

namespace vision {

namespace {

std::atomic<DeviceManager*> madeInstance{nullptr};

// Ends a found or lost registration of an update task when the task's scope
// ends, also while an exception unwinds it: a failure here is only logged.
class UnregisterGuard {
 public:
  explicit UnregisterGuard(std::function<void()> unregister) : unregister_(std::move(unregister)) {}
  UnregisterGuard(const UnregisterGuard&) = delete;
  UnregisterGuard& operator=(const UnregisterGuard&) = delete;
  ~UnregisterGuard() {
    try {
      unregister_();
    } catch (const std::exception& e) {
      platform::outputDebugString(std::string("### UnregisterCallback: ") + e.what() + "\n");
    } catch (...) {
      platform::outputDebugString("### UnregisterCallback: unknown exception\n");
    }
  }

 private:
  std::function<void()> unregister_;
};

// Each child known before an update, by ID, so that lost reports (which
// name IDs) can be told on by key.
template <typename Descriptor>
std::unordered_map<std::string, std::string> KeysByID(const std::vector<std::shared_ptr<Descriptor>>& known) {
  std::unordered_map<std::string, std::string> snapshot;
  for (const auto& descriptor : known) snapshot.try_emplace(descriptor->ID(), descriptor->Key());
  return snapshot;
}

template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Removes the first element of that key, if there is one.
template <typename T>
void RemoveFirstWithKey(std::vector<std::shared_ptr<T>>& list, const std::string& key) {
  auto found = std::find_if(list.begin(), list.end(), [&key](const auto& e) { return e->Key() == key; });
  if (found != list.end()) list.erase(found);
}

}  // namespace

void Library::Initialize() { ExecuteCInterfaceFunction([] { return VISION_Library_Initialize(); }); }

void Library::Close() {
  ExecuteCInterfaceFunction([] { return VISION_Library_Close(); });
  const bool initialized =
      QueryValueFromCInterfaceFunction<int8_t>([](int8_t* v) { return VISION_Library_IsInitialized(v); }) > 0;
  // A manager never made holds nothing (and could not be made now).
  if (!initialized)
    if (DeviceManager* manager = madeInstance.load()) manager->Reset(true);
}

std::vector<std::string> core::EnvironmentInspector::CollectCTIPaths() {
  ExecuteCInterfaceFunction([] { return VISION_EnvironmentInspector_UpdateCTIPaths(); });
  return QueryStringArrayFromCInterfaceFunction(
      [](size_t* count) { return VISION_EnvironmentInspector_GetNumCTIPaths(count); },
      [](size_t index, char* path, size_t* size) { return VISION_EnvironmentInspector_GetCTIPath(index, path, size); });
}

template <typename Callback>
Callback* DeviceManager::CallbackList<Callback>::Add(const Callback& callback) {
  auto owned = std::make_unique<Callback>(callback);
  Callback* const handle = owned.get();
  std::lock_guard lock(mutex_);
  callbacks_.emplace(handle, std::move(owned));
  return handle;
}

template <typename Callback>
void DeviceManager::CallbackList<Callback>::Remove(Callback* handle) {
  std::lock_guard lock(mutex_);
  callbacks_.erase(handle);
}

template <typename Callback>
template <typename Value>
void DeviceManager::CallbackList<Callback>::Notify(const Value& value) {
  std::lock_guard lock(mutex_);
  for (const auto& callback : callbacks_) (*callback.second)(value);
}

DeviceManager::DeviceManager() {
  if (QueryValueFromCInterfaceFunction<int8_t>([](int8_t* v) { return VISION_Library_IsInitialized(v); }) == 0)
    throw core::NotInitializedException(
        "TAVREN Vision genericC++ library not initialized. Call vision::Library::Initialize() / "
        "VISION_C_ABI_PREFIX VISION_InitializeLibrary() before anything else.");
}

DeviceManager& DeviceManager::Instance() {
  static DeviceManager instance;
  madeInstance.store(&instance);
  return instance;
}

void DeviceManager::QueueProducerPath(const std::string& path) {
  std::lock_guard lock(queueMutex_);
  queuedProducerPaths_.push_back(path);
}

DeviceManager::DeviceFoundCallback* DeviceManager::RegisterDeviceFoundCallback(const DeviceFoundCallback& callback) {
  return deviceFound_.Add(callback);
}
void DeviceManager::UnregisterDeviceFoundCallback(DeviceFoundCallback* handle) { deviceFound_.Remove(handle); }
DeviceManager::KeyCallback* DeviceManager::RegisterDeviceLostCallback(const KeyCallback& callback) {
  return deviceLost_.Add(callback);
}
void DeviceManager::UnregisterDeviceLostCallback(KeyCallback* handle) { deviceLost_.Remove(handle); }

std::vector<std::shared_ptr<core::System>> DeviceManager::Systems() const {
  std::lock_guard lock(systemsMutex_);
  return systems_;
}
std::vector<std::shared_ptr<core::Interface>> DeviceManager::Interfaces() const {
  std::lock_guard lock(interfacesMutex_);
  return interfaces_;
}
std::vector<std::shared_ptr<core::DeviceDescriptor>> DeviceManager::Devices() const {
  std::lock_guard lock(devicesMutex_);
  return devices_;
}

void DeviceManager::OpenNewProducers(const std::vector<std::string>& paths, const ErrorCallback& onError,
                                     std::vector<std::shared_ptr<core::System>>& newSystems) {
  for (const auto& path : paths) {
    if (producerLibraries_.count(path) != 0) continue;
    try {
      auto library = core::ProducerLibrary::Open(path);
      library->EnsureInitialized();
      auto system = library->System()->OpenSystem();
      producerLibraries_.emplace(path, library);
      newSystems.push_back(system);
    } catch (const core::NotAvailableException&) {
      // Not there now: tried again on the next update.
    } catch (const core::NotInitializedException&) {
      throw;
    } catch (const core::Exception& e) {
      if (onError) onError("[CTI - " + path + "]: " + e.what());
    }
  }
}

void DeviceManager::Update(UpdatePolicy policy, const ErrorCallback& onError) {
  std::lock_guard update(updateMutex_);
  const core::Timeout interfaceTimeout = interfaceUpdateTimeout_;
  const core::Timeout deviceTimeout = deviceUpdateTimeout_;
  std::vector<std::shared_ptr<core::System>> newSystems;
  std::vector<std::shared_ptr<core::Interface>> foundInterfaces;
  std::vector<std::string> lostInterfaceKeys;
  std::vector<std::shared_ptr<core::DeviceDescriptor>> foundDevices;
  std::vector<std::string> lostDeviceKeys;
  std::vector<std::string> paths;

  if (policy == UpdatePolicy::ScanEnvironment) paths = core::EnvironmentInspector::CollectCTIPaths();
  {
    std::lock_guard queue(queueMutex_);
    Append(paths, queuedProducerPaths_);
    queuedProducerPaths_.clear();
  }
  OpenNewProducers(paths, onError, newSystems);

  // Only Update and Reset change the systems and interfaces lists, both under the update lock.
  {
    std::vector<std::future<SystemTaskResult>> tasks;
    for (const auto* list : {&systems_, &newSystems})
      for (const auto& system : *list)
        tasks.push_back(std::async(std::launch::async, &DeviceManager::UpdateSystem, system, interfaceTimeout,
                                   std::cref(onError)));
    for (auto& task : tasks) {
      auto [opened, lost] = task.get();
      Append(foundInterfaces, opened);
      Append(lostInterfaceKeys, lost);
    }
  }
  {
    std::vector<std::future<InterfaceTaskResult>> tasks;
    for (const auto* list : {&interfaces_, &foundInterfaces})
      for (const auto& itf : *list)
        tasks.push_back(std::async(std::launch::async, &DeviceManager::UpdateInterface, this, itf, deviceTimeout,
                                   std::cref(onError)));
    for (auto& task : tasks) {
      auto [found, lost] = task.get();
      Append(foundDevices, found);
      Append(lostDeviceKeys, lost);
    }
  }

  for (const auto& system : newSystems) systemFound_.Notify(system);
  for (const auto& itf : foundInterfaces) interfaceFound_.Notify(itf);
  std::set<std::string> lostInterfaces;
  for (const auto& key : lostInterfaceKeys) {
    interfaceLost_.Notify(key);
    lostInterfaces.insert(key);
  }
  for (const auto& device : foundDevices) deviceFound_.Notify(device);
  {
    // The devices of a lost interface are gone with it, reported by their interface's task or not.
    std::lock_guard devices(devicesMutex_);
    for (const auto& device : devices_)
      if (lostInterfaces.count(device->ParentInterface()->Key()) != 0) lostDeviceKeys.push_back(device->Key());
  }
  for (const auto& key : lostDeviceKeys) deviceLost_.Notify(key);

  std::scoped_lock lists(systemsMutex_, interfacesMutex_, devicesMutex_);
  Append(systems_, newSystems);
  for (const auto& key : lostInterfaceKeys) RemoveFirstWithKey(interfaces_, key);
  Append(interfaces_, foundInterfaces);
  for (const auto& key : lostDeviceKeys) RemoveFirstWithKey(devices_, key);
  Append(devices_, foundDevices);
}

namespace {
// What one update task collects. Its found and lost functions share it, so a
// registration whose end failed still writes into live memory.
template <typename Found>
struct TaskState {
  std::vector<std::shared_ptr<Found>> found;
  std::vector<std::string> lost;
  std::unordered_map<std::string, std::string> keysByID;
  void Lost(const std::string& id) {
    if (auto key = keysByID.find(id); key != keysByID.end()) lost.push_back(key->second);
  }
};
}  // namespace

DeviceManager::SystemTaskResult DeviceManager::UpdateSystem(const std::shared_ptr<core::System>& system,
                                                            core::Timeout timeout, const ErrorCallback& onError) {
  auto state = std::make_shared<TaskState<core::Interface>>();
  try {
    auto* found = system->RegisterInterfaceFoundCallback(
        [state](const std::shared_ptr<core::InterfaceDescriptor>& d) { state->found.push_back(d->OpenInterface()); });
    UnregisterGuard foundGuard([system, found] { system->UnregisterInterfaceFoundCallback(found); });
    state->keysByID = KeysByID(system->Interfaces());
    auto* lost = system->RegisterInterfaceLostCallback([state](const std::string& id) { state->Lost(id); });
    UnregisterGuard lostGuard([system, lost] { system->UnregisterInterfaceLostCallback(lost); });
    system->UpdateInterfaces(timeout);
  } catch (const core::Exception& e) {
    if (onError) onError("[System - " + system->Key() + "]: " + e.what());
  }
  return {state->found, state->lost};
}

DeviceManager::InterfaceTaskResult DeviceManager::UpdateInterface(const std::shared_ptr<core::Interface>& itf,
                                                                  core::Timeout timeout, const ErrorCallback& onError) {
  auto state = std::make_shared<TaskState<core::DeviceDescriptor>>();
  try {
    auto* found = itf->RegisterDeviceFoundCallback([this, state](const std::shared_ptr<core::DeviceDescriptor>& d) {
      d->AddDeviceOpenedObserver([this](const std::shared_ptr<core::Device>& device) { DeviceOpened(device); });
      state->found.push_back(d);
    });
    UnregisterGuard foundGuard([itf, found] { itf->UnregisterDeviceFoundCallback(found); });
    state->keysByID = KeysByID(itf->Devices());
    auto* lost = itf->RegisterDeviceLostCallback([state](const std::string& id) { state->Lost(id); });
    UnregisterGuard lostGuard([itf, lost] { itf->UnregisterDeviceLostCallback(lost); });
    itf->UpdateDevices(timeout);
  } catch (const core::Exception& e) {
    if (onError) onError("[Interface - " + itf->Key() + "]: " + e.what());
  }
  return {state->found, state->lost};
}

void DeviceManager::DeviceOpened(const std::shared_ptr<core::Device>& device) {
  std::lock_guard lock(openedDevicesMutex_);
  openedDevices_.erase(std::remove_if(openedDevices_.begin(), openedDevices_.end(),
                                      [](const OpenedDevice& opened) { return opened.device.expired(); }),
                       openedDevices_.end());
  openedDevices_.push_back({device, device->DisplayName()});
}

void DeviceManager::Reset(bool skipCheck) {
  std::lock_guard update(updateMutex_);
  if (!skipCheck) {
    std::lock_guard lock(openedDevicesMutex_);
    std::string names;
    size_t open = 0;
    for (const auto& opened : openedDevices_)
      if (!opened.device.expired()) {
        names += opened.displayName + " ";
        ++open;
      }
    if (open != 0)
      throw core::InternalErrorException(
          "Can't reset the device manager while there are devices open. The following devices (" +
          std::to_string(open) + ") are open: " + names);
  }
  // Listeners hear of it with no list lock held, so they may read the lists.
  for (const auto& device : Devices()) deviceLost_.Notify(device->Key());
  for (const auto& itf : Interfaces()) interfaceLost_.Notify(itf->Key());
  std::vector<std::shared_ptr<core::DeviceDescriptor>> devices;
  std::vector<std::shared_ptr<core::Interface>> interfaces;
  std::vector<std::shared_ptr<core::System>> systems;
  std::unordered_map<std::string, std::shared_ptr<core::ProducerLibrary>> libraries;
  {
    std::scoped_lock lists(systemsMutex_, interfacesMutex_, devicesMutex_);
    devices.swap(devices_);
    interfaces.swap(interfaces_);
    systems.swap(systems_);
  }
  libraries.swap(producerLibraries_);
  {
    std::lock_guard queue(queueMutex_);
    queuedProducerPaths_.clear();
  }
  // Released here, outside the list locks, children before their parents.
  devices.clear();
  interfaces.clear();
  systems.clear();
  libraries.clear();
}

void DeviceUpdateLoop(platform::Event& stop) {
  using namespace std::chrono_literals;
  while (!stop.wait(500ms)) {
    try {
      DeviceManager::Instance().Update(DeviceManager::UpdatePolicy::ScanEnvironment, {});
    } catch (const std::exception& e) {
      platform::outputDebugString(std::string("### StartDeviceUpdateThread: ") + e.what() + "\n");
    }
  }
}

}  // namespace vision
