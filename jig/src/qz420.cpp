#include "qz420.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cameraloans.h"
#include "camsdk/camapi.h"
#include "jigsleep.h"
#include "platform/events.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/regular_file.h"

namespace {

constexpr std::size_t kMaxPath = 260;

struct Model {
  int32_t liveWidth, liveHeight;
  uint32_t stillWidth, stillHeight;
  int32_t iso;
  ImageRect clamp, centre, left, right;
  int32_t cellX[3], cellY[3];
};

constexpr Model kQZ420Model{1920, 1440, 1940, 1456, 200, {842, 620, 128, 256}, {896, 664, 128, 128},
                            {768, 628, 200, 200}, {972, 628, 200, 200}, {128, 906, 1684}, {128, 664, 1200}};
constexpr Model kQZ450Model{2448, 1920, 2456, 2056, 100, {1100, 860, 128, 256}, {1164, 964, 128, 128},
                            {1026, 878, 200, 300}, {1230, 878, 200, 300}, {128, 1164, 2200}, {128, 964, 1800}};

struct SavedSettings {
  int32_t lvWidth = 0, lvHeight = 0;
  int32_t lvBinning = 0;
  tagCAM_RECTANGLE_EX lvRoi{};
  int32_t siaWidth = 0, siaHeight = 0;
  int32_t siaBinning = 0;
  int32_t ccdImageType = 0;
  int32_t iso = 0;
  int32_t expMode = 0;
  int32_t aeLock = 0;
  tagCAM_RATIONAL shutter{1, 1};
  int32_t aeAdjustment = 0;
  uint32_t aeTarget = 0;
  tagCAM_RECTANGLE_EX aeRegion{};
  int32_t contrastMode = 0;
  int32_t wbMode = 0;
  double red = 0.0, green = 0.0, blue = 0.0;
};

// The procedure state: one procedure at a time per process.
struct State {
  void* camera = nullptr;
  CAM_CALLBACK savedCallback = nullptr;
  void* savedUser = nullptr;
  // How far the set-up got, so that the restore undoes only what it did
  // (the saved callback tells whether it replaced the application's): the
  // behaviour mode asked for, every setting read and the measuring ones applied.
  bool behaviourSet = false;
  bool settingsSaved = false;
  int32_t kind = 7;
  std::unique_ptr<platform::Event> captureEvent;
  uint32_t history[32] = {};
  std::FILE* log = nullptr;
  std::string settingsPath;
  bool pathTooLong = false;
  SavedSettings saved;
  std::vector<std::string> refused;  // the calls the camera refused in this procedure
};

State& state() {
  static State s;
  return s;
}

// What the SDK's threads reach: the two events, under a lock the handler holds
// only for its flag work, and the live-view call the camera refused the
// handler (no frame follows it).
std::mutex g_eventMutex;
platform::Event* g_captureEvent = nullptr;
platform::Event* g_stableEvent = nullptr;
const char* g_liveRefusal = nullptr;
// The live image's buffer as the handler hands it to the camera and as the
// restore lets go of it: one or the other comes first.
std::mutex g_liveImageMutex;

const char* liveRefusal() {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  return g_liveRefusal;
}

const Model& model() { return state().kind == 8 ? kQZ450Model : kQZ420Model; }

CAM_HANDLE cam(void* camera) { return static_cast<CAM_HANDLE>(camera); }

// Waits for the event; the jig's sleep runs the time-out so a test clock can
// run it at once. A live-view wait gives up once the camera refused the
// handler the next frame or its status.
bool waitFor(platform::Event& event, uint32_t timeoutMs, bool live = false) {
  for (uint32_t waited = 0; waited < timeoutMs; waited += 10) {
    if (event.isSet()) return true;
    if (live && liveRefusal() != nullptr) return false;
    jigSleep(10);
  }
  return event.isSet();
}

}  // namespace

int32_t qz420CameraKind() { return state().kind; }
void* qz420Camera() { return state().camera; }
const char* qz420SettingsPath() { return state().settingsPath.c_str(); }
bool qz420PathTooLong() { return state().pathTooLong; }
bool qz420Accepted(int result, const char* call) {
  if (result != 0) return true;
  state().refused.emplace_back(call);
  return false;
}
bool qz420Refused() { return !state().refused.empty(); }
std::string qz420RefusedText() {
  std::string text;
  for (const std::string& call : state().refused)
    text += (text.empty() ? "" : "\n") + std::string("[Error]\tThe camera refused ") + call + ".";
  return text;
}
CAM_CALLBACK qz420SavedCallback() { return state().savedCallback; }
void* qz420SavedUser() { return state().savedUser; }

uint32_t qz420Setting(const char* section, const char* key, uint32_t defaultValue) {
  return static_cast<uint32_t>(qz420SignedSetting(section, key, static_cast<int32_t>(defaultValue)));
}

int32_t qz420SignedSetting(const char* section, const char* key, int32_t defaultValue) {
  if (state().settingsPath.empty()) return defaultValue;
  return platform::ini::getInt(state().settingsPath, section, key, defaultValue);
}

bool JIG_QZ420_LiveViewCheck(void* camera) {
  int32_t movie = 1;
  // A camera that will not tell whether its live view runs is no camera to
  // adjust.
  if (CAM_LV_GetMovieStateEx(cam(camera), 1, reinterpret_cast<tagCAM_LV_MOVIE_STATE*>(&movie)) == 0) {
    CAM_SetLastErrorEx(cam(camera), 1, static_cast<tagCAM_ERROR>(kQZ420Failed), nullptr);
    return false;
  }
  if (movie != 0) {
    // A live view the camera reports stopped holds none of the jig's images.
    jig::stopped(camera, jig::Loan::Live);
    return true;
  }
  CAM_SetLastErrorEx(nullptr, 1, kCAM_API_CALLED_IN_INVALID_STATE, nullptr);
  return false;
}

namespace {

// Reads every setting the restore gives back; false at the first the camera
// refused, since a value it did not tell must not be written back.
bool readSettings(CAM_HANDLE h, SavedSettings& v) {
  v = SavedSettings{};
  bool read =
      qz420Accepted(CAM_LV_GetImageSizeEx(h, 1, &v.lvWidth, &v.lvHeight), "CAM_LV_GetImageSizeEx") &&
      qz420Accepted(CAM_LV_GetBinningModeEx(h, 1, reinterpret_cast<tagCAM_LV_BINNING_MODE*>(&v.lvBinning)),
                    "CAM_LV_GetBinningModeEx") &&
      qz420Accepted(CAM_LV_GetROI(h, 1, &v.lvRoi), "CAM_LV_GetROI") &&
      qz420Accepted(CAM_SIA_GetImageSizeEx(h, 1, &v.siaWidth, &v.siaHeight), "CAM_SIA_GetImageSizeEx") &&
      qz420Accepted(CAM_SIA_GetBinningModeEx(h, 1, reinterpret_cast<tagCAM_SIA_BINNING_MODE*>(&v.siaBinning)),
                    "CAM_SIA_GetBinningModeEx") &&
      qz420Accepted(CAM_SIA_GetCCDImageTypeEx(h, 1, reinterpret_cast<tagCAM_SIA_CCD_IMAGE_TYPE*>(&v.ccdImageType)),
                    "CAM_SIA_GetCCDImageTypeEx") &&
      qz420Accepted(CAM_EXP_GetIsoEx(h, 1, &v.iso), "CAM_EXP_GetIsoEx") &&
      qz420Accepted(CAM_EXP_GetModeEx(h, 1, reinterpret_cast<tagCAM_EXP_MODE*>(&v.expMode)), "CAM_EXP_GetModeEx");
  if (read && v.expMode != 0)
    read = qz420Accepted(CAM_AE_GetLockEx(h, 1, reinterpret_cast<tagCAM_AE_LOCK_STATE*>(&v.aeLock)),
                         "CAM_AE_GetLockEx") &&
           qz420Accepted(CAM_EXP_GetAeShutterSpeedEx(h, 1, &v.shutter), "CAM_EXP_GetAeShutterSpeedEx");
  else if (read)
    read = qz420Accepted(CAM_EXP_GetManualShutterSpeedEx(h, 1, &v.shutter), "CAM_EXP_GetManualShutterSpeedEx");
  return read && qz420Accepted(CAM_AE_GetAdjustmentEx(h, 1, &v.aeAdjustment), "CAM_AE_GetAdjustmentEx") &&
         qz420Accepted(CAM_AE_GetTargetValueEx(h, 1, &v.aeTarget), "CAM_AE_GetTargetValueEx") &&
         qz420Accepted(CAM_AE_GetRegionEx(h, 1, &v.aeRegion), "CAM_AE_GetRegionEx") &&
         qz420Accepted(CAM_IP_GetContrastModeEx(h, 1, reinterpret_cast<tagCAM_IP_CONTRAST_MODE*>(&v.contrastMode)),
                       "CAM_IP_GetContrastModeEx") &&
         qz420Accepted(CAM_WB_GetModeEx(h, 1, reinterpret_cast<tagCAM_WB_MODE*>(&v.wbMode)), "CAM_WB_GetModeEx") &&
         qz420Accepted(CAM_WB_GetRGBGainEx(h, 1, &v.red, &v.green, &v.blue), "CAM_WB_GetRGBGainEx");
}

// The measuring settings; a refusal is noted and the rest still applied, the
// restore undoing them all.
void applyMeasuringSettings(void* camera, const Model& m) {
  CAM_HANDLE h = cam(camera);
  qz420Accepted(CAM_LV_SetImageSizeEx(h, 1, m.liveWidth, m.liveHeight), "CAM_LV_SetImageSizeEx");
  qz420Accepted(CAM_SIA_SetImageSizeEx(h, 1, m.liveWidth, m.liveHeight), "CAM_SIA_SetImageSizeEx");
  qz420Accepted(CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)), "CAM_LV_SetBinningModeEx");
  qz420Accepted(CAM_SIA_SetBinningModeEx(h, 1, kCAM_SIA_BINNING_OFF), "CAM_SIA_SetBinningModeEx");
  qz420Accepted(CAM_LV_SetROI(h, 1, nullptr), "CAM_LV_SetROI");
  qz420Accepted(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)),
                "CAM_SIA_SetCCDImageTypeEx");
  const int manual = CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL);
  qz420Accepted(manual, "CAM_EXP_SetModeEx");
  qz420Accepted(CAM_EXP_SetIsoEx(h, 1, m.iso), "CAM_EXP_SetIsoEx");
  // A camera in manual exposure may refuse the lock as called in the wrong
  // state: there is no automatic exposure to lock, and the still is the same.
  int locked = CAM_AE_SetLockEx(h, 1, static_cast<tagCAM_AE_LOCK_STATE>(1));
  if (locked == 0 && manual != 0) {
    tagCAM_ERROR error = kCAM_NO_ERROR;
    CAM_GetLastErrorEx(h, 1, &error);
    if (error == kCAM_API_CALLED_IN_INVALID_STATE) locked = 1;
  }
  qz420Accepted(locked, "CAM_AE_SetLockEx");
  qz420Accepted(CAM_AE_SetAdjustmentEx(h, 1, 0), "CAM_AE_SetAdjustmentEx");
  qz420Accepted(CAM_IP_SetContrastModeEx(h, 1, kCAM_IP_CONTRAST_MODE_LINEAR), "CAM_IP_SetContrastModeEx");
  const uint32_t outputMode = 0;
  qz420Accepted(JIG_QZ420_SetParam(camera, EST_PARAM_OUTPUT_MODE, &outputMode, 1),
                "CAM_EST_SetCameraEx(EST_PARAM_OUTPUT_MODE)");
  qz420Accepted(CAM_WB_SetModeEx(h, 1, static_cast<tagCAM_WB_MODE>(2)), "CAM_WB_SetModeEx");
  qz420Accepted(CAM_WB_SetRGBGainEx(h, 1, 1.0, 1.0, 1.0), "CAM_WB_SetRGBGainEx");
}

// The camera's part of the set-up. It ends at the first call that leaves
// nothing to go on with: without the application's callback saved the
// restore could not give it back, without the kind the model is unknown, and
// the measuring settings are applied only once every setting is read.
void takeOverCamera(void* camera, State& s) {
  CAM_HANDLE h = cam(camera);
  if (!qz420Accepted(CAM_GetRegisteredCallbackEx(h, &s.savedCallback, &s.savedUser), "CAM_GetRegisteredCallbackEx")) {
    s.savedCallback = nullptr;
    s.savedUser = nullptr;
    return;
  }
  qz420Accepted(CAM_RegisterCallbackEx(h, &JIG_QZ420_OnCameraEvent, nullptr), "CAM_RegisterCallbackEx");
  int32_t kind = 7;
  const bool known = qz420Accepted(CAM_EST_GetInternalParameterEx(h, 1, 2, &kind), "CAM_EST_GetInternalParameterEx");
  s.kind = kind;
  if (!known) return;
  s.behaviourSet = true;
  qz420Accepted(CAM_EST_SetBehaviorModeEx(h, 1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(0), 2),
                "CAM_EST_SetBehaviorModeEx");
  if (!readSettings(h, s.saved)) return;
  s.settingsSaved = true;
  applyMeasuringSettings(camera, model());
}

}  // namespace

int JIG_QZ420_Setup(void* camera) {
  State& s = state();
  s.camera = camera;
  s.savedCallback = nullptr;
  s.savedUser = nullptr;
  s.behaviourSet = false;
  s.settingsSaved = false;
  // Every call decides what a procedure measures, or what the restore can
  // give back, and without the handler no still arrives: a refusal is noted,
  // so that no procedure measures under the camera's old settings.
  s.refused.clear();
  takeOverCamera(camera, s);

  const Model& m = model();
  jigLiveImage().Create(static_cast<uint32_t>(m.liveWidth), static_cast<uint32_t>(m.liveHeight), 4, 8);
  jigStillImage().Create(m.stillWidth, m.stillHeight, 1, 12);
  jigStillImage().SetOBLevel(32);
  jigStillImage().SetStartColor(0);

  {
    auto event = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
    std::lock_guard<std::mutex> lock(g_eventMutex);
    s.captureEvent = std::move(event);
    g_captureEvent = s.captureEvent.get();
  }

  // Paths that do not fit the 260 characters are refused rather than cut.
  const std::string folder = platform::programFolder().string();
  s.settingsPath = folder + "/RigkitQZ420.ini";
  s.pathTooLong = s.settingsPath.size() >= kMaxPath;
  if (s.pathTooLong) s.settingsPath.clear();
  if (!s.pathTooLong && qz420Setting("Common", "OutputLog", 0) != 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string logPath = folder + "/" + stamp + "_RibkitQZ420.log";
    if (logPath.size() >= kMaxPath)
      s.pathTooLong = true;
    else
      s.log = platform::openRegularFileForWriting(logPath, platform::FileWrite::Replace);
  }
  return s.refused.empty() ? 1 : 0;
}

int JIG_QZ420_Restore() {
  State& s = state();
  CAM_HANDLE h = cam(s.camera);
  s.settingsPath.clear();
  if (s.log != nullptr) {
    std::fclose(s.log);
    s.log = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_captureEvent = nullptr;
  }
  s.captureEvent.reset();
  // Only what the set-up changed is undone, and only with values the camera told.
  const SavedSettings& v = s.saved;
  if (s.settingsSaved) {
    CAM_WB_SetRGBGainEx(h, 1, v.red, v.green, v.blue);
    CAM_WB_SetModeEx(h, 1, static_cast<tagCAM_WB_MODE>(v.wbMode));
    const uint32_t outputMode = 1;
    JIG_QZ420_SetParam(s.camera, EST_PARAM_OUTPUT_MODE, &outputMode, 1);
    CAM_IP_SetContrastModeEx(h, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(v.contrastMode));
    CAM_EXP_SetModeEx(h, 1, static_cast<tagCAM_EXP_MODE>(v.expMode));
    tagCAM_RATIONAL shutter = v.shutter;
    if (v.expMode != 0) {
      CAM_EXP_SetAeShutterSpeedEx(h, 1, &shutter);
      CAM_AE_SetLockEx(h, 1, static_cast<tagCAM_AE_LOCK_STATE>(v.aeLock));
    } else {
      CAM_EXP_SetManualShutterSpeedEx(h, 1, &shutter);
    }
    CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(v.lvBinning));
    CAM_LV_SetImageSizeEx(h, 1, v.lvWidth, v.lvHeight);
    CAM_LV_SetROI(h, 1, &v.lvRoi);
    CAM_AE_SetRegionEx(h, 1, &v.aeRegion);
    CAM_AE_SetTargetValueEx(h, 1, v.aeTarget);
    CAM_AE_SetAdjustmentEx(h, 1, v.aeAdjustment);
    CAM_EXP_SetIsoEx(h, 1, v.iso);
    CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(v.ccdImageType));
    CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(v.siaBinning));
    CAM_SIA_SetImageSizeEx(h, 1, v.siaWidth, v.siaHeight);
  }
  if (s.behaviourSet) CAM_EST_SetBehaviorModeEx(h, 1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(0), 1);
  if (s.savedCallback != nullptr) {
    CAM_RegisterCallbackEx(h, s.savedCallback, s.savedUser);
    s.savedCallback = nullptr;
    s.savedUser = nullptr;
  }
  s.behaviourSet = false;
  s.settingsSaved = false;
  // An image the camera still holds (a live view whose stop it refused, a
  // still that came too late) is freed once the camera is done with it.
  jigStillImage().Free();
  {
    std::lock_guard<std::mutex> lock(g_liveImageMutex);
    jigLiveImage().Free();
  }
  return 1;
}

void JIG_QZ420_OnCameraEvent(void* camera, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error,
                             void*) {
  // However a still ended and whatever a frame brought, the camera is done
  // with the buffer it wrote into.
  if (id == kCAM_SIA_CAPTUREEX && wParam == 0) jig::givenBack(camera, jig::Loan::Still);
  if (id == kCAM_1FRAMETRANSFEREX) jig::givenBack(camera, jig::Loan::Live);
  if (id == kCAM_SIA_CAPTUREEX && wParam == 0 && error == kCAM_NO_ERROR) {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    if (g_captureEvent != nullptr) g_captureEvent->set();
    return;
  }
  if (id != kCAM_1FRAMETRANSFEREX || error != kCAM_NO_ERROR) return;
  int32_t status = 3;
  const bool told = CAM_AE_GetExposedStatusEx(cam(camera), 1, reinterpret_cast<tagCAM_AE_STATUS*>(&status)) != 0;
  {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    if (!told && g_liveRefusal == nullptr) g_liveRefusal = "CAM_AE_GetExposedStatusEx";
    State& s = state();
    bool stable = true;
    for (int i = 31; i > 0; --i) s.history[i] = s.history[i - 1];
    s.history[0] = status == 1 ? 1 : 0;
    for (uint32_t flag : s.history) stable = stable && flag == 1;
    if (stable && g_stableEvent != nullptr) g_stableEvent->set();
  }
  // After a restore the live image holds no buffer: nothing more is asked for.
  uint8_t* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_liveImageMutex);
    if (jigLiveImage().GetBuffer(&buffer) != kImageOk) return;
    jig::lend(camera, jig::Loan::Live, buffer);
  }
  if (!jig::settle(camera, jig::Loan::Live, buffer, CAM_LV_ContinueMovieEx(cam(camera), 0, buffer) != 0)) {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    if (g_liveRefusal == nullptr) g_liveRefusal = "CAM_LV_ContinueMovieEx";
  }
}

int JIG_QZ420_Capture(uint32_t timeoutMs) {
  State& s = state();
  uint8_t* buffer = nullptr;
  jigStillImage().GetBuffer(&buffer);
  if (!s.captureEvent) return 0;
  s.captureEvent->reset();
  jig::lend(s.camera, jig::Loan::Still, buffer);
  if (!jig::settle(s.camera, jig::Loan::Still, buffer, CAM_SIA_CaptureEx(cam(s.camera), 0, buffer) != 0)) return 0;
  return waitFor(*s.captureEvent, timeoutMs) ? 1 : 0;
}

int JIG_QZ420_AutoExpSetting(uint32_t timeoutMs, tagCAM_RATIONAL* exposure) {
  State& s = state();
  CAM_HANDLE h = cam(s.camera);
  // Every call below is the wait's or undoes it: one the camera refused is
  // noted and ends the wait, and the lock is put back only as it was read.
  const bool automatic = qz420Accepted(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_AE_NORMAL), "CAM_EXP_SetModeEx");
  int32_t lock = 1;
  const bool lockRead = automatic && qz420Accepted(CAM_AE_GetLockEx(h, 1, reinterpret_cast<tagCAM_AE_LOCK_STATE*>(&lock)),
                                                   "CAM_AE_GetLockEx");
  int32_t w = 0;
  int32_t hgt = 0;
  bool ok = lockRead &&
            qz420Accepted(CAM_AE_SetLockEx(h, 1, static_cast<tagCAM_AE_LOCK_STATE>(1)), "CAM_AE_SetLockEx") &&
            qz420Accepted(CAM_LV_GetImageSizeEx(h, 1, &w, &hgt), "CAM_LV_GetImageSizeEx");
  if (ok) {
    const auto c = static_cast<int32_t>(std::sqrt(w * 0.3 * hgt) + 0.5);
    tagCAM_RECTANGLE_EX region{};
    region.left = (w - c) / 2;
    region.top = (hgt - c) / 2;
    region.right = region.left + c - 1;
    region.bottom = region.top + c - 1;
    ok = qz420Accepted(CAM_AE_SetRegionEx(h, 1, &region), "CAM_AE_SetRegionEx");
  }

  bool settled = false;
  if (ok) {
    platform::Event stable(platform::Event::Reset::Manual);
    {
      std::lock_guard<std::mutex> guard(g_eventMutex);
      for (uint32_t& flag : s.history) flag = 0;
      g_liveRefusal = nullptr;
      g_stableEvent = &stable;
    }
    uint8_t* buffer = nullptr;
    jigLiveImage().GetBuffer(&buffer);
    jig::lend(s.camera, jig::Loan::Live, buffer);
    ok = qz420Accepted(jig::settle(s.camera, jig::Loan::Live, buffer, CAM_LV_StartMovieEx(h, 0, buffer) != 0) ? 1 : 0,
                       "CAM_LV_StartMovieEx");
    if (ok) {
      settled = waitFor(stable, timeoutMs, true);
      stable.reset();
      // A live view whose stop was refused runs on into the live image: the
      // restore keeps it for the camera.
      ok = qz420Accepted(CAM_LV_StopMovieEx(h, 1), "CAM_LV_StopMovieEx");
      if (ok)
        jig::stopped(s.camera, jig::Loan::Live);
      else
        jig::stopRefused(s.camera);
    }
    {
      std::lock_guard<std::mutex> guard(g_eventMutex);
      g_stableEvent = nullptr;
    }
    // A wait the handler gave up: the camera refused it a frame or a status.
    if (const char* refusal = liveRefusal(); !settled && refusal != nullptr) ok = qz420Accepted(0, refusal);
  }
  // An exposure the camera would not tell is no settled exposure.
  if (ok && exposure != nullptr) {
    uint32_t time = 0;
    ok = qz420Accepted(JIG_QZ420_GetParam(s.camera, EST_PARAM_EXPOSURE_TIME, &time, 1),
                       "CAM_EST_GetCameraEx(EST_PARAM_EXPOSURE_TIME)");
    exposure->numerator = static_cast<int32_t>(time);
    exposure->denominator = 1000000;
  }
  if (lockRead)
    ok = qz420Accepted(CAM_AE_SetLockEx(h, 1, static_cast<tagCAM_AE_LOCK_STATE>(lock)), "CAM_AE_SetLockEx") && ok;
  if (automatic) ok = qz420Accepted(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL), "CAM_EXP_SetModeEx") && ok;
  return settled && ok ? 1 : 0;
}

int JIG_QZ420_SetParam(void* camera, uint16_t id, const uint32_t* data, uint32_t count) {
  return CAM_EST_SetCameraEx(cam(camera), 1, id, reinterpret_cast<uint16_t*>(const_cast<uint32_t*>(data)),
                             static_cast<int32_t>(count * 2));
}

int JIG_QZ420_GetParam(void* camera, uint16_t id, uint32_t* buffer, uint32_t count) {
  int32_t size = static_cast<int32_t>(count * 2);
  return CAM_EST_GetCameraEx(cam(camera), 1, id, reinterpret_cast<uint16_t*>(buffer), &size);
}

int JIG_QZ420_SetAdjustMode(void* camera, int on) { return qz420AdjustMode(camera, on) ? 1 : 0; }

bool qz420Write(void* camera, uint16_t id, const uint32_t* data, uint32_t count) {
  if (JIG_QZ420_SetParam(camera, id, data, count) != 0) return true;
  JIG_QZ420_Log("[Error]\tWriting the camera parameter 0x%04X failed.", static_cast<unsigned>(id));
  return false;
}

bool qz420Read(void* camera, uint16_t id, uint32_t* buffer, uint32_t count) {
  if (JIG_QZ420_GetParam(camera, id, buffer, count) != 0) return true;
  JIG_QZ420_Log("[Error]\tReading the camera parameter 0x%04X failed.", static_cast<unsigned>(id));
  return false;
}

bool qz420AdjustMode(void* camera, int on) {
  const uint32_t value = on != 0 ? 1 : 0;
  return qz420Write(camera, EST_PARAM_ADJUST_MODE, &value, 1);
}

int JIG_QZ420_WaitParam(void* camera, uint16_t id, uint32_t expected, uint32_t timeoutMs) {
  uint32_t n = timeoutMs / 100;
  if (n < 1) n = 1;
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // A refused read leaves the buffer as it was: it is no answer.
    if (JIG_QZ420_GetParam(camera, id, &value, 1) != 0 && value == expected) {
      JIG_QZ420_Log("Elapsed time\t%d\t[ms].", static_cast<int>(i * 100));
      return 1;
    }
    jigSleep(100);
  }
  return 0;
}

void JIG_QZ420_GetEvalRegion(int kind, int index, ImageRect* rect) {
  const Model& m = model();
  switch (kind) {
    case 0: *rect = m.centre; return;
    case 1: *rect = m.left; return;
    case 2: *rect = m.right; return;
    default:
      if (index < 0 || index > 8) return;
      *rect = {m.cellX[index % 3], m.cellY[index / 3], 128, 128};
  }
}

void JIG_QZ420_GetClampArea(ImageRect* rect) { *rect = model().clamp; }

void JIG_QZ420_Log(const char* format, ...) {
  std::FILE* file = state().log;
  if (file == nullptr) return;
  char text[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(file, "%s\n", text);
  std::fflush(file);
}
