#include "rbtk_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "camera_lookup.h"
#include "catalogue.h"
#include "cdk/factory.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "quvi_api.h"
#include "settings_files.h"

namespace cmos {

namespace {

constexpr const char* kSourceFile = "Platform\\Camera\\Driver\\cmosdrv\\VRNWrapper";
constexpr int kTransferFailuresForReset = 9;
// A stored list longer than its u16 count field can describe is not read.
constexpr std::uint32_t kMaxCameraHotPixels = 0xFFFF;

void debugText(const char* format, double a, double b, double c) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  platform::outputDebugString(text);
}

std::filesystem::path configDirectory() {
  const auto directory = kvi::cdk::GetConfigDirectory();
  return directory ? std::filesystem::path(platform::wideToUtf8(*directory).value_or("")) : std::filesystem::path();
}

// The part of the sensor the camera's hot-pixel coordinates are kept in, and whether reducing
// to it changes anything.
struct ActiveArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounds inclusive
  bool skip = false;
};

ActiveArea activeArea(std::uint32_t sensorId, int w, int h, bool hwClipping, int pass) {
  ActiveArea a;
  if (sensorId == 45 || sensorId == 553) {
    a = {0, 2, w, h - 2, false};
  } else if (hwClipping) {
    const int side = h / 16 * 16;
    const int x0 = (w - side) / 2 / 2 * 2;
    const int y0 = 2 * ((h % 16) / 4);
    a = {x0, y0, x0 + side, y0 + side, x0 == 0 && h % 16 < 4};
  } else if (pass == kSecondPass) {
    const int x0 = (w - 1920) / 2 / 4 * 4;
    const int y0 = 2 * ((h - 1080) / 4);
    a = {x0, y0, x0 + 1920, y0 + 1080, x0 == 0 && h - 1080 < 4};
  } else {
    a = {0, 0, w / 4 * 4, h / 2 * 2, false};
    a.skip = a.x1 >= w && a.y1 >= h;
  }
  return a;
}

}  // namespace

bool Ccmosdrv::Hidden::ReportError(int code, const char* call, int line) {
  char text[400];
  std::snprintf(text, sizeof text, "Error %d (%s) in file %s line: %d\n", code, call, kSourceFile, line);
  platform::outputDebugString(text);
  if (m_hCam != 0) uc::is_CloseCamera(m_hCam);
  m_hCam = 0;
  return false;
}

void Ccmosdrv::Hidden::BindEvent(int id, platform::Event* event) {
  if (uc::is_SetEventHandle(m_hCam, id, event) == quvi::IS_SUCCESS) uc::is_EnableEvent(m_hCam, id);
}

void Ccmosdrv::Hidden::UnbindEvent(int id) {
  uc::is_DisableEvent(m_hCam, id);
  uc::is_ReleaseEventHandle(m_hCam, id);
}

// ---------------------------------------------------------------- open and close

bool Ccmosdrv::Hidden::OpenDevice(int cameraIndex, int model) {
  // The open's settings writes (the timing measurement's, the pixel clock's) wait for a lock held elsewhere once.
  const platform::ini::SettingsOperation settings(ModelSection(model) + " open");
  openError_ = 0;
  if (m_hCam != 0) CloseDevice();
  continuous_ = capturing_ = lastFrameOk_ = false;
  pixelClockReset_ = false;
  binning_ = 1;
  timing_.SetPass(0);
  frameRate_ = 0;
  m_kind = model;
  m_colorMode = 0;

  const std::optional<int> opened = InitListedCamera(cameraIndex, model, &openError_);
  if (!opened) return false;
  if (*opened != quvi::IS_SUCCESS) return ReportError(*opened, "is_InitCamera( &m_hCam, NULL)", 82);
  if (!CheckLinkSpeed(m_hCam, model)) {
    openError_ = 1;
    uc::is_CloseCamera(m_hCam);
    m_hCam = 0;
    return false;
  }
  if (int r = uc::is_SetErrorReport(m_hCam, 0); r != quvi::IS_SUCCESS)
    return ReportError(r, "is_SetErrorReport( m_hCam, IS_DISABLE_ERR_REP)", 94);
  if (int r = uc::is_GetSensorInfo(m_hCam, &m_sensorInfo); r != quvi::IS_SUCCESS)
    return ReportError(r, "is_GetSensorInfo( m_hCam, &m_SensorInfo)", 96);

  std::uint32_t range[3] = {};
  if (int r = uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_GET_RANGE, range, 12u); r != quvi::IS_SUCCESS)
    return ReportError(r, "is_PixelClock(m_hCam, IS_PIXELCLOCK_CMD_GET_RANGE, (void*)uParam, sizeof(uParam))", 113);
  std::uint32_t maximum = range[1];
  if (int r = uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &maximum, 4u); r != quvi::IS_SUCCESS)
    return ReportError(r, "is_PixelClock(m_hCam, IS_PIXELCLOCK_CMD_SET, (void*)&nMaxPixC, sizeof(INT))", 116);

  const std::uint32_t limit = std::max(range[0], CCameraPixelClock(model, m_hCam).GetMaxPixClock(range[1]));
  clockLimit_ = static_cast<int>(limit);
  currentClock_ = static_cast<int>(range[1]);
  // A limit well below the device's maximum is measured again at the next open.
  const std::uint32_t percent = (model == kRB210 || model == kRB220) ? 7 : 8;
  if (std::uint64_t{limit} * 10 < std::uint64_t{range[1]} * percent) pixelClockReset_ = true;

  bitDepth_ = 12;
  if (uc::is_SetColorMode(m_hCam, 27) != quvi::IS_SUCCESS) {
    if (int r = uc::is_SetColorMode(m_hCam, 11); r != quvi::IS_SUCCESS)
      return ReportError(r, "is_SetColorMode(m_hCam, IS_CM_SENSOR_RAW8)", 136);
    bitDepth_ = 8;
  }

  const int supported = uc::is_SetBinningMode(m_hCam, quvi::IS_GET_SUPPORTED_BINNING);
  m_binningMask = supported & ~((model == kTK310 || model == kRB240) ? 0x3C0 : 0x3F0);

  hwClipping_ = false;
  if (model == kTK330 || model == kTK320)
    hwClipping_ = platform::ini::getInt(ConfigurationSettingsPath(), ModelSection(model), "HWClipping", 0) != 0;

  LoadTimingTables(static_cast<int>(range[0]), static_cast<int>(range[1]));
  if (!SelectBinning(model == kTK330 && hwClipping_ ? 2 : 1)) {
    uc::is_CloseCamera(m_hCam);
    m_hCam = 0;
    return false;
  }

  int hotPixelModes = 0;
  if (uc::is_HotPixel(m_hCam, 0x8001, &hotPixelModes, 4u) == quvi::IS_SUCCESS &&
      (hotPixelModes & quvi::IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION) != 0) {
    if (int r = uc::is_HotPixel(m_hCam, quvi::IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION, nullptr, 0u); r != 0)
      return ReportError(r, "is_HotPixel( m_hCam, IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION, NULL, 0)", 274);
    hotPixels_.clear();
  } else {
    ReadCameraHotPixels();
  }
  binnedHotPixels_ = BinHotPixels(hotPixels_, binning_);

  uc::is_SetSensorValue(m_hCam, 8, 30);
  cameraIndex_ = cameraIndex;
  uc::is_GainFactor(m_hCam, 0x8004, 100);
  const int base = uc::is_GainFactor(m_hCam, 0x800C, 0);
  const int scale = uc::is_GainFactor(m_hCam, 0x800D, 0);
  gains_.assign(1, static_cast<float>(base) * static_cast<float>(scale) * 0.0001f);

  removeEvent_.reset();
  BindEvent(quvi::IS_SET_EVENT_REMOVE, &removeEvent_);
  return true;
}

void Ccmosdrv::Hidden::LoadTimingTables(int rangeMinimum, int rangeMaximum) {
  const std::vector<int> clocks = TimingClocks(m_kind, rangeMinimum, rangeMaximum);
  const BinningSet binnings = TimingBinnings(m_kind, static_cast<std::uint32_t>(m_binningMask), hwClipping_);
  if (timing_.Load(m_kind, hwClipping_, clocks.size(), binnings)) return;
  TimingMeasurement how;
  how.kind = m_kind;
  how.hwClipping = hwClipping_;
  how.rangeMaximum = rangeMaximum;
  how.clocks = clocks;
  how.binnings = binnings;
  how.outputDirectory = configDirectory();
  how.selectBinning = [this](int binning, int pass) {
    timing_.SetPass(pass);
    SetBinningIndex(binning);
    SetBinningArea(binning);
  };
  timing_.Measure(m_hCam, how);
}

void Ccmosdrv::Hidden::ReadCameraHotPixels() {
  hotPixels_.clear();
  std::uint32_t count = 0;
  if (uc::is_HotPixel(m_hCam, 0x8101, &count, 4u) != quvi::IS_SUCCESS || count == 0 || count > kMaxCameraHotPixels)
    return;
  std::vector<std::uint16_t> list(2 * std::size_t{count} + 1);
  if (uc::is_HotPixel(m_hCam, 0x8102, list.data(), count * 4 + 2) != quvi::IS_SUCCESS) return;
  const int w = static_cast<int>(m_sensorInfo.maxWidth), h = static_cast<int>(m_sensorInfo.maxHeight);
  const ActiveArea area = activeArea(m_sensorInfo.sensorId, w, h, hwClipping_, timing_.Pass());
  for (std::uint32_t i = 0; i < count; ++i) {
    const int x = list[1 + 2 * i], y = list[2 + 2 * i];
    if (area.skip) {
      hotPixels_.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
      continue;
    }
    if (x < area.x0 || x > area.x1 || y < area.y0 || y > area.y1) continue;
    hotPixels_.push_back({static_cast<std::uint16_t>(x - area.x0), static_cast<std::uint16_t>(y - area.y0)});
  }
}

void Ccmosdrv::Hidden::FreeRing() {
  for (int i = 0; i < 2; ++i)
    if (ring_[i] != nullptr) {
      uc::is_FreeImageBuffer(m_hCam, ring_[i], ringIds_[i]);
      ring_[i] = nullptr;
      ringIds_[i] = 0;
    }
}

void Ccmosdrv::Hidden::CloseDevice() {
  if (m_hCam == 0) return;
  if (!continuous_) {
    uc::is_StartVideo(m_hCam, 1);
    uc::is_StopVideo(m_hCam, quvi::IS_FORCE_VIDEO_STOP);
  }
  {
    std::lock_guard lock(lock_);
    uc::is_ClearSequence(m_hCam);
    FreeRing();
    capturing_ = false;
  }
  UnbindEvent(quvi::IS_SET_EVENT_REMOVE);
  uc::is_CloseCamera(m_hCam);
  removeEvent_.reset();
  m_hCam = 0;
  if (pixelClockReset_)
    platform::ini::writeString(ConfigurationSettingsPath(), ModelSection(m_kind), "MaximumPixelClock", std::nullopt);
}

// ---------------------------------------------------------------- binning

bool Ccmosdrv::Hidden::IsBinningSupported(int binning) const {
  if (binning < 1 || binning > 8) return false;
  if (binning == 1) return !(m_kind == kTK330 && hwClipping_);
  const int code = SquareBinningCode(binning);
  return code != 0 && (code & ~m_binningMask) == 0;
}

BinningArea Ccmosdrv::Hidden::GetBinningArea(int binning) const {
  return cmos::GetBinningArea(m_sensorInfo.sensorId, static_cast<int>(m_sensorInfo.maxWidth),
                              static_cast<int>(m_sensorInfo.maxHeight), binning, hwClipping_, timing_.Pass());
}

bool Ccmosdrv::Hidden::SetBinningArea(int binning) {
  const BinningArea a = GetBinningArea(binning);
  int rect[4] = {a.x, a.y, a.width, a.height};
  return uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_SET_AOI, rect, 16u) == quvi::IS_SUCCESS;
}

void Ccmosdrv::Hidden::GetBinningImageSize(int binning, std::uint16_t* width, std::uint16_t* height) const {
  const int w = static_cast<int>(m_sensorInfo.maxWidth), h = static_cast<int>(m_sensorInfo.maxHeight);
  int iw = 0, ih = 0;
  if ((m_sensorInfo.sensorId == 45 || m_sensorInfo.sensorId == 553) && binning >= 1) {
    if (binning == 3) {
      iw = 680;
      ih = 512;
    } else {
      iw = w / binning - (binning == 4 ? 4 : 0);
      ih = h / binning - (binning == 1 ? 4 : 0);
    }
  } else {
    const BinningArea a = GetBinningArea(binning);
    iw = a.width;
    ih = a.height;
  }
  if (width) *width = static_cast<std::uint16_t>(std::max(iw, 0));
  if (height) *height = static_cast<std::uint16_t>(std::max(ih, 0));
}

bool Ccmosdrv::Hidden::SelectBinning(int binning) {
  if (!IsBinningSupported(binning)) return false;
  const bool restart = capturing_;
  if (restart) StopCapture(true);
  if (!SetBinningIndex(binning)) return false;
  binning_ = binning;
  if (!SetBinningArea(binning)) return false;
  timing_.PickTimingRange(binning, clockLimit_);
  binnedHotPixels_ = BinHotPixels(hotPixels_, binning);
  if (restart) StartCapture(continuous_, true);
  return true;
}

// ---------------------------------------------------------------- gains, exposure and clock

void Ccmosdrv::Hidden::SnapGainsToList(double* red, double* green, double* blue) const {
  if (gains_.empty()) return;
  for (double* factor : {red, green, blue}) {
    if (factor == nullptr) continue;
    double snapped = gains_.front();
    for (const float g : gains_)
      if (g <= *factor) snapped = g;
    *factor = std::clamp(snapped, static_cast<double>(gains_.front()), static_cast<double>(gains_.back()));
  }
}

bool Ccmosdrv::Hidden::SetHardwareGains(double red, double green, double blue, bool restart) {
  if (red == hardwareGains_[0] && green == hardwareGains_[1] && blue == hardwareGains_[2]) return true;
  const bool stopped = m_kind != kTK320 && capturing_ && continuous_ && restart;
  if (stopped) StopCapture(false);
  SnapGainsToList(&red, &green, &blue);
  const double wanted[3] = {red, green, blue};
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] == hardwareGains_[i]) continue;
    uc::is_GainFactor(m_hCam, 0x8005 + i, static_cast<int>(wanted[i] * 100));
    hardwareGains_[i] = wanted[i];
    changed = true;
  }
  if (changed) debugText("Set HW gains %.2lf;%.2lf;%.2lf into camera\n", red, green, blue);
  if (stopped) StartCapture(continuous_, false);
  return true;
}

bool Ccmosdrv::Hidden::SetExposureAndClock(double exposureMs) {
  exposureMs = std::clamp(exposureMs, timing_.MinimumExposure(), std::max(timing_.MinimumExposure(),
                                                                           timing_.MaximumExposure()));
  int clock = timing_.ClockForExposure(binning_, exposureMs);
  if (clock < 0) clock = FastestClock();
  clock = std::min(clock, clockLimit_);

  std::lock_guard lock(lock_);
  bool restartNeeded = false;
  std::uint32_t value = static_cast<std::uint32_t>(std::max(clock, 0));
  if (uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &value, 4u) == quvi::IS_SUCCESS) {
    currentClock_ = clock;
    double shortest = 0, longest = 0, interval = 0;
    uc::is_GetFrameTimeRange(m_hCam, &shortest, &longest, &interval);
    double rate = 1000.0 / exposureMs;
    if (longest > 0) rate = std::max(rate, 1.0 / longest);
    if (shortest > 0) rate = std::min(rate, 1.0 / shortest);
    double reported = 0;
    uc::is_SetFrameRate(m_hCam, rate, &reported);
    restartNeeded = reported != frameRate_ && clock < FastestClock() / 2;
    frameRate_ = reported;
    char text[120];
    std::snprintf(text, sizeof text, "FPS = %.2lf->%.2lf with pixelclock %d\n", rate, reported, clock);
    platform::outputDebugString(text);
  }
  const bool stopped = capturing_ && restartNeeded;
  if (stopped) StopCapture(false);
  double ms = exposureMs;
  const bool ok = uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &ms, 8u) == quvi::IS_SUCCESS &&
                  uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_EXPOSURE, &currentExposure_, 8u) ==
                      quvi::IS_SUCCESS;
  if (stopped) StartCapture(continuous_, false);
  return ok;
}

// ---------------------------------------------------------------- capture

int Ccmosdrv::Hidden::StartCapture(bool continuous, bool allocate) {
  stopEvent_.reset();
  if (continuous) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (allocate) {
    int size[2] = {};
    uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE, size, 8u);
    const int bits = m_kind == kTK320 ? 12 : 8;
    for (int i = 0; i < 2; ++i)
      if (uc::is_AllocImageBuffer(m_hCam, size[0], size[1], bits, &ring_[i], &ringIds_[i]) != quvi::IS_SUCCESS) {
        ring_[i] = nullptr;
        FreeRing();
        return 16;
      }
  }
  uc::is_SetTriggerMode(m_hCam, continuous ? quvi::IS_SET_TRIGGER_OFF : 0x1008);
  for (int i = 0; i < 2; ++i)
    if (ring_[i] == nullptr || uc::is_AddToSequence(m_hCam, ring_[i], ringIds_[i]) != quvi::IS_SUCCESS) break;
  const int r = continuous ? uc::is_StartVideo(m_hCam, 1) : quvi::IS_SUCCESS;
  BindEvent(quvi::IS_SET_EVENT_FRAME, &frameEvent_);
  BindEvent(quvi::IS_SET_EVENT_WAIT_FRAME, &transferEvent_);
  continuous_ = continuous;
  capturing_ = r == quvi::IS_SUCCESS;
  frameEvent_.reset();
  transferEvent_.reset();
  transferFailures_ = 0;
  return r == quvi::IS_SUCCESS ? 0 : r == 1 ? 11 : 0xFFFF;
}

void Ccmosdrv::Hidden::StopCapture(bool freeBuffers) {
  stopEvent_.set();
  uc::is_StopVideo(m_hCam, quvi::IS_FORCE_VIDEO_STOP);
  std::lock_guard lock(lock_);
  UnbindEvent(quvi::IS_SET_EVENT_FRAME);
  UnbindEvent(quvi::IS_SET_EVENT_WAIT_FRAME);
  uc::is_ClearSequence(m_hCam);
  if (freeBuffers) FreeRing();
  capturing_ = false;
}

bool Ccmosdrv::Hidden::WaitForImage(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
  std::lock_guard lock(lock_);
  lastFrameOk_ = false;
  if (!continuous_) uc::is_CaptureFrame(m_hCam, 0);
  platform::Event* events[] = {&frameEvent_, &transferEvent_, &stopEvent_};
  const auto which = platform::waitAny(events, std::chrono::milliseconds(timeoutMs));
  if (!which) return false;
  if (*which == 0) {
    FrameInfo info;
    lastFrameOk_ = buffer != nullptr && CopyLastFrame(buffer, capacity, ring_, ringIds_, 2, &info);
    // Only the rows that reached the buffer are repaired.
    const int rows = info.pitch > 0 ? static_cast<int>(std::min<std::size_t>(info.height, capacity / info.pitch)) : 0;
    if (lastFrameOk_)
      RepairHotPixels(static_cast<std::uint8_t*>(buffer), info.width, rows, info.pitch, (info.bits + 7) / 8,
                      binnedHotPixels_);
    transferFailures_ = 0;
  } else if (*which == 1) {
    if (++transferFailures_ >= kTransferFailuresForReset) pixelClockReset_ = true;
  }
  return lastFrameOk_;
}

}  // namespace cmos
