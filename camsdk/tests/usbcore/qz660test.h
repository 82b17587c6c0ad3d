#pragma once
// A simulated QZ660 attached through the in-process device door (or served
// by the simulator's pipes), the SDK opened on it through the exported
// functions, and a recorder of the application callbacks.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "coresim/qz660_camera.h"
#include "coresim/usbcore_device.h"
#include "platform/shared_memory.h"
#include "sdktest.h"
#include "usbcore/cameraqzdio.h"
#include "wirelink/core_protocol.h"

namespace qz660test {

using namespace std::chrono_literals;

// The simulator's pipes are this test program's own.
inline const bool kOwnNamespace = [] {
  const std::string ns = "sdk" + std::to_string(getpid());
  return setenv("QZ_IPC_NAMESPACE", ns.c_str(), 1) == 0;
}();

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

struct Notice {
  int id;
  uint64_t wParam;
  int64_t lParam;
  int error;
  // What a live record said (the record lives only during the callback).
  int32_t width = 0, height = 0;
  tagCAM_RATIONAL exposure{0, 0};
};

class Callbacks {
 public:
  // What the callback does besides recording (runs on the SDK's threads).
  std::function<void(CCameraCore*, const Notice&)> onNotice;

  static void Entry(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                    void* user) {
    auto* self = static_cast<Callbacks*>(user);
    Notice n{id, wParam, lParam, error};
    if ((id == kCAM_1FRAMETRANSFEREX || id == kCAM_REC_1FRAMERECORDEX) && wParam != 0) {
      const auto* info = reinterpret_cast<const DioLvImageInfo*>(wParam);
      n.width = info->width;
      n.height = info->height;
      n.exposure = info->exposure;
    }
    if (self->onNotice) self->onNotice(static_cast<CCameraCore*>(handle), n);
    std::lock_guard lock(self->mutex_);
    self->notices_.push_back(n);
    self->cv_.notify_all();
  }

  // Waits for the count-th notice of that id (1-based).
  bool waitFor(int id, std::size_t count = 1, std::chrono::milliseconds most = 20s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, most, [&] { return countLocked(id) >= count; });
  }
  std::size_t count(int id) {
    std::lock_guard lock(mutex_);
    return countLocked(id);
  }
  std::vector<Notice> of(int id) {
    std::lock_guard lock(mutex_);
    std::vector<Notice> out;
    for (const auto& n : notices_)
      if (n.id == id) out.push_back(n);
    return out;
  }

 private:
  std::size_t countLocked(int id) const {
    std::size_t c = 0;
    for (const auto& n : notices_) c += n.id == id;
    return c;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Notice> notices_;
};

class Qz660Test : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    settings("[QZDIO]\nMonitorErrorInterval=0\n");
  }

  void TearDown() override {
    if (camera_) {
      CAM_LV_StopMovieEx(camera_, 1);
      CAM_DeleteCameraEx(camera_, 1);
    }
    camera_ = nullptr;
    SdkTest::TearDown();
    server_.reset();
    door_.reset();
    platform::SharedMemory::remove(core::kSimDownStreamMemory);
  }

  // A QZ660 of that product id behind the device door.
  void attach(uint32_t productId = 7) {
    device_ = std::make_shared<coresim::UsbCoreDevice>(productId);
    controls_ = coresim::playQz660(*device_, productId);
    door_ = coresim::installDevice(device_, 0x660001);
    ASSERT_TRUE(door_);
  }

  // The same behind the simulator's pipes.
  void serve(uint32_t productId = 7) {
    device_ = std::make_shared<coresim::UsbCoreDevice>(productId);
    controls_ = coresim::playQz660(*device_, productId);
    server_ = coresim::CoreSimServer::start(device_);
    ASSERT_TRUE(server_);
  }

  // Creates the camera "QZ660:1" with the callback registered.
  CCameraCore* create(bool withCallback = true) {
    camera_ = static_cast<CCameraCore*>(CAM_CreateCameraEx("QZ660:1", 1));
    if (camera_ && withCallback) CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &callbacks_);
    return camera_;
  }

  // Created and initialised; the init's error.
  int open() {
    if (!create()) return -1;
    if (CAM_InitCameraEx(camera_, 0, nullptr) != 1) return -2;
    if (!callbacks_.waitFor(kCAM_INITCAMERAEX)) return -3;
    return callbacks_.of(kCAM_INITCAMERAEX).front().error;
  }

  int lastError() {
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    CAM_EST_GetDetailErrorEx(camera_, 1, &error, &detail);
    return error;
  }

  bool eventuallyCalls(uint32_t commandId, std::size_t count) {
    return eventually([&] { return device_->countCalls(commandId) >= count; });
  }

  int state() const { return dynamic_cast<CCameraQZDIO*>(camera_)->GetState(); }

  // Property writes the camera received, in order: (id, values).
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> propertyWrites() const {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
    for (const auto& c : device_->calls()) {
      if (c.code != core::CORE_OP_SET_DATA || c.params[0] != core::CORE_CMD_ID_PROP_SET) continue;
      std::vector<uint32_t> values(c.data.size() / 4);
      if (!values.empty()) std::memcpy(values.data(), c.data.data(), values.size() * 4);
      out.emplace_back(c.params[1], values);
    }
    return out;
  }

  std::shared_ptr<coresim::UsbCoreDevice> device_;
  std::shared_ptr<coresim::Qz660Controls> controls_;
  std::shared_ptr<coresim::DeviceDoor> door_;
  std::unique_ptr<coresim::CoreSimServer> server_;
  Callbacks callbacks_;
  CCameraCore* camera_ = nullptr;
};

}  // namespace qz660test
