// OstrelCamera: open and close, acquisition, live view, snapshots, the SDK's
// events and the event thread. The settings are in ostrel_settings.cpp.
#include "qzbridge/ostrel_camera.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/text.h"
#include "qzbridge/logging.h"
#include "qzbridge/pexo_api.h"
#include "qzbridge/thread_name.h"

namespace qzbridge {
namespace {

constexpr const char* kDefaultModel = "Ostrel camera";
constexpr std::uint32_t kMaxSide = 32768;
constexpr std::uint64_t kMaxImageBytes = 0x20000000;  // 512 MiB

bool fail(std::string* err, std::string text) {
  if (err) *err = std::move(text);
  return false;
}

// A text field of fixed size that ends at its first NUL.
std::u16string_view fieldText(const char16_t* field, std::size_t units) {
  const char16_t* end = std::find(field, field + units, u'\0');
  return {field, static_cast<std::size_t>(end - field)};
}

// Size of an image in bytes when its sides are usable; 0 otherwise.
std::size_t validImageSize(std::uint32_t width, std::uint32_t height, std::size_t bytesPerPixel) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return 0;
  const std::uint64_t bytes = std::uint64_t{width} * height * bytesPerPixel;  // < 2^33: no overflow
  return bytes <= kMaxImageBytes ? static_cast<std::size_t>(bytes) : 0;
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

OstrelCamera::OstrelCamera() : OstrelCamera(PexoApi::instance()) {}

OstrelCamera::OstrelCamera(PexoApi& api) : api_(api) {
  eventThread_ = std::thread([this] {
    nameThisThread("qz-ostrel-event");
    eventThreadLoop();
  });
}

OstrelCamera::~OstrelCamera() {
  close();
  {
    std::lock_guard lock(eventMutex_);
    stopRequested_ = true;
  }
  eventCv_.notify_all();
  if (eventThread_.joinable()) eventThread_.join();
}

std::vector<OstrelCamera::Device> OstrelCamera::enumerate() {
  std::vector<PexoDeviceV2> entries(PEXO_MAX_DEVICES);  // zero-filled
  const auto count = std::min<unsigned>(static_cast<unsigned>(api_.Pexo_EnumV2(entries.data())), PEXO_MAX_DEVICES);
  std::vector<Device> devices;
  for (unsigned i = 0; i < count; ++i) {
    const PexoDeviceV2& entry = entries[i];
    Device d;
    d.id = wideToUtf8(fieldText(entry.id, 64));
    if (d.id.empty()) continue;  // no id, or one that is not valid UTF-16
    d.displayName = wideToUtf8(fieldText(entry.displayname, 64));
    if (entry.model) {
      d.hasModelRecord = true;
      d.flags = entry.model->flag;
      d.stills = entry.model->still;
      if (entry.model->name) {
        d.hasModelName = true;
        d.modelName = wideToUtf8(entry.model->name);
      }
    }
    devices.push_back(std::move(d));
  }
  return devices;
}

std::vector<CameraInfo> OstrelCamera::listCameras() {
  auto log = getLogger("ostrel");
  std::string why;
  if (!api_.ensureLoaded(&why)) {
    log->warn("Ostrel SDK unavailable: {}", why);
    return {};
  }
  std::vector<CameraInfo> cameras;
  for (auto& d : enumerate()) {
    cameras.push_back({d.id, d.modelName.empty() ? d.displayName : d.modelName, ""});
  }
  log->info("enumerate: {} camera(s) found", cameras.size());
  return cameras;
}

bool OstrelCamera::setOptionOrKeepDefault(PexoHandle h, const char* label, std::uint32_t option, int value,
                                          std::string* err) {
  const PexoResult r = api_.Pexo_put_Option(h, option, value);
  if (r >= 0) return true;
  if (r == PEXO_E_NOTIMPL) {
    getLogger("ostrel")->warn("{} unsupported by this model; keeping camera default: {}", label, pexoResultText(r));
    return true;
  }
  return reportSdkFailure(label, r, err);
}

bool OstrelCamera::open(const std::string& id, std::string* err) {
  auto log = getLogger("ostrel");
  CameraConnected connected;
  {
    std::lock_guard lock(stateMutex_);
    if (handle_ && !opened_) closeHandle();  // a lost camera the event thread has not closed yet
    if (handle_) return fail(err, "camera already open");
    if (id.empty()) return fail(err, "cameraId must not be empty");
    // The id goes into the SDK's open text, where ';' starts the open options.
    if (id.find(';') != std::string::npos) return fail(err, "cameraId must not contain ';'");
    std::string loadError;
    if (!api_.ensureLoaded(&loadError)) return fail(err, loadError);
    const std::u16string wideId = utf8ToWide(id);
    if (wideId.empty()) return fail(err, "cameraId is not valid UTF-8");

    // Outside input opens only what the SDK itself enumerated.
    Device device;
    bool found = false;
    for (auto& d : enumerate()) {
      if (d.id == id) {
        device = std::move(d);
        found = true;
        break;
      }
    }
    if (!found) return fail(err, "camera not found: " + id);
    std::string model;
    if (device.hasModelName) model = device.modelName.empty() ? device.displayName : device.modelName;

    const std::u16string openText = wideId + u";wb=rgb";
    const PexoHandle h = api_.Pexo_Open(openText.c_str());
    if (!h) return fail(err, "Pexo_Open returned null");

    PexoResult r = api_.Pexo_put_eSize(h, 0);
    if (r < 0) log->warn("Pexo_put_eSize(0) failed; keeping camera default: {}", pexoResultText(r));

    struct Option {
      const char* label;
      std::uint32_t code;
      int value;
    };
    static constexpr Option kOpenOptions[] = {
        {"Pexo_put_Option(RAW)", PEXO_OPTION_RAW, 0},
        {"Pexo_put_Option(BITDEPTH)", PEXO_OPTION_BITDEPTH, 0},
        {"Pexo_put_Option(RGB32)", PEXO_OPTION_RGB, 2},
        {"Pexo_put_Option(BGR)", PEXO_OPTION_BYTEORDER, 1},
        {"Pexo_put_Option(UPSIDE_DOWN)", PEXO_OPTION_UPSIDE_DOWN, 0},
        {"Pexo_put_Option(TRIGGER)", PEXO_OPTION_TRIGGER, 0},
    };
    for (const auto& o : kOpenOptions) {
      if (!setOptionOrKeepDefault(h, o.label, o.code, o.value, err)) {
        api_.Pexo_Close(h);
        return false;
      }
    }
    r = api_.Pexo_put_Option(h, PEXO_OPTION_AWB_CONTINUOUS, 1000);
    if (r < 0) log->warn("automatic white balance unavailable: {}", pexoResultText(r));

    int width = 0, height = 0;
    r = api_.Pexo_get_FinalSize(h, &width, &height);
    if (r < 0 || width < 1 || height < 1) {
      width = height = 0;
      r = api_.Pexo_get_Size(h, &width, &height);
      if (r < 0 || width < 1 || height < 1) {
        api_.Pexo_Close(h);
        return reportSdkFailure("Pexo_get_Size", r, err);
      }
    }

    char version[16] = {};
    std::string firmware;
    if (api_.Pexo_get_FwVersion(h, version) >= 0) {
      // An 8-bit text of unknown encoding; it goes into JSON, so it must be UTF-8.
      firmware = platform::sanitizeUtf8(std::string_view(version, strnlen(version, sizeof version)));
    }

    cameraId_ = id;
    model_ = model.empty() ? kDefaultModel : model;
    firmware_ = firmware;
    stillIndex_ = device.stills > 0 ? 0 : -1;
    width_ = width;
    height_ = height;
    modelFlags_ = device.flags;
    savedGainModeValid_ = false;
    pendingSnapshotId_ = 0;
    oneTouchBusy_ = false;
    frameSeq_ = 0;
    acquiring_ = false;
    closing_ = false;
    handle_ = h;
    opened_ = true;
    connected = {cameraId_, model_, firmware_};
  }
  const char16_t* version = api_.Pexo_Version();
  const std::string sdkVersion = version ? wideToUtf8(version) : "unknown";
  log->info("camera opened: id='{}', model={}, SDK={}", connected.id, connected.model, sdkVersion);
  emitEvent(connected);
  return true;
}

void OstrelCamera::closeHandle() {
  closing_ = true;
  stopAcquisition();
  // The SDK does not return from Pexo_Close while a callback of the handle runs,
  // so no image pull outlives the handle.
  api_.Pexo_Close(handle_.load());
  handle_ = nullptr;
  acquiring_ = false;
  modelFlags_ = 0;
  savedGainModeValid_ = false;
  cameraId_.clear();
  model_.clear();
  firmware_.clear();
  closing_ = false;
}

void OstrelCamera::close() {
  if (live_.exchange(false)) {
    {
      std::lock_guard lock(stateMutex_);
      if (pendingSnapshotId_ == 0 && !oneTouchBusy_) stopAcquisition();
    }
    emitEvent(LiveStopped{0, 0, {}});
  }
  bool wasOpen = false;
  std::string id;
  std::uint64_t lostSnapshot = 0;
  {
    std::lock_guard lock(stateMutex_);
    if (!handle_) {
      opened_ = false;
      return;
    }
    wasOpen = opened_.exchange(false);
    closing_ = true;
    lostSnapshot = pendingSnapshotId_.exchange(0);
    oneTouchBusy_ = false;
    id = cameraId_;
    closeHandle();
  }
  // The still was not taken before the close: its picture will not come.
  if (lostSnapshot != 0) emitEvent(CameraError{0, "camera closed", lostSnapshot});
  if (wasOpen) emitEvent(CameraDisconnected{"closed by host"});
  getLogger("ostrel")->info("camera closed: id='{}'", id);
}

bool OstrelCamera::startAcquisition(std::string* err) {
  if (acquiring_) return true;
  const PexoHandle h = handle_;
  if (!h || !opened_) return fail(err, "camera not open");
  acquiring_ = true;
  const PexoResult r = api_.Pexo_StartPullModeWithCallback(h, &OstrelCamera::sdkCallback, this);
  if (r < 0) {
    acquiring_ = false;
    return reportSdkFailure("Pexo_StartPullModeWithCallback", r, err);
  }
  if (acquiring_ && opened_ && !closing_ && handle_ == h) return true;
  acquiring_ = false;
  return fail(err, "camera disconnected while starting acquisition");
}

void OstrelCamera::stopAcquisition() {
  if (!acquiring_) return;
  const PexoHandle h = handle_;
  if (!h) {
    acquiring_ = false;
    return;
  }
  const PexoResult r = api_.Pexo_Stop(h);
  if (r >= 0) {
    acquiring_ = false;
  } else {
    getLogger("ostrel")->warn("Pexo_Stop failed: {}", pexoResultText(r));
  }
}

void OstrelCamera::readFinalSize() {
  int width = 0, height = 0;
  const PexoResult r = api_.Pexo_get_FinalSize(handle_, &width, &height);
  if (r >= 0 && width > 0 && height > 0) {
    width_ = width;
    height_ = height;
  }
}

bool OstrelCamera::startLive(const LiveOptions& options, std::string* err) {
  if (!opened_) return fail(err, "camera not open");
  if (live_.exchange(true)) return fail(err, "live already running");
  PexoHandle h = nullptr;
  std::int32_t width = 0, height = 0;
  {
    std::lock_guard lock(stateMutex_);
    h = handle_;
    if (!h) {
      live_ = false;
      return fail(err, "camera not open");
    }
    if (options.fpsCap > 0) {
      const PexoResult r = api_.Pexo_put_Option(h, PEXO_OPTION_FRAMERATE, options.fpsCap);
      if (r < 0) getLogger("ostrel")->warn("hardware fps cap unavailable: {}", pexoResultText(r));
    }
    if (!startAcquisition(err)) {
      live_ = false;
      return false;
    }
    readFinalSize();
    width = width_;
    height = height_;
  }
  if (!opened_ || !live_ || handle_ != h) {
    live_ = false;
    return fail(err, "camera disconnected while starting live view");
  }
  emitEvent(LiveStarted{width, height, options.fpsCap});
  return true;
}

void OstrelCamera::stopLive() {
  if (!live_.exchange(false)) return;
  {
    std::lock_guard lock(stateMutex_);
    if (pendingSnapshotId_ == 0 && !oneTouchBusy_) stopAcquisition();
  }
  emitEvent(LiveStopped{0, 0, {}});
}

bool OstrelCamera::snapshot(const std::string& /*format*/, std::uint64_t correlationId, std::string* err) {
  if (!opened_) return fail(err, "camera not open");
  if (correlationId == 0) return fail(err, "correlationId must be non-zero");
  std::uint64_t none = 0;
  if (!pendingSnapshotId_.compare_exchange_strong(none, correlationId)) {
    return fail(err, "snapshot already in progress");
  }
  // Clears only this snapshot's claim, never a later one's.
  auto release = [&] {
    std::uint64_t mine = correlationId;
    pendingSnapshotId_.compare_exchange_strong(mine, 0);
  };
  std::lock_guard lock(stateMutex_);
  const bool wasAcquiring = acquiring_;
  if (!startAcquisition(err)) {
    release();
    return false;
  }
  if (pendingSnapshotId_ == correlationId && opened_ && acquiring_) {
    const PexoResult r = api_.Pexo_Snap(handle_, static_cast<std::uint32_t>(stillIndex_));
    if (r < 0) {
      release();
      if (!wasAcquiring && !live_) stopAcquisition();
      return reportSdkFailure("Pexo_Snap", r, err);
    }
    return true;
  }
  release();  // so that a stale claim cannot block every later snapshot
  if (!wasAcquiring && !live_ && pendingSnapshotId_ == 0 && !oneTouchBusy_) stopAcquisition();
  return fail(err, "snapshot was cancelled while starting acquisition");
}

void OstrelCamera::sdkCallback(unsigned event, void* context) {
  if (context) static_cast<OstrelCamera*>(context)->onSdkEvent(event);
}

void OstrelCamera::onSdkEvent(unsigned code) {
  if (closing_) return;
  // Nothing may escape into the SDK's thread.
  try {
    try {
      switch (code) {
        case PEXO_EVENT_IMAGE:
          pullImage(false);
          break;
        case PEXO_EVENT_STILLIMAGE:
          pullImage(true);
          break;
        case PEXO_EVENT_WBGAIN:
          oneTouchBusy_ = false;
          if (!live_ && pendingSnapshotId_ == 0) wakeEventThread();
          break;
        case PEXO_EVENT_TRIGGERFAIL: {
          const std::uint64_t lostSnapshot = pendingSnapshotId_.exchange(0);
          oneTouchBusy_ = false;
          emitEvent(CameraError{7, "Ostrel SDK trigger failed"});
          if (!live_) wakeEventThread();
          reportEnded(7, "Ostrel SDK trigger failed", lostSnapshot, false);
          break;
        }
        case PEXO_EVENT_BUFFER_OVERFLOW:
        case PEXO_EVENT_QUEUE_OVERFLOW:
          getLogger("ostrel")->warn("Ostrel SDK frame buffer overflow (event=0x{:04x})", code);
          break;
        case PEXO_EVENT_ERROR:
          failFatal(128, "Ostrel SDK reported a fatal camera error", "Ostrel SDK reported a fatal camera error");
          break;
        case PEXO_EVENT_DISCONNECTED: {
          const bool wasLive = live_.exchange(false);
          acquiring_ = false;
          const std::uint64_t lostSnapshot = pendingSnapshotId_.exchange(0);
          oneTouchBusy_ = false;
          const bool wasOpen = opened_.exchange(false);
          reportEnded(0, "camera disconnected", lostSnapshot, wasLive);
          if (wasOpen) emitEvent(CameraDisconnected{"camera disconnected"});
          wakeEventThread();
          break;
        }
        case PEXO_EVENT_NOFRAMETIMEOUT:
          failFatal(130, "Ostrel SDK frame timeout", "Ostrel SDK frame timeout");
          break;
        case PEXO_EVENT_NOPACKETTIMEOUT:
          failFatal(133, "Ostrel SDK packet timeout", "Ostrel SDK packet timeout");
          break;
        default:
          break;
      }
    } catch (const std::exception& e) {
      failCallback(*e.what() ? e.what() : "unknown exception");
    } catch (...) {
      failCallback("unknown exception");
    }
  } catch (...) {
    // A listener that throws while the failure is reported: the camera is already marked lost.
  }
}

void OstrelCamera::failFatal(std::int32_t code, const std::string& message, const std::string& reason) {
  const bool wasLive = live_.exchange(false);
  acquiring_ = false;  // no Pexo_Stop: the event thread closes the handle directly
  const std::uint64_t lostSnapshot = pendingSnapshotId_.exchange(0);
  oneTouchBusy_ = false;
  const bool wasOpen = opened_.exchange(false);
  wakeEventThread();
  // A camera already lost (its handle not closed yet) was reported by the first report of the loss.
  if (wasOpen) emitEvent(CameraError{code, message});
  reportEnded(code, message, lostSnapshot, wasLive);
  if (wasOpen) emitEvent(CameraDisconnected{reason});
}

// The one path that cleared the pending snapshot or live view tells the host,
// which otherwise waits for a picture or for frames that never come.
void OstrelCamera::reportEnded(std::int32_t code, const std::string& why, std::uint64_t lostSnapshot,
                               bool liveEnded) {
  if (lostSnapshot != 0) emitEvent(CameraError{code, why, lostSnapshot});
  if (liveEnded) emitEvent(LiveStopped{0, 0, why});
}

void OstrelCamera::failCallback(const std::string& text) {
  failFatal(PEXO_E_FAIL, "Ostrel SDK callback failed: " + text, "Ostrel SDK callback failure");
}

void OstrelCamera::pullImage(bool still) {
  const PexoHandle h = handle_;
  if (!h || closing_) return;
  const int bits = still ? 24 : 32;
  const std::size_t bytesPerPixel = still ? 3 : 4;

  auto failed = [&](std::int32_t code, const std::string& message) {
    const std::uint64_t lostSnapshot = still ? pendingSnapshotId_.exchange(0) : 0;
    emitEvent(CameraError{code, message});
    const bool liveEnded = !still && live_.exchange(false);  // a failed live image ends live view
    if (!still || !live_) wakeEventThread();
    reportEnded(code, message, lostSnapshot, liveEnded);
  };

  PexoFrameInfoV4 peek{};
  PexoResult r = api_.Pexo_PullImageV4(h, nullptr, still ? 1 : 0, bits, -1, &peek);
  if (r < 0) {
    if (r == PEXO_E_PENDING && !still) return;
    if (r == PEXO_E_PENDING) return failed(r, "Ostrel SDK reported a pending still frame with no image");
    return failed(r, "Pexo_PullImageV4 peek failed: " + pexoResultText(r));
  }
  const std::size_t bytes = validImageSize(peek.width, peek.height, bytesPerPixel);
  if (bytes == 0) return failed(PEXO_E_INVALIDARG, "Ostrel SDK returned invalid frame dimensions");

  std::vector<std::uint8_t> pixels(bytes);
  PexoFrameInfoV4 pulled{};
  r = api_.Pexo_PullImageV4(h, pixels.data(), still ? 1 : 0, bits, -1, &pulled);
  if (r < 0) return failed(r, "Pexo_PullImageV4 failed: " + pexoResultText(r));
  if (validImageSize(pulled.width, pulled.height, bytesPerPixel) != bytes || pulled.width != peek.width ||
      pulled.height != peek.height) {
    return failed(PEXO_E_FAIL, "Ostrel SDK changed frame dimensions between peek and pull");
  }

  Frame frame;
  frame.pixels = std::move(pixels);
  frame.width = static_cast<std::int32_t>(peek.width);
  frame.height = static_cast<std::int32_t>(peek.height);
  frame.packed24 = still;
  frame.timestampMs = nowMs();
  frame.sequence = frameSeq_.fetch_add(1);
  if (!still) {
    if (live_) emitFrame(std::move(frame));
    return;
  }
  frame.correlationId = pendingSnapshotId_.exchange(0);
  if (frame.correlationId != 0) emitFrame(std::move(frame));
  if (!live_) wakeEventThread();
}

void OstrelCamera::wakeEventThread() {
  {
    std::lock_guard lock(eventMutex_);
    workPending_ = true;
  }
  eventCv_.notify_one();
}

void OstrelCamera::eventThreadLoop() {
  std::unique_lock events(eventMutex_);
  for (;;) {
    eventCv_.wait(events, [&] { return workPending_ || stopRequested_; });
    if (stopRequested_) return;
    workPending_ = false;
    events.unlock();
    {
      std::lock_guard lock(stateMutex_);
      if (handle_ && !opened_) {
        closeHandle();  // the camera was lost
      } else if (!live_ && pendingSnapshotId_ == 0 && !oneTouchBusy_) {
        stopAcquisition();
      }
    }
    events.lock();
  }
}

void OstrelCamera::setFrameCallback(FrameCallback callback) {
  std::lock_guard lock(callbackMutex_);
  frameCallback_ = std::move(callback);
}

void OstrelCamera::setEventCallback(CameraEventCallback callback) {
  std::lock_guard lock(callbackMutex_);
  eventCallback_ = std::move(callback);
}

void OstrelCamera::emitEvent(const CameraEvent& event) {
  CameraEventCallback callback;
  {
    std::lock_guard lock(callbackMutex_);
    callback = eventCallback_;
  }
  if (callback) callback(event);
}

void OstrelCamera::emitFrame(Frame&& frame) {
  FrameCallback callback;
  {
    std::lock_guard lock(callbackMutex_);
    callback = frameCallback_;
  }
  if (callback) callback(std::move(frame));
}

}  // namespace qzbridge
