#include "jigsdk.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "entry/camerafactory.h"
#include "entry/cameraregistry.h"
#include "fakecamera.h"

namespace jigsdk {
namespace {

std::atomic<uint64_t> g_clock{0};

// What outlives the camera object, for the test to read after deletion.
struct Record {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::map<std::string, int32_t> settings;
  std::map<uint32_t, uint16_t> memory;
  int doneMarks = 0;
  int stills = 0;
  int liveFrames = 0;
  std::map<uint16_t, std::vector<uint32_t>> params;
  std::map<uint32_t, std::vector<uint32_t>> dataSets;
  CAM_CALLBACK callback = nullptr;
  void* user = nullptr;
};
Record& record() {
  static Record r;
  return r;
}

class ScriptedCamera : public fake::RecordingCamera {
 public:
  explicit ScriptedCamera(Script script) : RecordingCamera("jig"), script_(std::move(script)) {
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.clear();
    r.settings = script_.settings;
    r.memory = script_.memory;
    r.doneMarks = 0;
    r.stills = 0;
    r.liveFrames = 0;
    r.params = script_.params;
    r.dataSets = script_.dataSets;
    r.callback = nullptr;
    r.user = nullptr;
    live_ = script_.liveRunning;
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedCamera() override {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      quit_ = true;
    }
    queueCv_.notify_all();
    thread_.join();
  }

  // Runs everything posted so far on the SDK thread before returning.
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

  int InitializeCamera(int32_t, int32_t*, int) override { return 1; }
  int Initialize() override { return 1; }
  int GetDetailError(int, tagCAM_ERROR* error, tagCAM_ERROR* detail) override {
    *error = kCAM_NO_ERROR;
    *detail = kCAM_DETAIL_NONE;
    return 1;
  }

  int SetLastError(int bSynchronized, tagCAM_ERROR error, void*) override {
    log("SetLastError(" + fake::formatArgs(bSynchronized, static_cast<int>(error)) + ")");
    std::lock_guard<std::mutex> lock(stateMutex_);
    lastError_ = bSynchronized != 0 ? error : kCAM_WRONG_SYNCHRONIZED_MODE;
    return 1;
  }
  int GetLastError(int, tagCAM_ERROR* error) override {
    std::lock_guard<std::mutex> lock(stateMutex_);
    *error = lastError_;
    return 1;
  }
  int RegisterCallback(CAM_CALLBACK callback, void* userData) override {
    if (!allowed("RegisterCallback")) return 0;
    {
      auto& r = record();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.callback = callback;
      r.user = userData;
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    callback_ = callback;
    userData_ = userData;
    return 1;
  }
  int GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) override {
    if (!allowed("GetRegisteredCallback")) return 0;
    if (callback == nullptr || userData == nullptr) return fail(kCAM_API_INVALID_PARAM);
    std::lock_guard<std::mutex> lock(stateMutex_);
    *callback = callback_;
    *userData = userData_;
    return 1;
  }
  int GetInternalParam(int32_t type, int32_t* value) override {
    if (!allowed("GetInternalParam(" + fake::formatArgs(type) + ")", "GetInternalParam")) return 0;
    if (script_.kindFails) return fail(kCAM_API_NOT_SUPPORTED);
    if (value == nullptr) return fail(kCAM_API_INVALID_PARAM);
    *value = type == 2 ? script_.kind : 0;
    return 1;
  }
  int GetIPColor(int, tagCAM_IP_COLOR_MODE* mode) override {
    if (!allowed("GetIPColor")) return 0;
    if (script_.colourFails) return fail(kCAM_API_CALLED_IN_INVALID_STATE);
    *mode = static_cast<tagCAM_IP_COLOR_MODE>(script_.colour);
    return 1;
  }
  int GetCCDTemperature(int, double* temperature) override {
    if (!allowed("GetCCDTemperature")) return 0;
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (script_.temperatures.empty()) {
      *temperature = 25.0;
    } else {
      *temperature = script_.temperatures[std::min(temperatureIndex_, script_.temperatures.size() - 1)];
      ++temperatureIndex_;
    }
    return 1;
  }
  int SetDetectAndSetPixelDefectsDone(int) override {
    if (!allowed("SetDetectAndSetPixelDefectsDone")) return 0;
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.doneMarks;
    return 1;
  }

  // Settings.
  int GetSIACCDImageType(int, tagCAM_SIA_CCD_IMAGE_TYPE* type) override {
    return get("GetSIACCDImageType", {{"ImageType", type}});
  }
  int SetSIACCDImageType(int, tagCAM_SIA_CCD_IMAGE_TYPE type) override {
    return set("SetSIACCDImageType", {{"ImageType", type}});
  }
  int GetSIAImageSize(int, int32_t* width, int32_t* height) override {
    return get("GetSIAImageSize", {{"Width", width}, {"Height", height}});
  }
  int SetSIAImageSize(int, int32_t width, int32_t height) override {
    return set("SetSIAImageSize", {{"Width", width}, {"Height", height}});
  }
  int GetSIAImageSizeAndMode(int, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override {
    return get("GetSIAImageSizeAndMode", {{"Width", width}, {"Height", height}, {"SizeMode", mode}});
  }
  int SetSIAImageSizeAndMode(int, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override {
    return set("SetSIAImageSizeAndMode", {{"Width", width}, {"Height", height}, {"SizeMode", mode}});
  }
  int GetSIAPreCaptureMode(int, tagCAM_SIA_PRECAPTUREMODE* mode) override {
    return get("GetSIAPreCaptureMode", {{"PreCapture", mode}});
  }
  int SetSIAPreCaptureMode(int, tagCAM_SIA_PRECAPTUREMODE mode) override {
    return set("SetSIAPreCaptureMode", {{"PreCapture", mode}});
  }
  int GetEXPIso(int, int32_t* iso) override { return get("GetEXPIso", {{"Iso", iso}}); }
  int SetEXPIso(int, int32_t iso) override { return set("SetEXPIso", {{"Iso", iso}}); }
  int GetEXPIsoGain(int, int32_t* vga, int32_t* cds) override {
    return get("GetEXPIsoGain", {{"IsoGain", vga}, {"IsoGainCds", cds}});
  }
  int SetEXPIsoGain(int, int32_t vga, int32_t cds) override {
    return set("SetEXPIsoGain", {{"IsoGain", vga}, {"IsoGainCds", cds}});
  }
  int GetEXPMode(int, tagCAM_EXP_MODE* mode) override { return get("GetEXPMode", {{"ExpMode", mode}}); }
  int SetEXPMode(int, tagCAM_EXP_MODE mode) override { return set("SetEXPMode", {{"ExpMode", mode}}); }
  int GetEXPAeLock(int, tagCAM_AE_LOCK_STATE* state) override { return get("GetEXPAeLock", {{"AeLock", state}}); }
  int SetEXPAeLock(int, tagCAM_AE_LOCK_STATE state) override {
    // A scripted refusal comes first, so that a test can tell it from the
    // camera's own one in manual exposure.
    if (settingOf("ExpMode") == 0 && script_.refusals.count("SetEXPAeLock") == 0)
      return refuse("SetEXPAeLock", kCAM_API_CALLED_IN_INVALID_STATE);
    return set("SetEXPAeLock", {{"AeLock", state}});
  }
  int GetEXPAdjustment(int, int32_t* value) override { return get("GetEXPAdjustment", {{"AeAdjust", value}}); }
  int SetEXPAdjustment(int, int32_t value) override { return set("SetEXPAdjustment", {{"AeAdjust", value}}); }
  int GetEXPManualShutterSpeed(int, tagCAM_RATIONAL* speed) override {
    return get("GetEXPManualShutterSpeed", {{"ShutterNum", &speed->numerator}, {"ShutterDen", &speed->denominator}});
  }
  int SetEXPManualShutterSpeed(int, tagCAM_RATIONAL* speed) override {
    if (settingOf("ExpMode") != 0) return refuse("SetEXPManualShutterSpeed", kCAM_API_CALLED_IN_INVALID_STATE);
    return set("SetEXPManualShutterSpeed", {{"ShutterNum", speed->numerator}, {"ShutterDen", speed->denominator}});
  }
  int GetEXPAeShutterSpeed(int, tagCAM_RATIONAL* speed) override {
    return get("GetEXPAeShutterSpeed", {{"AeShutterNum", &speed->numerator}, {"AeShutterDen", &speed->denominator}});
  }
  int SetEXPAeShutterSpeed(int, tagCAM_RATIONAL* speed) override {
    return set("SetEXPAeShutterSpeed", {{"AeShutterNum", speed->numerator}, {"AeShutterDen", speed->denominator}});
  }
  int GetIPOrientation(int, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) override {
    return get("GetIPOrientation", {{"Orientation", orientation}, {"Angle", angle}});
  }
  int SetIPOrientation(int, tagCAM_IP_ORIENTATION orientation, int32_t angle) override {
    return set("SetIPOrientation", {{"Orientation", orientation}, {"Angle", angle}});
  }
  int GetIPPixelDefectsMode(int, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) override {
    return get("GetIPPixelDefectsMode", {{"DefectMode", mode}});
  }
  int SetIPPixelDefectsMode(int, tagCAM_IP_PIXEC_DEFECTS_MODE mode) override {
    return set("SetIPPixelDefectsMode", {{"DefectMode", mode}});
  }

  // Camera memory.
  int GetEepromData(int, uint32_t address, uint32_t count, uint16_t* data) override {
    if (!allowed("GetEepromData(" + fake::formatArgs(address, count) + ")", "GetEepromData")) return 0;
    if (data == nullptr) return fail(kCAM_API_INVALID_PARAM);
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (uint32_t i = 0; i < count; ++i) {
      const auto it = r.memory.find(address + i);
      data[i] = it == r.memory.end() ? 0 : it->second;
    }
    return 1;
  }
  int SetEepromData(int, uint32_t address, uint32_t count, uint16_t* data) override {
    std::string args = fake::formatArgs(address, count);
    for (uint32_t i = 0; data != nullptr && i < count && i < 8; ++i) args += ", " + std::to_string(data[i]);
    if (!allowed("SetEepromData(" + args + ")", "SetEepromData")) return 0;
    if (data == nullptr) return fail(kCAM_API_INVALID_PARAM);
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (uint32_t i = 0; i < count; ++i) r.memory[address + i] = data[i];
    return 1;
  }

  // Live view of the QZ420 class: a frame is delivered each time the test
  // clock advances while one is asked for.
  int GetLVMovieState(int, tagCAM_LV_MOVIE_STATE* state) override {
    if (!allowed("GetLVMovieState")) return 0;
    std::lock_guard<std::mutex> lock(stateMutex_);
    *state = static_cast<tagCAM_LV_MOVIE_STATE>(live_ ? 0 : 1);
    return 1;
  }
  int StartLVMovie(int bSynchronized, unsigned char* buffer) override {
    if (!allowed("StartLVMovie")) return 0;
    if (bSynchronized != 0) return fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    const std::size_t bytes = 4 * static_cast<std::size_t>(std::max(0, settingOf("LvWidth"))) *
                              static_cast<std::size_t>(std::max(0, settingOf("LvHeight")));
    std::lock_guard<std::mutex> lock(stateMutex_);
    live_ = true;
    asked_ = buffer;
    liveBytes_ = bytes;
    return 1;
  }
  int ContinueLVMovie(int, unsigned char* buffer) override {
    if (!allowed({}, "ContinueLVMovie")) return 0;
    if (buffer == nullptr) return fail(kCAM_API_INVALID_PARAM);
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (live_) asked_ = buffer;
    return 1;
  }
  int StopLVMovie(int) override {
    if (!allowed("StopLVMovie")) return 0;
    std::lock_guard<std::mutex> lock(stateMutex_);
    live_ = false;
    asked_ = nullptr;
    return 1;
  }
  int GetEXPExposedStatus(int, tagCAM_AE_STATUS* status) override {
    if (!allowed({}, "GetEXPExposedStatus")) return 0;
    if (settingOf("ExpMode") == 0) return fail(static_cast<tagCAM_ERROR>(35));
    std::lock_guard<std::mutex> lock(stateMutex_);
    int32_t value = 1;
    if (!script_.exposedStatus.empty())
      value = script_.exposedStatus[std::min(statusIndex_++, script_.exposedStatus.size() - 1)];
    *status = static_cast<tagCAM_AE_STATUS>(value);
    return 1;
  }
  // The camera's time passes: a late still that is due completes, and a
  // running live view delivers its next frame; a lost camera does neither.
  void tick() {
    if (lost()) return;
    completeDueStill();
    unsigned char* buffer = nullptr;
    std::size_t bytes = 0;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      if (!live_ || asked_ == nullptr) return;
      buffer = asked_;
      asked_ = nullptr;
      bytes = liveBytes_;
    }
    post([this, buffer, bytes] {
      {
        auto& r = record();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::memset(buffer, 1 + r.liveFrames % 255, bytes);
        ++r.liveFrames;
      }
      CAM_CALLBACK callback;
      void* user;
      {
        std::lock_guard<std::mutex> lock(stateMutex_);
        callback = callback_;
        user = userData_;
      }
      if (callback != nullptr) callback(this, kCAM_1FRAMETRANSFEREX, 0, 0, kCAM_NO_ERROR, user);
    });
  }

  // Camera parameters: 32-bit values, sizes in 16-bit words.
  using RecordingCamera::GetCameraParam;
  using RecordingCamera::SetCameraParam;
  int SetCameraParam(uint32_t id, uint16_t* data, int32_t length) override {
    const std::size_t count = data != nullptr && length > 0 ? static_cast<std::size_t>(length) / 2 : 0;
    std::vector<uint32_t> values(count);
    if (count > 0) std::memcpy(values.data(), data, count * sizeof(uint32_t));
    char head[32];
    std::snprintf(head, sizeof head, "SetCameraParam(0x%X", static_cast<unsigned>(id));
    std::string line = head;
    for (std::size_t i = 0; i < count && i < 8; ++i) line += ", " + std::to_string(values[i]);
    if (!allowed(line + ")", "SetCameraParam") || !allowed({}, "SetCameraParam" + idText(id))) return 0;
    const auto clears = script_.clearAfterReads.find(static_cast<uint16_t>(id));
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.params[static_cast<uint16_t>(id)] = values;
    if (clears != script_.clearAfterReads.end() && !values.empty() && values[0] != 0) {
      if (clears->second == 0)
        r.params[static_cast<uint16_t>(id)][0] = 0;
      else
        pendingClears_[static_cast<uint16_t>(id)] = clears->second;
    }
    return 1;
  }
  int GetCameraParam(uint32_t id, uint16_t* data, int32_t* length) override {
    if (!allowed("GetCameraParam", "GetCameraParam") || !allowed({}, "GetCameraParam" + idText(id))) return 0;
    if (data == nullptr || length == nullptr) return fail(kCAM_API_INVALID_PARAM);
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& values = r.params[static_cast<uint16_t>(id)];
    const std::size_t count = std::min(static_cast<std::size_t>(*length > 0 ? *length / 2 : 0), values.size());
    if (count > 0) std::memcpy(data, values.data(), count * sizeof(uint32_t));
    *length = static_cast<int32_t>(count * 2);
    const auto pending = pendingClears_.find(static_cast<uint16_t>(id));
    if (pending != pendingClears_.end() && pending->second > 0 && --pending->second == 0) {
      if (!values.empty()) values[0] = 0;
      pendingClears_.erase(pending);
    }
    return 1;
  }
  // Camera data of group 1 (the QZ660's defect-correction sets).
  int SetCameraData(int, uint32_t id, const uint32_t* selector, const void* data, uint32_t size,
                    uint32_t*) override {
    std::string line = "SetCameraData(" + std::to_string(id);
    for (int i = 0; selector != nullptr && i < 4; ++i) line += ", " + std::to_string(selector[i]);
    if (!allowed(line + ")", "SetCameraData(" + std::to_string(id) + ")")) return 0;
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    switch (id) {
      case 32787:
        if (selector == nullptr || selector[0] != 1) return fail(kCAM_API_INVALID_PARAM);
        announced_[selector[1]] = selector[2];
        r.dataSets[selector[1]].clear();
        converted_ = false;
        return 1;
      case 32789: {
        if (selector == nullptr || selector[0] != 1 || data == nullptr || selector[3] != announced_[selector[1]] ||
            size != 4 * selector[3])
          return fail(kCAM_API_INVALID_PARAM);
        const auto* words = static_cast<const uint32_t*>(data);
        r.dataSets[selector[1]].assign(words, words + selector[3]);
        converted_ = false;
        return 1;
      }
      case 32810:
        if (selector == nullptr || selector[0] != 1) return fail(kCAM_API_INVALID_PARAM);
        for (uint32_t set : {2u, 3u}) {
          auto& words = r.dataSets[set];
          if (script_.loseWord && !words.empty()) {
            words.pop_back();
            break;
          }
        }
        converted_ = true;
        return 1;
      case 32791:
        if (!converted_) return fail(kCAM_API_CALLED_IN_INVALID_STATE);
        return 1;
      case 32809:
        return 1;
      default:
        return fail(kCAM_API_NOT_SUPPORTED);
    }
  }
  int GetCameraData(int, uint32_t id, const uint32_t* selector, void* data, uint32_t* size,
                    uint32_t* result) override {
    std::string line = "GetCameraData(" + std::to_string(id);
    for (int i = 0; selector != nullptr && i < 4; ++i) line += ", " + std::to_string(selector[i]);
    if (!allowed(line + ")", "GetCameraData(" + std::to_string(id) + ")")) return 0;
    if (selector == nullptr || selector[0] != 1) return fail(kCAM_API_INVALID_PARAM);
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto& words = r.dataSets[selector[1]];
    switch (id) {
      case 32788:
        if (result == nullptr) return fail(kCAM_API_INVALID_PARAM);
        *result = static_cast<uint32_t>(words.size());
        return 1;
      case 32790: {
        if (data == nullptr || size == nullptr || *size != 4 * selector[3]) return fail(kCAM_API_INVALID_PARAM);
        const std::size_t n = std::min<std::size_t>(selector[3], words.size());
        std::memcpy(data, words.data(), n * sizeof(uint32_t));
        *size = static_cast<uint32_t>(4 * n);
        return 1;
      }
      default:
        return fail(kCAM_API_NOT_SUPPORTED);
    }
  }

  int SetBehaviorMode(int, tagCAM_EST_BEHAVIOR_MODE, uint32_t data) override {
    return set("SetBehaviorMode", {{"BehaviorMode", static_cast<int32_t>(data)}});
  }
  int GetLVImageSize(int, int32_t* width, int32_t* height) override {
    return get("GetLVImageSize", {{"LvWidth", width}, {"LvHeight", height}});
  }
  int SetLVImageSize(int, int32_t width, int32_t height) override {
    return set("SetLVImageSize", {{"LvWidth", width}, {"LvHeight", height}});
  }
  int GetEXPTargetValue(int, uint32_t* target) override { return get("GetEXPTargetValue", {{"AeTarget", target}}); }
  int SetEXPTargetValue(int, uint32_t target) override {
    return set("SetEXPTargetValue", {{"AeTarget", static_cast<int32_t>(target)}});
  }
  int GetIPContrastMode(int, tagCAM_IP_CONTRAST_MODE* mode) override { return get("GetIPContrastMode", {{"Contrast", mode}}); }
  int SetIPContrastMode(int, tagCAM_IP_CONTRAST_MODE mode) override { return set("SetIPContrastMode", {{"Contrast", mode}}); }
  int GetWBMode(int, tagCAM_WB_MODE* mode) override { return get("GetWBMode", {{"WbMode", mode}}); }
  int SetWBMode(int, tagCAM_WB_MODE mode) override { return set("SetWBMode", {{"WbMode", mode}}); }
  int GetLVBinningMode(int, tagCAM_LV_BINNING_MODE* mode) override { return get("GetLVBinningMode", {{"LvBinning", mode}}); }
  int SetLVBinningMode(int, tagCAM_LV_BINNING_MODE mode) override {
    return set("SetLVBinningMode", {{"LvBinning", mode}});
  }
  int GetSIABinningMode(int, tagCAM_SIA_BINNING_MODE* mode) override {
    return get("GetSIABinningMode", {{"SiaBinning", mode}});
  }
  int SetSIABinningMode(int, tagCAM_SIA_BINNING_MODE mode) override {
    return set("SetSIABinningMode", {{"SiaBinning", mode}});
  }
  // Regions as four settings each (prefix Roi or AeRegion, then Left, Top,
  // Right, Bottom); a live-view ROI of null is the whole image, all 0.
  int GetLVROI(int, tagCAM_RECTANGLE_EX* region) override { return getRegion("GetLVROI", "Roi", region); }
  int SetLVROI(int, const tagCAM_RECTANGLE_EX* region) override {
    if (region == nullptr) {
      if (!allowed("SetLVROI(null)", "SetLVROI")) return 0;
      const tagCAM_RECTANGLE_EX whole{};
      return setRegion(nullptr, "Roi", &whole);
    }
    return setRegion("SetLVROI", "Roi", region);
  }
  int GetEXPAeRegion(int, tagCAM_RECTANGLE_EX* region) override {
    return getRegion("GetEXPAeRegion", "AeRegion", region);
  }
  int SetEXPAeRegion(int, const tagCAM_RECTANGLE_EX* region) override {
    return setRegion("SetEXPAeRegion", "AeRegion", region);
  }
  // The gains as the settings WbRed, WbGreen and WbBlue, in thousandths.
  int GetWBRGBGain(int, double* red, double* green, double* blue) override {
    if (!allowed("GetWBRGBGain")) return 0;
    if (red == nullptr || green == nullptr || blue == nullptr) return fail(kCAM_API_INVALID_PARAM);
    *red = settingOf("WbRed") / 1000.0;
    *green = settingOf("WbGreen") / 1000.0;
    *blue = settingOf("WbBlue") / 1000.0;
    return 1;
  }
  int SetWBRGBGain(int, double red, double green, double blue) override {
    if (!allowed("SetWBRGBGain(" + fake::formatArgs(red, green, blue) + ")", "SetWBRGBGain")) return 0;
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.settings["WbRed"] = static_cast<int32_t>(std::lround(red * 1000.0));
    r.settings["WbGreen"] = static_cast<int32_t>(std::lround(green * 1000.0));
    r.settings["WbBlue"] = static_cast<int32_t>(std::lround(blue * 1000.0));
    return 1;
  }

  // Stills: completed on the SDK thread, as a camera's receive thread does.
  int CaptureSIA(int bSynchronized, void* buffer) override {
    if (!allowed("CaptureSIA(" + fake::formatArgs(bSynchronized) + ")", "CaptureSIA")) return 0;
    if (bSynchronized != 0) return fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      if (callback_ == nullptr) {
        lastError_ = kCAM_NO_CALLBACK_FUNC;
        return 0;
      }
    }
    if (buffer == nullptr) return fail(kCAM_API_INVALID_PARAM);
    Still still;
    still.buffer = buffer;
    if (!script_.stills.empty()) still.frame = &script_.stills[std::min(stillIndex_, script_.stills.size() - 1)];
    still.exposure = 1e6 * settingOf("ShutterNum") / std::max(1, settingOf("ShutterDen"));
    still.pixels = static_cast<std::size_t>(std::max(0, settingOf("Width"))) *
                   static_cast<std::size_t>(std::max(0, settingOf("Height")));
    still.due = g_clock + script_.stillDelayMs;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      if (still_) return refuseLocked(kCAM_API_CALLED_IN_INVALID_STATE);
      if (script_.completeStills) still_ = still;
      else still_ = Still{};  // under way for good
    }
    if (script_.completeStills) ++stillIndex_;
    completeDueStill();
    return 1;
  }

 private:
  using Field = std::pair<const char*, int32_t>;

  // The still under way.
  struct Still {
    void* buffer = nullptr;  // null: it never completes
    const std::vector<uint16_t>* frame = nullptr;
    double exposure = 0.0;
    std::size_t pixels = 0;
    uint64_t due = 0;
    bool posted = false;
  };

  int refuseLocked(tagCAM_ERROR error) {
    lastError_ = error;
    return 0;
  }

  // Completes the still under way once its time has come, on the SDK thread.
  void completeDueStill() {
    Still still;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      if (!still_ || still_->buffer == nullptr || still_->posted || still_->due > g_clock) return;
      still_->posted = true;
      still = *still_;
    }
    post([this, still] {
      if (still.frame != nullptr)
        std::memcpy(still.buffer, still.frame->data(), still.frame->size() * sizeof(uint16_t));
      else
        std::memset(still.buffer, 0, still.pixels * sizeof(uint16_t));
      if (script_.lightSlope > 0.0) lightStill(static_cast<uint16_t*>(still.buffer), still.exposure);
      {
        auto& r = record();
        std::lock_guard<std::mutex> lock(r.mutex);
        ++r.stills;
      }
      CAM_CALLBACK callback;
      void* user;
      {
        std::lock_guard<std::mutex> lock(stateMutex_);
        still_.reset();  // the camera takes the next still from here
        callback = callback_;
        user = userData_;
      }
      if (callback != nullptr) callback(this, kCAM_SIA_CAPTUREEX, 0, 0, kCAM_NO_ERROR, user);
    });
  }

  void lightStill(uint16_t* pixels, double exposure) {
    auto level = [&](double gain) {
      const double v = 32.0 + script_.lightSlope * exposure * gain;
      return static_cast<uint16_t>(v > 4095.0 ? 4095.0 : v);
    };
    const uint16_t left = level(1.0);
    const uint16_t right = level(script_.rightGain);
    const uint32_t half = script_.stillWidth / 2;
    for (uint32_t y = script_.lightTop; y < script_.lightBottom && y < script_.stillHeight; ++y) {
      uint16_t* row = pixels + static_cast<std::size_t>(y) * script_.stillWidth;
      std::fill(row, row + half, left);
      std::fill(row + half, row + script_.stillWidth, right);
    }
  }

  void log(const std::string& line) {
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.push_back(line);
  }
  int fail(tagCAM_ERROR error) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    lastError_ = error;
    return 0;
  }
  static std::string idText(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "(0x%X)", static_cast<unsigned>(id));
    return text;
  }
  // Logs the call (an empty line logs nothing); false (with the scripted
  // error) when the operation is refused, by its name or by its name and
  // its count ("Name#3": the third call only), or when the camera is lost.
  bool allowed(const std::string& line, const std::string& name = {}) {
    if (!line.empty()) log(line);
    const std::string& key = name.empty() ? line : name;
    const int count = ++counts_[key];
    if (lost()) {
      fail(kCAM_API_CAMERA_NOT_FOUND);
      return false;
    }
    auto it = script_.refusals.find(key);
    if (it == script_.refusals.end()) it = script_.refusals.find(key + "#" + std::to_string(count));
    if (it == script_.refusals.end()) return true;
    fail(it->second);
    return false;
  }
  int refuse(const std::string& name, tagCAM_ERROR error) {
    log(name + " refused");
    ++counts_[name];
    return fail(error);
  }
  // Lost from the logged call of the index lostFromCall on.
  bool lost() {
    if (script_.lostFromCall < 0) return false;
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.calls.size() > static_cast<std::size_t>(script_.lostFromCall);
  }
  int getRegion(const char* name, const std::string& prefix, tagCAM_RECTANGLE_EX* region) {
    if (!allowed(name)) return 0;
    if (region == nullptr) return fail(kCAM_API_INVALID_PARAM);
    region->left = settingOf((prefix + "Left").c_str());
    region->top = settingOf((prefix + "Top").c_str());
    region->right = settingOf((prefix + "Right").c_str());
    region->bottom = settingOf((prefix + "Bottom").c_str());
    return 1;
  }
  // No name: the call was already allowed.
  int setRegion(const char* name, const std::string& prefix, const tagCAM_RECTANGLE_EX* region) {
    if (region == nullptr) return fail(kCAM_API_INVALID_PARAM);
    if (name != nullptr) {
      const std::string args = fake::formatArgs(region->left, region->top, region->right, region->bottom);
      if (!allowed(std::string(name) + "(" + args + ")", name)) return 0;
    }
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.settings[prefix + "Left"] = region->left;
    r.settings[prefix + "Top"] = region->top;
    r.settings[prefix + "Right"] = region->right;
    r.settings[prefix + "Bottom"] = region->bottom;
    return 1;
  }
  int32_t settingOf(const char* name) {
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.settings.find(name);
    if (it != r.settings.end()) return it->second;
    return std::strstr(name, "Den") != nullptr || std::strstr(name, "Num") != nullptr ? 1 : 0;
  }
  int get(const char* name, std::initializer_list<std::pair<const char*, void*>> fields) {
    if (!allowed(name)) return 0;
    for (const auto& [key, out] : fields)
      if (out != nullptr) {
        const int32_t value = settingOf(key);
        std::memcpy(out, &value, sizeof value);
      }
    return 1;
  }
  int set(const char* name, std::initializer_list<Field> fields) {
    std::string args;
    for (const auto& [key, value] : fields) args += (args.empty() ? "" : ", ") + std::to_string(value);
    if (!allowed(std::string(name) + "(" + args + ")", name)) return 0;
    auto& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [key, value] : fields) r.settings[key] = value;
    return 1;
  }

  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    tasks_.push_back(std::move(task));
    queueCv_.notify_all();
  }
  void run() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
      queueCv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  Script script_;
  std::mutex stateMutex_;
  tagCAM_ERROR lastError_ = kCAM_NO_ERROR;
  CAM_CALLBACK callback_ = nullptr;
  void* userData_ = nullptr;
  std::map<std::string, int> counts_;  // calls by refusal name
  std::size_t temperatureIndex_ = 0;
  std::size_t stillIndex_ = 0;
  std::size_t statusIndex_ = 0;
  bool live_ = false;
  unsigned char* asked_ = nullptr;
  std::size_t liveBytes_ = 0;
  std::optional<Still> still_;
  std::map<uint16_t, int> pendingClears_;
  // Guarded by the record's lock (fail() takes the state lock after it).
  std::map<uint32_t, uint32_t> announced_;
  bool converted_ = false;
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

void install(const Script& script) {
  for (int c = 0; c < static_cast<int>(CameraClass::Count); ++c)
    setCameraConstructor(static_cast<CameraClass>(c),
                         [script](uint32_t) -> std::unique_ptr<CCameraCore> {
                           return std::make_unique<ScriptedCamera>(script);
                         });
}

std::vector<std::string> calls() {
  std::lock_guard<std::mutex> lock(record().mutex);
  return record().calls;
}

int32_t setting(const std::string& name) {
  std::lock_guard<std::mutex> lock(record().mutex);
  const auto it = record().settings.find(name);
  return it == record().settings.end() ? 0 : it->second;
}

uint16_t memoryWord(uint32_t address) {
  std::lock_guard<std::mutex> lock(record().mutex);
  const auto it = record().memory.find(address);
  return it == record().memory.end() ? 0 : it->second;
}

std::map<uint32_t, uint16_t> memory() {
  std::lock_guard<std::mutex> lock(record().mutex);
  return record().memory;
}

int doneMarks() {
  std::lock_guard<std::mutex> lock(record().mutex);
  return record().doneMarks;
}

int stillsTaken() {
  std::lock_guard<std::mutex> lock(record().mutex);
  return record().stills;
}

std::vector<uint32_t> param(uint16_t id) {
  std::lock_guard<std::mutex> lock(record().mutex);
  const auto it = record().params.find(id);
  return it == record().params.end() ? std::vector<uint32_t>{} : it->second;
}

int liveFrames() {
  std::lock_guard<std::mutex> lock(record().mutex);
  return record().liveFrames;
}

std::vector<uint32_t> dataSet(uint32_t set) {
  std::lock_guard<std::mutex> lock(record().mutex);
  const auto it = record().dataSets.find(set);
  return it == record().dataSets.end() ? std::vector<uint32_t>{} : it->second;
}

CAM_CALLBACK registeredCallback(void** user) {
  std::lock_guard<std::mutex> lock(record().mutex);
  *user = record().user;
  return record().callback;
}

uint64_t clockMs() { return g_clock.load(); }
void resetClock() { g_clock = 0; }

}  // namespace jigsdk

// The jig's waits: the clock advances, and whatever the camera's SDK thread
// has been given runs before the jig looks again.
extern "C" JIGSDK_API void RigkitTestClockSleep(uint32_t milliseconds) {
  jigsdk::g_clock += milliseconds;
  if (auto* camera = dynamic_cast<jigsdk::ScriptedCamera*>(currentCamera())) {
    camera->tick();
    camera->waitIdle();
  }
}
