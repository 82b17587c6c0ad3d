#include "simcamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include "control.h"
#include "picture.h"
#include "platform/message_queue.h"

namespace qzsim {
namespace {

constexpr int32_t kMaxSide = 16384;

const char* modelName(Model m) {
  static constexpr const char* kNames[] = {"QZ430", "QZ460", "QZ420", "QZ450", "QZ650", "QZ660"};
  return kNames[m];
}

bool validSize(int32_t width, int32_t height) { return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide; }

bool validRect(const Rect* r, int32_t width, int32_t height) {
  return r != nullptr && r->left >= 0 && r->top >= 0 && r->left <= r->right && r->top <= r->bottom &&
         r->right < width && r->bottom < height;
}

bool anyRect(const Rect* r) { return r != nullptr && r->left <= r->right && r->top <= r->bottom; }

std::atomic_ref<int32_t> inUse(FrameRecord& r) { return std::atomic_ref<int32_t>(r.inUse); }

}  // namespace

SimCamera::SimCamera(Model model) : model_(model), created_(Clock::now()) { control::objectMade(); }

SimCamera::~SimCamera() {
  stopThread();
  control::objectGone();
}

template <typename Body>
int32_t SimCamera::call(int position, Body body) {
  if (!control::admit(position)) return 0;
  std::lock_guard lock(mutex_);
  const bool ok = body();
  wake_.notify_all();
  return ok ? 1 : 0;
}

template <typename T>
int32_t SimCamera::get(int position, T* out, const T& value) {
  if (!control::admit(position) || out == nullptr) return 0;
  *out = value;
  return 1;
}

int32_t SimCamera::Reserved() { return 0; }

int32_t SimCamera::Initialize() {
  if (!control::admit(1) || control::failInitialize()) return 0;
  std::lock_guard lock(mutex_);
  if (initialized_) return 1;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
  initialized_ = true;
  return 1;
}

int32_t SimCamera::Finalize() {
  control::admit(2);
  stopThread();
  return 1;
}

void SimCamera::stopThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    live_ = false;
    stillPending_ = false;
    initialized_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int32_t SimCamera::SetReceiveThreadID(uint32_t threadId, uint32_t message) {
  return call(3, [&] {
    receiver_ = threadId;
    message_ = message;
    return true;
  });
}

int32_t SimCamera::GetVersion(int32_t device, char* text) {
  if (!control::admit(4) || text == nullptr) return 0;
  std::snprintf(text, 256, "QelQZSim64 1.0.0 %s device %d", modelName(model_), device);
  return 1;
}

int32_t SimCamera::GetSerialNumber(int32_t device, char* text) {
  if (!control::admit(5) || text == nullptr) return 0;
  std::snprintf(text, 255, "SIM-%s-%04d", modelName(model_), device + 1);
  return 1;
}

int32_t SimCamera::SetAeAdjustment(int32_t value) {
  return call(6, [&] { return value >= -12 && value <= 12 && (s_.aeAdjustment = value, true); });
}
int32_t SimCamera::GetAeAdjustment(int32_t* value) { std::lock_guard l(mutex_); return get(7, value, s_.aeAdjustment); }
int32_t SimCamera::SetExpMode(int32_t mode) {
  return call(8, [&] { return mode >= 0 && mode <= 12 && (s_.expMode = mode, true); });
}
int32_t SimCamera::GetExpMode(int32_t* mode) { std::lock_guard l(mutex_); return get(9, mode, s_.expMode); }

int32_t SimCamera::SetExpShutterSpeed(const Rational* speed) {
  return call(10, [&] {
    if (speed == nullptr || speed->numerator <= 0 || speed->denominator <= 0) return false;
    s_.shutter = *speed;
    return true;
  });
}

int32_t SimCamera::GetExpShutterSpeed(Rational* speed) {
  std::lock_guard l(mutex_);
  // In automatic exposure the shutter is the one the exposure loop chose.
  Rational value = s_.shutter;
  if (s_.expMode != 0) value = {static_cast<int32_t>(std::lround(exposureSeconds(s_) * 1e6)), 1000000};
  return get(11, speed, value);
}

int32_t SimCamera::SetExpIso(int32_t iso) { return call(12, [&] { return iso > 0 && iso <= 102400 && (s_.iso = iso, true); }); }
int32_t SimCamera::GetExpIso(int32_t* iso) { std::lock_guard l(mutex_); return get(13, iso, s_.iso); }
int32_t SimCamera::SetAeRegion(const Rect* r) { return call(14, [&] { return anyRect(r) && (s_.aeRegion = *r, true); }); }
int32_t SimCamera::GetAeRegion(Rect* r) { std::lock_guard l(mutex_); return get(15, r, s_.aeRegion); }
int32_t SimCamera::SetExpGainedExposureMode(int32_t mode) {
  return call(16, [&] { return (mode == 0 || mode == 1) && (s_.gainedMode = mode, true); });
}
int32_t SimCamera::GetExpGainedExposureMode(int32_t* mode) { std::lock_guard l(mutex_); return get(17, mode, s_.gainedMode); }
int32_t SimCamera::SetExpRealExposureLimit(const Rational* limit) {
  return call(18, [&] { return limit != nullptr && limit->denominator != 0 && (s_.realLimit = *limit, true); });
}
int32_t SimCamera::GetExpRealExposureLimit(Rational* limit) { std::lock_guard l(mutex_); return get(19, limit, s_.realLimit); }
int32_t SimCamera::WBCalibrateBalance() { return call(20, [] { return true; }); }
int32_t SimCamera::SetWbMode(int32_t mode) { return call(21, [&] { return mode >= 0 && mode <= 3 && (s_.wbMode = mode, true); }); }
int32_t SimCamera::GetWbMode(int32_t* mode) { std::lock_guard l(mutex_); return get(22, mode, s_.wbMode); }
int32_t SimCamera::SetWbRegion(const Rect* r) { return call(23, [&] { return anyRect(r) && (s_.wbRegion = *r, true); }); }
int32_t SimCamera::GetWbRegion(Rect* r) { std::lock_guard l(mutex_); return get(24, r, s_.wbRegion); }

int32_t SimCamera::SetWbRGBGain(double red, double green, double blue) {
  return call(25, [&] {
    for (double g : {red, green, blue})
      if (!(g > 0.0 && g <= 16.0)) return false;
    s_.gainR = red;
    s_.gainG = green;
    s_.gainB = blue;
    return true;
  });
}

int32_t SimCamera::GetWbRGBGain(double* red, double* green, double* blue) {
  if (!control::admit(26) || !red || !green || !blue) return 0;
  std::lock_guard l(mutex_);
  *red = s_.gainR;
  *green = s_.gainG;
  *blue = s_.gainB;
  return 1;
}

int32_t SimCamera::BBCalibrateBalance() { return call(27, [] { return true; }); }
int32_t SimCamera::SetBbMode(int32_t mode) { return call(28, [&] { return mode >= 0 && (s_.bbMode = mode, true); }); }
int32_t SimCamera::GetBbMode(int32_t* mode) { std::lock_guard l(mutex_); return get(29, mode, s_.bbMode); }
int32_t SimCamera::SetBbRegion(const Rect* r) { return call(30, [&] { return anyRect(r) && (s_.bbRegion = *r, true); }); }
int32_t SimCamera::GetBbRegion(Rect* r) { std::lock_guard l(mutex_); return get(31, r, s_.bbRegion); }
int32_t SimCamera::SetBbRGBOffset(uint16_t red, uint16_t green, uint16_t blue) {
  return call(32, [&] {
    s_.offR = red;
    s_.offG = green;
    s_.offB = blue;
    return true;
  });
}
int32_t SimCamera::GetBbRGBOffset(uint16_t* red, uint16_t* green, uint16_t* blue) {
  if (!control::admit(33) || !red || !green || !blue) return 0;
  std::lock_guard l(mutex_);
  *red = s_.offR;
  *green = s_.offG;
  *blue = s_.offB;
  return 1;
}
int32_t SimCamera::SetFcsRegion(const Rect* r) { return call(34, [&] { return anyRect(r) && (s_.fcsRegion = *r, true); }); }
int32_t SimCamera::GetFcsRegion(Rect* r) { std::lock_guard l(mutex_); return get(35, r, s_.fcsRegion); }
int32_t SimCamera::FcsStart() { return call(36, [] { return true; }); }
int32_t SimCamera::FcsStop() { return call(37, [] { return true; }); }
int32_t SimCamera::SetIpColor(int32_t mode) { return call(38, [&] { return mode >= 0 && mode <= 15 && (s_.colorMode = mode, true); }); }
int32_t SimCamera::GetIpColor(int32_t* mode) { std::lock_guard l(mutex_); return get(39, mode, s_.colorMode); }
int32_t SimCamera::SetIpSharpnessMode(int32_t v) { return call(40, [&] { return v >= 0 && (s_.sharpness = v, true); }); }
int32_t SimCamera::GetIpSharpnessMode(int32_t* v) { std::lock_guard l(mutex_); return get(41, v, s_.sharpness); }
int32_t SimCamera::SetIpContrastMode(int32_t m) { return call(42, [&] { return m >= 0 && (s_.contrast = m, true); }); }
int32_t SimCamera::GetIpContrastMode(int32_t* m) { std::lock_guard l(mutex_); return get(43, m, s_.contrast); }
int32_t SimCamera::SetIpColorSpace(int32_t v) { return call(44, [&] { return v >= 0 && (s_.colorSpace = v, true); }); }
int32_t SimCamera::GetIpColorSpace(int32_t* v) { std::lock_guard l(mutex_); return get(45, v, s_.colorSpace); }
int32_t SimCamera::SetIpCustomBWCoefficient(double red, double green, double blue) {
  return call(46, [&] {
    s_.bwR = red;
    s_.bwG = green;
    s_.bwB = blue;
    return true;
  });
}
int32_t SimCamera::GetIpCustomBWCoefficient(double* red, double* green, double* blue) {
  if (!control::admit(47) || !red || !green || !blue) return 0;
  std::lock_guard l(mutex_);
  *red = s_.bwR;
  *green = s_.bwG;
  *blue = s_.bwB;
  return 1;
}

int32_t SimCamera::StartLvMovie() {
  return call(48, [&] {
    if (!initialized_ || live_) return false;
    live_ = true;
    paused_ = false;
    nextLive_ = Clock::now();
    return true;
  });
}

int32_t SimCamera::StopLvMovie() {
  const int32_t ok = call(49, [&] {
    live_ = false;
    paused_ = false;
    return true;
  });
  // Live frames already posted are taken and handed back before the stop
  // returns, so none can be mistaken for a still captured next. The receiving
  // thread itself cannot wait for them.
  uint32_t receiver;
  {
    std::lock_guard lock(mutex_);
    receiver = receiver_;
  }
  if (ok == 1 && receiver != platform::currentThreadId()) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(500);
    auto pending = [&] {
      for (auto& slot : liveSlots_)
        if (inUse(slot.record).load(std::memory_order_acquire) != 0) return true;
      return false;
    };
    while (pending() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return ok;
}

int32_t SimCamera::PauseLvMovie(int32_t pause) {
  return call(50, [&] {
    paused_ = pause != 0;
    if (!paused_) nextLive_ = Clock::now();
    return true;
  });
}

int32_t SimCamera::SetLvImageSize(int32_t width, int32_t height) {
  return call(51, [&] {
    if (!validSize(width, height)) return false;
    s_.lvWidth = width;
    s_.lvHeight = height;
    return true;
  });
}
int32_t SimCamera::GetLvImageSize(int32_t* width, int32_t* height) {
  if (!control::admit(52) || !width || !height) return 0;
  std::lock_guard l(mutex_);
  *width = s_.lvWidth;
  *height = s_.lvHeight;
  return 1;
}
int32_t SimCamera::SetLvBinningMode(int32_t b) { return call(53, [&] { return b >= 0 && b <= 3 && (s_.lvBinning = b, true); }); }
int32_t SimCamera::GetLvBinningMode(int32_t* b) { std::lock_guard l(mutex_); return get(54, b, s_.lvBinning); }
int32_t SimCamera::SetLvBytesAChannel(int32_t n) { return call(55, [&] { return (n == 1 || n == 2) && (s_.lvBytes = n, true); }); }
int32_t SimCamera::GetLvBytesAChannel(int32_t* n) { std::lock_guard l(mutex_); return get(56, n, s_.lvBytes); }
int32_t SimCamera::SetLvRoi(const Rect* r) {
  return call(57, [&] { return validRect(r, s_.lvWidth, s_.lvHeight) && (s_.lvRoi = *r, true); });
}
int32_t SimCamera::GetLvRoi(Rect* r) { std::lock_guard l(mutex_); return get(58, r, s_.lvRoi); }
int32_t SimCamera::SetLvCCDImageType(int32_t t) { return call(59, [&] { return t >= 0 && t <= 15 && (s_.lvCcd = t, true); }); }
int32_t SimCamera::GetLvCCDImageType(int32_t* t) { std::lock_guard l(mutex_); return get(60, t, s_.lvCcd); }

int32_t SimCamera::CaptureSia() {
  return call(61, [&] {
    if (!initialized_ || stillPending_) return false;
    stillPending_ = true;
    stillRelease_ = false;
    // A still takes its exposure time, at most two seconds here.
    const double seconds = std::min(exposureSeconds(s_), 2.0);
    stillDue_ = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
    return true;
  });
}

int32_t SimCamera::StopSia() {
  if (!control::admit(62)) return 0;
  bool cancelled = false;
  {
    std::lock_guard lock(mutex_);
    cancelled = stillPending_;
    stillPending_ = false;
  }
  if (cancelled) post(nullptr, kFrameCancelled);
  return 1;
}

int32_t SimCamera::SetSiaImageSize(int32_t width, int32_t height) {
  return call(63, [&] {
    if (!validSize(width, height)) return false;
    s_.siaWidth = width;
    s_.siaHeight = height;
    return true;
  });
}
int32_t SimCamera::GetSiaImageSize(int32_t* width, int32_t* height) {
  if (!control::admit(64) || !width || !height) return 0;
  std::lock_guard l(mutex_);
  *width = s_.siaWidth;
  *height = s_.siaHeight;
  return 1;
}
int32_t SimCamera::SetSiaBinningMode(int32_t b) { return call(65, [&] { return b >= 0 && b <= 3 && (s_.siaBinning = b, true); }); }
int32_t SimCamera::GetSiaBinningMode(int32_t* b) { std::lock_guard l(mutex_); return get(66, b, s_.siaBinning); }
int32_t SimCamera::SetSiaBytesAChannel(int32_t n) { return call(67, [&] { return (n == 1 || n == 2) && (s_.siaBytes = n, true); }); }
int32_t SimCamera::GetSiaBytesAChannel(int32_t* n) { std::lock_guard l(mutex_); return get(68, n, s_.siaBytes); }
int32_t SimCamera::SetSiaRoi(const Rect* r) {
  return call(69, [&] { return validRect(r, s_.siaWidth, s_.siaHeight) && (s_.siaRoi = *r, true); });
}
int32_t SimCamera::GetSiaRoi(Rect* r) { std::lock_guard l(mutex_); return get(70, r, s_.siaRoi); }
int32_t SimCamera::SetSiaCCDImageType(int32_t t) { return call(71, [&] { return t >= 0 && t <= 15 && (s_.siaCcd = t, true); }); }
int32_t SimCamera::GetSiaCCDImageType(int32_t* t) { std::lock_guard l(mutex_); return get(72, t, s_.siaCcd); }

int32_t SimCamera::exposureUs(const Settings& s) const {
  return static_cast<int32_t>(std::min(exposureSeconds(s) * 1e6, 2e9));
}

SimCamera::Slot* SimCamera::freeLiveSlot() {
  for (auto& slot : liveSlots_)
    if (inUse(slot.record).load(std::memory_order_acquire) == 0) return &slot;
  return nullptr;
}

bool SimCamera::renderInto(Slot& slot, const Settings& s, const FrameJob& job, uint32_t frameNumber) {
  int32_t format = s.colorMode;
  if (control::forcedFormat() >= 0) format = control::forcedFormat();
  int32_t liveRaw = job.ccdType == 1 ? 1 : 0;
  int32_t stillRaw = job.ccdType == 0 ? 0 : (job.ccdType == 9 ? 9 : 1);
  if (control::forcedLiveRaw() >= 0) liveRaw = control::forcedLiveRaw();
  if (control::forcedStillRaw() >= 0) stillRaw = control::forcedStillRaw();
  const int32_t raw = job.still ? stillRaw : liveRaw;
  const PixelFormat pf{isMonoFormat(format), raw == 1 || raw == 9, job.bytes == 2 ? 2 : 1};
  const std::size_t bytes = frameBytes(job, pf);
  try {
    if (slot.pixels.size() < bytes) slot.pixels.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  renderPicture(s, job, pf, frameNumber, slot.pixels.data());
  const Rect a = frameArea(job);
  FrameRecord& r = slot.record;
  r.pixels = slot.pixels.data();
  r.width = a.right - a.left + 1;
  r.height = a.bottom - a.top + 1;
  r.bytesPerChannel = pf.bytes;
  r.frameNumber = static_cast<int32_t>(frameNumber);
  r.exposureUs = exposureUs(s);
  r.formatCode = format;
  r.iso = s.iso;
  r.timeMs = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - created_).count());
  r.liveRaw = liveRaw;
  r.stillNumber = static_cast<int32_t>(stillNumber_);
  r.stillRaw = stillRaw;
  r.binning = job.binning;
  return true;
}

void SimCamera::post(Slot* slot, int32_t kind) {
  uint32_t receiver, message;
  {
    std::lock_guard lock(mutex_);
    receiver = receiver_;
    message = message_;
  }
  const int32_t injected = control::takeFrameError();
  if (injected != 0) kind = injected;
  FrameRecord* record = slot != nullptr && kind == kFrameOk ? &slot->record : nullptr;
  if (slot != nullptr && record == nullptr) inUse(slot->record).store(0, std::memory_order_release);
  if (record != nullptr) inUse(*record).store(1, std::memory_order_release);
  // Counted before the post: a receiver reading the count on arrival already sees its own frame.
  control::framePosted(1);
  if (receiver == 0 ||
      !platform::postThreadMessage(receiver, message, reinterpret_cast<uint64_t>(record), static_cast<int64_t>(kind))) {
    // Nobody to take it: the frame goes back to the pool.
    control::framePosted(-1);
    if (record != nullptr) inUse(*record).store(0, std::memory_order_release);
  }
}

void SimCamera::run() {
  // Named, so profiles and benchmarks can tell the simulated sensor's work from the host's.
  pthread_setname_np(pthread_self(), "qzsim-sensor");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = Clock::now();
    const bool stillReady = stillPending_ && !control::holdStills() && now >= stillDue_;
    const bool liveReady = live_ && !paused_ && now >= nextLive_;
    if (!stillReady && !liveReady) {
      auto until = now + std::chrono::milliseconds(50);
      if (live_ && !paused_) until = std::min(until, nextLive_);
      if (stillPending_) until = std::min(until, control::holdStills() ? now + std::chrono::milliseconds(5) : stillDue_);
      wake_.wait_until(lock, until);
      continue;
    }
    const Settings s = s_;
    if (stillReady) {
      stillPending_ = false;
      if (inUse(stillSlot_.record).load(std::memory_order_acquire) != 0) {
        // The receiver still holds the last still: this capture fails rather than vanish.
        lock.unlock();
        post(nullptr, kFrameError);
        lock.lock();
        continue;
      }
      const FrameJob job{s.siaWidth, s.siaHeight, s.siaRoi, s.siaBinning, s.siaBytes, s.siaCcd, true};
      const uint32_t number = ++stillNumber_;
      lock.unlock();
      const bool ok = renderInto(stillSlot_, s, job, number);
      post(&stillSlot_, ok ? kFrameOk : kFrameError);
      lock.lock();
      continue;
    }
    // Live: one frame per interval, and never shorter than the exposure.
    const int64_t intervalUs = std::max<int64_t>(control::frameIntervalUs(), s.expMode == 0 ? exposureUs(s) : 0);
    nextLive_ = now + std::chrono::microseconds(intervalUs);
    Slot* slot = freeLiveSlot();
    if (slot == nullptr) {
      // Every record is still held by the receiver: this frame is dropped.
      if (intervalUs == 0) wake_.wait_for(lock, std::chrono::microseconds(200));
      continue;
    }
    const FrameJob job{s.lvWidth, s.lvHeight, s.lvRoi, s.lvBinning, s.lvBytes, s.lvCcd, false};
    const uint32_t number = ++frameNumber_;
    inUse(slot->record).store(1, std::memory_order_release);  // taken while rendering
    lock.unlock();
    const bool ok = renderInto(*slot, s, job, number);
    post(slot, ok ? kFrameOk : kFrameError);
    lock.lock();
  }
}

}  // namespace qzsim
