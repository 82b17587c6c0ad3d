#pragma once
// The wrapper's state: the camera context behind each handle, the list of
// live contexts, the process-wide start state, and the prologue that every
// camera export runs first.

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kesa/kesa_api.h"
#include "kvi/cam/camera.h"
#include "kvi/cam/oprel.h"

namespace kesa {

using namespace kvi::cam;

// Per-camera last-error codes.
enum KesaErrorCode : std::int32_t {
  ErrNoArgument = 2,
  ErrState = 4,
  ErrFailed = 6,
  ErrRange = 3,
  ErrFlag = 7,
  ErrValue = 10,
  ErrAeAdjustment = 24,
  ErrAeRegion = 26,
  ErrExposureMode = 35,
  ErrShutter = 36,
  ErrGainedMode = 39,
  ErrExposureLimit = 44,
  ErrFocusRegion = 46,
  ErrWhiteBalanceMode = 49,
  ErrWhiteBalanceRegion = 50,
  ErrWhiteBalanceGain = 51,
  ErrWhiteBalanceRefused = 52,
  ErrSharpness = 59,
  ErrLiveSize = 66,
  ErrLiveBinning = 67,
  ErrLiveType = 72,
  ErrLiveStart = 73,
  ErrStillSize = 92,
  ErrStillBinning = 94,
  ErrStillType = 100,
  ErrStillFrame = 101,
  ErrTimeout = 102,
  ErrLiveRoi = 171,
  ErrStillRoi = 172,
  ErrNoMemory = 187,
  ErrLiveFrame = 10002,
};

enum KesaCameraState : std::uint32_t { StateCreated = 0, StateInitialised = 1, StateLive = 2, StateStill = 3 };

struct KesaModelEntry {
  const wchar_t* layerModel;
  const char* identifierModel;
};
inline constexpr KesaModelEntry kModels[] = {{L"Tavren QZ460", "QZ460"}, {L"Tavren QZ430", "QZ430"}};

struct AlignedFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, AlignedFree>;
// 16-byte aligned room of at least `bytes`; null for 0 bytes or without memory.
AlignedBuffer AllocateAligned(std::size_t bytes);

struct KesaCameraContext {
  std::shared_ptr<ICamera> camera;
  // The camera layer's camera inside the adapters: the layer hands it out
  // again while it is held, so a second creation or a listing knows it.
  std::shared_ptr<ICamera> layerCamera;
  std::shared_ptr<ICameraFrameProcessor> processor;
  std::shared_ptr<ICameraReferenceFrameRepository> repository;
  std::shared_ptr<ICameraSettings> cameraSettings;
  std::shared_ptr<ICameraSettings> live;
  std::shared_ptr<ICameraSettings> still;
  // The settings objects and the fields beside them, between the callers'
  // threads and a capture: a capture lets go of it while it waits for its
  // frame, so a getter is answered at once from what the context holds.
  std::recursive_mutex settingsLock;
  std::mutex errorLock;
  std::atomic<std::int32_t> lastError{0};
  std::atomic<std::uint32_t> timeout{~0u};
  std::atomic<std::uint32_t> state{StateCreated};
  // Set by KESA_TerminateSDK, which closed the camera: it belongs to a camera layer that has ended,
  // and a new start may serve the same camera through another context, so this one touches it no more.
  std::atomic<bool> detached{false};
  // Set by KESA_SIA_StopEx for the still capture under way.
  std::atomic<bool> stillStopped{false};
  // Counts KESA_LV_StopMovieEx: a live capture that a stop overtook answers no frame.
  std::atomic<std::uint64_t> liveStops{0};
  std::mutex focusLock;
  KesaRect focusRegion{-1, -1, -1, -1};
  bool focusRunning = false;
  std::atomic<bool> whiteBalanceOneShot{false};
  double currentFocus = 0.0;
  double peakFocus = 0.0;
  CCamFrame focusWork;  // one gray channel of the focus region
  AlignedBuffer focusBuffer;
  std::size_t focusBytes = 0;
  const KesaModelEntry* model = nullptr;
  KesaRational realExposureLimit{1, 1};
  KesaRect whiteBalanceRegion{-1, -1, -1, -1};
  std::uint32_t gainedExposureMode = 0;
  std::uint32_t liveImageType = 0;
  std::uint32_t stillImageType = 0;
  std::int32_t colourType = 16;
  std::uint32_t shadingKey = 0;

  void Record(std::int32_t code) {
    std::lock_guard lock(errorLock);
    lastError = code;
  }
};

using ContextPtr = std::shared_ptr<KesaCameraContext>;

// The live camera list, under its own lock: request threads check handles
// while the control thread creates or deletes cameras.
void AddContext(ContextPtr context);
ContextPtr FindContext(KesaCameraHandle handle);
ContextPtr RemoveContext(KesaCameraHandle handle);
std::vector<ContextPtr> AllContexts();
// True when a live context holds this camera-layer camera (one left by a termination holds none).
bool HeldByContext(const std::shared_ptr<ICamera>& layerCamera);

// The lock of the wrapper's lifecycle: start, end, enumeration, creation and deletion take it, so
// none of them reads the adapters, the layer or the live list while another changes them.
std::unique_lock<std::mutex> LockLifecycle();

// A context entered by an export: its settings lock held until the export returns.
class Entered {
 public:
  Entered() = default;
  explicit Entered(ContextPtr context) : context_(std::move(context)), hold_(context_->settingsLock) {}
  explicit operator bool() const { return context_ != nullptr; }
  KesaCameraContext* operator->() const { return context_.get(); }
  KesaCameraContext& operator*() const { return *context_; }
  operator const ContextPtr&() const { return context_; }
  std::unique_lock<std::recursive_mutex>& Hold() { return hold_; }

 private:
  ContextPtr context_;
  std::unique_lock<std::recursive_mutex> hold_;
};

// The prologue: handle (nothing recorded), flag (7), pointers (2), state (4; also for a context
// left by a termination).
// The context, or null when the export must return 0.
Entered Enter(KesaCameraHandle handle, int flag, std::initializer_list<const void*> pointers,
              std::initializer_list<std::uint32_t> states);

// Runs an export's body; an exception becomes a recorded 6 and result 0.
template <typename F>
int Guarded(const ContextPtr& context, F&& body) {
  try {
    return body();
  } catch (...) {
    if (context) context->Record(ErrFailed);
    return 0;
  }
}

inline int Fail(KesaCameraContext& c, std::int32_t code) {
  c.Record(code);
  return 0;
}

// "Apply": during live view the camera takes the live settings; 6 on failure.
bool ApplyLive(KesaCameraContext& c);

// The body of an export of states 1 and 2, its pointer arguments checked.
template <typename F>
int Run(KesaCameraHandle handle, int flag, std::initializer_list<const void*> pointers, F&& body) {
  const auto c = Enter(handle, flag, pointers, {StateInitialised, StateLive});
  if (!c) return 0;
  return Guarded(c, [&] { return body(*c); });
}

// Writes a value into the live and then the still settings (6 when either
// refuses) and applies it.
template <typename F>
int SetBoth(KesaCameraContext& c, F&& write) {
  if (write(*c.live) != CamOk || write(*c.still) != CamOk) return Fail(c, ErrFailed);
  return ApplyLive(c) ? 1 : 0;
}

// Process-wide start state.
bool Initialised();
std::shared_ptr<ICameraFactory> Factory();
// The loaded adapter plug-ins in load order: their UseAdapter and identifier.
struct AdapterBinding {
  void* useAdapter;
  std::uint32_t id;
};
std::vector<AdapterBinding> Adapters();
// Removes a camera from the keep-alive list: its context owns it now.
void TakeFromKeepAlive(const std::shared_ptr<ICamera>& camera);

// An empty options map, as the layer is always opened.
const tCameraOptions* NoOptions();

// The shading key of a mode: (reference index << 16 | key) in both halves.
std::uint64_t ShadingKey(const ICameraMode& mode, std::uint32_t contextKey);

// The size of one shading reference set with the settings' groups; false when it cannot be counted.
bool CountShadingSet(KesaCameraContext& c, const ICameraSettings& settings, std::uint64_t& bytes);
// Eight reference sets acquired with the still settings, averaged into the
// buffer; never more than bufferBytes are written.
eCamResult AcquireShadingRefImages(KesaCameraContext& c, std::uint64_t timeoutNs, void* buffer,
                                   std::uint64_t bufferBytes);
// The still size of image type 9, fixed per model: the caller sizes its buffer from it.
void ShadingStillSize(KesaCameraContext& c, int* width, int* height);

// The focus value of a processed live frame, while the indicator runs.
void UpdateFocus(KesaCameraContext& c, const CCamFrame& frame);

// Mode selection and the mode search.
void SelectMode(KesaCameraContext& c, ICameraSettings& settings, std::uint32_t index);
enum class SearchAttribute { ImageSize, Binning, BytesPerChannel, ColourType, ColourSpace };
bool SearchMode(KesaCameraContext& c, ICameraSettings& settings, SearchAttribute attribute, std::int32_t a,
                std::int32_t b = 0);

}  // namespace kesa
