#include "coresim/qz660_camera.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "wirelink/core_protocol.h"

namespace coresim {
namespace {

// Property numbers the frames follow.
enum : std::uint32_t {
  kPropStillSize = 1,
  kPropStillType = 2,
  kPropStillRoi = 3,
  kPropStillBinning = 13,
  kPropStillShift = 15,
  kPropLiveSize = 7,
  kPropLiveType = 8,
  kPropLiveRoi = 9,
  kPropLiveBinning = 14,
  kPropExpMode = 20,
  kPropIso = 21,
  kPropExposureUs = 22,
  kPropWbGains = 75,
  kPropRotationMode = 38,
  kPropRotationCount = 39,
  kPropRotationTimes = 40,
};

std::uint32_t prop(const PropertyMap& properties, std::uint32_t id, std::size_t index, std::uint32_t fallback) {
  auto it = properties.find(id);
  if (it == properties.end() || it->second.size() <= index) return fallback;
  return it->second[index];
}

void put32(std::vector<std::uint8_t>& frame, std::uint32_t offset, std::uint32_t value) {
  std::memcpy(frame.data() + offset, &value, 4);
}

// Live size of a size code (binning code 1 only with code 2).
bool liveSize(std::uint32_t code, std::uint32_t* width, std::uint32_t* height) {
  static constexpr std::uint32_t kSizes[][2] = {{1920, 1080}, {2048, 1500}, {2048, 1500}, {4096, 3000}, {3840, 2160}};
  if (code >= 5) return false;
  *width = kSizes[code][0];
  *height = kSizes[code][1];
  return true;
}

// A moving picture: diagonal bands of a triangle wave, one band period of
// 512 pixels, sliding by 8 pixels a frame; each channel scaled by the
// brightness and its white-balance gain.
struct Scene {
  std::uint32_t width, height, top;
  std::uint64_t frame;
  double level[3];  // B, G, R: 0..~1 of full scale

  static constexpr std::uint32_t kPeriod = 512;
  std::uint32_t offset(std::uint32_t row) const {
    return static_cast<std::uint32_t>((row + top + frame * 8) % kPeriod);
  }
  static double wave(std::uint32_t i) {
    const std::uint32_t p = i % kPeriod;
    return (p < 256 ? p : 511 - p) / 255.0;
  }
  double sample(int channel, std::uint32_t i) const { return std::min(1.0, wave(i) * level[channel]); }
};

// 12-bit packed Bayer (R G / G B): ten samples a 16-byte block, lowest bits first.
std::uint32_t packedPitch12(std::uint32_t width) { return (width + 79) / 80 * 128; }

// The pixel rows of a frame, rendered into any range of its bytes: B G R rows
// of 8 bits (3 bytes a pixel) or 16 bits (6 bytes), or 12-bit packed Bayer.
class Picture {
 public:
  Picture(const Scene& scene, bool raw, std::uint32_t bytesPerSample)
      : scene_(scene), raw_(raw), bytesPerSample_(bytesPerSample),
        pitch_(raw ? packedPitch12(scene.width) : scene.width * 3 * bytesPerSample) {
    if (raw) return;
    // Every row is a slice of one line.
    const std::uint32_t lineLength = scene.width + Scene::kPeriod;
    line_.resize(static_cast<std::size_t>(lineLength) * 3 * bytesPerSample);
    for (std::uint32_t i = 0; i < lineLength; ++i) {
      for (int c = 0; c < 3; ++c) {
        const double v = scene.sample(c, i);
        if (bytesPerSample == 1) {
          line_[i * 3 + c] = static_cast<std::uint8_t>(v * 255.0 + 0.5);
        } else {
          const auto s = static_cast<std::uint16_t>(v * 1023.0 + 0.5);  // 10 bits, shifted up by the SDK
          std::memcpy(&line_[(i * 3 + c) * 2], &s, 2);
        }
      }
    }
  }
  std::uint32_t pitch() const { return pitch_; }
  std::size_t bytes() const { return static_cast<std::size_t>(pitch_) * scene_.height; }

  // Pixel bytes [from, from + n) to out.
  void copyTo(std::uint8_t* out, std::size_t from, std::size_t n) const {
    const std::size_t end = from + n;
    for (auto y = static_cast<std::uint32_t>(from / pitch_); y < scene_.height && std::size_t(y) * pitch_ < end; ++y) {
      const std::size_t rowStart = std::size_t(y) * pitch_;
      const std::size_t a = std::max(from, rowStart), b = std::min(end, rowStart + pitch_);
      if (!raw_) {
        std::memcpy(out + (a - from), &line_[std::size_t(scene_.offset(y)) * 3 * bytesPerSample_ + (a - rowStart)], b - a);
      } else if (b - a == pitch_) {
        rawRow(y, out + (a - from));
      } else {
        std::vector<std::uint8_t> row(pitch_);
        rawRow(y, row.data());
        std::memcpy(out + (a - from), row.data() + (a - rowStart), b - a);
      }
    }
  }

 private:
  void rawRow(std::uint32_t y, std::uint8_t* row) const {
    const std::uint32_t shift = scene_.offset(y);
    const bool evenRow = (y + scene_.top) % 2 == 0;
    std::uint32_t block = 0;
    for (; block * 10 < scene_.width; ++block) {
      std::uint64_t lo = 0, hi = 0;
      for (std::uint32_t k = 0; k < 10 && block * 10 + k < scene_.width; ++k) {
        const std::uint32_t x = block * 10 + k;
        const int channel = evenRow ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
        const auto s = static_cast<std::uint64_t>(scene_.sample(channel, x + shift) * 4095.0 + 0.5);
        const std::uint32_t bit = k * 12;
        if (bit < 64) {
          lo |= s << bit;
          if (bit + 12 > 64) hi |= s >> (64 - bit);
        } else {
          hi |= s << (bit - 64);
        }
      }
      std::memcpy(row + block * 16, &lo, 8);
      std::memcpy(row + block * 16 + 8, &hi, 8);
    }
    std::memset(row + block * 16, 0, pitch_ - block * 16);
  }

  Scene scene_;
  bool raw_;
  std::uint32_t bytesPerSample_, pitch_;
  std::vector<std::uint8_t> line_;
};

// The exposure the camera takes and the picture's channel levels (B, G, R)
// for its exposure mode, ISO, white balance and binning.
// A live frame of a running exposure rotation takes the time of its counter's place in it.
std::uint32_t sceneLevels(const PropertyMap& properties, bool binned, double level[3],
                          std::optional<std::uint32_t> liveCounter = std::nullopt) {
  const bool manual = prop(properties, kPropExpMode, 0, 1) == 0;
  const std::uint32_t iso = std::max<std::uint32_t>(prop(properties, kPropIso, 0, 100), 1);
  std::uint32_t exposureUs = manual ? prop(properties, kPropExposureUs, 0, 28) : qz660::kAeExposureUs * 100 / iso;
  const std::uint32_t rotation = std::min<std::uint32_t>(prop(properties, kPropRotationCount, 0, 0), 10);
  if (liveCounter && prop(properties, kPropRotationMode, 0, 0) == 1 && rotation > 1)
    exposureUs = std::max<std::uint32_t>(prop(properties, kPropRotationTimes, *liveCounter % rotation, 28), 1);
  // Half scale at the automatic exposure; a binned pixel gathers four.
  double brightness = 0.5 * exposureUs / double(qz660::kAeExposureUs) * iso / 100.0;
  if (binned) brightness *= 2;
  for (int c = 0; c < 3; ++c)
    level[c] = brightness * prop(properties, kPropWbGains, 2 - c, 256) / 256.0;  // B G R from R G B gains
  return exposureUs;
}

// Still size of a size code and shift mode: 8192 x 6000 is code 3 with pixel shift 1.
bool stillSize(std::uint32_t code, std::uint32_t shift, std::uint32_t* width, std::uint32_t* height) {
  if (code == 3 && shift == 1) {
    *width = 8192;
    *height = 6000;
    return true;
  }
  return liveSize(code, width, height);
}

// Frame header words of the family's plain-row layout.
void putHeader(std::vector<std::uint8_t>& frame, std::uint32_t width, std::uint32_t height, std::uint32_t pitch,
               std::uint32_t bits) {
  put32(frame, 4, 1);  // layout: plain rows
  put32(frame, 8, 1);
  put32(frame, 12, 1);
  put32(frame, core::kFramePitch, pitch);
  put32(frame, core::kFrameWidth, width);
  put32(frame, core::kFrameHeight, height);
  put32(frame, 36, bits);
  put32(frame, core::kFrameInfoLength, qz660::kInfoLength);
}

// A still of the still properties: full-width rows of the still region
// (8 or 16 bits), or the sensor's packed raw readout.
std::shared_ptr<const std::vector<std::uint8_t>> stillFrame(const PropertyMap& properties, std::uint64_t number) {
  std::uint32_t width = 0, height = 0;
  const std::uint32_t shift = prop(properties, kPropStillShift, 0, 0);
  if (!stillSize(prop(properties, kPropStillSize, 0, 3), shift, &width, &height)) return nullptr;
  const std::uint32_t type = prop(properties, kPropStillType, 0, 0);
  const bool raw = type == 2;
  std::uint32_t top = 0;
  if (raw) {
    if (width == 4096 && height == 3000 && shift == 0) width = 4240, height = 3018;
  } else if (const std::uint32_t roiHeight = prop(properties, kPropStillRoi, 3, 0); roiHeight != 0) {
    top = std::min(prop(properties, kPropStillRoi, 1, 0), height - 1);
    height = std::min(roiHeight, height - top);
  }
  Scene scene{width, height, top, number, {}};
  const std::uint32_t exposureUs = sceneLevels(properties, prop(properties, kPropStillBinning, 0, 0) == 1, scene.level);
  const std::uint32_t bytesPerSample = type == 1 ? 2 : 1;
  const Picture picture(scene, raw, bytesPerSample);
  const std::uint32_t start = core::kFrameHeaderBytes + qz660::kInfoLength;
  auto frame = std::make_shared<std::vector<std::uint8_t>>(start + picture.bytes());
  putHeader(*frame, width, height, picture.pitch(), raw ? 12 : bytesPerSample * 8);
  put32(*frame, qz660::kStillDataKind, raw ? 2 : 1);
  put32(*frame, qz660::kStillExposureUs, exposureUs);
  picture.copyTo(frame->data() + start, 0, picture.bytes());
  return frame;
}

// A live frame: its header and information block made when asked for, its
// pixels rendered where it is sent, so a frame costs one pass over its bytes.
class LiveFrame : public PayloadSource {
 public:
  LiveFrame(std::vector<std::uint8_t> head, Picture picture) : head_(std::move(head)), picture_(std::move(picture)) {}
  std::size_t size() const override { return head_.size() + picture_.bytes(); }
  void copyTo(std::uint8_t* out, std::size_t from, std::size_t n) const override {
    if (from < head_.size()) {
      const std::size_t k = std::min(n, head_.size() - from);
      std::memcpy(out, head_.data() + from, k);
      out += k;
      from += k;
      n -= k;
    }
    if (n) picture_.copyTo(out, from - head_.size(), n);
  }

 private:
  std::vector<std::uint8_t> head_;
  Picture picture_;
};

std::shared_ptr<const PayloadSource> liveFrame(const PropertyMap& properties, std::uint64_t number,
                                               Qz660Controls& controls) {
  std::uint32_t width = 0, height = 0;
  if (!liveSize(prop(properties, kPropLiveSize, 0, 1), &width, &height)) return nullptr;
  const bool binned = prop(properties, kPropLiveBinning, 0, 0) == 1;
  std::uint32_t top = 0;
  const std::uint32_t roiHeight = prop(properties, kPropLiveRoi, 3, 0);
  if (roiHeight != 0) {
    top = std::min(prop(properties, kPropLiveRoi, 1, 0), height - 1);
    height = std::min(roiHeight, height - top);
  }
  const bool manual = prop(properties, kPropExpMode, 0, 1) == 0;
  Scene scene{width, height, top, number, {}};
  const auto counter = static_cast<std::uint32_t>(number + 1);
  const std::uint32_t exposureUs = sceneLevels(properties, binned, scene.level, counter);

  const std::uint32_t type = prop(properties, kPropLiveType, 0, 0);
  const bool raw = type == 2;
  const std::uint32_t bytesPerSample = type == 1 ? 2 : 1;
  Picture picture(scene, raw, bytesPerSample);
  std::vector<std::uint8_t> head(core::kFrameHeaderBytes + qz660::kInfoLength);
  putHeader(head, width, height, picture.pitch(), raw ? 12 : bytesPerSample * 8);
  put32(head, qz660::kFrameCounter, counter);
  put32(head, qz660::kDataKind, raw ? 2 : 1);
  put32(head, qz660::kAeState, manual ? 3 : 2);
  put32(head, qz660::kExposureUs, exposureUs);
  put32(head, qz660::kSecondTimeUs, exposureUs);
  put32(head, qz660::kFocusValue, 1000 + static_cast<std::uint32_t>(number % 7));
  put32(head, qz660::kWbState, 2);
  for (std::uint32_t c = 0; c < 3; ++c) put32(head, qz660::kWbGains + 4 * c, prop(properties, kPropWbGains, c, 256));
  put32(head, qz660::kBbState, 2);
  for (const auto& [offset, value] : controls.frameStatus(prop(properties, kPropExpMode, 0, 1),
                                                          prop(properties, 70, 0, 1), prop(properties, 80, 0, 0)))
    put32(head, offset, value);
  return std::make_shared<const LiveFrame>(std::move(head), std::move(picture));
}

// Reported tone tables: 256 coarse entries and the fine table; the edge
// table in layout 1 (its fine table read as is), the colour table in layout 0.
std::shared_ptr<const std::vector<std::uint8_t>> toneTable(bool colour) {
  const std::size_t entries = colour ? 320 : 272;
  std::vector<std::uint16_t> table(entries, 0);
  for (std::size_t i = 0; i < 256; ++i) table[i] = static_cast<std::uint16_t>(i == 255 ? 4095 : i * 16);
  if (!colour)
    for (std::size_t j = 0; j < 16; ++j) table[256 + j] = static_cast<std::uint16_t>(j);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(entries * 2);
  std::memcpy(bytes->data(), table.data(), bytes->size());
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> makeQz660Frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  const Picture picture(Scene{width, height, 0, seed, {0.8, 0.6, 0.4}}, false, 1);
  const std::uint32_t start = core::kFrameHeaderBytes + qz660::kInfoLength;
  std::vector<std::uint8_t> frame(start + picture.bytes());
  putHeader(frame, width, height, picture.pitch(), 8);
  put32(frame, qz660::kFrameCounter, seed);
  put32(frame, qz660::kDataKind, 1);
  put32(frame, qz660::kExposureUs, qz660::kAeExposureUs);
  picture.copyTo(frame.data() + start, 0, picture.bytes());
  return frame;
}

void Qz660Controls::failCommand(std::uint32_t commandId, int count) {
  std::lock_guard lock(mutex_);
  failures_[commandId] += count;
}

void Qz660Controls::holdStillEnds(bool hold) {
  std::lock_guard lock(mutex_);
  holdStillEnds_ = hold;
}

bool Qz660Controls::stillEndsHeld() const {
  std::lock_guard lock(mutex_);
  return holdStillEnds_;
}

void Qz660Controls::failProperty(std::uint32_t propertyId, int count) {
  std::lock_guard lock(mutex_);
  propertyFailures_[propertyId] += count;
}

bool Qz660Controls::takePropertyFailure(std::uint32_t propertyId) {
  std::lock_guard lock(mutex_);
  auto it = propertyFailures_.find(propertyId);
  if (it == propertyFailures_.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

void Qz660Controls::stallFrames(bool stalled) {
  std::lock_guard lock(mutex_);
  stalled_ = stalled;
}

std::uint64_t Qz660Controls::framesSent() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool Qz660Controls::takeFailure(std::uint32_t commandId) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(commandId);
  if (it == failures_.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

bool Qz660Controls::framesStalled() const {
  std::lock_guard lock(mutex_);
  return stalled_;
}

std::uint64_t Qz660Controls::nextFrameNumber() {
  std::lock_guard lock(mutex_);
  return frames_++;
}

void Qz660Controls::limitStills(int count) {
  std::lock_guard lock(mutex_);
  stillsLeft_ = count;
}

bool Qz660Controls::takeStill() {
  std::lock_guard lock(mutex_);
  if (stillsLeft_ == 0) return false;
  if (stillsLeft_ > 0) --stillsLeft_;
  return true;
}

void Qz660Controls::holdMeasurements(bool hold) {
  std::lock_guard lock(mutex_);
  holdMeasurements_ = hold;
}

void Qz660Controls::failBlackMeasurement(bool fail) {
  std::lock_guard lock(mutex_);
  blackFails_ = fail;
}

std::uint32_t Qz660Controls::startMeasurement(bool white) {
  std::lock_guard lock(mutex_);
  Pending& p = white ? wb_ : bb_;
  p.id = ++nextMeasurement_;
  p.framesLeft = 2;
  return p.id;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Qz660Controls::frameStatus(std::uint32_t expModeCode,
                                                                                std::uint32_t wbModeCode,
                                                                                std::uint32_t bbModeCode) {
  std::lock_guard lock(mutex_);
  // One-time AE (codes 3, 6) and the one-push balances (code 2) run a few
  // frames, then the sequence moves on; a measurement answers with its id.
  auto step = [&](Pending& p, bool running) {
    if (p.id != 0 && holdMeasurements_) return false;
    if (!running && p.id == 0) {
      p.framesLeft = -1;
      return false;
    }
    if (p.framesLeft < 0) p.framesLeft = 2;
    if (p.framesLeft-- > 0) return false;
    ++p.sequence;
    p.answeredId = p.id;
    p.id = 0;
    p.framesLeft = -1;
    return true;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
  const bool aeDone = step(ae_, expModeCode == 3 || expModeCode == 6);
  words.push_back({344, ae_.sequence});
  words.push_back({340, aeDone || ae_.sequence ? 2u : 0u});
  const bool wbDone = step(wb_, wbModeCode == 2);
  words.push_back({624, wb_.sequence});
  words.push_back({600, wb_.answeredId});
  if (wbDone || wb_.answeredId)
    for (std::uint32_t c = 0; c < 3; ++c) words.push_back({qz660::kWbGains + 4 * c, kMeasuredGains[c]});
  const bool bbDone = step(bb_, bbModeCode == 2);
  words.push_back({712, bb_.sequence});
  words.push_back({692, bb_.answeredId});
  words.push_back({708, bbDone && blackFails_ ? 1u : 0u});
  for (std::uint32_t c = 0; c < 3; ++c) words.push_back({696 + 4 * c, kMeasuredOffsets[c]});
  return words;
}

void Qz660Controls::emptyEepromReads(int count) {
  std::lock_guard lock(mutex_);
  emptyEepromReads_ = count;
}

void Qz660Controls::setCameraLog(std::vector<std::uint8_t> log) {
  std::lock_guard lock(mutex_);
  cameraLog_ = std::move(log);
}

void Qz660Controls::setCrashLog(std::vector<std::uint8_t> log) {
  std::lock_guard lock(mutex_);
  crashLog_ = std::move(log);
}

std::size_t Qz660Controls::crashLogSize() const {
  std::lock_guard lock(mutex_);
  return crashLog_.size();
}

std::uint32_t Qz660Controls::lamp() const {
  std::lock_guard lock(mutex_);
  return lamp_;
}

std::vector<std::uint32_t> Qz660Controls::pixelDefects(std::uint32_t first, std::uint32_t second) const {
  std::lock_guard lock(mutex_);
  auto it = pixelDefects_.find({first, second});
  return it == pixelDefects_.end() ? std::vector<std::uint32_t>{} : it->second;
}

std::size_t Qz660Controls::firmwareBytes() const {
  std::lock_guard lock(mutex_);
  return firmwareBytes_;
}

std::optional<Reply> Qz660Controls::keepData(const LoggedCall& call) {
  std::lock_guard lock(mutex_);
  const std::uint32_t cmd = call.params[0];
  const std::uint32_t* p = call.params + 1;  // the four parameter words
  Reply reply;
  auto bytesOf = [](std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  };
  switch (cmd) {
    case core::CORE_CMD_ID_PARAM_SET:
    case core::CORE_CMD_ID_ADJ_SET: {
      auto& area = eeprom_[cmd == core::CORE_CMD_ID_ADJ_SET ? 1 : 0];
      const std::size_t words = std::min<std::size_t>(p[1], call.data.size() / 2);
      for (std::size_t i = 0; i < words && p[0] + i < area.size(); ++i)
        std::memcpy(&area[p[0] + i], &call.data[i * 2], 2);
      return reply;
    }
    case core::CORE_CMD_ID_PARAM_GET:
    case core::CORE_CMD_ID_ADJ_GET: {
      const auto& area = eeprom_[cmd == core::CORE_CMD_ID_ADJ_GET ? 1 : 0];
      std::vector<std::uint8_t> bytes;
      if (emptyEepromReads_ > 0) {
        --emptyEepromReads_;
      } else {
        for (std::size_t i = 0; i < p[1] && p[0] + i < area.size(); ++i) {
          bytes.push_back(static_cast<std::uint8_t>(area[p[0] + i]));
          bytes.push_back(static_cast<std::uint8_t>(area[p[0] + i] >> 8));
        }
      }
      reply.payload = bytesOf(std::move(bytes));
      return reply;
    }
    case core::CORE_CMD_ID_MEMORY_WRITE:
      for (std::size_t i = 0; i < std::min<std::size_t>(p[1], call.data.size()); ++i)
        memory_[static_cast<std::uint32_t>(p[0] + i)] = call.data[i];
      return reply;
    case core::CORE_CMD_ID_MEMORY_READ:
    case core::CORE_CMD_ID_FLASH_READ:
    case core::CORE_CMD_ID_REG_READ: {
      std::vector<std::uint8_t> bytes(std::min<std::uint32_t>(p[1], 1u << 24));
      for (std::uint32_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t address = p[0] + i;
        if (cmd == core::CORE_CMD_ID_FLASH_READ) {
          bytes[i] = flashByte(address);
        } else if (cmd == core::CORE_CMD_ID_REG_READ) {
          bytes[i] = registerByte(address);
        } else if (auto it = memory_.find(address); it != memory_.end()) {
          bytes[i] = it->second;
        }
      }
      reply.payload = bytesOf(std::move(bytes));
      return reply;
    }
    case core::CORE_CMD_ID_LOG_GET_SIZE:
      reply.words = {static_cast<std::uint32_t>(cameraLog_.size())};
      return reply;
    case core::CORE_CMD_ID_LOG_GET:
      reply.payload = bytesOf({cameraLog_.begin(), cameraLog_.begin() + std::min<std::size_t>(p[0], cameraLog_.size())});
      return reply;
    case core::CORE_CMD_ID_NMI_LOG_CMD:
      if (p[0] == 1) crashLog_.clear();  // read: the log starts anew
      reply.words = {static_cast<std::uint32_t>(crashLog_.size())};
      return reply;
    case core::CORE_CMD_ID_NMI_LOG_GET: {
      // A 32-byte head (the log's size) before the log.
      std::vector<std::uint8_t> bytes(32, 0);
      const auto n = static_cast<std::uint32_t>(crashLog_.size());
      std::memcpy(bytes.data(), &n, 4);
      bytes.insert(bytes.end(), crashLog_.begin(), crashLog_.end());
      reply.payload = bytesOf(std::move(bytes));
      return reply;
    }
    case core::CORE_CMD_ID_PDC_SET_INFO:
      pixelDefects_[{p[0], p[1]}].assign(p[2], 0);
      return reply;
    case core::CORE_CMD_ID_PDC_SET_DATA: {
      auto& list = pixelDefects_[{p[0], p[1]}];
      list.assign(std::min<std::size_t>(p[3], call.data.size() / 4), 0);
      if (!list.empty()) std::memcpy(list.data(), call.data.data(), list.size() * 4);
      return reply;
    }
    case core::CORE_CMD_ID_PDC_GET_INFO:
      reply.words = {static_cast<std::uint32_t>(pixelDefects_[{p[0], p[1]}].size())};
      return reply;
    case core::CORE_CMD_ID_PDC_GET_DATA: {
      const auto& list = pixelDefects_[{p[0], p[1]}];
      std::vector<std::uint8_t> bytes(std::min<std::size_t>(p[3], list.size()) * 4);
      if (!bytes.empty()) std::memcpy(bytes.data(), list.data(), bytes.size());
      reply.payload = bytesOf(std::move(bytes));
      return reply;
    }
    case core::CORE_CMD_ID_LED_CMD:
      if (p[1] == 0)
        lamp_ = p[2];
      else
        reply.words = {lamp_};
      return reply;
    case core::CORE_CMD_ID_IRCF_GET_STATE:
      reply.words = {1};
      return reply;
    case core::CORE_CMD_ID_FIRMUP_START:
      firmwareBytes_ = 0;
      return reply;
    case core::CORE_CMD_ID_FIRMUP_SEND:
      firmwareBytes_ = call.data.size();
      return reply;
    default:
      return std::nullopt;
  }
}

std::shared_ptr<Qz660Controls> playQz660(UsbCoreDevice& device, std::uint32_t productId) {
  auto controls = std::make_shared<Qz660Controls>();
  device.setResponder([controls, productId](const LoggedCall& call,
                                            const PropertyMap& properties) -> std::optional<Reply> {
    const std::uint32_t cmd = call.params[0];
    Reply reply;
    if (controls->takeFailure(cmd) ||
        (cmd == core::CORE_CMD_ID_PROP_SET && controls->takePropertyFailure(call.params[1]))) {
      reply.fail = true;
      return reply;
    }
    switch (cmd) {
      case core::CORE_CMD_ID_GET_STATE:
        reply.words = {core::CORE_STATE_IDLE};
        return reply;
      case core::CORE_CMD_ID_GET_VERSION: {
        static constexpr std::uint32_t kWords[] = {0x01000012, 0x02030045, 1, 0x0660, 0x0101};
        reply.words = {call.params[1] < 5 ? kWords[call.params[1]] : 0};
        return reply;
      }
      case core::CORE_CMD_ID_GET_PID:
        reply.words = {productId};
        return reply;
      case core::CORE_CMD_ID_USB_GET_SPEED:
        reply.words = {2};
        return reply;
      case core::CORE_CMD_ID_GET_IMAGER_TEMP:
        reply.words = {2534};
        return reply;
      case core::CORE_CMD_ID_LUT_GET:
        reply.words = {call.params[1] == 0 ? 1u : 0u};
        reply.payload = toneTable(call.params[1] != 0);
        return reply;
      case core::CORE_CMD_ID_WB_CALIBRATE:
      case core::CORE_CMD_ID_BB_CALIBRATE:
        reply.words = {controls->startMeasurement(cmd == core::CORE_CMD_ID_WB_CALIBRATE)};
        return reply;
      case core::CORE_CMD_ID_FIRMUP_WRITE:
        reply.events = {{core::CORE_EVENT_ID_UPDATE_DONE, 0}};
        return reply;
      case core::CORE_CMD_ID_STILL_START:
        reply.noStillReady = !controls->takeStill();
        return reply;
      case core::CORE_CMD_ID_STILL_ABORT:
        if (!controls->stillEndsHeld()) return std::nullopt;
        reply.noStillEnd = true;
        return reply;
      case core::CORE_CMD_ID_STILL_GET_IMAGE:
        reply.payload = stillFrame(properties, controls->nextFrameNumber());
        return reply;
      case core::CORE_CMD_ID_LIVE_GET_IMAGE:
        if (controls->framesStalled()) {
          reply.stall = true;
          return reply;
        }
        reply.source = liveFrame(properties, controls->nextFrameNumber(), *controls);
        return reply;
      default:
        return controls->keepData(call);
    }
  });
  return controls;
}

}  // namespace coresim
