// A driver module for the installed-driver tests: its entry registers one
// device that answers every request with how often the entry ran and the
// registry path it was given. Built in variants by the defines below.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/device_io.h"
#include "platform/installed_drivers.h"

namespace {

int entries = 0;

class CountingDevice : public platform::DeviceObject {
 public:
  explicit CountingDevice(std::string registryPath) : registryPath_(std::move(registryPath)) {}
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    std::string answer(4, '\0');
    const std::int32_t n = entries;
    std::memcpy(answer.data(), &n, 4);
    answer += registryPath_;
    r->complete(platform::IoStatus::Success,
                {reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()});
    return false;
  }

 private:
  const std::string registryPath_;
};

}  // namespace

#ifndef TEST_DRIVER_NO_ENTRY
extern "C" __attribute__((visibility("default"))) std::int32_t DriverEntry(void* driver, const char* registryPath) {
  ++entries;
#ifdef TEST_DRIVER_FAILS
  (void)driver;
  (void)registryPath;
  return static_cast<std::int32_t>(0xC0000001u);
#else
  static_cast<platform::DriverObject*>(driver)->unload = [](platform::DriverObject*) {
    platform::unregisterDevice(TEST_DRIVER_DEVICE);
  };
  return platform::registerDevice(TEST_DRIVER_DEVICE, std::make_shared<CountingDevice>(registryPath))
             ? 0
             : static_cast<std::int32_t>(0xC0000035u);
#endif
}
#endif
