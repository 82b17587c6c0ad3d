#include "qzbridge/real_camera.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "camsdk/camapi.h"
#include "qzbridge/jpeg_encoder.h"
#include "qzbridge/logging.h"
#include "qzbridge/sdk_session.h"

namespace qzbridge {
namespace {

constexpr const char* kNotOpen = "camera not open";
// The longest a new still or a stop waits for the last still's end (live view started again).
constexpr auto kStillEndWait = std::chrono::seconds(2);

bool fail(std::string* err, std::string text) {
  if (err) *err = std::move(text);
  return false;
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool fitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t lastSdkErrorOf(CCameraCore* handle) {
  tagCAM_ERROR error = kCAM_NO_ERROR;
  CAM_GetLastErrorEx(handle, 1, &error);
  return error;
}

// HDR left on keeps a camera from being deleted.
void turnHdrOff(CCameraCore* handle) {
  tagCAM_IP_HDR_START_PARAM param{};
  if (CAM_IP_GetHdrMode(handle, 1, &param) == 0 || param.Mode == 0) return;
  param.Mode = 0;
  if (CAM_IP_SetHdrMode(handle, 1, &param) == 0)
    getLogger("sdk")->warn("CAM_IP_SetHdrMode (off) failed: {}", camErrorName(lastSdkErrorOf(handle)));
}

// The SDK's delete, tried again while the camera settles from what was ended
// (a still's stop completes on the SDK's threads); kCAM_NO_ERROR once deleted,
// else why the SDK keeps it.
std::int32_t deleteSdkCamera(CCameraCore* handle) {
  const auto until = std::chrono::steady_clock::now() + RealCamera::kDeleteRetryFor;
  bool hdrChecked = false;
  for (;;) {
    if (CAM_DeleteCameraEx(handle, 1) != 0) return kCAM_NO_ERROR;
    const std::int32_t error = lastSdkErrorOf(handle);
    // Only a camera busy with something may become deletable; HDR left on by
    // someone else is looked for once.
    if (error != kCAM_API_CALLED_IN_INVALID_STATE || std::chrono::steady_clock::now() >= until) return error;
    if (!hdrChecked) {
      hdrChecked = true;
      turnHdrOff(handle);
    }
    std::this_thread::sleep_for(RealCamera::kDeleteRetryEvery);
  }
}

}  // namespace

struct RealCamera::SdkHeld {
  explicit SdkHeld(RealCamera* owner) : receiver(owner) {}

  // The SDK's callback on the receiver, unless it was let go.
  static void dispatch(SdkHeld* held, std::int32_t id, std::uint64_t wParam, std::int32_t error);
  // From its return on no callback reaches the receiver, and none runs on it but
  // the one this thread may be inside.
  void letGo();

  std::mutex mutex;
  std::condition_variable idle;
  RealCamera* receiver;  // null once let go
  int calls = 0;         // callbacks running on the receiver
  Buffer liveA;
  Buffer liveB;
  Buffer still;
};

namespace {

// The callback of an SDK camera this thread is inside, and how deep: a thread
// that lets the camera go from inside its callback does not wait for itself.
thread_local const RealCamera::SdkHeld* tInsideCallbackOf = nullptr;
thread_local int tCallbackDepth = 0;

void sdkCallback(void* /*handle*/, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t /*lParam*/, tagCAM_ERROR error,
                 void* userData) {
  if (userData == nullptr) return;
  RealCamera::SdkHeld::dispatch(static_cast<RealCamera::SdkHeld*>(userData), id, wParam, error);
}

// The cameras the SDK refused to delete, each with what the SDK holds of it.
// The SDK has one camera at a time: the next open or list deletes the kept one
// first, whichever RealCamera (of whichever session) asks.
class KeptCameras {
 public:
  void keep(CCameraCore* handle, std::unique_ptr<RealCamera::SdkHeld> held) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back({handle, std::move(held)});
  }

  // Deletes the kept cameras the SDK lets go of; kCAM_NO_ERROR once none is
  // left, else why the SDK keeps one.
  std::int32_t release() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int32_t why = kCAM_NO_ERROR;
    for (auto it = kept_.begin(); it != kept_.end();) {
      // A handle that is no longer the SDK's camera was deleted by someone else.
      const std::int32_t error = CAM_IsCameraObjectValidEx(it->handle) == 0 ? kCAM_NO_ERROR : deleteSdkCamera(it->handle);
      if (error != kCAM_NO_ERROR) {
        why = error;
        ++it;
        continue;
      }
      getLogger("sdk")->info("the camera kept from an earlier connect is deleted");
      it = kept_.erase(it);
    }
    return why;
  }

 private:
  struct Kept {
    CCameraCore* handle;
    std::unique_ptr<RealCamera::SdkHeld> held;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

// Never destroyed: the SDK may use what a kept camera holds up to the process's end.
KeptCameras& keptCameras() {
  static KeptCameras* const cameras = new KeptCameras;
  return *cameras;
}

// Live frames a backend keeps pixel storage for: those queued for the encoders
// and being encoded, with one being made.
constexpr std::size_t kKeptLiveFrameBuffers = 8;

// The frame's pixels out of an SDK live buffer of width x height 4-byte pixels,
// shrunk to maxDim on the way, straight into storage of an earlier frame.
void copyOutShrunk(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t maxDim,
                   const std::shared_ptr<FrameBufferPool>& buffers, Frame* frame) {
  const NearestShrink shrink(width, height, 4, maxDim);
  const ImageSize size = shrink.size();
  frame->width = size.width;
  frame->height = size.height;
  const std::size_t rowBytes = shrink.rowBytes();
  frame->pixels = buffers->take(rowBytes * static_cast<std::size_t>(size.height));
  frame->recycleTo = buffers;
  std::uint8_t* out = frame->pixels.data();
  if (size.width == width && size.height == height) {
    std::memcpy(out, src, frame->pixels.size());
    return;
  }
  for (std::int32_t y = 0; y < size.height; ++y) shrink.row(src, y, out + static_cast<std::size_t>(y) * rowBytes);
}

}  // namespace

bool wantsLiveDiag(std::uint64_t sequence) { return sequence < 5 || sequence % 30 == 0; }

std::string liveDiagText(std::uint64_t sequence, std::int32_t width, std::int32_t height, const std::uint8_t* data,
                         std::size_t bytes) {
  std::uint64_t sum = 0;
  std::size_t count = 0;
  int minimum = 255;
  int maximum = 0;
  for (std::size_t i = 0; i < bytes; i += 257) {
    sum += data[i];
    ++count;
    minimum = std::min<int>(minimum, data[i]);
    maximum = std::max<int>(maximum, data[i]);
  }
  const double mean = count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
  std::string head;
  for (std::size_t i = 0; i < std::min<std::size_t>(12, bytes); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", data[i]);
    head += hex;
  }
  return fmt::format("LVDIAG seq={} {}x{} bytes={} sampled={} mean={:.2f} min={} max={} head=[{}]", sequence, width,
                     height, bytes, count, mean, minimum, maximum, head);
}

RealCamera::RealCamera(std::chrono::milliseconds initTimeout) : initTimeout_(initTimeout) { sdkSession(); }

RealCamera::~RealCamera() {
  close();
  std::lock_guard<std::mutex> lock(callbackMutex_);
  frameCallback_ = nullptr;
  eventCallback_ = nullptr;
}

std::vector<CameraInfo> RealCamera::listCameras() {
  // A camera kept from a refused delete hides every camera from the enumeration.
  if (!open_.load()) keptCameras().release();
  std::vector<CameraInfo> cameras = enumerateSdkCameras();
  // The SDK lists nothing while a camera object exists; the open camera is still there.
  std::lock_guard<std::mutex> lock(infoMutex_);
  if (opened_ && std::none_of(cameras.begin(), cameras.end(), [&](const CameraInfo& c) { return c.id == opened_->id; }))
    cameras.push_back(*opened_);
  return cameras;
}

void RealCamera::SdkHeld::dispatch(SdkHeld* held, std::int32_t id, std::uint64_t wParam, std::int32_t error) {
  RealCamera* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(held->mutex);
    receiver = held->receiver;
    if (receiver == nullptr) return;  // a camera let go: nobody listens any more
    ++held->calls;
  }
  struct Inside {
    SdkHeld* held;
    const SdkHeld* outer = tInsideCallbackOf;
    int outerDepth = tCallbackDepth;
    explicit Inside(SdkHeld* h) : held(h) {
      tCallbackDepth = outer == held ? tCallbackDepth + 1 : 1;
      tInsideCallbackOf = held;
    }
    ~Inside() {
      tInsideCallbackOf = outer;
      tCallbackDepth = outerDepth;
      {
        std::lock_guard<std::mutex> lock(held->mutex);
        --held->calls;
      }
      held->idle.notify_all();
    }
  } inside(held);
  receiver->onSdkCallback(id, wParam, error);
}

void RealCamera::SdkHeld::letGo() {
  std::unique_lock<std::mutex> lock(mutex);
  receiver = nullptr;
  const int own = tInsideCallbackOf == this ? tCallbackDepth : 0;
  idle.wait(lock, [&] { return calls <= own; });
}

bool RealCamera::deleteCamera() {
  CCameraCore* handle = handle_.load();
  if (handle == nullptr) return true;
  // A still in flight, live view and HDR each keep the camera from being deleted.
  // The still's id stays pending through the stop: a still already taken
  // completes with it and is delivered; what is left pending is the caller's.
  resumeLiveAfterStill_.store(false);
  if (pendingCorrelationId_.load() != 0) CAM_SIA_StopEx(handle, 1);
  if (hdrOn_.exchange(false)) turnHdrOff(handle);
  const std::int32_t error = deleteSdkCamera(handle);
  handle_.store(nullptr);
  if (error == kCAM_NO_ERROR) return true;
  getLogger("sdk")->warn("CAM_DeleteCameraEx failed: {}; the camera is kept for the next connect", camErrorName(error));
  // The SDK may still write into the buffers and call back with them: they go
  // along with the camera, and what it calls back with reaches nobody.
  held_->letGo();
  keptCameras().keep(handle, std::move(held_));
  return false;
}

std::int32_t RealCamera::lastSdkError() { return lastSdkErrorOf(handle_.load()); }

bool RealCamera::open(const std::string& cameraId, std::string* err) {
  if (open_.exchange(true)) return fail(err, "camera already open");
  // The SDK holds one camera at a time: one kept from a refused delete goes first.
  if (const std::int32_t kept = keptCameras().release(); kept != kCAM_NO_ERROR) {
    open_.store(false);
    return fail(err, "the previous camera could not be deleted: " + std::string(camErrorName(kept)));
  }
  if (!held_) held_ = std::make_unique<SdkHeld>(this);
  auto failOpen = [&](std::string text) {
    deleteCamera();
    open_.store(false);
    return fail(err, std::move(text));
  };

  CCameraCore* handle = CAM_CreateCameraEx(cameraId.c_str(), 1);
  if (handle == nullptr) {
    open_.store(false);
    return fail(err, "CAM_CreateCameraEx returned null");
  }
  handle_.store(handle);
  {
    std::lock_guard<std::mutex> lock(conditionMutex_);
    conditionReported_ = 0;
    conditionEventDue_ = false;
  }
  if (CAM_RegisterCallbackEx(handle, &sdkCallback, held_.get()) == 0) return failOpen("CAM_RegisterCallbackEx failed");

  {
    std::lock_guard<std::mutex> lock(initMutex_);
    initDone_ = false;
    initError_ = 0;
  }
  if (CAM_InitCameraEx(handle, 0, reinterpret_cast<void*>(std::uintptr_t{1})) == 0)
    return failOpen("CAM_InitCameraEx failed to dispatch");

  bool done = false;
  std::int32_t initError = 0;
  {
    std::unique_lock<std::mutex> lock(initMutex_);
    done = initCv_.wait_for(lock, initTimeout_, [&] { return initDone_; });
    initError = initError_;
  }
  // Deleting the camera waits for the SDK's threads, and a late initialisation
  // callback needs the init mutex: so delete only after letting go of it.
  if (!done) return failOpen("CAM_InitCameraEx timed out");
  if (initError != 0) return failOpen("camera init error: " + std::string(camErrorName(initError)));

  const CameraModelInfo& model = lookupCameraModel(cameraId);
  const std::size_t liveBytes = static_cast<std::size_t>(model.liveWidth) * model.liveHeight * 4;
  held_->liveA.assign(liveBytes, 0);
  held_->liveB.assign(liveBytes, 0);
  // The still buffer is made by the first snapshot: a live-only session never pays for it.
  held_->still.clear();
  held_->still.shrink_to_fit();
  liveWidth_ = model.liveWidth;
  liveHeight_ = model.liveHeight;
  modelStillWidth_ = model.stillWidth;
  modelStillHeight_ = model.stillHeight;
  currentLiveBuffer_.store(nullptr);

  CAM_LV_SetImageSizeEx(handle, 1, liveWidth_, liveHeight_);
  CAM_LV_SetBinningModeEx(handle, 1, static_cast<tagCAM_LV_BINNING_MODE>(0));
  CAM_WB_SetModeEx(handle, 1, static_cast<tagCAM_WB_MODE>(0));

  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    opened_ = CameraInfo{cameraId, std::string(model.label), ""};
  }
  getLogger("sdk")->info("camera opened: id='{}', model={}", cameraId, model.label);
  emit(CameraConnected{cameraId, std::string(model.label), ""});
  return true;
}

void RealCamera::close() {
  stopLive();
  if (open_.exchange(false)) {
    deleteCamera();
    // The stop ended the still before it was taken: its picture will not come.
    if (const std::uint64_t lost = pendingCorrelationId_.exchange(0))
      emit(CameraError{kCAM_NO_ERROR, "camera closed", lost});
    resumeLiveAfterStill_.store(false);
    std::string id;
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      if (opened_) id = opened_->id;
      opened_.reset();
    }
    emit(CameraDisconnected{"closed by host"});
    getLogger("sdk")->info("camera closed: id='{}'", id);
  }
}

bool RealCamera::startLive(const LiveOptions& options, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  if (live_.exchange(true)) return fail(err, "live already running");
  // The encoder would shrink each frame to this size anyway: doing it while
  // copying out of the SDK buffer saves a full-size copy per frame.
  liveMaxDim_.store(options.maxDim);
  liveFrameBuffers_->setKeep(kKeptLiveFrameBuffers);
  liveFramesSent_.store(0);
  liveFramesDropped_.store(0);
  currentLiveBuffer_.store(&held_->liveA);
  if (CAM_LV_StartMovieEx(handle_.load(), 0, held_->liveA.data()) == 0) {
    live_.store(false);
    liveFrameBuffers_->setKeep(0);
    return fail(err, "CAM_LV_StartMovieEx failed: " + std::string(camErrorName(lastSdkError())));
  }
  emit(LiveStarted{liveWidth_, liveHeight_, 0});
  return true;
}

void RealCamera::stopLive() {
  if (!live_.exchange(false)) return;
  {
    // A still's end that is starting live view again finishes first: the stop then ends it.
    std::unique_lock<std::mutex> lock(stillMutex_);
    awaitStillsEnd(lock);
  }
  if (CCameraCore* handle = handle_.load()) CAM_LV_StopMovieEx(handle, 1);
  emitLiveStopped();
}

// The frames of this live run that went on to the bridge and those lost here.
// Stopped live view needs no frame storage kept.
void RealCamera::emitLiveStopped(std::string reason) {
  liveFrameBuffers_->setKeep(0);
  emit(LiveStopped{liveFramesSent_.load(), liveFramesDropped_.load(), std::move(reason)});
}

bool RealCamera::resumeLive(Buffer* buffer) {
  CCameraCore* handle = handle_.load();
  if (handle == nullptr || buffer == nullptr) return true;
  return CAM_LV_StartMovieEx(handle, 0, buffer->data()) != 0;
}

bool RealCamera::snapshot(const std::string& /*format*/, std::uint64_t correlationId, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  if (correlationId == 0) return fail(err, "correlationId must be non-zero");
  // The SDK writes into the still buffer until the completion: a second capture
  // would take the first one's place (only the completion clears the id). The
  // last still's end, which starts live view again, is waited for: a still
  // started beside that start would leave the camera running both.
  {
    std::unique_lock<std::mutex> lock(stillMutex_);
    if (!awaitStillsEnd(lock) || pendingCorrelationId_.load() != 0) return fail(err, "a snapshot is already in progress");
  }
  CCameraCore* handle = handle_.load();
  auto log = getLogger("sdk");

  const bool wasLive = live_.load();
  resumeLiveAfterStill_.store(wasLive);
  if (wasLive && handle) CAM_LV_StopMovieEx(handle, 1);
  auto failCapture = [&](std::string text, std::int32_t error = kCAM_NO_ERROR) {
    resumeLiveAfterStill_.store(false);
    if (wasLive) resumeLiveAfterStill(error);
    return fail(err, std::move(text));
  };

  std::int32_t w = 0, h = 0, u = 0, v = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (CAM_SIA_GetCaptureImageSizeEx(handle, 1, &w, &h, &u, &v) != 0 && w > 0 && h > 0) {
    width = w;
    height = h;
  } else {
    width = liveWidth_ >= 1 ? liveWidth_ : modelStillWidth_;
    height = liveHeight_ >= 1 ? liveHeight_ : modelStillHeight_;
    log->warn("CAM_SIA_GetCaptureImageSizeEx failed; falling back to {}x{}", width, height);
  }
  // The SDK writes the whole capture: the buffer must hold it, within reason.
  const std::uint64_t stillBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
  if (stillBytes > kMaxStillBytes)
    return failCapture(fmt::format("capture size {}x{} exceeds the still buffer limit", width, height));
  std::uint8_t* stillData = nullptr;
  {
    // A late completion may still be copying the buffer out.
    std::lock_guard<std::mutex> lock(stillMutex_);
    Buffer& still = held_->still;
    if (still.size() < stillBytes) {
      try {
        still.resize(static_cast<std::size_t>(stillBytes), 0);
      } catch (const std::bad_alloc&) {
        return failCapture(fmt::format("no memory for a {}x{} still", width, height));
      }
    }
    captureWidth_.store(width);
    captureHeight_.store(height);
    pendingCorrelationId_.store(correlationId);
    stillData = still.data();
  }
  // Unlocked: the SDK may complete the capture before it returns.
  if (CAM_SIA_CaptureEx(handle, 0, stillData) != 0) return true;

  pendingCorrelationId_.store(0);
  const std::int32_t error = lastSdkError();
  return failCapture("CAM_SIA_CaptureEx failed: " + std::string(camErrorName(error)), error);
}

bool RealCamera::setExposure(const ExposureRequest& request, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  if (request.shutterUs && !fitsInt32(*request.shutterUs))
    return fail(err, fmt::format("shutterUs {} is out of the 32-bit range", *request.shutterUs));
  CCameraCore* handle = handle_.load();
  const auto mode = static_cast<tagCAM_EXP_MODE>(request.mode == "manual" ? 0 : 1);
  if (CAM_EXP_SetModeEx(handle, 1, mode) == 0) return fail(err, "CAM_EXP_SetModeEx failed");
  if (request.shutterUs) {
    tagCAM_RATIONAL speed{static_cast<std::int32_t>(*request.shutterUs), 1000000};
    if (CAM_EXP_SetManualShutterSpeedEx(handle, 1, &speed) == 0)
      return fail(err, "CAM_EXP_SetManualShutterSpeedEx failed");
  }
  if (request.iso && CAM_EXP_SetIsoEx(handle, 1, *request.iso) == 0) return fail(err, "CAM_EXP_SetIsoEx failed");
  return true;
}

bool RealCamera::setWhiteBalance(const WhiteBalanceRequest& request, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  CCameraCore* handle = handle_.load();
  const int mode = request.mode == "otwb" ? 1 : request.mode == "manual" ? 2 : 0;
  if (CAM_WB_SetModeEx(handle, 1, static_cast<tagCAM_WB_MODE>(mode)) == 0)
    return fail(err, "CAM_WB_SetModeEx failed");
  if (request.r && request.g && request.b && CAM_WB_SetRGBGainEx(handle, 1, *request.r, *request.g, *request.b) == 0)
    return fail(err, "CAM_WB_SetRGBGainEx failed");
  return true;
}

bool RealCamera::setIso(std::int32_t iso, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  if (CAM_EXP_SetIsoEx(handle_.load(), 1, iso) == 0) return fail(err, "CAM_EXP_SetIsoEx failed");
  return true;
}

bool RealCamera::setRoi(const RoiRequest& request, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  // The SDK's rectangle is inclusive: right = left + width - 1.
  tagCAM_RECTANGLE_EX region{0, 0, liveWidth_ - 1, liveHeight_ - 1};
  if (!request.reset) {
    const std::int64_t right = std::int64_t{request.x} + request.w - 1;
    const std::int64_t bottom = std::int64_t{request.y} + request.h - 1;
    if (!fitsInt32(right) || !fitsInt32(bottom))
      return fail(err, fmt::format("ROI x={} y={} w={} h={} is out of the 32-bit range", request.x, request.y,
                                   request.w, request.h));
    region = {request.x, request.y, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
  }
  if (CAM_LV_SetROI(handle_.load(), 1, &region) == 0) return fail(err, "CAM_LV_SetROI failed");
  return true;
}

bool RealCamera::setBinning(BinningMode mode, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  const auto value = static_cast<std::int32_t>(mode);
  const std::int32_t sdkValue = value >= 1 && value <= 3 ? value : 0;
  if (CAM_LV_SetBinningModeEx(handle_.load(), 1, static_cast<tagCAM_LV_BINNING_MODE>(sdkValue)) == 0)
    return fail(err, "CAM_LV_SetBinningModeEx failed");
  return true;
}

bool RealCamera::setHdr(const HdrRequest& request, std::string* err) {
  if (!open_.load()) return fail(err, kNotOpen);
  CCameraCore* handle = handle_.load();
  std::int32_t supported = 0;
  CAM_IP_IsGpuHdrSupported(handle, 1, &supported);
  if (supported == 0) return fail(err, "HDR not supported by this camera");
  // The SDK validates the whole record: keep the current settings, change the mode only.
  tagCAM_IP_HDR_START_PARAM param{};
  if (CAM_IP_GetHdrMode(handle, 1, &param) == 0) return fail(err, "CAM_IP_GetHdrMode failed");
  param.Mode = request.enabled ? 1 : 0;
  if (CAM_IP_SetHdrMode(handle, 1, &param) == 0) return fail(err, "CAM_IP_SetHdrMode failed");
  hdrOn_.store(request.enabled);
  return true;
}

void RealCamera::setFrameCallback(FrameCallback callback) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  frameCallback_ = std::move(callback);
}

void RealCamera::setEventCallback(CameraEventCallback callback) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  eventCallback_ = std::move(callback);
}

void RealCamera::emit(const CameraEvent& event) {
  CameraEventCallback callback;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback = eventCallback_;
  }
  if (callback) callback(event);
}

void RealCamera::deliver(Frame&& frame) {
  FrameCallback callback;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback = frameCallback_;
  }
  if (callback) callback(std::move(frame));
}

void RealCamera::onSdkCallback(std::int32_t id, std::uint64_t wParam, std::int32_t error) {
  switch (id) {
    case kCAM_INITCAMERAEX: {
      {
        std::lock_guard<std::mutex> lock(initMutex_);
        initError_ = error;
        initDone_ = true;
      }
      initCv_.notify_all();
      break;
    }
    case kCAM_ERROREX:
      reportCondition(error, true);
      break;
    case kCAM_1FRAMETRANSFEREX:
      handleLiveFrame(wParam, error);
      break;
    case kCAM_SIA_CAPTUREEX:
      handleStillCompletion(error);
      break;
    default:
      break;
  }
}

void RealCamera::reportCondition(std::int32_t error, bool sdkEvent) {
  {
    std::lock_guard<std::mutex> lock(conditionMutex_);
    if (sdkEvent) {
      // The SDK's event of a condition already reported is that same condition, once.
      const bool heard = conditionEventDue_ && error == conditionReported_;
      conditionEventDue_ = false;
      conditionReported_ = error;
      if (heard) return;
    } else {
      if (error == conditionReported_) return;
      conditionReported_ = error;
      conditionEventDue_ = true;
    }
  }
  emit(CameraError{error, std::string(camErrorName(error))});
}

void RealCamera::endLiveOnError(std::int32_t error) {
  // A camera that was lost ends its live view with the loss, which the cloud hears of once.
  reportCondition(error, false);
  // The SDK's live view is over: say so instead of waiting for frames that never come.
  if (live_.exchange(false)) {
    getLogger("sdk")->warn("live view ended by SDK error {}", camErrorName(error));
    emitLiveStopped(std::string(camErrorName(error)));
  }
}

void RealCamera::handleLiveFrame(std::uint64_t wParam, std::int32_t error) {
  if (!live_.load()) return;
  if (error != 0) {
    endLiveOnError(error);
    return;
  }
  std::int32_t width = liveWidth_;
  std::int32_t height = liveHeight_;
  if (wParam != 0) {
    std::int32_t size[2];
    std::memcpy(size, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(wParam)), sizeof size);
    width = size[0];
    height = size[1];
  }
  Buffer* current = currentLiveBuffer_.load();
  if (current == nullptr) return;
  auto log = getLogger("sdk");
  const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0)) * 4;
  const bool fits = width > 0 && height > 0 && bytes <= current->size();

  Frame frame;
  if (fits) {
    frame.sequence = sequence_.fetch_add(1);
    // The statistics read the whole SDK buffer: only for a line that is written.
    if (wantsLiveDiag(frame.sequence) && log->should_log(spdlog::level::info))
      log->info("{}", liveDiagText(frame.sequence, width, height, current->data(), static_cast<std::size_t>(bytes)));
    copyOutShrunk(current->data(), width, height, liveMaxDim_.load(), liveFrameBuffers_, &frame);
    frame.packed24 = false;
    frame.timestampMs = nowMs();
    frame.correlationId = 0;
  } else {
    ++liveFramesDropped_;
    log->warn("live frame {}x{} does not fit the {}-byte live buffer; dropped", width, height, current->size());
  }

  Buffer* next = current == &held_->liveA ? &held_->liveB : &held_->liveA;
  currentLiveBuffer_.store(next);
  if (live_.load() && CAM_LV_ContinueMovieEx(handle_.load(), 0, next->data()) == 0) {
    const std::int32_t continueError = lastSdkError();
    // 4: live view was stopped meanwhile, which is no fault.
    if (continueError != kCAM_API_CALLED_IN_INVALID_STATE) endLiveOnError(continueError);
  }
  if (fits) {
    deliver(std::move(frame));
    ++liveFramesSent_;
  }
}

bool RealCamera::awaitStillsEnd(std::unique_lock<std::mutex>& lock) {
  // The still's end itself (a callback that stops live view, say) does not wait for itself.
  if (stillEnding_ && stillEndingThread_ == std::this_thread::get_id()) return true;
  return stillEnded_.wait_for(lock, kStillEndWait, [this] { return !stillEnding_; });
}

void RealCamera::handleStillCompletion(std::int32_t error) {
  {
    std::lock_guard<std::mutex> lock(stillMutex_);
    stillEnding_ = true;
    stillEndingThread_ = std::this_thread::get_id();
  }
  struct Ended {
    RealCamera& camera;
    ~Ended() {
      {
        std::lock_guard<std::mutex> lock(camera.stillMutex_);
        camera.stillEnding_ = false;
      }
      camera.stillEnded_.notify_all();
    }
  } ended{*this};
  const bool resume = resumeLiveAfterStill_.exchange(false);
  auto log = getLogger("sdk");
  std::unique_lock<std::mutex> stillLock(stillMutex_);
  const std::uint64_t correlationId = pendingCorrelationId_.exchange(0);
  if (error != 0) {
    stillLock.unlock();
    // The acknowledged snapshot will not come: the error names it.
    emit(CameraError{error, std::string(camErrorName(error)), correlationId});
  } else if (correlationId == 0) {
    stillLock.unlock();
    // Nobody asked for this picture; passing it on would make it look like a live frame.
    log->warn("still completion with no snapshot pending; dropped");
  } else {
    const std::int32_t cw = captureWidth_.load();
    const std::int32_t ch = captureHeight_.load();
    const std::int32_t width = cw >= 1 ? cw : modelStillWidth_;
    const std::int32_t height = ch >= 1 ? ch : modelStillHeight_;
    const std::uint64_t wanted = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
    const Buffer& still = held_->still;
    const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(still.size(), wanted));
    Frame frame;
    frame.pixels.assign(still.begin(), still.begin() + static_cast<std::ptrdiff_t>(bytes));
    stillLock.unlock();
    frame.width = width;
    frame.height = height;
    frame.packed24 = true;
    frame.timestampMs = nowMs();
    frame.sequence = sequence_.fetch_add(1);
    frame.correlationId = correlationId;
    log->info("SIA captured {}x{} ({} bytes, corr={})", width, height, wanted, correlationId);
    deliver(std::move(frame));
  }
  // Live view stopped by the host meanwhile stays stopped.
  if (resume && live_.load()) resumeLiveAfterStill(error);
}

void RealCamera::resumeLiveAfterStill(std::int32_t stillError) {
  if (resumeLive(currentLiveBuffer_.load())) return;
  // A camera that is gone fails the start without an error of its own: the still's error says why.
  std::int32_t why = lastSdkError();
  if (why == kCAM_NO_ERROR) why = stillError;
  const std::string reason = "failed to resume live after snapshot: " +
                             (why != kCAM_NO_ERROR ? std::string(camErrorName(why)) : "CAM_LV_StartMovieEx failed");
  getLogger("sdk")->warn("{}", reason);
  // Over: no frame would ever come.
  if (live_.exchange(false)) emitLiveStopped(reason);
}

}  // namespace qzbridge
