#include "tk340_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera_lookup.h"
#include "catalogue.h"
#include "cdk/factory.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "quvi_api.h"
#include "rbtk_geometry.h"
#include "settings_files.h"

namespace kvi::cdk {

namespace uc = cmos::uc;
using namespace cmos;

namespace {

constexpr const char* kSourceFile = "Platform\\Camera\\Driver\\cmosdrv\\VRN-CameraHR";
constexpr std::uint32_t kSensorBitDepth12 = 4;
constexpr std::uint32_t kSensorBitDepth8 = 1;
// The calibration is 28 records of 56 bytes; a file far past that is no calibration.
constexpr std::size_t kCalibrationFileLimit = std::size_t{64} << 10;

// One quality and bit depth of a mode: {preview, twelve bit}.
constexpr bool kVariants[4][2] = {{true, false}, {true, true}, {false, false}, {false, true}};

TK340ModeTable makeTable() {
  struct Kind {
    const wchar_t* names[4];
    std::uint32_t binning, outW, outH, areaX, areaY, areaW, areaH, refW, refH, refX, refY;
    bool cropped, resized;
  };
  static constexpr Kind kKinds[] = {
      {{L"Standard mode; Bin 1; Preview; 8bit", L"Standard mode; Bin 1; Preview; 12bit",
        L"Standard mode; Bin 1; Normal; 8bit", L"Standard mode; Bin 1; Normal; 12bit"},
       1, 4912, 3684, 0, 0, 4912, 3684, 4912, 3684, 0, 0, false, false},
      {{L"16 : 9 mode; Bin 1; Preview; 8bit", L"16 : 9 mode; Bin 1; Preview; 12bit", L"16 : 9 mode; Bin 1; Normal; 8bit",
        L"16 : 9 mode; Bin 1; Normal; 12bit"},
       1, 4912, 2762, 0, 460, 4912, 2762, 4912, 3684, 0, 460, true, false},
      {{L"4K mode; Bin 1; Preview; 8bit", L"4K mode; Bin 1; Preview; 12bit", L"4K mode; Bin 1; Normal; 8bit",
        L"4K mode; Bin 1; Normal; 12bit"},
       1, 3840, 2160, 536, 762, 3840, 2160, 0, 0, 0, 0, true, false},
      {{L"Standard mode; Bin 2; Preview; 8bit", L"Standard mode; Bin 2; Preview; 12bit",
        L"Standard mode; Bin 2; Normal; 8bit", L"Standard mode; Bin 2; Normal; 12bit"},
       2, 2456, 1842, 0, 0, 2456, 1842, 2456, 1842, 0, 0, false, false},
      {{L"Full HD mode; Bin 2; Preview; 8bit", L"Full HD mode; Bin 2; Preview; 12bit",
        L"Full HD mode; Bin 2; Normal; 8bit", L"Full HD mode; Bin 2; Normal; 12bit"},
       2, 1920, 1080, 0, 230, 2456, 1380, 2456, 1842, 0, 230, true, true},
      {{L"Standard mode; Bin 4; Preview; 8bit", L"Standard mode; Bin 4; Preview; 12bit",
        L"Standard mode; Bin 4; Normal; 8bit", L"Standard mode; Bin 4; Normal; 12bit"},
       4, 1224, 920, 0, 0, 1224, 920, 1224, 920, 0, 0, false, false},
      {{L"16 : 9 mode; Bin 4; Preview; 8bit", L"16 : 9 mode; Bin 4; Preview; 12bit", L"16 : 9 mode; Bin 4; Normal; 8bit",
        L"16 : 9 mode; Bin 4; Normal; 12bit"},
       4, 1224, 688, 0, 116, 1224, 688, 1224, 920, 0, 116, true, false},
  };
  TK340ModeTable table{};
  std::size_t i = 0;
  for (const Kind& k : kKinds)
    for (int v = 0; v < 4; ++v) {
      const bool preview = kVariants[v][0], twelve = kVariants[v][1];
      const bool fourK = k.areaX != 0;
      // The 4K Preview modes read fast and keep their own reference; the Normal ones refer to the sensor.
      const bool fast = fourK && preview;
      TK340ModeEntry& e = table[i++];
      e = {k.names[v], k.binning, k.outW, k.outH, k.areaW, k.areaH, k.refW, k.refH, k.areaX, k.areaY, k.refX, k.refY,
           twelve, fast, preview, k.cropped, k.resized, 0};
      if (fourK) {
        e.referenceWidth = fast ? 3840 : 4912;
        e.referenceHeight = fast ? 2160 : 3684;
        e.referenceX = fast ? 0 : 536;
        e.referenceY = fast ? 0 : 762;
      }
    }
  BuildTimingGroups(table);
  return table;
}

}  // namespace

void BuildTimingGroups(TK340ModeTable& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    TK340ModeEntry& e = table[i];
    for (std::size_t j = 0; j <= i; ++j) {
      const TK340ModeEntry& f = table[j];
      if (f.fast != e.fast) continue;
      if (e.fast ? f.areaHeight == e.areaHeight : f.binning == e.binning) {
        e.timingGroup = static_cast<std::uint32_t>(j);
        break;
      }
    }
  }
}

const TK340ModeTable& TK340Modes() {
  static const TK340ModeTable table = makeTable();
  return table;
}

std::vector<ExposurePoint> BuildExposureGridHR(const TimingRecordHR& r) {
  std::vector<ExposurePoint> grid;
  const auto add = [&](double v) { grid.push_back({static_cast<std::uint64_t>(std::floor(v * 1e6 + 0.5)), v}); };
  const double last = r.maximumAtMinimumRate;
  if (!(r.increment > 0) || !(r.minimum < last)) {
    add(std::isfinite(last) ? last : 0.0);
    return grid;
  }
  for (double v = r.minimum; v < last;) {
    add(v);
    const double n = std::nearbyint((v - r.minimum) / r.increment);
    const double next = r.minimum + (n + 1) * r.increment;
    // An increment below the value's precision would leave the walk where it is for ever.
    if (!(next > v)) break;
    v = next;
  }
  add(last);
  return grid;
}

// ---------------------------------------------------------------- device part

CVRNHiddenHR::CVRNHiddenHR() {
  m_kind = kTK340;
  m_sensorInfo.maxWidth = 1;
  m_sensorInfo.maxHeight = 1;
}

bool CVRNHiddenHR::Fail(int code, const char* call, int line) {
  char text[400];
  std::snprintf(text, sizeof text, "Error %d (%s) in file %s line: %d\n", code, call, kSourceFile, line);
  platform::outputDebugString(text);
  Release();
  return false;
}

void CVRNHiddenHR::Release() {
  if (m_hCam != 0) uc::is_CloseCamera(m_hCam);
  m_hCam = 0;
  conversion_.clear();
  conversion_.shrink_to_fit();
}

int CVRNHiddenHR::GetEntryPixelClock(std::uint32_t index) {
  return index < kTK340ModeCount && TK340Modes()[index].fast ? 432 : 216;
}

bool CVRNHiddenHR::SelectPixelClock(int clock) {
  if (clock == currentClock_) return true;
  std::uint32_t value = static_cast<std::uint32_t>(clock);
  if (uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &value, 4u) != quvi::IS_SUCCESS) return false;
  currentClock_ = clock;
  return true;
}

bool CVRNHiddenHR::IsBinningSupported(int factor) const {
  if (factor == 1) return true;
  const int code = cmos::SquareBinningCode(factor);
  return code != 0 && (code & ~m_binningMask) == 0;
}

int CVRNHiddenHR::AdjustAOI(std::uint32_t index) {
  if (index >= kTK340ModeCount) return quvi::IS_INVALID_PARAMETER;
  const TK340ModeEntry& e = TK340Modes()[index];
  int rect[4] = {static_cast<int>(e.areaX), static_cast<int>(e.areaY), static_cast<int>(e.areaWidth),
                 static_cast<int>(e.areaHeight)};
  return uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_SET_AOI, rect, 16u);
}

bool CVRNHiddenHR::SetModeFormat(std::uint32_t index) {
  if (index >= kTK340ModeCount) return false;
  const bool fast = TK340Modes()[index].fast;
  std::uint32_t depth = fast ? kSensorBitDepth8 : kSensorBitDepth12;
  if (uc::is_SetColorMode(m_hCam, fast ? 11 : 27) != quvi::IS_SUCCESS ||
      uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH, &depth, 4u) != quvi::IS_SUCCESS)
    return false;
  if (shared_) {
    exposureMinimum_ = shared_->records[index].minimum;
    exposureMaximum_ = shared_->records[index].maximumAtMinimumRate;
  }
  return true;
}

bool CVRNHiddenHR::SetFullArea(int line) {
  int rect[4] = {0, 0, static_cast<int>(m_sensorInfo.maxWidth), static_cast<int>(m_sensorInfo.maxHeight)};
  if (int r = uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_SET_AOI, rect, 16u); r != quvi::IS_SUCCESS)
    return Fail(r, "is_AOI(m_hCam, IS_AOI_IMAGE_SET_AOI, &rcAOI, sizeof(rcAOI))", line);
  return true;
}

bool CVRNHiddenHR::SetSensorFormat(int colorMode, std::uint32_t bitDepthValue, int colorLine, int depthLine) {
  if (int r = uc::is_SetColorMode(m_hCam, colorMode); r != quvi::IS_SUCCESS)
    return Fail(r, colorMode == 27 ? "is_SetColorMode(m_hCam, IS_CM_SENSOR_RAW12)" : "is_SetColorMode(m_hCam, IS_CM_SENSOR_RAW8)",
                colorLine);
  if (int r = uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH, &bitDepthValue, 4u);
      r != quvi::IS_SUCCESS)
    return Fail(r,
                "is_DeviceFeature(m_hCam, IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH, (void*)&uBitDepthCmd, "
                "sizeof(uBitDepthCmd))",
                depthLine);
  return true;
}

bool CVRNHiddenHR::ReadCalibration() {
  // Anything but a regular file of sane size (a FIFO, a device, a huge file)
  // is as good as none: the camera is measured again.
  std::string bytes;
  if (platform::readRegularFile(calibrationFile_, kCalibrationFileLimit, &bytes) != platform::FileRead::Read)
    return false;
  std::array<TimingRecordHR, kTK340ModeCount> records{};
  if (bytes.size() < sizeof records) return false;  // fewer than 28 records
  std::memcpy(records.data(), bytes.data(), sizeof records);
  shared_->records = records;
  return true;
}

void CVRNHiddenHR::MeasureEntry(std::uint32_t index) {
  std::uint32_t clock = static_cast<std::uint32_t>(GetEntryPixelClock(index));
  uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &clock, 4u);
  double s1 = 0, s2 = 0, interval = 0;
  uc::is_GetFrameTimeRange(m_hCam, &s1, &s2, &interval);
  TimingRecordHR& r = shared_->records[index];
  r.minimumFrameRate = s2 > 0 ? 1.0 / s2 : 0.0;
  r.maximumFrameRate = s1 > 0 ? 1.0 / s1 : 0.0;
  double reported = 0;
  uc::is_SetFrameRate(m_hCam, r.maximumFrameRate, &reported);
  double range[3] = {};
  uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_RANGE, range, 24u);
  r.increment = range[2];
  r.minimum = range[0];
  r.maximumAtMaximumRate = range[1];
  uc::is_SetFrameRate(m_hCam, r.minimumFrameRate, &reported);
  uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_RANGE, range, 24u);
  r.maximumAtMinimumRate = range[1];
  const double overhead = std::max(s2 * 1000 - r.maximumAtMinimumRate, s1 * 1000 - r.maximumAtMaximumRate);
  r.readoutOverhead = std::ceil(overhead * 1000) / 1000;
}

bool CVRNHiddenHR::Measure() {
  const TK340ModeTable& table = TK340Modes();
  // Entries of one binning and area height share one measurement.
  const auto pass = [&](bool fast, int aoiLine) {
    const TK340ModeEntry* last = nullptr;
    std::uint32_t lastIndex = 0;
    for (std::uint32_t i = 0; i < kTK340ModeCount; ++i) {
      const TK340ModeEntry& e = table[i];
      if (e.fast != fast) continue;
      if (last && last->binning == e.binning && last->areaHeight == e.areaHeight) {
        shared_->records[i] = shared_->records[lastIndex];
        continue;
      }
      uc::is_ClearSequence(m_hCam);
      if (!SetBinningIndex(static_cast<int>(e.binning))) {
        Release();
        return false;
      }
      if (int r = AdjustAOI(i); r != quvi::IS_SUCCESS) return Fail(r, "AdjustAOI(uModeIndex)", aoiLine);
      MeasureEntry(i);
      last = &e;
      lastIndex = i;
    }
    return true;
  };
  if (!SetSensorFormat(27, kSensorBitDepth12, 260, 261) || !SetFullArea(263) || !pass(false, 283)) return false;
  if (!SetSensorFormat(11, kSensorBitDepth8, 335, 336)) return false;
  if (!SetBinningIndex(1)) {
    Release();
    return false;
  }
  if (!SetFullArea(340) || !pass(true, 362)) return false;

  // Written once per camera; a file that cannot be created (or is no regular file) is left out.
  platform::writeRegularFile(calibrationFile_, shared_->records.data(), sizeof shared_->records);
  measured_ = true;

  if (!SetSensorFormat(27, kSensorBitDepth12, 432, 433)) return false;
  tableIndex_ = 0;
  if (!SetBinningIndex(static_cast<int>(table[0].binning))) {
    Release();
    return false;
  }
  if (!SetFullArea(442)) return false;
  return SetModeFormat(0) || (Release(), false);
}

bool CVRNHiddenHR::OpenDevice(int cameraIndex, int model) {
  // The open's settings writes wait for a lock held elsewhere once.
  const platform::ini::SettingsOperation settings(ModelSection(model) + " open");
  openError_ = 0;
  if (m_hCam != 0) CloseDevice();
  tableIndex_ = 0;
  currentClock_ = -1;
  measured_ = false;
  m_kind = model;

  const std::optional<int> opened = InitListedCamera(cameraIndex, model, &openError_);
  if (!opened) return false;
  if (*opened != quvi::IS_SUCCESS) return Fail(*opened, "is_InitCamera(&m_hCam, NULL)", 160);
  if (!CheckLinkSpeed(m_hCam, model)) {
    openError_ = 1;
    Release();
    return false;
  }
  const auto readSensor = [this](int errorLine, int sensorLine) {
    if (int r = uc::is_SetErrorReport(m_hCam, 0); r != quvi::IS_SUCCESS)
      return Fail(r, "is_SetErrorReport(m_hCam, IS_DISABLE_ERR_REP)", errorLine);
    if (int r = uc::is_GetSensorInfo(m_hCam, &m_sensorInfo); r != quvi::IS_SUCCESS)
      return Fail(r, "is_GetSensorInfo(m_hCam, &m_sensorInfo)", sensorLine);
    return true;
  };
  if (!readSensor(169, 171)) return false;

  // The camera's extended clock range and sensor gain mode 2 are required.
  std::uint32_t two = 2, readBack = 0;
  if (!SwitchClockFeature(cameraIndex, true) || m_hCam == 0 ||
      uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_SET_SENSOR_SOURCE_GAIN, &two, 4u) != quvi::IS_SUCCESS ||
      uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_SENSOR_SOURCE_GAIN, &readBack, 4u) !=
          quvi::IS_SUCCESS ||
      readBack != 2) {
    Release();
    return false;
  }
  clockNormal_ = 216;
  clockFast_ = 432;
  if (!readSensor(191, 193)) return false;
  m_binningMask = uc::is_SetBinningMode(m_hCam, quvi::IS_GET_SUPPORTED_BINNING) & ~0xFF0;

  if (!SetSensorFormat(27, kSensorBitDepth12, 200, 201)) return false;
  if (!SetBinningIndex(1)) {
    Release();
    return false;
  }
  if (!SetFullArea(209)) return false;

  const auto directory = GetConfigDirectory();
  calibrationFile_ =
      CalibrationFilePath(directory ? std::filesystem::path(platform::wideToUtf8(*directory).value_or(""))
                                    : std::filesystem::path(),
                          m_entry);
  shared_ = std::make_shared<SharedModeHR>();
  if (ReadCalibration()) {
    tableIndex_ = 0;
    if (!SetBinningIndex(static_cast<int>(TK340Modes()[0].binning)) || !SetModeFormat(0)) {
      Release();
      return false;
    }
  } else if (!Measure()) {
    return false;
  }

  try {
    conversion_.assign(std::size_t{m_sensorInfo.maxWidth} * m_sensorInfo.maxHeight, 0);
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }

  const TK340ModeTable& table = TK340Modes();
  for (std::size_t i = 0; i < kTK340ModeCount; ++i) {
    // One grid per measurement: the 4K Normal entries follow the fast Preview ones but read at 12 bits.
    const bool same = i > 0 && table[i - 1].binning == table[i].binning &&
                      table[i - 1].areaHeight == table[i].areaHeight && table[i - 1].fast == table[i].fast;
    shared_->grids[i] = same ? shared_->grids[i - 1] : BuildExposureGridHR(shared_->records[i]);
  }

  cameraIndex_ = cameraIndex;
  removeEvent_.reset();
  BindCameraEvent(&removeEvent_, quvi::IS_SET_EVENT_REMOVE);
  uc::is_GainFactor(m_hCam, 0x8004, 0);
  for (int command = 0x8005; command <= 0x8007; ++command) uc::is_GainFactor(m_hCam, command, 100);
  uc::is_SetSensorValue(m_hCam, 8, 40);
  uc::is_HotPixel(m_hCam, quvi::IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION, nullptr, 0u);
  return true;
}

bool CVRNHiddenHR::BindCameraEvent(platform::Event* event, int id) {
  return uc::is_SetEventHandle(m_hCam, id, event) == quvi::IS_SUCCESS &&
         uc::is_EnableEvent(m_hCam, id) == quvi::IS_SUCCESS;
}

int CVRNHiddenHR::StartCapture(bool continuous, std::uint32_t index) {
  stopEvent_.reset();
  fast_ = index < kTK340ModeCount && TK340Modes()[index].fast;
  tableIndex_ = index;
  int size[2] = {};
  uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE, size, 8u);
  if (!AllocBufferRing(2, size[0], size[1], fast_ ? 8 : 12, ring_, ringIds_)) {
    FreeBufferRing(2, ring_, ringIds_);
    return 16;
  }
  const bool triggerSet =
      uc::is_SetTriggerMode(m_hCam, continuous ? quvi::IS_SET_TRIGGER_OFF : 0x1001) == quvi::IS_SUCCESS;
  BindCameraEvent(&frameEvent_, quvi::IS_SET_EVENT_FRAME);
  BindCameraEvent(&transferEvent_, quvi::IS_SET_EVENT_WAIT_FRAME);
  frameEvent_.reset();
  transferEvent_.reset();
  const int r = triggerSet ? uc::is_StartVideo(m_hCam, 0) : quvi::IS_NO_SUCCESS;
  continuous_ = continuous;
  capturing_ = r == quvi::IS_SUCCESS;
  return r == quvi::IS_SUCCESS ? 0 : r == 1 ? 11 : 0xFFFF;
}

void CVRNHiddenHR::StopCapture() {
  stopEvent_.set();
  uc::is_StopVideo(m_hCam, quvi::IS_FORCE_VIDEO_STOP);
  for (const int id : {quvi::IS_SET_EVENT_FRAME, quvi::IS_SET_EVENT_WAIT_FRAME}) {
    uc::is_DisableEvent(m_hCam, id);
    uc::is_ReleaseEventHandle(m_hCam, id);
  }
  FreeBufferRing(2, ring_, ringIds_);
  capturing_ = false;
}

void CVRNHiddenHR::CloseDevice() {
  if (m_hCam == 0) return;
  if (!continuous_) {
    uc::is_StartVideo(m_hCam, 1);
    uc::is_StopVideo(m_hCam, quvi::IS_FORCE_VIDEO_STOP);
  }
  if (ring_[0] || ring_[1]) FreeBufferRing(2, ring_, ringIds_);
  uc::is_DisableEvent(m_hCam, quvi::IS_SET_EVENT_REMOVE);
  uc::is_ReleaseEventHandle(m_hCam, quvi::IS_SET_EVENT_REMOVE);
  uc::is_CloseCamera(m_hCam);
  removeEvent_.reset();
  m_hCam = 0;
  capturing_ = false;
  if (pixelClockReset_) {
    const platform::ini::SettingsOperation settings(ModelSection(m_kind) + " close");
    for (const char* key : {"MaximumPixelClock0", "MaximumPixelClock1"})
      platform::ini::writeString(ConfigurationSettingsPath(), ModelSection(m_kind), key, std::nullopt);
  }
  conversion_.clear();
  conversion_.shrink_to_fit();
  shared_.reset();
}

}  // namespace kvi::cdk
