#pragma once
// A scripted camera for a test build of the camera SDK (sencor_testkit): it
// answers the enumeration, keeps the application callback and calls it from
// its own "SDK thread" as a real camera object does (initialisation, live
// frames written into the buffer it was last handed, still completions), and
// logs the operations the bridge uses with their record contents.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "entry/camerafactory.h"
#include "fakecamera.h"

namespace sdkfake {

struct Behaviour {
  enum class Init { Complete, Never };
  Init init = Init::Complete;
  std::chrono::milliseconds initDelay{0};  // on the SDK thread, before the completion
  tagCAM_ERROR initError = kCAM_NO_ERROR;
  int32_t captureWidth = 0;  // what GetSIACaptureImageSize reports (and the still written)
  int32_t captureHeight = 0;
  bool completeStills = true;  // CaptureSIA completes by itself on the SDK thread
  // With completeStills: CaptureSIA returns only once its completion has run,
  // and this much later (0: at once), as from a caller whose thread was held up:
  // the picture is on its way before the capture's caller goes on.
  std::chrono::milliseconds stillReturnDelay{0};
  tagCAM_ERROR stillError = kCAM_NO_ERROR;
  // StopSIA ends a capture in flight with a completion of this error (none:
  // without one; kCAM_NO_ERROR: with its still, one already taken), and
  // returns once the completion has run, as a synchronous stop does.
  std::optional<tagCAM_ERROR> stopCompletion;
  int32_t hdrSupported = 1;
  tagCAM_IP_HDR_START_PARAM hdr{};  // the current HDR settings
  tagCAM_ERROR lastError = kCAM_NO_ERROR;  // what GetLastError reports
  // Live frames of this size every interval while live view runs (0: only when sent).
  std::chrono::milliseconds frameInterval{0};
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  std::map<std::string, int> results;  // result of an operation by name (default 1)
  // DeleteCamera refused (error 4) while live view runs, a still is in flight
  // or HDR is on, as a camera's permission table has it.
  bool refuseBusyDelete = false;
  // The camera is lost at the lossAtFrame-th live frame of its object (0: never):
  // from then on GetLastError says kCAM_COM_TIMEOUT and live view neither
  // continues nor starts. The SDK's loss event (kCAM_ERROREX) comes on the SDK
  // thread, after the callback running, as the SDK queues it.
  enum class Loss {
    RefusedContinue,  // the frame comes, and the application's continue is refused; then the event
    LiveEnd,          // live view ends with the loss; then the event
    EventFirst,       // the event; then live view ends with the loss
  };
  int lossAtFrame = 0;
  Loss lossBy = Loss::RefusedContinue;
  std::string callLogFile;  // the log is appended there when the object ends (empty: nowhere)
};

class Camera : public fake::ScriptedCamera {
 public:
  Camera(std::string label, fake::Script script, Behaviour behaviour)
      : ScriptedCamera(std::move(label), std::move(script)), behaviour_(std::move(behaviour)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Camera() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();  // what is queued still runs, as a camera's threads finish their work
    if (!behaviour_.callLogFile.empty() && !log_.empty()) {
      std::ofstream out(behaviour_.callLogFile, std::ios::app);
      for (const auto& line : log_) out << line << "\n";
    }
  }

  // Operations in call order, e.g. "SetLVROI(1, {10, 20, 109, 69})"; buffers are
  // named in order of first appearance: buf1, buf2, ...
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  void clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }
  Behaviour& behaviour() { return behaviour_; }  // change only while the SDK thread is idle
  tagCAM_IP_HDR_START_PARAM lastHdrSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastHdrSet_;
  }

  // A live frame: writes width x height x 4 bytes of `fill` into the buffer held
  // (unless write is false) and reports that size by wParam; error goes with it.
  void sendLiveFrame(int32_t width, int32_t height, uint8_t fill, tagCAM_ERROR error = kCAM_NO_ERROR,
                     bool write = true) {
    post([=, this] { liveFrame(width, height, fill, error, write); });
  }
  // A still completion with that error, without any capture asked for.
  void sendStill(tagCAM_ERROR error) {
    post([=, this] { stillDone(error); });
  }
  // A callback with any identifier.
  void sendCallback(tagCAM_CALLBACK_ID id, tagCAM_ERROR error) {
    post([=, this] { call(id, 0, error); });
  }
  // Waits until everything posted so far has run.
  void waitIdle() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
      std::lock_guard<std::mutex> lock(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
  }
  bool liveRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
  }

  int RegisterCallback(CAM_CALLBACK callback, void* userData) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("RegisterCallback");
    callback_ = callback;
    userData_ = userData;
    return answer("RegisterCallback");
  }
  int InitCamera(int bSynchronized, void* reserved) override {
    const int result = record("InitCamera", fake::formatArgs(bSynchronized, reinterpret_cast<uintptr_t>(reserved)));
    if (result != 0 && behaviour_.init == Behaviour::Init::Complete) {
      const auto delay = behaviour_.initDelay;
      const auto error = behaviour_.initError;
      post([this, delay, error] {
        std::this_thread::sleep_for(delay);
        call(kCAM_INITCAMERAEX, 0, error);
      });
    }
    return result;
  }
  int GetLastError(int bSynchronized, tagCAM_ERROR* error) override {
    const int result = record("GetLastError", fake::formatArgs(bSynchronized, static_cast<int>(*error)));
    *error = lost_ ? kCAM_COM_TIMEOUT : behaviour_.lastError;
    return result;
  }
  int SetLVImageSize(int bSynchronized, int32_t width, int32_t height) override {
    return record("SetLVImageSize", fake::formatArgs(bSynchronized, width, height));
  }
  int SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) override {
    return record("SetLVBinningMode", fake::formatArgs(bSynchronized, mode));
  }
  int SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) override {
    return record("SetWBMode", fake::formatArgs(bSynchronized, mode));
  }
  int SetWBRGBGain(int bSynchronized, double red, double green, double blue) override {
    return record("SetWBRGBGain", fake::formatArgs(bSynchronized, red, green, blue));
  }
  int SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) override {
    return record("SetEXPMode", fake::formatArgs(bSynchronized, mode));
  }
  int SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override {
    return record("SetEXPManualShutterSpeed",
                  fake::formatArgs(bSynchronized) + ", {" + fake::formatArgs(speed->numerator, speed->denominator) + "}");
  }
  int SetEXPIso(int bSynchronized, int32_t iso) override {
    return record("SetEXPIso", fake::formatArgs(bSynchronized, iso));
  }
  int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* r) override {
    return record("SetLVROI", fake::formatArgs(bSynchronized) + ", {" +
                                  fake::formatArgs(r->left, r->top, r->right, r->bottom) + "}");
  }
  int IsGpuHdrSupported(int bSynchronized, int32_t* supported) override {
    const int result = record("IsGpuHdrSupported", fake::formatArgs(bSynchronized, *supported));
    *supported = behaviour_.hdrSupported;
    return result;
  }
  int GetIPHdrMode(int bSynchronized, tagCAM_IP_HDR_START_PARAM* param) override {
    const int result = record("GetIPHdrMode", fake::formatArgs(bSynchronized));
    if (result) *param = behaviour_.hdr;
    return result;
  }
  int SetIPHdrMode(int bSynchronized, const tagCAM_IP_HDR_START_PARAM* param) override {
    const int result = record("SetIPHdrMode", fake::formatArgs(bSynchronized, param->Mode));
    std::lock_guard<std::mutex> lock(mutex_);
    lastHdrSet_ = *param;
    if (result) behaviour_.hdr = *param;
    return result;
  }
  int StopSIA(int bSynchronized) override {
    std::optional<tagCAM_ERROR> completion;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int result = recordLocked("StopSIA", fake::formatArgs(bSynchronized));
      if (!result) return result;
      if (still_ != nullptr) completion = behaviour_.stopCompletion;
      if (!completion) {
        still_ = nullptr;  // the capture ends without a completion
        return result;
      }
    }
    post([this, error = *completion] { stillDone(error); });
    waitIdle();
    return 1;
  }
  int DeleteCamera(int bSynchronized) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (behaviour_.refuseBusyDelete && (live_ || still_ != nullptr || behaviour_.hdr.Mode != 0)) {
        log_.push_back("DeleteCamera(" + fake::formatArgs(bSynchronized) + ") refused");
        behaviour_.lastError = kCAM_API_CALLED_IN_INVALID_STATE;
        return 0;
      }
    }
    return ScriptedCamera::DeleteCamera(bSynchronized);
  }
  int StartLVMovie(int bSynchronized, unsigned char* buffer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int result = recordLocked("StartLVMovie", fake::formatArgs(bSynchronized) + ", " + nameOf(buffer));
    if (lost_) return 0;
    if (result) {
      live_ = true;
      held_ = buffer;
      nextFrame_ = std::chrono::steady_clock::now() + behaviour_.frameInterval;
      cv_.notify_all();
    }
    return result;
  }
  int ContinueLVMovie(int bSynchronized, unsigned char* buffer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int result = recordLocked("ContinueLVMovie", fake::formatArgs(bSynchronized) + ", " + nameOf(buffer));
    if (lost_) return 0;
    if (result && live_) {
      held_ = buffer;
      cv_.notify_all();
    }
    return result;
  }
  int StopLVMovie(int bSynchronized) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int result = recordLocked("StopLVMovie", fake::formatArgs(bSynchronized));
    if (!result) return result;  // refused: live view goes on, into the buffer it holds
    live_ = false;
    held_ = nullptr;
    return result;
  }
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                             int32_t* deliveredHeight) override {
    const int result = record("GetSIACaptureImageSize", fake::formatArgs(bSynchronized, *width, *height,
                                                                         *deliveredWidth, *deliveredHeight));
    if (result) {
      *width = behaviour_.captureWidth;
      *height = behaviour_.captureHeight;
    }
    return result;
  }
  int CaptureSIA(int bSynchronized, void* buffer) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const int result = recordLocked("CaptureSIA", fake::formatArgs(bSynchronized) + ", " +
                                                      nameOf(static_cast<unsigned char*>(buffer)));
    if (result) {
      still_ = static_cast<unsigned char*>(buffer);
      if (behaviour_.completeStills) {
        const auto error = behaviour_.stillError;
        tasks_.push_back([this, error] { stillDone(error); });
        cv_.notify_all();
        if (behaviour_.stillReturnDelay.count() > 0) {
          lock.unlock();
          waitIdle();
          std::this_thread::sleep_for(behaviour_.stillReturnDelay);
        }
      }
    }
    return result;
  }

 private:
  int answer(const std::string& name) {
    const auto it = behaviour_.results.find(name);
    return it == behaviour_.results.end() ? 1 : it->second;
  }
  int recordLocked(const std::string& name, const std::string& args) {
    log_.push_back(name + "(" + args + ")");
    return answer(name);
  }
  int record(const std::string& name, const std::string& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    return recordLocked(name, args);
  }
  std::string nameOf(const unsigned char* buffer) {
    if (buffer == nullptr) return "null";
    auto it = names_.find(buffer);
    if (it == names_.end()) it = names_.emplace(buffer, "buf" + std::to_string(names_.size() + 1)).first;
    return it->second;
  }
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }
  // Called without the mutex: the application calls back into the camera.
  void call(tagCAM_CALLBACK_ID id, uint64_t wParam, tagCAM_ERROR error) {
    CAM_CALLBACK callback;
    void* userData;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback = callback_;
      userData = userData_;
    }
    if (callback) callback(this, id, wParam, 0, error, userData);
  }
  void liveFrame(int32_t width, int32_t height, uint8_t fill, tagCAM_ERROR error, bool write) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (write && error == kCAM_NO_ERROR) {
        if (held_ == nullptr) return;  // no buffer handed over: a camera sends nothing
        std::memset(held_, fill, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
      }
      held_ = nullptr;
    }
    int32_t size[2] = {width, height};
    call(kCAM_1FRAMETRANSFEREX, reinterpret_cast<uintptr_t>(size), error);
  }
  // Each path of the loss in its order, on the SDK thread.
  void loseCamera(int32_t width, int32_t height, uint8_t fill) {
    switch (behaviour_.lossBy) {
      case Behaviour::Loss::RefusedContinue:
        liveFrame(width, height, fill, kCAM_NO_ERROR, true);
        call(kCAM_ERROREX, 0, kCAM_COM_TIMEOUT);
        break;
      case Behaviour::Loss::LiveEnd:
        liveFrame(0, 0, 0, kCAM_COM_TIMEOUT, false);
        call(kCAM_ERROREX, 0, kCAM_COM_TIMEOUT);
        break;
      case Behaviour::Loss::EventFirst:
        call(kCAM_ERROREX, 0, kCAM_COM_TIMEOUT);
        liveFrame(0, 0, 0, kCAM_COM_TIMEOUT, false);
        break;
    }
  }
  void stillDone(tagCAM_ERROR error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (still_ && error == kCAM_NO_ERROR) {
        const size_t pixels = static_cast<size_t>(behaviour_.captureWidth) * static_cast<size_t>(behaviour_.captureHeight);
        for (size_t i = 0; i < pixels * 3; ++i) still_[i] = static_cast<unsigned char>(i % 251);
      }
      still_ = nullptr;
    }
    call(kCAM_SIA_CAPTUREEX, 0, error);
  }
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint8_t fill = 0;
    for (;;) {
      const bool autoLive = behaviour_.frameInterval.count() > 0;
      auto due = [&] { return autoLive && live_ && held_ != nullptr; };
      if (tasks_.empty() && !quit_) {
        if (due())
          cv_.wait_until(lock, nextFrame_);
        else
          cv_.wait(lock);
      }
      if (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      } else if (quit_) {
        return;
      } else if (due() && std::chrono::steady_clock::now() >= nextFrame_) {
        nextFrame_ += behaviour_.frameInterval;
        const bool losing = ++liveFrames_ == behaviour_.lossAtFrame;
        if (losing) lost_ = true;
        lock.unlock();
        if (losing)
          loseCamera(behaviour_.frameWidth, behaviour_.frameHeight, ++fill);
        else
          liveFrame(behaviour_.frameWidth, behaviour_.frameHeight, ++fill, kCAM_NO_ERROR, true);
        lock.lock();
      }
    }
  }

  Behaviour behaviour_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::vector<std::string> log_;
  std::map<const unsigned char*, std::string> names_;
  CAM_CALLBACK callback_ = nullptr;
  void* userData_ = nullptr;
  bool live_ = false;
  int liveFrames_ = 0;  // the automatic live frames sent, the one that finds the loss included
  std::atomic<bool> lost_{false};
  unsigned char* held_ = nullptr;   // the live buffer the application handed over last
  unsigned char* still_ = nullptr;  // the buffer of the capture in flight
  std::chrono::steady_clock::time_point nextFrame_{};
  tagCAM_IP_HDR_START_PARAM lastHdrSet_{};
  std::thread thread_;
};

// Puts one scripted camera of that class in the SDK's table, named `name` at index 0.
inline void registerCamera(CameraClass cameraClass, const std::string& name, Behaviour behaviour) {
  fake::Script script;
  script.connectCount = 1;
  script.names[0] = name;
  setCameraConstructor(cameraClass, [cameraClass, script, behaviour](uint32_t) -> std::unique_ptr<CCameraCore> {
    auto camera = std::make_unique<Camera>(cameraClassName(cameraClass), script, behaviour);
    return camera;
  });
}

// The SDK's current camera object when it is one of ours.
inline Camera* opened() { return dynamic_cast<Camera*>(currentCamera()); }

}  // namespace sdkfake
