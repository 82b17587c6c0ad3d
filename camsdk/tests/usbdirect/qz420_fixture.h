#pragma once
// A QZ420 plugged into the simulated QZ2USB driver, created through the
// exported functions, with a callback that keeps what it was told.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qz2usb_fixture.h"
#include "sdktest.h"
#include "usbdirect/cameraqz420.h"

namespace qz420test {

using namespace std::chrono_literals;

struct Notice {
  int id = 0;
  int error = 0;
  uint32_t width = 0, height = 0, colour = 0, exposure = 0, denominator = 0, counter = 0;
  int64_t lParam = 0;
  // A recording frame's lParam: whether it points at pixels, and its width, height, bytes a pixel, 1, bits.
  bool framePixels = false;
  std::vector<uint32_t> frame;
  std::string text;  // the file name of a closed recording
};

inline uint32_t U32(uint64_t block, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(block) + at, 4);
  return v;
}

class Callbacks {
 public:
  std::function<void(CAM_HANDLE, const Notice&)> onNotice;

  static void Entry(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                    void* user) {
    auto* self = static_cast<Callbacks*>(user);
    Notice n;
    n.id = id;
    n.error = error;
    n.lParam = lParam;
    if (id == kCAM_REC_1FRAMERECORDEX && lParam != 0) {
      const auto* frame = reinterpret_cast<const uint8_t*>(lParam);
      uint8_t* pixels = nullptr;
      std::memcpy(&pixels, frame, sizeof pixels);
      n.framePixels = pixels != nullptr;
      for (std::size_t at = 8; at < 28; at += 4) n.frame.push_back(U32(static_cast<uint64_t>(lParam), at));
    }
    if (id == 10 && lParam != 0) n.text = reinterpret_cast<const char*>(lParam);
    if ((id == kCAM_1FRAMETRANSFEREX || id == kCAM_REC_1FRAMERECORDEX) && wParam != 0) {
      n.width = U32(wParam, 0);
      n.height = U32(wParam, 4);
      n.colour = U32(wParam, 12);
      n.exposure = U32(wParam, 24);
      n.denominator = U32(wParam, 28);
      n.counter = U32(wParam, 108);
    }
    if (self->onNotice) self->onNotice(static_cast<CAM_HANDLE>(handle), n);
    std::lock_guard lock(self->mutex_);
    self->notices_.push_back(n);
    self->cv_.notify_all();
  }
  bool waitFor(int id, std::size_t count = 1, std::chrono::milliseconds most = 20s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, most, [&] { return of(id, lock).size() >= count; });
  }
  std::vector<Notice> of(int id) {
    std::unique_lock lock(mutex_);
    return of(id, lock);
  }

 private:
  std::vector<Notice> of(int id, std::unique_lock<std::mutex>&) {
    std::vector<Notice> out;
    for (const auto& n : notices_)
      if (n.id == id) out.push_back(n);
    return out;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Notice> notices_;
};

class Qz420Test : public SdkTest, protected qz2usbtest::Qz2usbFolder {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    Install("[Camera0]\nModel=QZ420-CU\nVersion=ABCDEFGH\nBuild=7,8\n");
    qz2usb_set_frame_interval(0, 10000);
  }
  void TearDown() override {
    if (camera_) {
      CAM_LV_StopMovieEx(camera_, 1);
      CAM_DeleteCameraEx(camera_, 1);
    }
    SdkTest::TearDown();
    Remove();
  }
  // "QZ420:1" created, callback registered, started; the start-up's error.
  int open() {
    camera_ = CAM_CreateCameraEx("QZ420:1", 1);
    if (!camera_) return -1;
    CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &callbacks_);
    if (CAM_InitCameraEx(camera_, 0, nullptr) != 1) return -2;
    if (!callbacks_.waitFor(kCAM_INITCAMERAEX)) return -3;
    return callbacks_.of(kCAM_INITCAMERAEX).front().error;
  }
  CCameraQZ420* camera() { return static_cast<CCameraQZ420*>(static_cast<CCameraCore*>(camera_)); }
  tagCAM_ERROR lastError() {
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    CAM_EST_GetDetailErrorEx(camera_, 1, &error, &detail);
    return error;
  }
  std::vector<uint16_t> words(uint16_t code, int32_t count) {
    std::vector<uint16_t> out(static_cast<std::size_t>(count), 0xEEEE);
    EXPECT_EQ(CAM_EST_GetCameraEx(camera_, 1, code, out.data(), &count), 1) << std::hex << code;
    return out;
  }
  // The camera's stored values of a command.
  std::vector<uint32_t> stored(uint16_t code, int32_t count = 1) {
    std::vector<uint32_t> out(static_cast<std::size_t>(count), 0);
    EXPECT_EQ(qz2usb_get_values(0, code, out.data(), count), count) << std::hex << code;
    return out;
  }
  // The writes of a command since the log was cleared: their first data words.
  static std::vector<std::vector<uint32_t>> writes(uint16_t code) {
    std::vector<std::vector<uint32_t>> out;
    for (std::size_t i = 0; i < qz2usb_log_count(); ++i) {
      QZ2USB_CALL call{};
      if (qz2usb_log_get(i, &call) == 1 && call.write && call.code == code)
        out.emplace_back(call.words, call.words + std::min<std::size_t>(call.length / 4, 16));
    }
    return out;
  }
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1940 * 1456 * 4);
  CAM_HANDLE camera_ = nullptr;
  Callbacks callbacks_;
};

}  // namespace qz420test
