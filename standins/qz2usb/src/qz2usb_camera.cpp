#include "qz2usb_camera.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/regular_file.h"

namespace qz2usb {
namespace {

constexpr std::int32_t kStatusInvalidDeviceRequest = static_cast<std::int32_t>(0xC0000010u);
constexpr std::int32_t kStatusUnsuccessful = static_cast<std::int32_t>(0xC0000001u);
constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000Du);
constexpr std::int32_t kStatusDeviceNotConnected = static_cast<std::int32_t>(0xC000009Du);

// Commands with a meaning of their own.
constexpr std::uint16_t kReadoutWidth = 0x8022, kReadoutHeight = 0x8023, kStreamEnable = 0x8028,
                        kFrameRate = 0x8029, kStreamStart = 0x802A, kExposure = 0x8030, kAeMode = 0x8031,
                        kAeLimitLow = 0x8033, kAeLimitHigh = 0x8034, kAeTarget = 0x8059, kOutputBits = 0xF004,
                        kWbMode = 0x803E, kIsoGain = 0x8036, kWbGainR = 0x803B, kWbGainG = 0x803C,
                        kWbGainB = 0x803D, kAcquisitionMode = 0x805A;
constexpr std::uint32_t kBrightnessMax = 0x3FFF;

std::vector<std::uint8_t> wordsOf(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::size_t at = 0;
  for (std::uint32_t v : values) {
    std::memcpy(bytes.data() + at, &v, 4);
    at += 4;
  }
  return bytes;
}

Register text(const std::string& s, std::size_t size) {
  Register r;
  r.text = true;
  r.writable = false;
  r.bytes.assign(size, 0);
  std::memcpy(r.bytes.data(), s.data(), std::min(s.size(), size));
  return r;
}

Register words(std::initializer_list<std::uint32_t> v, bool writable = true) {
  Register r;
  r.writable = writable;
  r.bytes = wordsOf(v);
  return r;
}

Register ranged(std::uint32_t v, std::uint32_t min, std::uint32_t max) {
  Register r = words({v});
  r.ranged = true;
  r.min = min;
  r.max = max;
  return r;
}

std::uint32_t brightnessOf(std::uint32_t exposure) { return std::min<std::uint32_t>(exposure / 32, kBrightnessMax); }

}  // namespace

Camera::Camera(int index, const CameraConfig& config)
    : index_(index),
      sensorWidth_(config.model.rfind("QZ450", 0) == 0 ? 2456 : kSensorWidth),
      sensorHeight_(config.model.rfind("QZ450", 0) == 0 ? 2056 : kSensorHeight),
      hangFile_(config.hangFile),
      hangHoldsRequests_(config.hangOnStill != "pipe"),
      hangOnStill_(!config.hangFile.empty() && (config.hangOnStill == "link" || config.hangOnStill == "pipe")),
      failReads_(config.readFails),
      stall_(config.stall) {
  auto& r = registers_;
  r[0x8000] = text("QZ-USB", 32);
  r[0x8001] = text(config.model, 32);
  r[0x8002] = text(config.version, 32);
  r[0x8005] = text(config.serial, 16);
  r[0x8007] = words({config.build[0], config.build[1]}, false);
  r[0x8011] = words({40}, false);
  r[0x8020] = words({0, 0}, false);
  r[0x8021] = words({1});
  r[kReadoutWidth] = ranged(1920, 64, sensorWidth_);
  r[kReadoutHeight] = ranged(1440, 64, sensorHeight_);
  r[0x8024] = ranged(0, 0, sensorWidth_ - 64);
  r[0x8025] = ranged(0, 0, sensorHeight_ - 64);
  r[0x8026] = words({0, 0, 0, 0});
  r[0x8027] = words({0});
  r[kStreamEnable] = words({0});
  r[kFrameRate] = words({30000000}, false);
  r[kStreamStart] = words({0});
  r[kExposure] = ranged(33000, 100, 60000000);
  r[kAeMode] = words({0});
  r[0x8032] = words({256});
  r[kAeLimitLow] = words({100});
  r[kAeLimitHigh] = words({1000000});
  r[0x8035] = words({0});
  r[kAeTarget] = words({0x1000});
  r[0x8036] = ranged(256, 256, 1024);
  r[0x8037] = ranged(0, 0, 255);
  r[0x8047] = words({1920, 1440, 0, 0});
  r[0x805A] = words({0});
  r[0x804A] = words({1});
  r[0x8038] = words({4});
  r[0x8039] = words({256, 0, 0, 0, 256, 0, 0, 0, 256});
  for (std::uint16_t code : {0x803F, 0x8042, 0x805B, 0x805C, 0x8060, 0x8062, 0x8063, 0x8065, 0x803E, 0x8057,
                             0x8058, 0xF000, 0xF001})
    r[code] = words({0});
  Register shading;
  shading.block = true;
  shading.readable = false;
  r[0x8061] = shading;
  for (std::uint16_t code : {0x803B, 0x803C, 0x803D}) r[code] = ranged(256, 0, 1023);
  for (std::uint16_t code : {0x8049, 0x8045}) r[code] = words({910, 910, 515, 273});
  r[0x8043] = words({0}, false);
  r[kOutputBits] = words({24});
  r[0xF005] = words({240});
  r[0xF00E] = words({3500});
  r[0xF00F] = words({10});
  worker_ = std::thread([this] { serve(); });
  // The camera's own thread, named before the camera is plugged in: its frames' cost is the
  // camera's, not the reader's.
  pthread_setname_np(worker_.native_handle(), "qz2usb-sim");
}

Camera::~Camera() {
  std::deque<std::shared_ptr<platform::IoRequest>> left, held;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    left.swap(reads_);
    held.swap(held_);
  }
  wake_.notify_all();
  worker_.join();
  for (auto& r : left) r->complete(platform::IoStatus::Cancelled);
  for (auto& r : held) r->complete(platform::IoStatus::Cancelled);
}

bool Camera::hangFilePresent() const {
  std::error_code ec;
  return !hangFile_.empty() && std::filesystem::exists(hangFile_, ec);
}

std::uint32_t Camera::value(std::uint16_t code) const {
  const auto& bytes = registers_.at(code).bytes;
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data(), std::min<std::size_t>(4, bytes.size()));
  return v;
}

// Started once, the stream pauses and resumes with the enable alone.
bool Camera::streaming() const { return value(kStreamEnable) == 1 && value(kStreamStart) == 1; }

void Camera::unplug() {
  std::deque<std::shared_ptr<platform::IoRequest>> waiting;
  {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    waiting.swap(reads_);
    waiting.insert(waiting.end(), held_.begin(), held_.end());
    held_.clear();
  }
  for (auto& r : waiting) r->completeStatus(kStatusDeviceNotConnected);
}

bool Camera::submit(const std::shared_ptr<platform::IoRequest>& request) {
  using Kind = platform::IoRequest::Kind;
  {
    std::lock_guard lock(mutex_);
    if (unplugged_) {
      if (request->kind() == Kind::Read) ++readsReceived_;
      request->completeStatus(kStatusDeviceNotConnected);
      return false;
    }
  }
  if (request->kind() == Kind::Control && request->pipe().empty()) return command(request);
  if (request->kind() != Kind::Read || request->pipe() != "PIPE00") {
    request->completeStatus(kStatusInvalidDeviceRequest);
    return false;
  }
  std::unique_lock lock(mutex_);
  ++readsReceived_;
  if (failReads_) {
    lock.unlock();
    request->completeStatus(kStatusUnsuccessful);
    return false;
  }
  std::erase_if(reads_, [](const auto& r) { return r->isDone(); });
  reads_.push_back(request);
  lock.unlock();
  wake_.notify_all();
  return true;
}

bool Camera::command(const std::shared_ptr<platform::IoRequest>& request, bool log) {
  const auto& in = request->input();
  const bool write = request->code() == kWriteCommand;
  if ((!write && request->code() != kReadCommand) || in.size() < 4 || request->outputSize() < 4) {
    request->completeStatus(kStatusInvalidParameter);
    return false;
  }
  std::uint16_t code = 0, length = 0;
  std::memcpy(&code, in.data(), 2);
  std::memcpy(&length, in.data() + 2, 2);
  const std::uint8_t* data = in.data() + 4;
  const std::size_t given = in.size() - 4;
  if (log) logCall(index_, write, code, length, write ? data : nullptr);

  std::vector<std::uint8_t> answer(4);
  std::int32_t status = 0;
  {
    std::lock_guard lock(mutex_);
    if (holdRequests_ || (hangHoldsRequests_ && hangFilePresent())) {
      // Kept unanswered, as by a camera that hangs; a cancel ends it.
      std::erase_if(held_, [](const auto& r) { return r->isDone(); });
      held_.push_back(request);
      return true;
    }
    auto it = registers_.find(code);
    if (failRequests_ != 0) {
      if (failRequests_ > 0) --failRequests_;
      status = kStatusUnsuccessful;
    } else if (it == registers_.end() || length > kBlockData || (write && length > given)) {
      status = kStatusInvalidParameter;
    } else if (write) {
      Register& reg = it->second;
      const std::size_t count = reg.bytes.size() / 4;
      if (!reg.writable) {
        status = kStatusInvalidDeviceRequest;
      } else if (reg.block) {
        reg.bytes.assign(data, data + length);
      } else if (length == count * 4) {
        std::memcpy(reg.bytes.data(), data, length);
        if (code == kWbMode && value(kWbMode) == 1) onePushLeft_ = onePushReads_;
      } else if (length == count * 2) {
        // 16-bit words of the raw parameter functions widen to the command's 32-bit values.
        for (std::size_t i = 0; i < count; ++i) {
          std::uint16_t w;
          std::memcpy(&w, data + 2 * i, 2);
          const std::uint32_t v = w;
          std::memcpy(reg.bytes.data() + 4 * i, &v, 4);
        }
      } else {
        status = kStatusInvalidParameter;
      }
      answer.insert(answer.end(), data, data + (status == 0 ? length : 0));
      // Live view and recordings stream (1); only a still takes single frames.
      if (status == 0 && hangOnStill_ && code == kAcquisitionMode && value(kAcquisitionMode) == 0) stillHangDue_ = true;
    } else if (!it->second.readable) {
      status = kStatusInvalidDeviceRequest;
    } else {
      if (code == kWbMode && value(kWbMode) == 1 && onePushLeft_ >= 0 && onePushReads_ >= 0) {
        // The one-push balance ends after a few looks.
        if (onePushLeft_ == 0 || --onePushLeft_ == 0) std::memset(it->second.bytes.data(), 0, 4);
      }
      std::vector<std::uint8_t> content = it->second.bytes;
      const std::size_t count = content.size() / 4;
      if (!it->second.text && !it->second.block && count > 1 && length == count * 2) {
        // 16-bit words of the raw parameter functions: each value narrowed, as written.
        std::vector<std::uint8_t> narrow(count * 2);
        for (std::size_t i = 0; i < count; ++i) std::memcpy(narrow.data() + 2 * i, content.data() + 4 * i, 2);
        content.swap(narrow);
      } else if (it->second.ranged) {
        const auto limits = wordsOf({it->second.min, it->second.max});
        content.insert(content.end(), limits.begin(), limits.end());
      }
      if (!overlong_) content.resize(std::min<std::size_t>(content.size(), length));
      answer.insert(answer.end(), content.begin(), content.end());
    }
  }
  if (status != 0) {
    request->completeStatus(status);
    return false;
  }
  const auto returned = static_cast<std::uint16_t>(answer.size() - 4);
  std::memcpy(answer.data(), &code, 2);
  std::memcpy(answer.data() + 2, &returned, 2);
  // The whole block goes back, as the request's buffers are one block.
  answer.resize(std::max(answer.size(), std::min(request->outputSize(), kBlockSize)), 0);
  request->complete(platform::IoStatus::Success, answer);
  wake_.notify_all();  // a stream that starts serves the reads waiting
  return false;
}

void Camera::serve() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last{};
  std::uint64_t number = 0;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    const auto ready = [&] {
      std::erase_if(reads_, [](const auto& r) { return r->isDone(); });
      return quit_ || (!reads_.empty() && streaming() && !stall_ && !hangFilePresent());
    };
    if (hangFile_.empty()) {
      wake_.wait(lock, ready);
    } else if (!wake_.wait_for(lock, std::chrono::milliseconds(50), ready)) {
      continue;  // a hang file appears without a word: it is looked for now and then
    }
    if (quit_) break;
    if (stillHangDue_) {
      // The still's first frame is not sent: from here on the camera hangs.
      stillHangDue_ = false;
      hangOnStill_ = false;
      platform::writeRegularFile(hangFile_, std::string_view("hung at a still\n"));
      continue;
    }
    const auto due = last + std::chrono::microseconds(intervalUs_);
    if (Clock::now() < due) {
      wake_.wait_until(lock, due, [&] { return quit_; });
      continue;  // look again: the read may be gone, the stream stopped
    }
    auto request = reads_.front();
    reads_.pop_front();
    std::uint32_t exposure = value(kExposure);
    if (value(kAeMode) == 2) {
      // Automatic exposure walks a quarter of the way to the target level each frame.
      const double target = std::min<std::uint32_t>(value(kAeTarget), kBrightnessMax);
      const double now = std::max<std::uint32_t>(brightnessOf(exposure), 1);
      double next = exposure + (exposure * (target / now) - exposure) / 4;
      next = std::clamp(next, double(value(kAeLimitLow)), double(std::max(value(kAeLimitHigh), value(kAeLimitLow))));
      exposure = static_cast<std::uint32_t>(next);
      std::memcpy(registers_[kExposure].bytes.data(), &exposure, 4);
    }
    const std::uint32_t width = value(kReadoutWidth), height = value(kReadoutHeight), bits = value(kOutputBits);
    const bool shortFrame = shortFrames_ > 0;
    if (shortFrame) --shortFrames_;
    const bool cut = cutFrames_ > 0;
    if (cut) --cutFrames_;
    std::uint32_t carried = exposure;
    if (skewFrames_ > 0) {
      --skewFrames_;
      carried = static_cast<std::uint32_t>(static_cast<std::int64_t>(exposure) + skew_);
    }
    const std::uint32_t level = brightnessOf(exposure);
    // The ISO gain, and in manual white balance (mode register 0) the colour gains, all 256 for 1.
    const std::uint32_t iso = value(kIsoGain);
    const bool manualWb = value(kWbMode) == 0;
    const std::array<std::uint32_t, 3> gains{manualWb ? value(kWbGainB) : 256, manualWb ? value(kWbGainG) : 256,
                                             manualWb ? value(kWbGainR) : 256};
    if (templateWidth_ < width || templateLevel_ != level || templateIso_ != iso || templateGains_ != gains) {
      templateLevel_ = level;
      templateIso_ = iso;
      templateGains_ = gains;
      refreshTemplate(width);
    }
    ++number;
    last = Clock::now();
    // The picture is written straight into the reader's buffer, from a copy of the
    // template and the settings of this frame: commands go on meanwhile.
    const std::vector<std::uint8_t> picture = template_;
    lock.unlock();
    const bool delivered = request->completeWith(platform::IoStatus::Success, [&](void* out, std::size_t size) {
      std::size_t n = fillFrame(static_cast<std::uint8_t*>(out), size, number, width, height, bits, shortFrame, cut,
                                picture, level);
      std::memcpy(static_cast<std::uint8_t*>(out) + 12, &carried, std::min<std::size_t>(4, size > 12 ? size - 12 : 0));
      return n;
    });
    lock.lock();
    if (delivered) ++framesSent_;
  }
}

void Camera::refreshTemplate(std::uint32_t width) {
  templateWidth_ = std::max(width, sensorWidth_);
  template_.resize((templateWidth_ + 256) * 3);
  for (std::size_t i = 0; i < templateWidth_ + 256; ++i) {
    const std::uint32_t phase = i & 255;
    auto scale = [&](std::uint32_t v, int c) {
      const std::uint64_t lit = std::uint64_t{v} * templateLevel_ * templateIso_ / 256 * templateGains_[c] / 256;
      return std::uint8_t(std::min<std::uint64_t>(lit / 2048, 255));
    };
    template_[i * 3] = scale(phase, 0);
    template_[i * 3 + 1] = scale((phase * 2) & 255, 1);
    template_[i * 3 + 2] = scale(255 - phase, 2);
  }
}

std::size_t Camera::fillFrame(std::uint8_t* out, std::size_t size, std::uint64_t number, std::uint32_t width,
                              std::uint32_t height, std::uint32_t bits, bool shortFrame, bool cut,
                              const std::vector<std::uint8_t>& picture, std::uint32_t level) {
  if (shortFrame) height /= 2;
  std::uint8_t header[kHeaderSize] = {};
  const std::uint32_t sequence = static_cast<std::uint32_t>(number);
  const std::uint32_t focus = 1000 + static_cast<std::uint32_t>(number % 100) * 10;
  const std::uint16_t w16 = static_cast<std::uint16_t>(width), h16 = static_cast<std::uint16_t>(height);
  const std::uint32_t brightness = level;
  std::memcpy(header, &sequence, 4);
  std::memcpy(header + 4, &focus, 4);
  std::memcpy(header + 8, &h16, 2);
  std::memcpy(header + 10, &w16, 2);
  std::memcpy(header + 32, &brightness, 4);
  const std::size_t pixels = std::size_t(width) * height;
  const std::size_t frame = kHeaderSize + (bits == 12 ? (pixels * 3 + 1) / 2 : pixels * 3);
  const std::size_t total = std::min(cut ? kHeaderSize + (frame - kHeaderSize) / 2 : frame, size);
  std::memcpy(out, header, std::min(total, kHeaderSize));
  if (total <= kHeaderSize) return total;
  std::uint8_t* p = out + kHeaderSize;
  const std::uint8_t* end = out + total;
  const std::size_t shift = static_cast<std::size_t>(number * 4);
  if (bits != 12) {
    // Row y is the template from (y + 4 n) mod 256 on: diagonal stripes that move.
    for (std::uint32_t y = 0; y < height && p < end; ++y) {
      const std::size_t n = std::min<std::size_t>(std::size_t(width) * 3, end - p);
      std::memcpy(p, picture.data() + ((y + shift) & 255) * 3, n);
      p += n;
    }
    return total;
  }
  // Raw: 12-bit samples, two in three bytes (low byte of the first, the two
  // high nibbles, low byte of the second).
  std::uint16_t pending = 0;
  bool half = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint16_t s = static_cast<std::uint16_t>(
          std::min<std::uint32_t>(((x + y + shift) & 255) * 16 * level / 2048, 4095));
      if (!half) {
        pending = s;
        half = true;
        continue;
      }
      half = false;
      const std::uint8_t b[3] = {std::uint8_t(pending & 0xFF), std::uint8_t(((pending >> 8) & 0x0F) | ((s >> 4) & 0xF0)),
                                 std::uint8_t(s & 0xFF)};
      for (std::uint8_t v : b)
        if (p < end) *p++ = v;
    }
  }
  if (half) {
    const std::uint8_t b[2] = {std::uint8_t(pending & 0xFF), std::uint8_t((pending >> 8) & 0x0F)};
    for (std::uint8_t v : b)
      if (p < end) *p++ = v;
  }
  return total;
}

void Camera::failRequests(int count) {
  std::lock_guard lock(mutex_);
  failRequests_ = count;
}

void Camera::failReads(bool on) {
  std::lock_guard lock(mutex_);
  failReads_ = on;
}

void Camera::holdRequests(bool on) {
  std::deque<std::shared_ptr<platform::IoRequest>> held;
  {
    std::lock_guard lock(mutex_);
    holdRequests_ = on;
    if (!on && !hangFilePresent()) held.swap(held_);
  }
  // A camera that answers again answers late what it kept, unless its caller gave up.
  for (auto& r : held)
    if (!r->isDone()) command(r, false);
  wake_.notify_all();
}

void Camera::stall(bool on) {
  {
    std::lock_guard lock(mutex_);
    stall_ = on;
  }
  wake_.notify_all();
}

void Camera::frameInterval(std::uint32_t microseconds) {
  {
    std::lock_guard lock(mutex_);
    intervalUs_ = microseconds;
    const std::uint32_t rate = microseconds ? static_cast<std::uint32_t>(1000000000000ull / microseconds) : 0xFFFFFFFFu;
    std::memcpy(registers_[kFrameRate].bytes.data(), &rate, 4);
  }
  wake_.notify_all();
}

std::int32_t Camera::create(const platform::FileOpen&) {
  std::lock_guard lock(mutex_);
  ++openHandles_;
  return 0;
}

void Camera::close(std::uint64_t) {
  std::lock_guard lock(mutex_);
  --openHandles_;
}

int Camera::openHandles() const {
  std::lock_guard lock(mutex_);
  return openHandles_;
}

void Camera::overlongAnswers(bool on) {
  std::lock_guard lock(mutex_);
  overlong_ = on;
}

void Camera::onePushReads(int count) {
  std::lock_guard lock(mutex_);
  onePushReads_ = count;
}

void Camera::cutFrames(int count) {
  std::lock_guard lock(mutex_);
  cutFrames_ = count;
}

void Camera::skewExposure(int count, std::int32_t offset) {
  std::lock_guard lock(mutex_);
  skewFrames_ = count;
  skew_ = offset;
}

void Camera::shortFrames(int count) {
  std::lock_guard lock(mutex_);
  shortFrames_ = count;
}

std::int64_t Camera::framesSent() const {
  std::lock_guard lock(mutex_);
  return framesSent_;
}

std::int64_t Camera::readsReceived() const {
  std::lock_guard lock(mutex_);
  return readsReceived_;
}

int Camera::values(std::uint16_t code, std::uint32_t* out, int count) const {
  std::lock_guard lock(mutex_);
  auto it = registers_.find(code);
  if (it == registers_.end()) return -1;
  const int n = std::min<int>(count, static_cast<int>(it->second.bytes.size() / 4));
  if (n > 0) std::memcpy(out, it->second.bytes.data(), std::size_t(n) * 4);
  return n;
}

}  // namespace qz2usb
