#include "vrn_base_camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera_info.h"
#include "camera_lookup.h"
#include "catalogue.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "quvi_api.h"
#include "stored_hot_pixels.h"

namespace kvi::cdk {

namespace uc = cmos::uc;
using namespace cmos;

namespace {
constexpr const char* kSourceFile = "Platform\\Camera\\Driver\\cmosdrv\\VRNBaseCamera";
constexpr std::uint32_t kFeatureExtendedClock = quvi::IS_DEVICE_FEATURE_CAP_EXTENDED_PIXELCLOCK_RANGE;

bool isQzKind(int kind) { return kind >= kQZ430 && kind <= kQZ430M; }
}  // namespace

CVRNBaseCamera::CVRNBaseCamera(std::uint16_t cameraIndex, int kind)
    : CCameraBase(ModelName(kind), cameraIndex, nullptr, false),
      properties_(std::make_shared<SharedModeProperties>()) {
  m_kind = kind;
  properties_->kind = kind;
}

CVRNBaseCamera::~CVRNBaseCamera() {
  std::lock_guard lock(deviceLock_);
  if (m_hCam != 0) CloseDevice();
}

// The complete-serial export reads it without the device lock, beside a re-open's list look-up.
std::string CVRNBaseCamera::SerialNumber() const {
  std::shared_lock handle(handleLifetime_);
  return EntrySerial(m_entry);
}

void CVRNBaseCamera::SetStoredHotPixels(std::unique_ptr<cmos::CCameraStoredHotPixels> store) {
  storedHotPixels_ = std::move(store);
}

std::vector<std::uint32_t> CVRNBaseCamera::DiscreteClocks() { return cmos::ReadDiscreteClocks(m_hCam); }

ResultCode CVRNBaseCamera::ReportError(int code, const char* call, int line) {
  char text[400];
  std::snprintf(text, sizeof text, "Error %d (%s) in file %s line: %d\n", code, call, kSourceFile, line);
  platform::outputDebugString(text);
  if (uc::LibraryLoads()) CloseDevice();
  return NoMode;
}

void CVRNBaseCamera::BindEvent(int id, platform::Event* event) {
  if (uc::is_SetEventHandle(m_hCam, id, event) == quvi::IS_SUCCESS) uc::is_EnableEvent(m_hCam, id);
}

void CVRNBaseCamera::UnbindEvent(int id) {
  uc::is_DisableEvent(m_hCam, id);
  uc::is_ReleaseEventHandle(m_hCam, id);
}

void CVRNBaseCamera::CloseDevice() {
  UnbindEvent(quvi::IS_SET_EVENT_REMOVE);
  std::unique_lock handle(handleLifetime_);
  uc::is_CloseCamera(m_hCam);
  m_hCam = 0;
  removeEvent_.reset();
}

// ---------------------------------------------------------------- open and close

ResultCode CVRNBaseCamera::InitCamera() {
  std::lock_guard lock(deviceLock_);
  const bool extended = m_kind == kQZ430 || m_kind == kZRM800 || m_kind == kQZ430M;
  const int installation = CheckDriverInstallation(extended);
  if (installation == 2) return 258;
  if (installation == 4) return NoMode;

  quvi::CameraListEntry entry = m_entry;
  bool prototype = m_prototype;
  const bool found = FindCameraEntry(CameraIndex() + 1, m_kind, &prototype, &entry);
  {
    std::unique_lock handle(handleLifetime_);
    m_entry = entry;
    m_prototype = prototype;
  }
  if (!found) {
    if (uc::LibraryLoads() && m_hCam != 0) CloseDevice();
    return NoMode;
  }
  quvi::HCAM camera = 0;
  if (int r = OpenCameraWithRetry(&camera, m_entry.deviceId); r != quvi::IS_SUCCESS)
    return ReportError(r, "InitCamera(hCam)", __LINE__);
  {
    std::unique_lock handle(handleLifetime_);
    m_hCam = camera;
  }
  uc::is_SetErrorReport(m_hCam, 0);
  if (!CheckLinkSpeed(m_hCam, m_kind)) return 30;  // left open: the models switch their lamp off

  if (int r = uc::is_GetSensorInfo(m_hCam, &m_sensorInfo); r != quvi::IS_SUCCESS)
    return ReportError(r, "is_GetSensorInfo(m_hCam, &m_sensorInfo)", __LINE__);

  const bool wideKinds = m_kind >= kKS512M && m_kind <= kKS524M;
  const int openingCode = wideKinds ? 26 : (m_kind == kQZ430 || m_kind == kQZ460 || m_kind == kQZ430M) ? 16417 : 27;
  const int finalCode = wideKinds ? 27 : openingCode;
  uc::is_SetColorMode(m_hCam, openingCode);

  std::uint32_t features = 0;
  const bool featuresRead = uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_SUPPORTED_FEATURES, &features,
                                                 4u) == quvi::IS_SUCCESS;

  properties_->clocks.clear();
  std::unique_lock reenumerating(handleLifetime_);  // the clock feature closes and reopens the device
  if ((features & kFeatureExtendedClock) || m_kind == kKS536M || m_kind == kKS524M) {
    for (std::uint32_t c : DiscreteClocks())
      if (IsUsablePixelClock(c)) properties_->clocks[c] = {0, 0, NoExposureGrid};
  } else {
    std::uint32_t clock = 0;
    if (MeasureColorModePixelClock(*this, CameraIndex() + 1, openingCode, &clock))
      properties_->clocks[clock] = {0, 0, NoExposureGrid};
  }
  SwitchClockFeature(CameraIndex() + 1, true);
  reenumerating.unlock();
  if (m_hCam == 0) return NoMode;  // lost while re-enumerating

  if (featuresRead) {
    std::array<std::uint8_t, quvi::kDeviceInfoSize> info{};
    if (uc::is_DeviceInfo(m_entry.deviceId | quvi::IS_USE_DEVICE_ID, quvi::IS_DEVICE_INFO_CMD_GET_DEVICE_INFO,
                          info.data(), quvi::kDeviceInfoSize) == quvi::IS_SUCCESS)
      tempCtrl_ = std::make_shared<CTempCtrl>(this);
    std::uint32_t depths[3] = {};
    if (uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_SENSOR_BIT_DEPTH_SUPPORTED, depths, 12u) ==
        quvi::IS_SUCCESS)
      uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH_DEFAULT, &depths[0], 4u);
  }

  properties_->gainFactors.clear();
  properties_->gainStep = 0.0f;
  if (m_sensorInfo.masterGain) {
    for (int i = 0; i <= 100; ++i)
      properties_->gainFactors.push_back(uc::is_GainFactor(m_hCam, quvi::IS_INQUIRE_MASTER_GAIN_FACTOR, i) * 0.01f);
    const auto hundredths = [](float f) { return static_cast<int>(f * 100.0f + 0.5f); };
    const int step = hundredths(properties_->gainFactors[1]) - hundredths(properties_->gainFactors[0]);
    bool even = true;
    for (std::size_t i = 1; i < properties_->gainFactors.size(); ++i)
      even = even && hundredths(properties_->gainFactors[i]) - hundredths(properties_->gainFactors[i - 1]) == step;
    properties_->gainStep = even ? step * 0.01f : 0.0f;
  }

  m_binningMask = uc::is_SetBinningMode(m_hCam, quvi::IS_GET_SUPPORTED_BINNING);
  FilterBinningMask(&m_binningMask);
  gainBoost_ = uc::is_GainBoostMode(m_hCam, 2) == 1 && !isQzKind(m_kind);

  for (auto& [clock, limits] : properties_->clocks) {
    std::uint32_t value = clock;
    if (int r = uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &value, 4u); r != quvi::IS_SUCCESS) {
      ReportError(r, "is_PixelClock(m_hCam, IS_PIXELCLOCK_CMD_SET, (void*)&e.first, sizeof(UINT))", __LINE__);
      return NoMode;
    }
    int one = 1;
    exposureRangeReadable_ = uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_LONG_EXPOSURE_ENABLE, &one, 4u) ==
                             quvi::IS_SUCCESS;
    if (!exposureRangeReadable_) break;
    double range[3] = {0, 0, -1};
    GetExposureRange(clock, range);
    const auto ns = [](double ms) { return static_cast<std::uint64_t>(std::llround(ms * 1000000.0)); };
    limits = {ns(range[0]), ns(range[1]), range[2] < 0 ? NoExposureGrid : ns(range[2])};
  }
  clockSet_ = 0;

  triggerCaps_ = uc::is_SetTriggerMode(m_hCam, quvi::IS_GET_SUPPORTED_TRIGGER_MODE);
  std::uint32_t depth = 0;
  if (int r = uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH, &depth, 4u);
      r != quvi::IS_SUCCESS)
    return ReportError(r, "is_DeviceFeature(m_hCam, IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH, &nBitDepth, sizeof(nBitDepth))",
                       __LINE__);

  int hotModes = 0;
  uc::is_HotPixel(m_hCam, 0x8001, &hotModes, 4u);
  if (m_kind == kQZ460) {
    if ((hotModes & 2) != 0)
      if (int r = uc::is_HotPixel(m_hCam, static_cast<std::uint32_t>(hotModes & 2), nullptr, 0u); r != 0)
        return ReportError(r, "is_HotPixel(m_hCam, nHotPixelModes & (IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION), NULL, 0)",
                           __LINE__);
  } else if ((hotModes & 3) != 0) {
    if (int r = uc::is_HotPixel(m_hCam, static_cast<std::uint32_t>(hotModes & 3), nullptr, 0u); r != 0)
      return ReportError(r,
                         "is_HotPixel(m_hCam, nHotPixelModes & (IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION | "
                         "IS_HOTPIXEL_ENABLE_SENSOR_CORRECTION), NULL, 0)",
                         __LINE__);
  }

  if ((m_sensorInfo.colorFlags & 3) != 0) {
    if (int r = uc::is_SetColorMode(m_hCam, finalCode); r != quvi::IS_SUCCESS)
      return ReportError(r, "is_SetColorMode(m_hCam, colorModesToSet)", __LINE__);
  } else {
    return ReportError(quvi::IS_NOT_SUPPORTED, "IS_NOT_SUPPORTED", __LINE__);
  }

  if (int r = uc::is_SetHardwareGain(m_hCam, 0, 0, 0, 0); r != quvi::IS_SUCCESS)
    return ReportError(r, "is_SetHardwareGain(m_hCam, 0, 0, 0, 0)", __LINE__);
  uc::is_SetSensorValue(m_hCam, 8, GetSensorValue());

  removeEvent_.reset();
  BindEvent(quvi::IS_SET_EVENT_REMOVE, &removeEvent_);
  BindEvent(quvi::IS_SET_EVENT_DEVICE_RECONNECTED, &returnEvent_);
  return Ok;
}

ResultCode CVRNBaseCamera::ExitCamera() {
  std::lock_guard lock(deviceLock_);
  CloseDevice();
  return Ok;
}

bool CVRNBaseCamera::IsConnectedImpl() {
  std::lock_guard lock(deviceLock_);
  if (returnEvent_.isSet()) {
    returnEvent_.reset();
    removeEvent_.reset();
  }
  if (m_hCam != 0 && !removeEvent_.isSet()) return true;
  quvi::CameraListEntry entry{};
  bool prototype = false;
  return FindCameraEntry(CameraIndex() + 1, m_kind, &prototype, &entry);
}

bool CVRNBaseCamera::GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = *height = static_cast<std::uint16_t>(m_sensorInfo.pixelSize * 10);
  return true;
}

bool CVRNBaseCamera::GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = static_cast<std::uint16_t>(m_sensorInfo.maxWidth);
  *height = static_cast<std::uint16_t>(m_sensorInfo.maxHeight);
  return true;
}

std::wstring CVRNBaseCamera::GetInfoStringImpl(std::int32_t type, void*) {
  std::lock_guard lock(deviceLock_);
  return cmos::CameraInfoString(type, m_hCam, m_entry, m_kind, m_prototype);
}

bool CVRNBaseCamera::GetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) {
  const std::string serial = SerialNumber();
  if (shortSerial == nullptr || out == nullptr || size < 16 || serial.size() < 2) return false;
  if (serial.substr(2) != shortSerial) return false;
  if (serial.size() + 1 > size) return false;
  std::memcpy(out, serial.c_str(), serial.size() + 1);
  return true;
}

std::shared_ptr<ICameraTemperatureCtrl> CVRNBaseCamera::GetTemperatureCtrl() { return tempCtrl_; }

ResultCode CVRNBaseCamera::CTempCtrl::GetTemperature(std::int32_t sensor, double* degrees) {
  if (degrees == nullptr) return InvalidArgument;
  // Without the camera lock (a frame call waits under it), but never beside a close or an open.
  const auto handle = camera_->KeepHandle();
  const int kind = camera_->Kind();
  if (isQzKind(kind)) {
    if (sensor != 0) return NotSupported;
    std::array<std::uint8_t, quvi::kDeviceInfoSize> info{};
    if (uc::is_DeviceInfo(camera_->Entry().deviceId | quvi::IS_USE_DEVICE_ID, quvi::IS_DEVICE_INFO_CMD_GET_DEVICE_INFO,
                          info.data(), quvi::kDeviceInfoSize) != quvi::IS_SUCCESS)
      return NotSupported;
    std::uint16_t word = 0;
    std::memcpy(&word, info.data() + 36, 2);
    double value = (word & 0x7ff) * 0.0625;
    if (word & 0x8000) value = -value;
    *degrees = value - (kind == kQZ460 ? 2.1 : (kind == kQZ430 || kind == kQZ430M) ? 3.0 : 0.0);
    return Ok;
  }
  if (sensor != 1) return NotSupported;
  if (camera_->Handle() == 0) return NotSupported;
  double value = 0;
  if (uc::is_DeviceFeature(camera_->Handle(), quvi::IS_DEVICE_FEATURE_CMD_GET_TEMPERATURE, &value, 8u) !=
      quvi::IS_SUCCESS)
    return NotSupported;
  *degrees = value;
  return Ok;
}

ResultCode CVRNBaseCamera::RegisterSignalReceiver(ICamSignalReceiver* receiver) {
  if (receiver == nullptr) return InvalidArgument;
  // The host's receiver is asked before the device lock is taken.
  const bool valid = receiver->GetSignalType() == 2;
  auto* const event = valid ? static_cast<platform::Event*>(receiver->GetEventHandle()) : nullptr;
  std::lock_guard lock(deviceLock_);
  if (receiver_ != nullptr) return NotSupported;
  if (!valid) return InvalidArgument;
  receiver_ = receiver;
  BindEvent(quvi::IS_SET_EVENT_RECEIVER, event);
  return Ok;
}

void CVRNBaseCamera::UnregisterSignalReceiver(ICamSignalReceiver* receiver) {
  std::lock_guard lock(deviceLock_);
  if (receiver == nullptr || receiver != receiver_) return;
  UnbindEvent(quvi::IS_SET_EVENT_RECEIVER);
  receiver_ = nullptr;
}

// ---------------------------------------------------------------- settings

ResultCode CVRNBaseCamera::GetCurrentPixelClock(std::uint32_t* clock, double* factor) {
  *factor = 1.0;
  return uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_GET, clock, 4u) == quvi::IS_SUCCESS ? Ok : Failed;
}

int CVRNBaseCamera::GetExposureRange(std::uint32_t, double* range) {
  return uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_LONG_RANGE, range, 24u);
}

bool CVRNBaseCamera::SetExposure(std::uint64_t exposureNs) {
  std::uint32_t clock = properties_->PixelClockForExposure(exposureNs);
  if (const auto settings = CurrentSettings()) {
    if (const auto mode = settings->GetMode(-1))
      if (const auto extended = mode->GetExtendedModeCapabilities()) {
        double value = 0;
        if (extended->GetValueF(&value) == Ok && value > 0) clock = static_cast<std::uint32_t>(value);
      }
  }
  const auto it = properties_->clocks.find(clock);
  const ExposureLimits limits = it == properties_->clocks.end() ? ExposureLimits{} : it->second;
  exposureNs = std::clamp(exposureNs, limits.minimum, std::max(limits.minimum, limits.maximum));
  if (clock != clockSet_) {
    double neutral = 1.0;
    uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &neutral, 8u);
    if (uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &clock, 4u) != quvi::IS_SUCCESS) return false;
    clockSet_ = clock;
  }
  double ms = static_cast<double>(exposureNs) * 1e-6;
  return uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &ms, 8u) == quvi::IS_SUCCESS;
}

bool CVRNBaseCamera::SetAlignedArea(int x, int y, int width, int height) {
  int step[2] = {1, 1};
  uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_POS_INC, step, 8u);
  int area[4] = {x & ~(std::max(step[0], 1) - 1), y & ~(std::max(step[1], 1) - 1), width, height};
  return uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_SET_AOI, area, 16u) == quvi::IS_SUCCESS;
}

namespace {

CamRect shiftedArea(const std::shared_ptr<ICameraSettings>& settings) {
  const auto* vrn = dynamic_cast<const CVRNBaseSettings*>(settings.get());
  if (!vrn) return {};
  CamRect area = vrn->GetHardwareArea();
  if (const CVRNBaseMode* mode = vrn->CurrentVrnMode()) {
    area.x += mode->AreaOffsetX();
    area.y += mode->AreaOffsetY();
  }
  return area;
}

}  // namespace

ResultCode CVRNBaseCamera::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  std::lock_guard lock(deviceLock_);
  const auto fail = [this] { return IsConnectedImpl() ? Failed : ResultCode{1}; };
  const auto current = CurrentSettings();
  const auto newMode = settings->GetMode(-1);
  const auto oldMode = current ? current->GetMode(-1) : nullptr;
  const std::int32_t newTrigger = settings->GetTriggerMode();
  const std::int32_t oldTrigger = current ? current->GetTriggerMode() : 0;

  if (newTrigger == 1 && oldTrigger != 1 && !SetExposure(settings->GetExposureTime())) return fail();
  if (newTrigger != oldTrigger || force) {
    const int mode = newTrigger == 1                           ? quvi::IS_SET_TRIGGER_OFF
                     : newTrigger == 2                         ? quvi::IS_SET_TRIGGER_SOFTWARE
                     : settings->GetTriggerActivation() == 2 ? 0x1002
                                                               : 0x1001;
    if (uc::is_SetTriggerMode(m_hCam, mode) != quvi::IS_SUCCESS) return Failed;
  }
  const auto* newVrn = dynamic_cast<const CVRNBaseMode*>(newMode.get());
  const bool modeChanged = !oldMode || !newMode || oldMode->GetModeIndex() != newMode->GetModeIndex();
  if ((modeChanged || force) && newVrn && newVrn->ExposureLimitValue() > 0) {
    float value = newVrn->ExposureLimitValue();
    uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_LIMIT, &value, 4u);
  }
  if ((force || !current || current->GetExposureTime() != settings->GetExposureTime()) &&
      !SetExposure(settings->GetExposureTime()))
    return fail();

  const ModeBinning oldBinning = EffectiveBinning(oldMode), newBinning = EffectiveBinning(newMode);
  const bool binningChanged = !oldMode || oldBinning.x != newBinning.x || oldBinning.y != newBinning.y;
  if ((binningChanged || force) && !SetBinning(newBinning.x, newBinning.y)) return fail();
  const bool subsamplingChanged =
      oldBinning.subsampling != 0 && newBinning.subsampling != 0 && oldBinning.subsampling != newBinning.subsampling;
  if ((subsamplingChanged || force) && !SetSubsampling(std::max(newBinning.subsampling, 1))) return fail();

  if (newMode) SetColorModeForDepth(newMode->GetBitDepth());

  const CamRect newArea = shiftedArea(settings);
  const bool areaChanged = !current || !(shiftedArea(current) == newArea);
  if ((areaChanged || binningChanged || subsamplingChanged || force) &&
      !SetAlignedArea(newArea.x, newArea.y, newArea.width, newArea.height))
    return fail();

  std::int32_t oldBoost = 0, newBoost = 0;
  const bool oldHas = oldMode && oldMode->GetModeProperty(5, &oldBoost);
  const bool newHas = newMode && newMode->GetModeProperty(5, &newBoost);
  if (gainBoost_ && (oldHas != newHas || force) && uc::is_GainBoostMode(m_hCam, newHas ? 1 : 0) != quvi::IS_SUCCESS)
    return fail();

  double oldGain = 0, newGain = 0;
  if (current) current->GetParameter(1, &oldGain);
  settings->GetParameter(1, &newGain);
  if (m_sensorInfo.masterGain && (!current || oldGain != newGain || force) && newMode) {
    double minimum = 0, maximum = 0, step = 0;
    std::int32_t kind = 0;
    double gain = newGain;
    if (newMode->GetParameterRange(1, &minimum, &maximum, &step, &kind) == Ok && kind == 3) {
      double listed = gain;
      if (newMode->GetParameterListValue(1, gain, &listed) == Ok) gain = listed;
    }
    uc::is_GainFactor(m_hCam, 0x8004, static_cast<int>(gain * 100 + 0.5));
  }

  const auto newExtended = newMode ? newMode->GetExtendedModeCapabilities() : nullptr;
  const auto oldExtended = oldMode ? oldMode->GetExtendedModeCapabilities() : nullptr;
  if (newExtended && oldExtended) {
    double a = 0, b = 0;
    const bool hasNew = newExtended->GetValueF(&b) == Ok;
    oldExtended->GetValueF(&a);
    if (hasNew && (a != b || force)) {
      std::uint32_t clock = static_cast<std::uint32_t>(b);
      uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &clock, 4u);
    }
  }
  return Ok;
}

// ---------------------------------------------------------------- acquisition

ResultCode CVRNBaseCamera::StartCamera() {
  std::lock_guard lock(deviceLock_);
  const auto settings = CurrentSettings();
  const auto mode = settings ? settings->GetMode(-1) : nullptr;
  if (!mode) return Failed;
  int size[2] = {};
  uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE, size, 8u);
  if (!AllocBufferRing(2, size[0], size[1], mode->GetBitDepth(), ring_, ringIds_)) {
    FreeBufferRing(2, ring_, ringIds_);
    return OutOfMemory;
  }
  BindEvent(quvi::IS_SET_EVENT_FRAME, &frameEvent_);
  std::uint32_t feature90 = 1;
  uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_EXTENDED_PIXELCLOCK_RANGE_ENABLE, &feature90, 4u);
  if (feature90 == 0) BindEvent(quvi::IS_SET_EVENT_WAIT_FRAME, &waitEvent_);
  frameEvent_.reset();
  waitEvent_.reset();
  stopEvent_.reset();
  if (settings->GetTriggerMode() == 1 && uc::is_StartVideo(m_hCam, 0) != quvi::IS_SUCCESS) return Failed;

  std::uint16_t width = 0, height = 0;
  mode->GetImageSize(&width, &height);
  frame_.SetSize(width, height);
  frame_.SetPatternOffset(0, 0);
  std::uint16_t samples = 1, bytes = 1, bits = mode->GetBitDepth();
  std::int32_t a = 0, b = 0;
  if (const auto shading = mode->GetShadingCorrectionCapabilities())
    shading->GetDataFormat(&samples, &bytes, &a, &b, &bits);
  bytes = static_cast<std::uint16_t>((bits + 7) / 8);
  frame_.SetLineStride(static_cast<std::uint16_t>(samples * bytes * width));
  frame_.SetBitsPerSample(bits);
  frame_.SetBytesPerSample(bytes);
  frame_.SetChannelCount(mode->GetColorType() == 1 ? 1 : 3);
  frame_.SetColorType(mode->GetColorType());
  return Ok;
}

ResultCode CVRNBaseCamera::StopCamera() {
  // The stop event ends a frame call waiting under the lock; then the ring is
  // freed under the lock, so no frame call can copy from it any more.
  stopEvent_.set();
  const auto settings = CurrentSettings();
  if (settings && settings->GetTriggerMode() == 1) uc::is_StopVideo(m_hCam, quvi::IS_FORCE_VIDEO_STOP);
  std::lock_guard lock(deviceLock_);
  FreeBufferRing(2, ring_, ringIds_);
  UnbindEvent(quvi::IS_SET_EVENT_FRAME);
  std::uint32_t feature90 = 1;
  uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_EXTENDED_PIXELCLOCK_RANGE_ENABLE, &feature90, 4u);
  if (feature90 == 0) UnbindEvent(quvi::IS_SET_EVENT_WAIT_FRAME);
  return Ok;
}

ResultCode CVRNBaseCamera::AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) {
  std::lock_guard lock(deviceLock_);
  if (frame == nullptr) return InvalidArgument;
  const auto settings = CurrentSettings();
  if (settings && settings->GetTriggerMode() == 2) {
    const int r = uc::is_CaptureFrame(m_hCam, 0);
    if (r != quvi::IS_SUCCESS) {
      if (r == quvi::IS_CAPTURE_RUNNING) return 4;
      return removeEvent_.isSet() ? ResultCode{1} : Failed;
    }
  }
  platform::Event* events[] = {&frameEvent_, &waitEvent_, &stopEvent_, &removeEvent_};
  const auto which = platform::waitAny(events, std::chrono::milliseconds(timeoutNs / 1000000));
  if (!which) return 18;
  switch (*which) {
    case 0:
      if (!CopyLastFrame(frame->GetData(), frame->GetDataSize(), ring_, ringIds_, 2, nullptr)) return Failed;
      frame->SetStatus(0);
      return Ok;
    case 2: return 19;
    case 3: return 1;
    default: return 18;
  }
}

// ---------------------------------------------------------------- helpers for the models

std::shared_ptr<SharedParams> CVRNBaseCamera::MeasureAreasAddTwins(
    const std::function<AreaConstraints(std::uint16_t, std::uint16_t)>& measure,
    const std::function<std::shared_ptr<CCameraModeBase>(const ICameraMode&)>& twin) {
  auto constraints = std::make_shared<SharedParams>();
  const auto modes = *ModeListObject();  // twins go behind the modes built so far
  for (const auto& mode : modes) {
    std::int32_t value = 0;
    if (mode->GetModeProperty(13, &value)) continue;
    std::uint16_t bx = 1, by = 1;
    mode->GetBinning(&bx, &by);
    const AreaKey key{0, bx, by};
    if (!constraints->count(key)) (*constraints)[key] = measure(bx, by);
    if (!gainBoost_) continue;
    if (const auto copy = twin(*mode)) {
      AddMode(copy);
      copy->SetShadingCorrectionCapabilities(ShadingCapability(copy->GetModeIndex(), copy->GetBitDepth()));
    }
  }
  return constraints;
}

BinningPairs CVRNBaseCamera::GetBinningPairs() const {
  BinningPairs pairs{{1, 1}};
  const int m = m_binningMask;
  if (m & 2) pairs.insert((m & 1) ? std::make_pair(2, 2) : std::make_pair(2, 1));
  if (m & 1) pairs.insert((m & 2) ? std::make_pair(2, 2) : std::make_pair(1, 2));
  if (m & 8) pairs.insert((m & 4) ? std::make_pair(4, 4) : (m & 1) ? std::make_pair(4, 2) : std::make_pair(4, 1));
  if (m & 4) pairs.insert((m & 8) ? std::make_pair(4, 4) : (m & 2) ? std::make_pair(2, 4) : std::make_pair(1, 4));
  return pairs;
}

bool CVRNBaseCamera::SelectFeatureMode2() {
  std::uint32_t two = 2, read = 0;
  uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_SET_SENSOR_SOURCE_GAIN, &two, 4u);
  return uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_SENSOR_SOURCE_GAIN, &read, 4u) ==
             quvi::IS_SUCCESS &&
         read == 2;
}

}  // namespace kvi::cdk
