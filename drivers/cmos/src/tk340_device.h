#pragma once
// The TK340: its fixed table of 28 modes, the timing it measures once per
// camera into a calibration file, and its device part (opening with the
// calibration, sensor format per mode, capture ring, closing).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "convenience.h"
#include "platform/events.h"

namespace kvi::cdk {

struct TK340ModeEntry {
  const wchar_t* name;
  std::uint32_t binning;
  std::uint32_t outputWidth, outputHeight;  // the image the camera delivers
  std::uint32_t areaWidth, areaHeight;      // the sensor area read out, in binned pixels
  std::uint32_t referenceWidth, referenceHeight;
  std::uint32_t areaX, areaY;
  std::uint32_t referenceX, referenceY;
  bool twelveBit, fast, preview, cropped, resized;
  std::uint32_t timingGroup;
};

inline constexpr std::size_t kTK340ModeCount = 28;
using TK340ModeTable = std::array<TK340ModeEntry, kTK340ModeCount>;

// The table with its timing groups, built once per process.
const TK340ModeTable& TK340Modes();
// Normal entries group by binning (the first entry of that binning), fast ones by area height.
void BuildTimingGroups(TK340ModeTable& table);

// Timing of one table entry, as kept in the calibration file (seven doubles).
struct TimingRecordHR {
  double minimumFrameRate = 0;  // 1 / longest frame time
  double maximumFrameRate = 0;  // 1 / shortest frame time
  double increment = 0;         // ms
  double minimum = 0;           // ms
  double maximumAtMinimumRate = 0;
  double maximumAtMaximumRate = 0;
  double readoutOverhead = 0;  // ms
};
static_assert(sizeof(TimingRecordHR) == 56);

struct ExposurePoint {
  std::uint64_t ns = 0;
  double ms = 0;
};

// Per open camera, shared with its modes: one exposure grid and one timing record per entry.
struct SharedModeHR {
  std::array<std::vector<ExposurePoint>, kTK340ModeCount> grids;
  std::array<TimingRecordHR, kTK340ModeCount> records{};
};

// The grid of one record: from the minimum by the increment, ending exactly at the maximum at
// the minimum frame rate.
std::vector<ExposurePoint> BuildExposureGridHR(const TimingRecordHR& record);

// The TK340's device part (the camera's VRNHidden).
class CVRNHiddenHR : public cmos::VRNConvenience {
 public:
  CVRNHiddenHR();
  ~CVRNHiddenHR() override = default;
  CVRNHiddenHR(const CVRNHiddenHR&) = delete;
  CVRNHiddenHR& operator=(const CVRNHiddenHR&) = delete;

  virtual bool SetModeFormat(std::uint32_t index);

  bool OpenDevice(int cameraIndex, int model);
  void CloseDevice();
  static int GetEntryPixelClock(std::uint32_t index);
  // Sets the pixel clock unless it is the current one already; false when the camera refuses it.
  bool SelectPixelClock(int clock);
  // Binning 1 always, 2 and 4 when the camera offers them.
  bool IsBinningSupported(int factor) const;
  int AdjustAOI(std::uint32_t index);
  // 0, 11, 16 (no buffers) or 0xFFFF.
  int StartCapture(bool continuous, std::uint32_t index);
  void StopCapture();
  bool BindCameraEvent(platform::Event* event, int id);

  int OpenError() const { return openError_; }
  const std::shared_ptr<SharedModeHR>& Timing() const { return shared_; }
  const std::filesystem::path& CalibrationFile() const { return calibrationFile_; }
  bool Measured() const { return measured_; }
  double MinimumExposure() const { return exposureMinimum_; }
  double MaximumExposure() const { return exposureMaximum_; }
  std::uint32_t TableIndex() const { return tableIndex_; }
  bool Capturing() const { return capturing_; }
  bool PixelClockReset() const { return pixelClockReset_; }
  void SetPixelClockReset() { pixelClockReset_ = true; }
  std::vector<std::uint8_t>& ConversionBuffer() { return conversion_; }
  platform::Event& FrameEvent() { return frameEvent_; }
  platform::Event& TransferEvent() { return transferEvent_; }
  platform::Event& StopEvent() { return stopEvent_; }
  platform::Event& RemovalEvent() { return removeEvent_; }
  char** Ring() { return ring_; }
  int* RingIds() { return ringIds_; }

 private:
  bool Fail(int code, const char* call, int line);
  bool SetFullArea(int line);
  bool SetSensorFormat(int colorMode, std::uint32_t bitDepthValue, int colorLine, int depthLine);
  bool ReadCalibration();
  bool Measure();
  void MeasureEntry(std::uint32_t index);
  void Release();

  int openError_ = 0;
  bool continuous_ = true;
  bool capturing_ = false;
  bool pixelClockReset_ = false;
  bool fast_ = false;
  std::vector<std::uint8_t> conversion_;
  char* ring_[2] = {nullptr, nullptr};
  int ringIds_[2] = {0, 0};
  int clockNormal_ = 216;
  int clockFast_ = 432;
  int currentClock_ = -1;
  std::uint32_t tableIndex_ = 0;
  int cameraIndex_ = 0;
  std::shared_ptr<SharedModeHR> shared_;
  std::filesystem::path calibrationFile_;
  bool measured_ = false;
  double exposureMinimum_ = 0;
  double exposureMaximum_ = 0;
  double exposure_ = 0;
  double frameRate_ = 0;
  platform::Event frameEvent_{platform::Event::Reset::Auto};
  platform::Event transferEvent_{platform::Event::Reset::Auto};
  platform::Event removeEvent_{platform::Event::Reset::Manual};
  platform::Event stopEvent_{platform::Event::Reset::Manual};
};

}  // namespace kvi::cdk
