#include "qzbridge/mock_camera.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "qzbridge/config.h"
#include "qzbridge/frame_header.h"
#include "qzbridge/image_decode.h"
#include "qzbridge/logging.h"
#include "qzbridge/thread_name.h"

namespace qzbridge {
namespace {

constexpr const char* kMockId = "MOCK-QZ660";
constexpr const char* kMockModel = "QZ660 (mock)";
constexpr const char* kMockFirmware = "0.0-sim";

void setErr(std::string* err, const char* text) {
  if (err) *err = text;
}

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void putPixel(std::uint8_t* p, int b, int g, int r) {
  p[0] = clampByte(b);
  p[1] = clampByte(g);
  p[2] = clampByte(r);
  p[3] = 255;
}

void drawBanner(std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::uint64_t sequence) {
  const std::int32_t b = std::max(height / 60, 8);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::int32_t y = 0; y < std::min(b, height); ++y) {
    std::uint8_t* row = bgra + y * stride;
    for (std::int32_t x = 0; x < width; ++x) putPixel(row + x * 4, 0, 0, 0);
  }
  char text[64];
  const int n = std::snprintf(text, sizeof text, "MOCK seq=%llu", static_cast<unsigned long long>(sequence));
  const std::int32_t bar = std::min(8 * std::max(n, 0), width);
  for (std::int32_t y = 2; y <= b - 3 && y < height; ++y) {
    std::uint8_t* row = bgra + y * stride;
    for (std::int32_t x = 0; x < bar; ++x) putPixel(row + x * 4, 255, 255, 255);
  }
}

// The preset folder's pictures, in path order; an unusable folder leaves the list empty.
std::vector<std::vector<std::uint8_t>> loadPresetPictures() {
  std::vector<std::vector<std::uint8_t>> presets;
  auto log = getLogger("mock");
  const auto value = envValue("QZBRIDGE_MOCK_FRAMES_DIR");
  if (!value || value->empty()) return presets;
  const std::filesystem::path dir(*value);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    log->warn("QZBRIDGE_MOCK_FRAMES_DIR is not a directory: {}", *value);
    return presets;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code fec;
    if (!entry.is_regular_file(fec)) continue;
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp") files.push_back(entry.path());
  }
  if (ec) log->warn("QZBRIDGE_MOCK_FRAMES_DIR could not be read fully: {} ({})", *value, ec.message());
  if (files.empty()) {
    log->warn("QZBRIDGE_MOCK_FRAMES_DIR has no JPG/PNG/BMP files: {}", *value);
    return presets;
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    if (auto pixels = decodeFileToBgra(file, MockCamera::kLiveWidth, MockCamera::kLiveHeight)) {
      presets.push_back(std::move(*pixels));
    } else {
      log->warn("failed to decode {}", file.string());
    }
  }
  log->info("preset frames loaded: {}/{} from {}", presets.size(), files.size(), *value);
  return presets;
}

}  // namespace

std::int64_t mockLiveIntervalUs(std::int32_t fpsCap) { return 1000000 / std::max(fpsCap, 1); }

std::int32_t mockBrightnessForIso(std::int32_t iso) {
  return std::clamp((static_cast<std::int64_t>(iso) - 200) / 4, std::int64_t{-64}, std::int64_t{64});
}

void drawMockPattern(std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t pattern,
                     std::int32_t a, std::uint64_t c) {
  const int w = width, h = height;
  if (w <= 0 || h <= 0) return;
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  // Every base value lies in 0..255, so brightness and clamping are one table lookup.
  std::array<std::uint8_t, 256> lut;
  for (int v = 0; v < 256; ++v) lut[v] = clampByte(v + a);
  auto put = [&](std::uint8_t* p, int b, int g, int r) {
    p[0] = lut[b];
    p[1] = lut[g];
    p[2] = lut[r];
    p[3] = 255;
  };
  auto copyRow = [&](const std::uint8_t* row, int y) { std::memcpy(bgra + y * stride, row, stride); };
  std::vector<std::uint8_t> row(stride);
  switch (((pattern % 4) + 4) % 4) {
    case 0: {  // gradient
      std::vector<int> red(w);
      for (int x = 0; x < w; ++x) red[x] = x * 255 / std::max(w - 1, 1);
      for (int y = 0; y < h; ++y) {
        std::uint8_t* out = bgra + y * stride;
        const int green = y * 255 / std::max(h - 1, 1);
        for (int x = 0; x < w; ++x) put(out + x * 4, ((x + y) / 4) % 256, green, red[x]);
      }
      break;
    }
    case 1: {  // colour bars, as (blue, green, red); every row alike
      static constexpr int kBars[7][3] = {{192, 192, 192}, {0, 192, 192}, {192, 192, 0}, {0, 192, 0},
                                          {192, 0, 192},   {0, 0, 192},   {192, 0, 0}};
      for (int x = 0; x < w; ++x) {
        const int bar = std::min(static_cast<int>(static_cast<std::int64_t>(x) * 7 / w), 6);
        put(&row[x * 4], kBars[bar][0], kBars[bar][1], kBars[bar][2]);
      }
      for (int y = 0; y < h; ++y) copyRow(row.data(), y);
      break;
    }
    case 2: {  // moving checkerboard of 48-pixel squares: two kinds of row
      const std::int64_t cx = static_cast<std::int64_t>(c % 96);
      const std::int64_t cy = static_cast<std::int64_t>((c / 2) % 96);
      std::vector<std::uint8_t> odd(stride);
      for (int x = 0; x < w; ++x) {
        const bool cell = ((cx + x) / 48) & 1;
        const int even = cell ? 220 : 40, other = cell ? 40 : 220;
        put(&row[x * 4], even, even, even);
        put(&odd[x * 4], other, other, other);
      }
      for (int y = 0; y < h; ++y) copyRow((((cy + y) / 48) & 1) ? odd.data() : row.data(), y);
      break;
    }
    default: {  // moving disc
      const double t = 0.04 * static_cast<double>(c);
      const std::int64_t ox = static_cast<std::int64_t>(std::trunc(std::sin(t) * (w * -0.25))) - w / 2;
      const std::int64_t oy = static_cast<std::int64_t>(std::trunc(std::cos(0.7 * t) * (h * -0.25))) - h / 2;
      const std::int64_t r = std::min(w, h) / 8;
      for (int x = 0; x < w; ++x) put(&row[x * 4], 24, 24, 24);
      std::uint8_t on[4];
      put(on, 240, 240, 240);
      for (int y = 0; y < h; ++y) {
        copyRow(row.data(), y);
        const std::int64_t dy = y + oy;
        if (dy * dy > r * r) continue;
        std::uint8_t* out = bgra + y * stride;
        for (int x = 0; x < w; ++x) {
          const std::int64_t dx = x + ox;
          if (dx * dx + dy * dy <= r * r) std::memcpy(out + x * 4, on, 4);
        }
      }
      break;
    }
  }
}

MockCamera::~MockCamera() {
  close();
  std::lock_guard lock(callbackMutex_);
  frameCallback_ = nullptr;
  eventCallback_ = nullptr;
}

std::vector<CameraInfo> MockCamera::listCameras() { return {CameraInfo{kMockId, kMockModel, kMockFirmware}}; }

bool MockCamera::open(const std::string& cameraId, std::string* err) {
  if (open_.exchange(true)) {
    setErr(err, "mock camera already open");
    return false;
  }
  presets_ = loadPresetPictures();
  getLogger("mock")->info("mock camera opened (id={})", cameraId);
  emit(CameraConnected{kMockId, kMockModel, kMockFirmware});
  return true;
}

void MockCamera::close() {
  stopLive();
  if (open_.exchange(false)) {
    getLogger("mock")->info("mock camera closed");
    emit(CameraDisconnected{"closed by host"});
  }
}

bool MockCamera::startLive(const LiveOptions& options, std::string* err) {
  if (!open_.load()) {
    setErr(err, "camera not open");
    return false;
  }
  if (live_.exchange(true)) {
    setErr(err, "live already running");
    return false;
  }
  stopRequested_ = false;
  framesSent_ = 0;
  liveThread_ = std::thread([this, fps = options.fpsCap] {
    nameThisThread("qz-mock-live");
    liveLoop(fps);
  });
  emit(LiveStarted{kLiveWidth, kLiveHeight, options.fpsCap});
  getLogger("mock")->info("live started ({}x{} @ {} fps cap, q={})", kLiveWidth, kLiveHeight, options.fpsCap,
                          options.jpegQuality);
  return true;
}

void MockCamera::stopLive() {
  if (!live_.exchange(false)) return;
  {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
  }
  stopCv_.notify_all();
  if (liveThread_.joinable()) liveThread_.join();
  const std::uint64_t sent = framesSent_.load();
  emit(LiveStopped{sent, 0, {}});
  getLogger("mock")->info("live stopped (frames sent={})", sent);
}

void MockCamera::liveLoop(std::int32_t fpsCap) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::microseconds(mockLiveIntervalUs(fpsCap));
  auto deadline = Clock::now();
  int step = 0;
  auto nextChange = deadline + std::chrono::milliseconds(patternPeriodMs_.load());
  while (!stopRequested_.load()) {
    Frame frame;
    frame.width = kLiveWidth;
    frame.height = kLiveHeight;
    frame.packed24 = false;
    frame.timestampMs = nowMs();
    frame.sequence = sequence_++;
    frame.correlationId = 0;
    const std::size_t bytes = static_cast<std::size_t>(kLiveWidth) * kLiveHeight * 4;
    const auto* preset = presets_.empty() ? nullptr : &presets_[frame.sequence % presets_.size()];
    if (preset && preset->size() == bytes) {
      frame.pixels.assign(preset->begin(), preset->end());  // copied once, never cleared first
    } else {
      frame.pixels.assign(bytes, 0);
    }
    if (!preset || preset->size() != bytes)
      drawMockPattern(frame.pixels.data(), kLiveWidth, kLiveHeight, step + patternOffset_.load(),
                      brightnessOffset_.load(), frame.sequence);
    if (!preset) drawBanner(frame.pixels.data(), kLiveWidth, kLiveHeight, frame.sequence);
    deliverFrame(std::move(frame));
    ++framesSent_;

    if (Clock::now() >= nextChange) {
      step = (step + 1) % 4;
      nextChange = Clock::now() + std::chrono::milliseconds(patternPeriodMs_.load());
    }
    // Absolute deadlines: a late frame is followed by the next one at once.
    deadline += interval;
    std::unique_lock lock(stopMutex_);
    stopCv_.wait_until(lock, deadline, [this] { return stopRequested_.load(); });
  }
}

bool MockCamera::snapshot(const std::string& /*format*/, std::uint64_t correlationId, std::string* err) {
  if (!open_.load()) {
    setErr(err, "camera not open");
    return false;
  }
  if (correlationId == 0) {
    setErr(err, "correlationId must be non-zero");
    return false;
  }
  const int w = kSnapshotWidth, h = kSnapshotHeight;
  const int a = brightnessOffset_.load();
  Frame frame;
  frame.width = w;
  frame.height = h;
  frame.packed24 = true;
  frame.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  std::uint8_t* p = frame.pixels.data();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t g = clampByte(a + y * 255 / (h - 1));
    for (int x = 0; x < w; ++x) {
      p[0] = clampByte(a + x * 255 / (w - 1));
      p[1] = g;
      p[2] = clampByte(a + ((x + y) / 6) % 256);
      p += 3;
    }
  }
  std::fill_n(frame.pixels.begin(), static_cast<std::size_t>(w) * 34 * 3, std::uint8_t{0});
  frame.timestampMs = nowMs();
  frame.sequence = sequence_++;
  frame.correlationId = correlationId;
  const std::uint64_t count = ++snapshotCount_;
  getLogger("mock")->info("snapshot #{} (corr={}) generated", count, correlationId);
  deliverFrame(std::move(frame));
  return true;
}

bool MockCamera::setExposure(const ExposureRequest& request, std::string* /*err*/) {
  if (request.iso) brightnessOffset_ = mockBrightnessForIso(*request.iso);
  getLogger("mock")->debug("setExposure mode={} iso={}", request.mode, request.iso.value_or(-1));
  return true;
}

bool MockCamera::setWhiteBalance(const WhiteBalanceRequest& request, std::string* /*err*/) {
  getLogger("mock")->debug("setWhiteBalance mode={}", request.mode);
  return true;
}

bool MockCamera::setIso(std::int32_t iso, std::string* /*err*/) {
  brightnessOffset_ = mockBrightnessForIso(iso);
  getLogger("mock")->debug("setIso {}", iso);
  return true;
}

bool MockCamera::setRoi(const RoiRequest& request, std::string* /*err*/) {
  getLogger("mock")->debug("setROI reset={} {}x{}+{}+{}", request.reset, request.w, request.h, request.x, request.y);
  return true;
}

bool MockCamera::setBinning(BinningMode mode, std::string* /*err*/) {
  const auto value = static_cast<std::int32_t>(mode);
  patternOffset_ = value;
  const char* name = value == 1 ? "2x2" : value == 2 ? "4x4" : value == 3 ? "8x8" : "1x1";
  getLogger("mock")->debug("setBinning {}", name);
  return true;
}

bool MockCamera::setHdr(const HdrRequest& request, std::string* /*err*/) {
  getLogger("mock")->debug("setHdr enabled={}", request.enabled);
  return true;
}

void MockCamera::setFrameCallback(FrameCallback callback) {
  std::lock_guard lock(callbackMutex_);
  frameCallback_ = std::move(callback);
}

void MockCamera::setEventCallback(CameraEventCallback callback) {
  std::lock_guard lock(callbackMutex_);
  eventCallback_ = std::move(callback);
}

void MockCamera::deliverFrame(Frame&& frame) {
  FrameCallback callback;
  {
    std::lock_guard lock(callbackMutex_);
    callback = frameCallback_;
  }
  if (callback) callback(std::move(frame));
}

void MockCamera::emit(const CameraEvent& event) {
  CameraEventCallback callback;
  {
    std::lock_guard lock(callbackMutex_);
    callback = eventCallback_;
  }
  if (callback) callback(event);
}

}  // namespace qzbridge
