#pragma once
// What the PCI camera's tests share: the stand-in's boards, the camera's
// callbacks as the application sees them (every wait bounded), and reading
// the camera's parameters back as the stand-in holds them.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "korvel/korvel_standin.h"
#include "pcicamera/cameraqz650.h"
#include "sdktest.h"

extern "C" korvel::IKorvelControl* KorvelStandin_Control();

namespace qz650test {

using namespace std::chrono_literals;

// A start-up sends forty shading tables of 9.5 MiB: slow under the sanitizers on a busy machine.
inline constexpr std::chrono::milliseconds kStartUp = 90s;

struct Notice {
  int id = -1;
  int error = 0;
  int64_t lParam = 0;
  uint64_t wParam = 0;
  uint32_t width = 0, height = 0, exposure = 0, denominator = 0, frameNumber = 0, binning = 0, bytes = 0;
  uint64_t header = 0;
};

inline uint32_t U32(uint64_t block, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(block) + at, 4);
  return v;
}

class Callbacks {
 public:
  // Runs inside the callback, on the camera's thread, before the notice is kept.
  std::function<void(CAM_HANDLE, const Notice&)> onNotice;

  static void Entry(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                    void* user) {
    auto* self = static_cast<Callbacks*>(user);
    Notice n;
    n.id = id;
    n.error = error;
    n.lParam = lParam;
    n.wParam = wParam;
    if (id == kCAM_1FRAMETRANSFEREX && wParam != 0) {
      n.width = U32(wParam, 0);
      n.height = U32(wParam, 4);
      n.binning = U32(wParam, 8);
      n.bytes = U32(wParam, 20);
      n.exposure = U32(wParam, 24);
      n.denominator = U32(wParam, 28);
      n.frameNumber = U32(wParam, 108);
      std::memcpy(&n.header, reinterpret_cast<const uint8_t*>(wParam) + 1272, 8);
    }
    if (self->onNotice) self->onNotice(static_cast<CAM_HANDLE>(handle), n);
    std::lock_guard lock(self->mutex_);
    self->notices_.push_back(n);
    self->cv_.notify_all();
  }
  bool waitFor(int id, std::size_t count = 1, std::chrono::milliseconds most = 20s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, most, [&] { return countOf(id) >= count; });
  }
  std::vector<Notice> of(int id) {
    std::lock_guard lock(mutex_);
    std::vector<Notice> out;
    for (const auto& n : notices_)
      if (n.id == id) out.push_back(n);
    return out;
  }
  std::size_t all() {
    std::lock_guard lock(mutex_);
    return notices_.size();
  }

 private:
  std::size_t countOf(int id) const {
    std::size_t c = 0;
    for (const auto& n : notices_) c += n.id == id ? 1 : 0;
    return c;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Notice> notices_;
};

class Qz650Test : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    ctl_ = KorvelStandin_Control();
    ctl_->Reset();
  }
  void TearDown() override {
    // A test that stopped half-way may leave a start-up or live view running:
    // the camera's threads must be gone before the callbacks they call are.
    for (int i = 0; camera_ != nullptr && i < 1200 && object()->CurrentState() == ID_CAMERA_STATE_INITIALIZING; ++i)
      std::this_thread::sleep_for(100ms);
    if (camera_ != nullptr) CAM_LV_StopMovieEx(camera_, 1);
    if (camera_ != nullptr) CAM_DeleteCameraEx(camera_, 1);
    camera_ = nullptr;
    SdkTest::TearDown();
    ctl_->Reset();
  }
  korvel::BoardSetup board(const std::string& unit = "R73590") {
    korvel::BoardSetup b;
    b.unit = unit;
    return b;
  }
  // Creates the camera with the callbacks registered, but does not start it.
  void create(const char* name = "QZ650:1") {
    camera_ = CAM_CreateCameraEx(name, 1);
    ASSERT_NE(camera_, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &callbacks_), 1);
  }
  // Creates and starts the camera; the start-up's callback has come with no error.
  void start(const char* name = "QZ650:1") {
    create(name);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, 1, kStartUp));
    ASSERT_EQ(callbacks_.of(kCAM_INITCAMERAEX)[0].error, 0);
  }
  CCameraQZ650* object() const { return static_cast<CCameraQZ650*>(camera_); }
  // A parameter as the application reads it back (by its device read identifier).
  std::vector<uint16_t> readBack(uint32_t id, int32_t bytes) {
    std::vector<uint16_t> words(static_cast<std::size_t>(bytes + 1) / 2);
    int32_t length = bytes;
    EXPECT_EQ(CAM_EST_GetCameraEx(camera_, 1, id, words.data(), &length), 1) << std::hex << id;
    return words;
  }
  uint32_t readBack32(uint32_t id) {
    const auto w = readBack(id, 4);
    return w[0] | static_cast<uint32_t>(w[1]) << 16;
  }
  int lastError() {
    tagCAM_ERROR e = kCAM_NO_ERROR, d = kCAM_NO_ERROR;
    EXPECT_EQ(CAM_EST_GetDetailErrorEx(camera_, 1, &e, &d), 1);
    return e;
  }
  std::vector<uint64_t> commands() const {
    std::vector<uint64_t> out;
    for (const auto& c : ctl_->CallLog())
      if (c.function == "Korvel_CmdCtl" && c.args[1] != ID_QZ650_CMD_PARAM_READ &&
          c.args[1] != ID_QZ650_CMD_PARAM_WRITE)
        out.push_back(c.args[1]);
    return out;
  }

  korvel::IKorvelControl* ctl_ = nullptr;
  CAM_HANDLE camera_ = nullptr;
  Callbacks callbacks_;
};

}  // namespace qz650test
