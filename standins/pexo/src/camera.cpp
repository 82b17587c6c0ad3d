#include "camera.h"

#include <algorithm>
#include <cstring>

#include "pexo/pexo_standin.h"
#include "sdk.h"

namespace pexo_standin {
namespace {

// The handle whose callback the current thread runs, if any. Kept in static TLS:
// the library is loaded and unloaded at run time, and the leak checker can trip
// over a dynamic TLS block left behind by an unloaded library.
thread_local const Camera* tlCallbackOwner __attribute__((tls_model("initial-exec"))) = nullptr;

// What a camera does before anyone sets an option: RGB order and bottom-up rows,
// so a caller that skips its open options gets visibly wrong pictures.
const std::map<uint32_t, int>& builtInOptions() {
  static const std::map<uint32_t, int> options = {
      {PEXO_OPTION_RAW, 0},         {PEXO_OPTION_BITDEPTH, 0},    {PEXO_OPTION_TRIGGER, 0},
      {PEXO_OPTION_RGB, 0},         {PEXO_OPTION_FRAMERATE, 0},   {PEXO_OPTION_BINNING, 1},
      {PEXO_OPTION_CG, 0},          {PEXO_OPTION_UPSIDE_DOWN, 1}, {PEXO_OPTION_BYTEORDER, 0},
      {PEXO_OPTION_AWB_CONTINUOUS, 0},
  };
  return options;
}

bool validOption(uint32_t option, int value, uint64_t flags) {
  switch (option) {
    case PEXO_OPTION_RAW:
    case PEXO_OPTION_BITDEPTH:
    case PEXO_OPTION_UPSIDE_DOWN:
    case PEXO_OPTION_BYTEORDER:
      return value == 0 || value == 1;
    case PEXO_OPTION_TRIGGER:
      return value >= 0 && value <= 2;
    case PEXO_OPTION_RGB:
      return value >= 0 && value <= 3;
    case PEXO_OPTION_FRAMERATE:
      return value >= 0 && value <= 1000;
    case PEXO_OPTION_BINNING: {
      if (value & ~0xFF) return false;
      const int factor = value & 0x7F;
      return factor == 1 || factor == 2 || factor == 4 || factor == 8;
    }
    case PEXO_OPTION_CG:
      return value == 0 || value == 1 || (value == 2 && (flags & PEXO_FLAG_CG_HDR));
    case PEXO_OPTION_AWB_CONTINUOUS:
      return value >= 0;
    default:
      return true;  // an option the file added: any value
  }
}

uint64_t nowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

Camera::Camera(Sdk& sdk, std::shared_ptr<const Config> config, const Device& device, bool wbRgb, uintptr_t number)
    : sdk_(sdk),
      config_(std::move(config)),
      device_(device),
      wbRgb_(wbRgb),
      number_(number),
      options_(builtInOptions()),
      gain_(device.gainDefault) {
  for (const auto& [code, value] : device_.optionDefaults) options_[code] = value;
  for (uint32_t code : device_.unsupportedOptions) options_.erase(code);
}

Camera::~Camera() { stopWorker(); }

bool Camera::disconnected() const {
  std::lock_guard lk(m_);
  return disconnected_;
}

bool Camera::onCallbackThread() const { return tlCallbackOwner == this; }

PexoResult Camera::startPull(PexoEventCallback callback, void* context) {
  if (onCallbackThread()) return PEXO_E_WRONG_THREAD;
  if (!callback) return PEXO_E_POINTER;
  std::lock_guard control(controlMutex_);
  if (closed_) return PEXO_E_INVALIDARG;
  {
    std::lock_guard lk(m_);
    if (running_) return PEXO_E_UNEXPECTED;
    running_ = true;
    stopRequested_ = false;
    callback_ = callback;
    context_ = context;
    nextTick_ = std::chrono::steady_clock::now() + interval();
  }
  worker_ = std::thread([this] { workerLoop(); });
  return PEXO_S_OK;
}

PexoResult Camera::stop() {
  // Joining our own thread would never end: the caller must stop from elsewhere.
  if (onCallbackThread()) return PEXO_E_WRONG_THREAD;
  std::lock_guard control(controlMutex_);
  stopWorker();
  return PEXO_S_OK;
}

PexoResult Camera::shutdown() {
  if (onCallbackThread()) return PEXO_E_WRONG_THREAD;
  std::lock_guard control(controlMutex_);
  closed_ = true;
  stopWorker();
  return PEXO_S_OK;
}

void Camera::stopWorker() {
  {
    std::lock_guard lk(m_);
    if (!running_) return;
    stopRequested_ = true;
  }
  cv_.notify_all();
  // Returns only after a callback in progress has returned.
  if (worker_.joinable()) worker_.join();
  std::lock_guard lk(m_);
  running_ = false;
  stopRequested_ = false;
  callback_ = nullptr;
  context_ = nullptr;
  live_.reset();
  still_.reset();
  snapRequested_ = false;
  awbRequested_ = false;
  std::erase_if(events_, [](const Event& e) { return !e.injected; });
}

void Camera::workerLoop() {
  tlCallbackOwner = this;
  std::unique_lock lk(m_);
  while (!stopRequested_) {
    Event event{};
    if (takeDeliverable(&event)) {
      const PexoEventCallback callback = callback_;
      void* const context = context_;
      const PexoWhiteBalanceCallback awbDone = event.code == PEXO_EVENT_WBGAIN ? awbDone_ : nullptr;
      void* const awbContext = awbContext_;
      int gains[3] = {wbGain_[0], wbGain_[1], wbGain_[2]};
      lk.unlock();
      sdk_.log("event id=" + key() + " code=" + std::to_string(event.code));
      if (awbDone) awbDone(gains, awbContext);
      callback(event.code, context);
      lk.lock();
      continue;
    }
    if (std::chrono::steady_clock::now() >= nextTick_) {
      tick();
      nextTick_ = std::chrono::steady_clock::now() + interval();
      continue;
    }
    cv_.wait_until(lk, nextTick_);
  }
  tlCallbackOwner = nullptr;
}

// One frame period: a new live image, and the still image or white balance asked for.
void Camera::tick() {
  if (disconnected_) return;
  if (options_.count(PEXO_OPTION_TRIGGER) == 0 || options_[PEXO_OPTION_TRIGGER] == 0) {
    live_ = makeImage();
    pushEvent(PEXO_EVENT_IMAGE, false);
  }
  if (snapRequested_) {
    snapRequested_ = false;
    still_ = makeImage();
    pushEvent(PEXO_EVENT_STILLIMAGE, false);
  }
  if (awbRequested_) {
    awbRequested_ = false;
    pushEvent(PEXO_EVENT_WBGAIN, false);
  }
}

void Camera::pushEvent(unsigned code, bool injected) {
  // A live image not yet announced is replaced by the newer one: one event is enough.
  if (code == PEXO_EVENT_IMAGE && !injected &&
      std::any_of(events_.begin(), events_.end(), [](const Event& e) { return e.code == PEXO_EVENT_IMAGE; }))
    return;
  events_.push_back({code, injected});
}

bool Camera::takeDeliverable(Event* event) {
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (sdk_.isHeld(key(), it->code)) continue;
    *event = *it;
    events_.erase(it);
    return true;
  }
  return false;
}

std::chrono::milliseconds Camera::interval() const {
  auto ms = device_.frameIntervalMs;
  auto fps = options_.find(PEXO_OPTION_FRAMERATE);
  if (fps != options_.end() && fps->second > 0) ms = std::max(ms, 1000 / fps->second);
  return std::chrono::milliseconds(ms);
}

void Camera::finalSize(int* width, int* height) const {
  const auto bin = options_.count(PEXO_OPTION_BINNING) ? (options_.at(PEXO_OPTION_BINNING) & 0x7F) : 1;
  const int w = roiW_ ? static_cast<int>(roiW_) : device_.width;
  const int h = roiH_ ? static_cast<int>(roiH_) : device_.height;
  *width = std::max(1, w / bin);
  *height = std::max(1, h / bin);
}

Camera::Image Camera::makeImage() {
  Image image;
  int w = 0, h = 0;
  finalSize(&w, &h);
  image.width = static_cast<uint32_t>(w);
  image.height = static_cast<uint32_t>(h);
  image.x0 = roiX_;
  image.y0 = roiY_;
  image.bin = options_.count(PEXO_OPTION_BINNING) ? (options_.at(PEXO_OPTION_BINNING) & 0x7F) : 1;
  image.seq = nextSeq_++;
  image.timestampUs = nowUs();
  image.expoTime = expoTime_;
  image.gain = gain_;
  image.bgr = options_.count(PEXO_OPTION_BYTEORDER) && options_.at(PEXO_OPTION_BYTEORDER) == 1;
  image.bottomUp = !options_.count(PEXO_OPTION_UPSIDE_DOWN) || options_.at(PEXO_OPTION_UPSIDE_DOWN) == 1;
  return image;
}

PexoResult Camera::pull(void* buffer, bool still, int bits, int rowPitch, PexoFrameInfoV4* info, bool shrink,
                        std::string* out) {
  if (bits != 24 && bits != 32) return PEXO_E_INVALIDARG;
  if (rowPitch < -1) return PEXO_E_INVALIDARG;
  if (!buffer && !info) return PEXO_E_POINTER;
  Image image;
  {
    std::lock_guard lk(m_);
    auto& slot = still ? still_ : live_;
    if (!slot) return PEXO_E_PENDING;
    image = *slot;
    if (buffer) slot.reset();
  }
  if (buffer && shrink) image.width = std::max(1u, image.width / 2);
  const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
  const size_t rowBytes = image.width * bytesPerPixel;
  size_t stride = rowBytes;
  if (rowPitch == 0) stride = (rowBytes + 3) & ~size_t{3};
  if (rowPitch > 0) {
    if (static_cast<size_t>(rowPitch) < rowBytes) return PEXO_E_INVALIDARG;
    stride = static_cast<size_t>(rowPitch);
  }
  if (buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t row = 0; row < image.height; ++row) {
      const uint32_t y = image.bottomUp ? image.height - 1 - row : row;
      uint8_t* p = bytes + row * stride;
      for (uint32_t x = 0; x < image.width; ++x, p += bytesPerPixel) {
        uint8_t bgr[3];
        PexoStandin_PatternPixel(image.x0 + x * image.bin, image.y0 + y * image.bin, image.seq, bgr);
        p[0] = image.bgr ? bgr[0] : bgr[2];
        p[1] = bgr[1];
        p[2] = image.bgr ? bgr[2] : bgr[0];
        if (bytesPerPixel == 4) p[3] = 0xFF;
      }
    }
  }
  if (info) {
    std::memset(info, 0, sizeof *info);
    info->width = image.width;
    info->height = image.height;
    info->flag = PEXO_FRAMEINFO_FLAG_SEQ | PEXO_FRAMEINFO_FLAG_TIMESTAMP | (still ? PEXO_FRAMEINFO_FLAG_STILL : 0);
    info->seq = image.seq;
    info->timestamp = image.timestampUs;
    info->expotime = image.expoTime;
    info->expogain = image.gain;
  }
  *out = "width=" + std::to_string(image.width) + " height=" + std::to_string(image.height) +
         " seq=" + std::to_string(image.seq);
  return PEXO_S_OK;
}

PexoResult Camera::snap(uint32_t resolutionIndex) {
  std::lock_guard lk(m_);
  if (!running_) return PEXO_E_UNEXPECTED;
  if (resolutionIndex != UINT32_MAX && resolutionIndex >= device_.record.still) return PEXO_E_INVALIDARG;
  if (snapRequested_) return PEXO_E_BUSY;
  snapRequested_ = true;
  return PEXO_S_OK;
}

PexoResult Camera::putESize(uint32_t index) { return index < device_.record.preview ? PEXO_S_OK : PEXO_E_INVALIDARG; }

PexoResult Camera::getSize(int* width, int* height) {
  if (!width || !height) return PEXO_E_POINTER;
  *width = device_.width;
  *height = device_.height;
  return PEXO_S_OK;
}

PexoResult Camera::getFinalSize(int* width, int* height) {
  if (!width || !height) return PEXO_E_POINTER;
  std::lock_guard lk(m_);
  finalSize(width, height);
  return PEXO_S_OK;
}

PexoResult Camera::getFwVersion(char version[16]) {
  if (!version) return PEXO_E_POINTER;
  std::memset(version, 0, 16);
  std::memcpy(version, device_.firmware.data(), std::min<size_t>(device_.firmware.size(), 16));
  return PEXO_S_OK;
}

PexoResult Camera::putOption(uint32_t option, int value) {
  std::lock_guard lk(m_);
  auto it = options_.find(option);
  if (it == options_.end()) return PEXO_E_NOTIMPL;
  if (!validOption(option, value, device_.record.flag)) return PEXO_E_INVALIDARG;
  it->second = value;
  return PEXO_S_OK;
}

PexoResult Camera::getOption(uint32_t option, int* value) {
  if (!value) return PEXO_E_POINTER;
  std::lock_guard lk(m_);
  auto it = options_.find(option);
  if (it == options_.end()) return PEXO_E_NOTIMPL;
  *value = it->second;
  return PEXO_S_OK;
}

PexoResult Camera::putAutoExpo(int enable) {
  if (enable != 0 && enable != 1) return PEXO_E_INVALIDARG;
  std::lock_guard lk(m_);
  autoExpo_ = enable;
  return PEXO_S_OK;
}

PexoResult Camera::putExpoTime(uint32_t us) {
  if (us < device_.expoMinUs || us > device_.expoMaxUs) return PEXO_E_INVALIDARG;
  std::lock_guard lk(m_);
  expoTime_ = us;
  return PEXO_S_OK;
}

PexoResult Camera::putExpoGain(uint16_t gain) {
  if (gain < device_.gainMin || gain > device_.gainMax) return PEXO_E_INVALIDARG;
  std::lock_guard lk(m_);
  gain_ = gain;
  return PEXO_S_OK;
}

PexoResult Camera::getExpoGainRange(uint16_t* minimum, uint16_t* maximum, uint16_t* def) {
  if (!minimum || !maximum || !def) return PEXO_E_POINTER;
  *minimum = device_.gainMin;
  *maximum = device_.gainMax;
  *def = device_.gainDefault;
  return PEXO_S_OK;
}

PexoResult Camera::awbInit(PexoWhiteBalanceCallback done, void* context) {
  std::lock_guard lk(m_);
  if (!running_) return PEXO_E_UNEXPECTED;
  if (awbRequested_) return PEXO_E_BUSY;
  awbRequested_ = true;
  awbDone_ = done;
  awbContext_ = context;
  return PEXO_S_OK;
}

PexoResult Camera::putWhiteBalanceGain(const int gain[3]) {
  if (!gain) return PEXO_E_POINTER;
  // Gains are the RGB white-balance mode's, chosen when the camera is opened.
  if (!wbRgb_) return PEXO_E_NOTIMPL;
  for (int i = 0; i < 3; ++i)
    if (gain[i] < -127 || gain[i] > 127) return PEXO_E_INVALIDARG;
  std::lock_guard lk(m_);
  std::copy(gain, gain + 3, wbGain_);
  return PEXO_S_OK;
}

PexoResult Camera::putRoi(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    std::lock_guard lk(m_);
    roiX_ = roiY_ = roiW_ = roiH_ = 0;
    return PEXO_S_OK;
  }
  const bool even = (x | y | width | height) % 2 == 0;
  const bool inside = width >= 8 && height >= 8 && x <= static_cast<uint32_t>(device_.width) &&
                      width <= static_cast<uint32_t>(device_.width) - x &&
                      y <= static_cast<uint32_t>(device_.height) &&
                      height <= static_cast<uint32_t>(device_.height) - y;
  if (!even || !inside) return PEXO_E_INVALIDARG;
  std::lock_guard lk(m_);
  roiX_ = x;
  roiY_ = y;
  roiW_ = width;
  roiH_ = height;
  return PEXO_S_OK;
}

void Camera::raise(unsigned code) {
  {
    std::lock_guard lk(m_);
    pushEvent(code, true);
  }
  cv_.notify_all();
}

void Camera::disconnect() {
  {
    std::lock_guard lk(m_);
    disconnected_ = true;
    live_.reset();
    still_.reset();
    snapRequested_ = false;
    awbRequested_ = false;
    pushEvent(PEXO_EVENT_DISCONNECTED, true);
  }
  cv_.notify_all();
}

void Camera::wake() {
  // Under the lock, so a worker between its check and its wait does not miss it.
  std::lock_guard lk(m_);
  cv_.notify_all();
}

}  // namespace pexo_standin
