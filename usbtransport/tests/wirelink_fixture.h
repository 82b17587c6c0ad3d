#pragma once
// The simulated USB-core camera behind either door, for the transport's tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "coresim/usbcore_device.h"
#include "platform/shared_memory.h"
#include "wirelink/core_protocol.h"
#include "wirelink/wirelink.h"

namespace wirelink_test {

using namespace std::chrono_literals;

// Where the build put the programs, CoreSim among them.
inline std::filesystem::path outputDir() {
  const char* dir = std::getenv("QZ_OUTPUT_DIR");
  return dir ? dir : ".";
}

// Each test process has its own pipe and shared memory names, so that tests
// running side by side (and other checkouts' tests) never meet.
inline const bool kOwnNamespace = [] {
  const std::string ns = "wl" + std::to_string(getpid());
  return setenv("QZ_IPC_NAMESPACE", ns.c_str(), 1) == 0;
}();

enum class Door { Device, CoreSim };

inline std::string doorName(const testing::TestParamInfo<Door>& info) {
  return info.param == Door::Device ? "DeviceDoor" : "CoreSimDoor";
}

// The camera, reachable through the door; name() is what CORE_USB_Create takes.
struct SimCamera {
  explicit SimCamera(Door door) : door(door) {
    if (door == Door::Device) {
      installed = coresim::installDevice(device, 0x12345678);
    } else {
      server = coresim::CoreSimServer::start(device);
    }
  }
  ~SimCamera() {
    server.reset();
    installed.reset();
    platform::SharedMemory::remove(core::kSimDownStreamMemory);
  }
  bool ready() const { return installed || server; }
  std::string name() const { return door == Door::Device ? "pid_0660#12345678" : "SIM"; }

  Door door;
  std::shared_ptr<coresim::UsbCoreDevice> device = std::make_shared<coresim::UsbCoreDevice>();
  std::shared_ptr<coresim::DeviceDoor> installed;
  std::unique_ptr<coresim::CoreSimServer> server;
};

// Collects what the transport's callbacks deliver.
struct Recorder {
  struct Frame {
    std::uint32_t size;
    std::uint32_t error;
    std::vector<std::uint8_t> bytes;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Frame> frames;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
  std::size_t keepBytes = SIZE_MAX;  // frames whose bytes are kept

  static void onFrame(std::uint32_t size, void* frame, std::uint32_t error, void* user) {
    auto* self = static_cast<Recorder*>(user);
    Frame f{size, error, {}};
    std::lock_guard lock(self->mutex);
    if (frame && self->frames.size() < self->keepBytes) f.bytes.assign(static_cast<std::uint8_t*>(frame), static_cast<std::uint8_t*>(frame) + size);
    self->frames.push_back(std::move(f));
    self->cv.notify_all();
  }
  static void onEvent(std::uint32_t id, std::uint32_t value, void* user) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard lock(self->mutex);
    self->events.emplace_back(id, value);
    self->cv.notify_all();
  }
  // Waits long enough for a loaded machine under a sanitizer.
  template <class Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds most = 20s) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, most, pred);
  }
  std::size_t frameCount() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

// Polls a condition that no callback signals.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds most = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A connection to the simulator program whose callbacks reach the recorder, or null.
inline CORE_USB_HANDLE createSim(std::uint32_t frameBytes, Recorder& recorder) {
  CORE_USB_HANDLE h = CORE_USB_Create("SIM", frameBytes, 0);
  if (h) CORE_USB_SetCallbacks(h, &Recorder::onFrame, &Recorder::onEvent, &recorder);
  return h;
}

// A connection to the simulator program with live view running, or null.
inline CORE_USB_HANDLE createLive(std::uint32_t frameBytes, Recorder& recorder) {
  CORE_USB_HANDLE h = createSim(frameBytes, recorder);
  if (!h) return nullptr;
  if (CORE_USB_StartLiveThread(h) == 1) return h;
  CORE_USB_Destroy(h);
  return nullptr;
}

// Live view started anew streams frames; then the connection ends, and every
// frame it delivered was the camera's frame, whole.
inline void streamsThenEnds(CORE_USB_HANDLE h, Recorder& recorder, const std::vector<std::uint8_t>& frame) {
  const auto delivered = recorder.frameCount();
  EXPECT_EQ(CORE_USB_StartLiveThread(h), 1u);
  EXPECT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= delivered + 2; }, 60s));
  EXPECT_EQ(CORE_USB_StopLiveThread(h), 1u);
  CORE_USB_Destroy(h);
  std::lock_guard lock(recorder.mutex);
  for (const auto& f : recorder.frames) {
    EXPECT_EQ(f.error, 0u);
    EXPECT_TRUE(f.bytes == frame);
  }
}

// A connection to the camera behind one door, ended with the test.
class Doors : public ::testing::TestWithParam<Door> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kOwnNamespace);
    ASSERT_TRUE(camera.ready());
  }
  void TearDown() override {
    if (handle) CORE_USB_Destroy(handle);
  }
  // Ends the connection and its callback threads.
  void destroy() {
    CORE_USB_Destroy(handle);
    handle = nullptr;
  }
  CORE_USB_HANDLE create(std::uint32_t frameSize = 0, std::uint32_t stillSize = 0) {
    handle = CORE_USB_Create(camera.name().c_str(), frameSize, stillSize);
    if (handle) CORE_USB_SetCallbacks(handle, &Recorder::onFrame, &Recorder::onEvent, &recorder);
    return handle;
  }
  SimCamera camera{GetParam()};
  Recorder recorder;
  CORE_USB_HANDLE handle = nullptr;
};

}  // namespace wirelink_test
