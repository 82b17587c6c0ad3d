#include "conformance_camera.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

// Present when a sanitizer's runtime is linked in.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace conformance {

namespace {

struct WatchdogState {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::uint64_t, std::pair<std::string, Clock::time_point>> guards;
  std::uint64_t nextId = 1;
  std::string resultFile;
  bool started = false;
};

WatchdogState& watchdog() {
  static auto* state = new WatchdogState;  // outlives every thread that might still guard a call at exit
  return *state;
}

[[noreturn]] void hang(const std::string& what) {
  const std::string text = "FAIL: " + what + " did not return (a hang)";
  std::fprintf(stdout, "\n%s\n", text.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  Watchdog::writeResult(text);
  std::_Exit(3);
}

void watch() {
  auto& s = watchdog();
  std::unique_lock lock(s.mutex);
  for (;;) {
    auto soonest = Clock::time_point::max();
    const std::string* what = nullptr;
    for (auto& [id, guard] : s.guards)
      if (guard.second < soonest) {
        soonest = guard.second;
        what = &guard.first;
      }
    if (what != nullptr && Clock::now() >= soonest) hang(*what);
    if (what == nullptr)
      s.cv.wait(lock);
    else
      s.cv.wait_until(lock, soonest);
  }
}

}  // namespace

Watchdog::Guard::Guard(std::string what, Clock::duration limit) {
  auto& s = watchdog();
  std::lock_guard lock(s.mutex);
  if (!s.started) {
    std::thread(watch).detach();
    s.started = true;
  }
  id_ = s.nextId++;
  s.guards.emplace(id_, std::make_pair(std::move(what), Clock::now() + limit));
  s.cv.notify_all();
}

Watchdog::Guard::~Guard() {
  auto& s = watchdog();
  std::lock_guard lock(s.mutex);
  s.guards.erase(id_);
}

void Watchdog::setResultFile(std::string path) {
  std::lock_guard lock(watchdog().mutex);
  watchdog().resultFile = std::move(path);
}

void Watchdog::writeResult(const std::string& text) {
  // Called with or without the watchdog's lock: the file name never changes once the check runs.
  const std::string& file = watchdog().resultFile;
  if (!file.empty()) std::ofstream(file, std::ios::trunc) << text << "\n";
}

std::string describe(const ErrorPair& pair) {
  return "(" + std::to_string(pair.last) + ", " + std::to_string(pair.detail) + ")";
}

ErrorPair cameraPair(CAM_HANDLE camera) {
  tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
  CAM_EST_GetDetailErrorEx(camera, 1, &last, &detail);
  return {last, detail};
}

ErrorPair sdkPair() { return cameraPair(nullptr); }

Timed timed(const char* what, CAM_HANDLE errorsOf, const std::function<int()>& call) {
  Timed t;
  Watchdog::Guard guard(what, kHang);
  const auto start = Clock::now();
  t.result = call();
  t.took = Clock::now() - start;
  t.pair = cameraPair(errorsOf);
  return t;
}

std::string millis(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

Camera::~Camera() {
  if (handle_ == nullptr || CAM_IsCameraObjectValidEx(handle_) == 0) return;
  Watchdog::Guard guard("closing the camera at the end of the check", kHang);
  CAM_LV_StopMovieEx(handle_, 1);
  CAM_SIA_StopEx(handle_, 1);
  CAM_DeleteCameraEx(handle_, 1);
}

std::string Camera::create() {
  Watchdog::Guard guard("CAM_CreateCameraEx", kHang);
  handle_ = CAM_CreateCameraEx(id_.c_str(), 1);
  if (handle_ == nullptr) return "CAM_CreateCameraEx(\"" + id_ + "\") failed with " + describe(sdkPair());
  if (CAM_RegisterCallbackEx(handle_, &Camera::Callback, this) != 1)
    return "CAM_RegisterCallbackEx failed with " + describe(cameraPair(handle_));
  return {};
}

std::string Camera::initialise() {
  {
    std::lock_guard lock(mutex_);
    initDone_ = false;
  }
  Watchdog::Guard guard("CAM_InitCameraEx and its callback", kHang);
  if (CAM_InitCameraEx(handle_, 0, nullptr) != 1)
    return "CAM_InitCameraEx failed with " + describe(cameraPair(handle_));
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, 20s, [&] { return initDone_; })) return "no kCAM_INITCAMERAEX callback within 20 s";
  if (initError_ != 0) return "initialisation reported error " + std::to_string(initError_);
  return {};
}

std::string Camera::open() {
  if (handle_ == nullptr)
    if (auto error = create(); !error.empty()) return error;
  if (auto error = initialise(); !error.empty()) return error;
  if (CAM_LV_GetImageSizeEx(handle_, 1, &liveWidth_, &liveHeight_) != 1 || liveWidth_ <= 0 || liveHeight_ <= 0)
    return "CAM_LV_GetImageSizeEx failed with " + describe(cameraPair(handle_));
  return {};
}

Timed Camera::remove() {
  Timed t = timed("CAM_DeleteCameraEx", nullptr, [&] { return CAM_DeleteCameraEx(handle_, 1); });
  if (t.result == 1)
    handle_ = nullptr;
  else if (CAM_IsCameraObjectValidEx(handle_) == 1 && t.pair.last == kCAM_NO_ERROR)
    t.pair = cameraPair(handle_);  // refused by the camera itself: its own pair says why
  return t;
}

Timed Camera::startLive() {
  if (CAM_LV_GetImageSizeEx(handle_, 1, &liveWidth_, &liveHeight_) != 1) return {0, cameraPair(handle_), {}};
  // Three channels of up to two bytes: the largest live frame of any family.
  const std::size_t bytes = static_cast<std::size_t>(liveWidth_) * liveHeight_ * 6;
  for (auto& buffer : *live_)
    if (buffer.size() < bytes) buffer.assign(bytes, 0);
  next_ = 1;
  stopReturned_ = false;
  return timed("CAM_LV_StartMovieEx", handle_, [&] { return CAM_LV_StartMovieEx(handle_, 0, (*live_)[0].data()); });
}

Timed Camera::stopLive() {
  Timed t = timed("CAM_LV_StopMovieEx", handle_, [&] { return CAM_LV_StopMovieEx(handle_, 1); });
  stopReturned_ = true;
  return t;
}

bool Camera::waitFrames(std::size_t count, Clock::duration limit, Clock::time_point since) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit * kFrameWaitScale, [&] {
    return static_cast<std::size_t>(std::count_if(frames_.begin(), frames_.end(),
                                                  [&](const Frame& f) { return f.at >= since; })) >= count;
  });
}

std::vector<Frame> Camera::framesSince(Clock::time_point since) {
  std::lock_guard lock(mutex_);
  std::vector<Frame> out;
  for (const auto& f : frames_)
    if (f.at >= since) out.push_back(f);
  return out;
}

std::size_t Camera::frameCount() {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

Clock::duration Camera::frameTime() {
  std::lock_guard lock(mutex_);
  std::vector<Clock::duration> gaps;
  for (std::size_t i = 1; i < frames_.size(); ++i) gaps.push_back(frames_[i].at - frames_[i - 1].at);
  if (gaps.empty()) return 100ms;
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

Timed Camera::captureStill() {
  int32_t w = 0, h = 0, dw = 0, dh = 0;
  if (CAM_SIA_GetCaptureImageSizeEx(handle_, 1, &w, &h, &dw, &dh) != 1) {
    w = dw = 0;
    CAM_SIA_GetImageSizeEx(handle_, 1, &w, &h);
  }
  // Never a null buffer, even with no size known yet (before initialisation):
  // the call is then refused for its state, not for the buffer.
  const std::size_t bytes = std::max<std::size_t>(
      static_cast<std::size_t>(std::max({w, dw, liveWidth_})) * std::max({h, dh, liveHeight_}) * 6, 64);
  if (still_.size() < bytes) still_.assign(bytes, 0);
  {
    std::lock_guard lock(mutex_);
    stills_ = 0;
    stillError_ = 0;
  }
  return timed("CAM_SIA_CaptureEx", handle_, [&] { return CAM_SIA_CaptureEx(handle_, 0, still_.data()); });
}

int Camera::waitStill(Clock::duration limit) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, limit, [&] { return stills_ > 0; })) return -1;
  return stillError_;
}

bool Camera::stillArrived() {
  std::lock_guard lock(mutex_);
  return stills_ > 0;
}

std::vector<std::string> Camera::errorReports() {
  std::lock_guard lock(mutex_);
  return errors_;
}

void Camera::clearErrorReports() {
  std::lock_guard lock(mutex_);
  errors_.clear();
}

void Camera::Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
  static_cast<Camera*>(user)->onCallback(static_cast<CAM_HANDLE>(handle), id, wParam, error);
}

void Camera::onCallback(CAM_HANDLE handle, tagCAM_CALLBACK_ID id, uint64_t wParam, tagCAM_ERROR error) {
  if (error != kCAM_NO_ERROR) {
    std::lock_guard lock(mutex_);
    errors_.push_back("callback " + std::to_string(id) + " with error " + std::to_string(error));
  }
  switch (id) {
    case kCAM_INITCAMERAEX: {
      std::lock_guard lock(mutex_);
      initDone_ = true;
      initError_ = error;
      cv_.notify_all();
      return;
    }
    case kCAM_1FRAMETRANSFEREX: {
      if (error != kCAM_NO_ERROR) return;
      if (stopReturned_) ++framesAfterStop_;
      Frame frame;
      frame.at = Clock::now();
      // The frame's record starts with its width and height.
      if (wParam != 0) {
        const auto* size = reinterpret_cast<const int32_t*>(wParam);
        frame.width = size[0];
        frame.height = size[1];
      }
      const bool more = onFrame ? onFrame(handle, frame) : true;
      {
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
        cv_.notify_all();
      }
      if (more) CAM_LV_ContinueMovieEx(handle, 0, (*live_)[next_.fetch_xor(1)].data());
      return;
    }
    case kCAM_SIA_CAPTUREEX: {
      if (onStill) onStill(handle, error);
      std::lock_guard lock(mutex_);
      ++stills_;
      stillError_ = error;
      cv_.notify_all();
      return;
    }
    default:
      return;
  }
}

ProcessUse processUse() {
  namespace fs = std::filesystem;
  ProcessUse use;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); ++it)
    ++use.threads;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); ++it)
    ++use.files;
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    use.memoryKb = static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
    return use;
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) use.memoryKb = std::strtol(line.c_str() + 6, nullptr, 10);
  return use;
}

const char* memoryKind() {
  return __sanitizer_get_current_allocated_bytes != nullptr ? "heap in use" : "resident memory";
}

}  // namespace conformance
