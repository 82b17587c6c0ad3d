#include "convenience.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "camera_lookup.h"
#include "catalogue.h"
#include "platform/ini.h"
#include "quvi_api.h"
#include "settings_files.h"

namespace cmos {

namespace {

constexpr int kHorizontal[9] = {0, 0, 2, 32, 8, 128, 512, 0, 2048};
constexpr int kVertical[9] = {0, 0, 1, 16, 4, 64, 256, 0, 1024};

bool validFactor(int factor) { return factor >= 1 && factor <= 8; }

// Kinds that keep their pixel clock while the binning changes.
bool keepsClockOnBinning(int kind) { return kind == kTK340 || (kind >= kQZ430 && kind <= kQZ430M); }

}  // namespace

int HorizontalBinningCode(int factor) { return validFactor(factor) ? kHorizontal[factor] : 0; }
int VerticalBinningCode(int factor) { return validFactor(factor) ? kVertical[factor] : 0; }
int SquareBinningCode(int factor) { return HorizontalBinningCode(factor) | VerticalBinningCode(factor); }
int SubsamplingCode(int factor) { return factor == 2 ? 3 : 0; }

bool VRNConvenience::SetColorModeForDepth(int bits) {
  if ((m_sensorInfo.colorFlags & 3) == 0) return false;
  const int code = bits == 16 ? 29 : bits == 12 ? 27 : bits == 10 ? 33 : 11;
  if (code == m_colorMode) return true;
  const int result = uc::is_SetColorMode(m_hCam, code | quvi::IS_CM_MODE_CONVERT);
  m_colorMode = code;  // remembered whatever the answer
  return result == quvi::IS_SUCCESS;
}

std::optional<int> VRNConvenience::InitListedCamera(int cameraIndex, int model, int* openError) {
  const int installation = CheckDriverInstallation(false);
  if (installation == 2) *openError = 2;
  if (installation == 2 || installation == 4) return std::nullopt;
  if (!FindCameraEntry(cameraIndex, model, &m_prototype, &m_entry)) return std::nullopt;
  m_hCam = m_entry.deviceId | quvi::IS_USE_DEVICE_ID;
  const int r = uc::is_InitCamera(&m_hCam, nullptr);
  if (r != quvi::IS_SUCCESS) m_hCam = 0;
  return r;
}

bool VRNConvenience::KeepExposure(double* saved) {
  double neutral = 1.0;
  return uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_EXPOSURE, saved, 8u) == quvi::IS_SUCCESS &&
         uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_DEFAULT, &neutral, 8u) == quvi::IS_SUCCESS &&
         uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &neutral, 8u) == quvi::IS_SUCCESS;
}

void VRNConvenience::RestoreExposure(double saved) {
  uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &saved, 8u);
}

bool VRNConvenience::SetBinningIndex(int factor) {
  if (!validFactor(factor)) return false;
  const int code = SquareBinningCode(factor);
  if ((code & ~m_binningMask) != 0) return false;
  std::uint32_t clock = 0;
  bool clockRead = false;
  if (!keepsClockOnBinning(m_kind)) {
    std::uint32_t range[3] = {};
    clockRead = uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_GET, &clock, 4u) == quvi::IS_SUCCESS &&
                uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_GET_RANGE, range, 12u) == quvi::IS_SUCCESS;
    if (clockRead && clock != range[1]) uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &range[1], 4u);
  }
  const bool ok = uc::is_SetBinningMode(m_hCam, code) == quvi::IS_SUCCESS;
  if (clockRead) uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &clock, 4u);
  return ok;
}

namespace {

// A larger binning or subsampling shrinks the image: an area starting beyond it moves home.
void MoveAreaHomeWhenOutside(quvi::HCAM camera, const quvi::SensorInfo& sensor, int divisor) {
  int area[4] = {};
  if (uc::is_AOI(camera, quvi::IS_AOI_IMAGE_GET_AOI, area, 16u) != quvi::IS_SUCCESS) return;
  if (static_cast<int>(sensor.maxWidth) / divisor < area[0] || static_cast<int>(sensor.maxHeight) / divisor < area[1]) {
    int home[4] = {0, 0, 256, 256};
    uc::is_AOI(camera, quvi::IS_AOI_IMAGE_SET_AOI, home, 16u);
  }
}

}  // namespace

bool VRNConvenience::SetBinning(int x, int y) {
  if (!validFactor(x) || !validFactor(y)) return false;
  const int code = HorizontalBinningCode(x) | VerticalBinningCode(y);
  if ((code & ~m_binningMask) != 0) return false;
  double saved = 0;
  const bool kept = KeepExposure(&saved);
  if (m_kind >= kQZ430 && m_kind <= kQZ430M && uc::is_SetBinningMode(m_hCam, quvi::IS_GET_STATUS) < code) {
    const int subsampling = uc::is_SetSubsamplingMode(m_hCam, quvi::IS_GET_STATUS);
    MoveAreaHomeWhenOutside(m_hCam, m_sensorInfo, subsampling > 0 ? 4 : 2);
  }
  const bool ok = uc::is_SetBinningMode(m_hCam, code) == quvi::IS_SUCCESS;
  if (kept) RestoreExposure(saved);
  return ok;
}

bool VRNConvenience::SetSubsampling(int factor) {
  if (factor != 1 && factor != 2) return false;
  const int code = SubsamplingCode(factor);
  if ((code & ~m_binningMask) != 0) return false;
  double saved = 0;
  const bool kept = KeepExposure(&saved);
  if (m_kind >= kQZ430 && m_kind <= kZRM800 && uc::is_SetSubsamplingMode(m_hCam, quvi::IS_GET_STATUS) < code) {
    const int binning = uc::is_SetBinningMode(m_hCam, quvi::IS_GET_STATUS);
    MoveAreaHomeWhenOutside(m_hCam, m_sensorInfo, binning >= 0 ? 4 : 2);
  }
  const bool ok = uc::is_SetSubsamplingMode(m_hCam, code) == quvi::IS_SUCCESS;
  if (kept) RestoreExposure(saved);
  return ok;
}

bool VRNConvenience::AllocBufferRing(int count, int width, int height, int bits, char** addresses, int* numbers) {
  for (int i = 0; i < count; ++i) {
    if (uc::is_AllocImageBuffer(m_hCam, width, height, bits, &addresses[i], &numbers[i]) != quvi::IS_SUCCESS)
      return false;
    if (uc::is_AddToSequence(m_hCam, addresses[i], numbers[i]) != quvi::IS_SUCCESS) return false;
  }
  return true;
}

bool VRNConvenience::FreeBufferRing(int count, char** addresses, int* numbers) {
  if (uc::is_ClearSequence(m_hCam) != quvi::IS_SUCCESS) return false;
  for (int i = 0; i < count; ++i) {
    if (addresses[i] == nullptr) continue;
    if (uc::is_FreeImageBuffer(m_hCam, addresses[i], numbers[i]) != quvi::IS_SUCCESS) return false;
    addresses[i] = nullptr;
  }
  return true;
}

bool VRNConvenience::CopyLastFrame(void* destination, std::size_t capacity, char** addresses, const int* numbers,
                                   int count, FrameInfo* info) {
  int sequence = 0;
  char* memory = nullptr;
  char* last = nullptr;
  if (uc::is_GetActiveSequenceBuffer(m_hCam, &sequence, &memory, &last) != quvi::IS_SUCCESS) return false;
  const auto start = std::chrono::steady_clock::now();
  int locked = uc::is_LockSequenceBuffer(m_hCam, -1, memory);
  while (locked == quvi::IS_SEQ_BUFFER_IS_LOCKED &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(30)) {
    std::this_thread::yield();
    locked = uc::is_LockSequenceBuffer(m_hCam, -1, memory);
  }
  if (locked != quvi::IS_SUCCESS) return false;
  int number = sequence;
  for (int i = 0; i < count; ++i)
    if (addresses[i] == memory) number = numbers[i];
  const auto unlock = [&] { return uc::is_UnlockSequenceBuffer(m_hCam, -1, memory) == quvi::IS_SUCCESS; };
  if (number < 0 || memory == nullptr) {
    unlock();
    return false;
  }
  FrameInfo frame;
  if (uc::is_QueryImageBuffer(m_hCam, memory, number, &frame.width, &frame.height, &frame.bits, &frame.pitch) !=
          quvi::IS_SUCCESS ||
      frame.height < 0 || frame.pitch < 0) {
    unlock();
    return false;
  }
  // Never more than the destination holds: a larger frame is refused.
  const std::size_t bytes = static_cast<std::size_t>(frame.height) * static_cast<std::size_t>(frame.pitch);
  if (destination == nullptr || bytes > capacity) {
    unlock();
    return false;
  }
  std::memcpy(destination, memory, bytes);
  if (info) *info = frame;
  return unlock();
}

int VRNConvenience::SetPixelClockAtDefaultExposure(std::uint32_t clock) {
  double saved = 0;
  if (!KeepExposure(&saved)) return 0xffff;
  std::uint32_t one = 1;
  if (int r = uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_SET_BLACK_REFERENCE, &one, 4u); r != 0) return r;
  if (int r = uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &clock, 4u); r != 0) return r;
  RestoreExposure(saved);
  return 0;
}

bool VRNConvenience::SwitchClockFeature(int cameraIndex, bool on) {
  std::uint32_t features = 0;
  if (uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_SUPPORTED_FEATURES, &features, 4u) !=
          quvi::IS_SUCCESS ||
      (features & quvi::IS_DEVICE_FEATURE_CAP_EXTENDED_PIXELCLOCK_RANGE) == 0)
    return false;
  std::uint32_t current = 0;
  if (uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_EXTENDED_PIXELCLOCK_RANGE_ENABLE, &current, 4u) !=
      quvi::IS_SUCCESS)
    return false;
  if ((current != 0) == on) return true;

  // Writing the feature makes the camera re-enumerate: close, write by device id, wait for it to come back.
  uc::is_CloseCamera(m_hCam);
  m_hCam = 0;
  std::uint32_t wanted = on ? 1 : 0;
  const bool written = uc::is_DeviceFeature(m_entry.deviceId | quvi::IS_USE_DEVICE_ID,
                                            quvi::IS_DEVICE_FEATURE_CMD_SET_EXTENDED_PIXELCLOCK_RANGE_ENABLE, &wanted,
                                            4u) == quvi::IS_SUCCESS;
  // It polled forever; a camera that does not come back within 10 s is given up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  quvi::CameraListEntry entry{};
  bool prototype = false;
  while (!FindCameraEntry(cameraIndex, m_kind, &prototype, &entry)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  quvi::HCAM camera = 0;
  if (OpenCameraWithRetry(&camera, entry.deviceId) != quvi::IS_SUCCESS) return false;
  m_hCam = camera;
  m_entry = entry;
  return written;
}

// ---------------------------------------------------------------- pixel-clock limits

namespace {

std::uint32_t readClock(const std::filesystem::path& file, int kind, const std::string& key) {
  return static_cast<std::uint32_t>(
      platform::ini::getInt(file, ModelSection(kind), key, static_cast<int>(kMissingClock)));
}

void writeClock(const std::filesystem::path& file, int kind, const std::string& key, std::uint32_t value) {
  platform::ini::writeString(file, ModelSection(kind), key, std::to_string(value));
}

}  // namespace

CCameraPixelClock::CCameraPixelClock(int kind, quvi::HCAM camera)
    : m_settingsPath(ConfigurationSettingsPath()), m_kind(kind), m_hCam(camera) {}

std::uint32_t CCameraPixelClock::MeasureGeneric(std::uint32_t clock) {
  // On a pool thread while the caller, holding the camera's lock, waits.
  return std::async(std::launch::async, [camera = m_hCam, clock]() mutable {
           double rate = 0;
           uc::is_MeasureMaxPixelClock(camera, 0, 7000, &clock, &rate);
           return clock;
         }).get();
}

std::uint32_t CCameraPixelClock::MeasureFull(std::uint32_t rangeMaximum) {
  return std::async(std::launch::async, [this, rangeMaximum] {
           uc::is_SetTriggerMode(m_hCam, quvi::IS_SET_TRIGGER_OFF);
           int size[2] = {};
           if (uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE, size, 8u) != quvi::IS_SUCCESS) return rangeMaximum;
           const bool twelve = m_kind == kTK320;
           uc::is_SetColorMode(m_hCam, twelve ? 27 : 11);
           const int bits = twelve ? 12 : 8;
           std::uint32_t clock = rangeMaximum;
           int allocated = 0;
           bool ready = true;
           for (; allocated < 2 && ready; ++allocated) {
             ready = uc::is_AllocImageBuffer(m_hCam, size[0], size[1], bits, &m_addresses[allocated],
                                             &m_numbers[allocated]) == quvi::IS_SUCCESS;
             if (!ready) break;
             ready = uc::is_AddToSequence(m_hCam, m_addresses[allocated], m_numbers[allocated]) == quvi::IS_SUCCESS;
           }
           if (ready && uc::is_StartVideo(m_hCam, 0) == quvi::IS_SUCCESS) {
             double rate = 0;
             std::uint32_t measured = rangeMaximum;
             if (uc::is_MeasureMaxPixelClock(m_hCam, 0, 7000, &measured, &rate) == quvi::IS_SUCCESS) clock = measured;
             uc::is_StopVideo(m_hCam, quvi::IS_FORCE_VIDEO_STOP);
           }
           uc::is_ClearSequence(m_hCam);
           for (int i = 0; i < 2; ++i)
             if (m_addresses[i]) {
               uc::is_FreeImageBuffer(m_hCam, m_addresses[i], m_numbers[i]);
               m_addresses[i] = nullptr;
             }
           return clock;
         }).get();
}

std::uint32_t CCameraPixelClock::GetMaxPixClock(std::uint32_t rangeMaximum) {
  if (auto user = readClock(m_settingsPath, m_kind, "MaximumPixelClockUser"); user != kMissingClock) return user;
  if (auto stored = readClock(m_settingsPath, m_kind, "MaximumPixelClock"); stored != kMissingClock) return stored;
  std::uint32_t clock = MeasureFull(rangeMaximum);
  if (m_kind == kRB210 || m_kind == kRB220) clock = std::max(clock, rangeMaximum / 2);
  else if (m_kind == kTK310 || m_kind == kTK330 || m_kind == kTK320 || m_kind == kRB240)
    clock = std::max(clock, 2 * rangeMaximum / 3);
  writeClock(m_settingsPath, m_kind, "MaximumPixelClock", clock);
  return clock;
}

std::uint32_t CCameraPixelClock::GetMaxPixClockGeneric(std::uint32_t clock, int colorMode, bool measure) {
  const std::string code = std::to_string(colorMode);
  if (auto user = readClock(m_settingsPath, m_kind, "MaximumPixelClockUser" + code); user != kMissingClock) return user;
  if (auto stored = readClock(m_settingsPath, m_kind, "MaximumPixelClock" + code); stored != kMissingClock)
    return stored;
  if (!measure) return kMissingClock;
  const std::uint32_t measured = MeasureGeneric(clock);
  writeClock(m_settingsPath, m_kind, "MaximumPixelClock" + code, measured);
  return measured;
}

std::vector<std::uint32_t> ReadDiscreteClocks(quvi::HCAM camera) {
  std::uint32_t count = 0;
  if (uc::is_PixelClock(camera, quvi::IS_PIXELCLOCK_CMD_GET_NUMBER, &count, 4u) != quvi::IS_SUCCESS || count == 0)
    return {};
  // The count is the camera's word: no list is longer than 152.
  std::vector<std::uint32_t> clocks(std::min<std::uint32_t>(count, 152));
  if (uc::is_PixelClock(camera, quvi::IS_PIXELCLOCK_CMD_GET_LIST, clocks.data(),
                        static_cast<std::uint32_t>(clocks.size() * 4)) != quvi::IS_SUCCESS)
    return {};
  // Entries past what the camera filled stay 0, and 0 MHz is no clock.
  std::erase(clocks, 0u);
  std::sort(clocks.begin(), clocks.end());
  return clocks;
}

bool MeasureColorModePixelClock(VRNConvenience& device, int cameraIndex, int colorMode, std::uint32_t* clock) {
  const auto clocks = ReadDiscreteClocks(device.Handle());
  const std::uint32_t highest = clocks.empty() ? 0 : clocks.back();
  if (uc::is_SetColorMode(device.Handle(), colorMode) != quvi::IS_SUCCESS) return false;
  CCameraPixelClock limits(device.Kind(), device.Handle());
  std::uint32_t value = limits.GetMaxPixClockGeneric(highest, colorMode, false);
  if (value == kMissingClock) {
    device.SwitchClockFeature(cameraIndex, false);
    char* address = nullptr;
    int number = 0;
    const quvi::SensorInfo& sensor = device.Sensor();
    if (uc::is_AllocImageBuffer(device.Handle(), static_cast<int>(sensor.maxWidth), static_cast<int>(sensor.maxHeight),
                                12, &address, &number) == quvi::IS_SUCCESS) {
      if (uc::is_AddToSequence(device.Handle(), address, number) == quvi::IS_SUCCESS)
        value = CCameraPixelClock(device.Kind(), device.Handle()).GetMaxPixClockGeneric(highest, colorMode, true);
      uc::is_ClearSequence(device.Handle());
      uc::is_FreeImageBuffer(device.Handle(), address, number);
    }
  }
  *clock = value;
  return true;
}

}  // namespace cmos
